// End-to-end test support: runs a built program headless in a temporary
// directory with keys on stdin and reads back its screen dump and files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qx::e2e {

// A temporary directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void make_directory(const std::string& name) const;
  // The names in the directory (or a subdirectory), sorted.
  std::vector<std::string> names(const std::string& subdirectory = "") const;

 private:
  std::string path_;
};

struct ScreenDump {
  std::vector<std::string> rows;        // 25 rows of 80 characters, UTF-8
  std::vector<std::string> attributes;  // 25 rows of 80 two-digit hex attributes
  int cursor_row = 0;
  int cursor_column = 0;
  int window_top = 0;
  int window_bottom = 0;
  int mode = -1;

  // Row `row` (1-based) without its trailing blanks.
  std::string row(int row) const;
  // The attribute byte of a cell, as two hex digits.
  std::string attribute(int row, int column) const;
  // Rows 1-25 trimmed, joined with newlines, trailing empty rows dropped.
  std::string text() const;
};

struct RunResult {
  int status = -1;
  std::string output;  // what the program wrote to stdout
  std::string errors;  // what it wrote to stderr
  ScreenDump dump;
  std::string raw_dump;
};

struct RunOptions {
  std::vector<std::string> arguments;
  std::string keys;                          // stdin, byte by byte
  std::map<std::string, std::string> environment;  // added to a clean environment
  std::string working_directory;             // default: the TempDir
  bool map_drive_d = true;                   // QX_DRIVE_D = the TempDir, so it is D:\ .
  long file_size_limit = 0;                  // RLIMIT_FSIZE in bytes, 0 for none: a "full disk"
};

// Runs build/bin/<program> in `directory`. Killed after 60 seconds.
RunResult run(const std::string& program, const TempDir& directory, const RunOptions& options = {});

// Where the built programs are.
std::string bin_directory();

// Parses the QX_SCREEN_DUMP format.
ScreenDump parse_dump(const std::string& text);

}  // namespace qx::e2e
