// What the fault tests share: the programs' fixed messages, a snapshot of a
// directory, the user the permission cases run as, a small real disk, ways
// to catch a running program in the middle of its work, and runs with the
// start-up the e2e runner cannot give (closed descriptors, a lost directory).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e.h"

namespace qx::e2e {

extern const char kZorbelBanner[];
extern const char kPlimsoUsage[];

// ZORBEL's last rows after a failure it trapped while the count label stood
// at the end of row 4, with the message behind it.
std::string zorbel_error(int code, int label);
// The same once the count has ended row 4: the message has a row of its own.
std::string zorbel_error_after_count(int code, int label);
std::string zorbel_not_found(const std::string& name);

bool ends_with(const std::string& text, const std::string& end);
// Whether the rows of `rows` stand in consecutive screen rows, the last one
// in the lowest row that holds it (a long name may fill the rows around).
bool rows_hold(const ScreenDump& dump, const std::string& rows);

// Lines of text with an empty line behind each, at least `bytes` long.
std::string lines_of(size_t bytes);
std::string without_end_of_file_and_form_feed(const std::string& bytes);
std::string without_empty_lines(const std::string& bytes);

// Every entry under the directory as it stands: its kind, permission bits,
// and its bytes (a digest of a large file's) or a link's target. Equal
// snapshots: nothing was touched, and nothing was left behind.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const TempDir& dir);
// How snapshot() shows a regular file with these permission bits and bytes.
std::string file_state(mode_t mode, const std::string& bytes);

// Who runs the permission cases: root passes every permission check, so as
// root they run as "nobody", on files handed over to it.
struct TestUser {
  uid_t user_id = getuid();
  gid_t group_id = getgid();
  bool is_other_than_the_test = false;

  static TestUser make();
  // Why there is no other user, as a skip line; "" when there is one.
  std::string why_missing() const;
  void hand_over(const TempDir& dir) const;
  void run_as(RunOptions& options) const;
};

// A small tmpfs mounted over a TempDir, for a disk that really fills: as
// root, or in a user namespace of the test's own. Declare it after the TempDir.
class SmallDisk {
 public:
  SmallDisk(const TempDir& dir, long bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Why it is not mounted, as a skip line.
  const std::string& failure() const { return failure_; }
  // Writes `name` until the disk refuses more.
  void fill_with(const std::string& name) const;

 private:
  std::string path_;
  std::string failure_;
  bool mounted_ = false;
};

// ---------------------------------------------------------------------------
// A program caught at work. Every wait here is bounded by kWaitBound.

// The test's child process that runs `program` (a RunningProgram's), once it
// has started it; -1 when none comes.
pid_t child_running(const std::string& program);
// Stops the process (SIGSTOP) once the descriptor it holds open on `path`
// has been read or written past `bytes`; false when it ended first.
bool stop_once_past(pid_t process, const std::string& path, long bytes);
// Stops the process once it holds a descriptor open for writing on an entry
// of `directory`, named or not; false when it ended first.
bool stop_once_writing_in(pid_t process, const std::string& directory);
// The descriptors the process holds open for writing on entries of
// `directory`, as /proc shows them: "/proc/PID/fd/N", to stat().
std::vector<std::string> descriptors_writing_in(pid_t process, const std::string& directory);

// A program that strace stops (SIGSTOP) once the `occurrence`th call `call`
// of its process has returned: a race made certain, the test changing the
// files while it stands there and then letting it go on (SIGCONT).
struct CallStop {
  std::string call;
  int occurrence = 1;
  // When set, only calls on this name count (strace -P matches it as the
  // call spells it): a count that other lookups' timing cannot shift.
  std::string name;
};
// The words in front of the program's command line (RunOptions::wrapper);
// strace's account goes to `trace`.
std::vector<std::string> stopping_at(const CallStop& stop, const std::string& trace);
// The stopped process, once strace's account shows it stopped there; -1 when
// the program ended first.
pid_t wait_until_stopped(const std::string& trace);
// Where a call stands in a run like this one: the strace when=N of the first
// call `call` whose line in the account `trace` (of strace -f) holds `text`; 0
// for none.
int occurrence_of(const std::string& trace, const std::string& call, const std::string& text);
// Every such when=N, in order.
std::vector<int> occurrences_of(const std::string& trace, const std::string& call, const std::string& text);

// ---------------------------------------------------------------------------
// A program started by a bare fork and exec, for the start-ups the e2e
// runner does not make: descriptors closed, a start directory that is gone.

struct BareStart {
  std::vector<std::string> arguments;
  std::string keys;                   // stdin, when it is not closed
  std::vector<int> closed;            // of 0, 1, 2
  // Run in the child to take it to its start directory; false: it could not.
  std::function<bool()> enter_directory;
};

struct BareResult {
  int status = -1;
  std::string output;  // stdout, when it was open
  std::string errors;  // stderr, when it was open
};

BareResult run_bare(const std::string& program, const BareStart& start);

}  // namespace qx::e2e
