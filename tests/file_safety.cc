// The drive, the runners and the snapshot changes the file-safety cases share.
#include "tests/file_safety.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qx::e2e {

const char kPlimsoInput[] = "a\r\n\r\nb\r\n";
const char kPlimsoCopy[] = "a\r\nb\r\n";
const char kOthersBytes[] = "another file's bytes";

// The mask can only be read by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: a file created by another thread in between would get an unmasked mode.
mode_t umask_of_the_test() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// With a umask of 022 this gives 0666 & ~022 = 0644.
mode_t new_file_mode() { return 0666 & ~umask_of_the_test(); }

// Built on the first call and shared from then on. Each line is 17 bytes and lines are added
// whole, so the text ends at 134,217,737 bytes, 9 past 128 MiB and about eight times kCaughtAfter.
const std::string& large_text() {
  static const std::string text = [] {
    const std::string line = "a line of text\x1a\r\n";
    std::string lines;
    lines.reserve(128 << 20);
    while (lines.size() < (128 << 20)) lines += line;
    return lines;
  }();
  return text;
}

RunOptions with_arguments(std::vector<std::string> arguments) {
  RunOptions options;
  options.arguments = std::move(arguments);
  return options;
}

RunOptions in_work(std::vector<std::string> arguments, std::string keys, const TempDir& dir) {
  RunOptions options = with_arguments(std::move(arguments));
  options.keys = std::move(keys);
  options.working_directory = dir.file("WORK");
  return options;
}

void make_drive(const TempDir& dir) {
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.make_directory("ELSE");
  dir.write("ELSE/OTHER.TXT", kOthersBytes);
  // Set explicitly, so the mode does not depend on the umask.
  chmod(dir.file("ELSE/OTHER.TXT").c_str(), 0640);
}

void plimso_input(const TempDir& dir) { dir.write("WORK/FOO.TXT", kPlimsoInput); }

void kestro_leftover(const TempDir& dir) { dir.write("WORK/A.TXT", "new bytes"); }

std::string runner_name(Runner runner) { return runner == Runner::kRoot ? "AsRoot" : "AsAnotherUser"; }

std::string missing(Runner runner, const TestUser& user) {
  if (runner == Runner::kRoot) {
    return geteuid() == 0 || user_namespaces_allowed() ? "" : "not root, and no user namespace may be made here";
  }
  // A test that is not root is itself the other user, so only root can lack one.
  return geteuid() == 0 && !user.is_other_than_the_test ? "no user 'nobody' to be the other user" : "";
}

void run_by(Runner runner, const TestUser& user, RunOptions& options) {
  if (runner == Runner::kAnotherUser) user.run_as(options);
  if (runner == Runner::kRoot && geteuid() != 0) options.as_namespace_root = true;
}

void hand_over_to(Runner runner, const TestUser& user, const TempDir& dir, RunOptions& options) {
  if (runner != Runner::kAnotherUser) return;
  user.hand_over(dir);
  user.run_as(options);
}

// Captures by value, since the returned function may run long after the arguments are gone.
std::function<void(Snapshot&)> sets(const std::string& name, mode_t mode, const std::string& bytes) {
  return [=](Snapshot& entries) { entries[name] = file_state(mode, bytes); };
}

void nothing_changes(Snapshot&) {}

void planted_file(const TempDir& dir, const std::string& name) {
  dir.write(name, "planted");
  // The umask may have cut the mode at creation, and chmod is not subject to it.
  chmod(dir.file(name).c_str(), 0666);
}

}  // namespace qx::e2e
