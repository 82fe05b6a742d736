// The DOS command interpreter, built in: DIR (with a pattern and ">"
// redirection), COPY and DEL, with DOS's messages. No host shell is ever
// started, so no name can change what a command does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"

namespace qx::platform {

// Receives each line the interpreter shows on the screen.
using ScreenLines = std::function<void(std::string_view line)>;

class DosShell {
 public:
  explicit DosShell(const DosFileSystem& fs) : fs_(fs) {}

  // Runs one command line; true when the command did what it was asked.
  bool run(std::string_view command_line, const ScreenLines& screen);

  // The lines of a DIR listing of `pattern` ("" for every entry), DOS 3.30
  // layout; empty with `error` set when the directory cannot be listed.
  std::vector<std::string> dir_listing(std::string_view pattern, int& error) const;

 private:
  bool dir(std::string_view arguments, const ScreenLines& screen);
  bool copy(std::string_view arguments, const ScreenLines& screen);
  bool del(std::string_view arguments, const ScreenLines& screen);

  const DosFileSystem& fs_;
};

// Copies a regular file's bytes, permission bits and modification time to
// `target_path` through a scratch file in the target's directory, so that an
// existing target is replaced only by a complete copy. 0 or a DOS error number.
int copy_host_file(const std::string& source_path, const std::string& target_path);

}  // namespace qx::platform
