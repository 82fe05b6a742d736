// What the file-safety cases share: the drive they run on (WORK, SAVE and
// another user's ELSE), who runs them, the texts they feed the programs and
// the changes a run may make to a snapshot.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {

extern const char kPlimsoInput[];
// What PLIMSO makes of kPlimsoInput.
extern const char kPlimsoCopy[];
// The bytes of ELSE/OTHER.TXT, the file no program has any business with.
extern const char kOthersBytes[];

// A program caught at work is stopped once it has gone this far into a file.
constexpr long kCaughtAfter = 16 << 20;

mode_t umask_of_the_test();
// The mode a plain create gives a new file.
mode_t new_file_mode();
// Large enough that the program is still at it when it is caught.
const std::string& large_text();

RunOptions with_arguments(std::vector<std::string> arguments);
// A run in make_drive()'s WORK.
RunOptions in_work(std::vector<std::string> arguments, std::string keys, const TempDir& dir);

// D:\ with WORK, where the program runs, SAVE, KESTRO's destination, and
// ELSE, another user's directory with a file the program has no business with.
void make_drive(const TempDir& dir);
// WORK/FOO.TXT for PLIMSO, WORK/A.TXT a leftover for KESTRO.
void plimso_input(const TempDir& dir);
void kestro_leftover(const TempDir& dir);

// Who runs a case: root itself (the case is about root), or another user:
// "nobody" on files handed over to it where the test is root. Where the test
// is not root, root is the test's user as root of a user namespace of its
// own: root over the test's files, which are all the case has.
enum class Runner { kRoot, kAnotherUser };

std::string runner_name(Runner runner);
// Why the runner cannot be had here; "" when it can.
std::string missing(Runner runner, const TestUser& user);
// Makes the options run the program as the runner.
void run_by(Runner runner, const TestUser& user, RunOptions& options);
// Where the runner is another user: makes everything in the directory its
// own, and the options run the program as it.
void hand_over_to(Runner runner, const TestUser& user, const TempDir& dir, RunOptions& options);

// A change to a snapshot: the file `name` now holds `bytes` with `mode`.
std::function<void(Snapshot&)> sets(const std::string& name, mode_t mode, const std::string& bytes);
void nothing_changes(Snapshot&);

// A file at `name` that every user may write.
void planted_file(const TempDir& dir, const std::string& name);

}  // namespace qx::e2e
