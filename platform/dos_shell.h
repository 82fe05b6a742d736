// The DOS command interpreter, built in: DIR (with a pattern and ">"
// redirection), COPY and DEL, with DOS's messages. No host shell is ever
// started, so no name can change what a command does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/host_fs.h"

namespace qx::platform {

// Receives each line the interpreter shows on the screen.
using ScreenLines = std::function<void(std::string_view line)>;

// A file that a command's output redirection made.
struct MadeFile {
  HostDirectory directory;
  std::string name;
  struct stat info {};
};

class DosShell {
 public:
  // `stop` is asked between the blocks of a long copy: true ends it.
  explicit DosShell(const DosFileSystem& fs, StopCheck stop = {}) : fs_(fs), stop_(std::move(stop)) {}

  // Runs one command line; true when the command did what it was asked.
  bool run(std::string_view command_line, const ScreenLines& screen);
  // Why the last command's redirected output could not be made whole (none if it was):
  // then there is no such file.
  HostError output_error() const { return output_error_; }
  // The file the last command's redirection made, once.
  std::optional<MadeFile> take_made_file();

  // The lines of a DIR listing of `pattern` ("" for every entry), DOS 3.30
  // layout; empty with `error` set when the directory cannot be listed. The
  // listing shows `own_output` too, the file it is about to be written to.
  // `left_out` gets the entries the pattern matches that DOS cannot show.
  std::vector<std::string> dir_listing(std::string_view pattern, HostError& error,
                                       const Resolution* own_output = nullptr, LeftOut* left_out = nullptr) const;
  // What the listings of the commands run since the last call left out.
  std::vector<LeftOut> take_left_out();

 private:
  bool dir(std::string_view arguments, const ScreenLines& screen);
  HostError write_listing(std::string_view pattern, const Resolution& output, HostError& listing_error);
  bool copy(std::string_view arguments, const ScreenLines& screen);
  // `entry` is what stands at `name` now, if anything, and `leads_to` where
  // it leads (a link followed).
  HostError copy_file(const OpenedFile& source, HostDirectory directory, const std::string& name,
                const std::optional<struct stat>& entry, const std::optional<struct stat>& leads_to);
  bool del(std::string_view arguments, const ScreenLines& screen);

  const DosFileSystem& fs_;
  StopCheck stop_;
  HostError output_error_;
  std::optional<MadeFile> made_file_;
  std::vector<LeftOut> left_out_;
  // The last copy made and its source: deleting that source flushes the copy
  // first, so that a move never loses the file to a crash.
  struct LastCopy {
    struct stat source {};
    Descriptor copy;
  };
  std::optional<LastCopy> last_copy_;
};

}  // namespace qx::platform
