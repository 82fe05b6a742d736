// End-to-end test support: runs a built program headless in a temporary
// directory with keys on stdin and reads back its screen dump and files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qx::e2e {

// The two bounds on the tests' waits, both generous for a loaded 2-core
// machine and the sanitizer build, so that a passing test never waits either
// out. A program's whole run may be long (a copy of gigabytes); one wait for
// a state (a screen shown, keys taken, a call reached, a file grown) is
// short, so that a regression in keys or the terminal fails in seconds.
constexpr std::chrono::seconds kRunBound{120};
constexpr std::chrono::seconds kWaitBound{30};

class Deadline {
 public:
  explicit Deadline(std::chrono::seconds bound = kWaitBound) : end_(std::chrono::steady_clock::now() + bound) {}
  bool passed() const { return std::chrono::steady_clock::now() > end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Waits out the moment after a directory's last change in which a program
// trusts no reading of its names beyond the one lookup, so that two runs of
// one case make the same calls whatever the machine's load: a test that
// counts a run's calls lets the directories it just made settle first.
// (Waiting longer, as a loaded machine may, changes nothing.)
void let_names_settle();

// A temporary directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  // The same inside `parent` (a mounted file system's root, say).
  explicit TempDir(const std::string& parent);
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
  // Runs as this user and group (set both; -1 for the test's own), so that
  // the permission checks that do not stop root apply. That user runs a copy
  // of the program, since it may not reach the build tree.
  uid_t user_id = static_cast<uid_t>(-1);
  gid_t group_id = static_cast<gid_t>(-1);
  // Runs as root of a user namespace of its own, the test's user and group
  // its root: root over the test's files, for a test that is not root.
  bool as_namespace_root = false;
  // A command the program runs under, such as strace and its options: these
  // words go in front of the program's own command line (the first one is
  // looked up in PATH). Under strace the leak checker of a sanitizer build
  // is off (LSAN_OPTIONS, unless set here), since it cannot work under a
  // tracer and would end the run with 1.
  std::vector<std::string> wrapper;
};

// Runs build/bin/<program> in `directory`. Ended (SIGALRM) after kRunBound.
RunResult run(const std::string& program, const TempDir& directory, const RunOptions& options = {});
// The same with only a command line and keys.
RunResult run(const std::string& program, const TempDir& directory, std::vector<std::string> arguments,
              std::string keys = "");

// The files a run's screen dump, stdout and stderr go to, beside its
// TempDir, so that they are none of its entries.
struct RunFiles {
  explicit RunFiles(const std::string& base) : dump(base + ".dump"), out(base + ".out"), err(base + ".err") {}
  std::string dump, out, err;
};

// The clean environment a run in `directory` gets ("NAME=value"): its screen
// dump to RunFiles' dump, drive D:, and the options' own settings.
std::vector<std::string> run_environment(const TempDir& directory, const RunOptions& options);

// The result of a run beside `base_path` (a TempDir's) that ended with
// `status`: what it left in its RunFiles, which are removed.
RunResult collect_run(const std::string& base_path, int status);

// A program left running with its stdin a pipe that stays open after the
// keys, so that it can be signalled or stopped while it works. (One to act
// on while it waits for a key runs on a terminal: tests/tmux.h.)
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const TempDir& directory, const RunOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // More keys, behind those given at the start.
  void send_keys(const std::string& keys) const;
  // Sends the signal, a stopped program let go on (SIGCONT) first: nothing
  // follows the signal, which could let go of a program stopped at its end
  // (the sanitizer build's leak check stops it to look), and hang it.
  void send_signal(int number) const;
  // Ends the keys (stdin reaches its end) and waits for the program's end.
  RunResult finish();

 private:
  pid_t child_ = -1;
  int keys_ = -1;  // the write end of stdin
  std::string base_path_;
};

// Makes this process the first of a new user namespace (and of a new mount
// namespace as well with CLONE_NEWNS in `flags`), in which its own user and
// group are `user` and `group`, and nobody else is mapped; false when this
// machine lets no user make one. It holds every capability over what the
// namespace owns, and a program it runs then holds them only as root there.
bool enter_user_namespace(uid_t user, gid_t group, int flags = 0);

// Whether a process here may make a user namespace of its own, as
// RunOptions::as_namespace_root does (a container may forbid it).
bool user_namespaces_allowed();

// Where the built programs are.
std::string bin_directory();

// Whether strace is there and may trace here (a container may forbid
// ptrace), for the tests that run a program under it; asked once.
bool strace_can_trace();
// What such a test says when it is skipped for want of it.
constexpr char kNoStrace[] = "strace is missing or may not trace here (tools/bootstrap strace installs it)";

// The whole content of a file; empty when it cannot be read.
std::string slurp(const std::string& path);

// The lines of a text, without their newlines; a last one without a
// newline is a line too.
std::vector<std::string> lines_in(const std::string& text);

// Parses the QX_SCREEN_DUMP format.
ScreenDump parse_dump(const std::string& text);

// Whether the run ended as one that showed a failure: status 4 and one line
// on stderr, "<program>: " and the failure's words, after the line that says
// what its listings left out, if they did.
bool ended_on_a_shown_failure(const RunResult& result, const std::string& program);

}  // namespace qx::e2e
