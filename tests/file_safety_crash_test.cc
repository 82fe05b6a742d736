// Runs that end early or fail midway: end signals, kill -9, stopped and
// full-disk copies leave no part copy; a copy is flushed before it counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/file_safety.h"
#include "tests/tmux.h"

namespace qx::e2e {
namespace {

// ---------------------------------------------------------------------------
// Every signal that ends a program: the status says which, and no
// scratch, listing or part copy is left.

struct EndSignal {
  // Used twice: it is sent to the program, and the status must be 128 plus it, so SIGINT (2) gives
  // 130 and SIGTERM (15) gives 143.
  int number;
  std::string name;
};

void PrintTo(const EndSignal& s, std::ostream* out) { *out << s.name; }

// The default action of each of these ends a process, yet a program can catch them all. SIGKILL
// cannot be caught and has a test of its own below.
const EndSignal kEndSignals[] = {
    {SIGHUP, "Hangup"},           {SIGINT, "Interrupt"},     {SIGQUIT, "Quit"},
    {SIGTERM, "Terminate"},       {SIGUSR1, "User1"},        {SIGUSR2, "User2"},
    {SIGALRM, "Alarm"},           {SIGXCPU, "CpuTimeLimit"}, {SIGVTALRM, "VirtualAlarm"},
    {SIGPROF, "ProfilingAlarm"},
};

class EndSignalDuringZorbelsCopy : public testing::TestWithParam<EndSignal> {};

// The file is far longer than the point where the program is caught, so the signal arrives with
// most of the copy still to do. Comparing whole snapshots covers both promises at once: BIG.TXT is
// unchanged and no other entry has appeared.
TEST_P(EndSignalDuringZorbelsCopy, LeavesTheFileAndNoScratch) {
  TempDir dir;
  dir.write("BIG.TXT", large_text());
  Snapshot before = snapshot(dir);
  RunningProgram program("zorbel", dir, with_arguments({"BIG.TXT"}));
  ASSERT_TRUE(stop_once_past(child_running("zorbel"), dir.file("BIG.TXT"), kCaughtAfter))
      << "the copy ended before it was caught";
  program.send_signal(GetParam().number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + GetParam().number);
  // The status alone would not tell a handled signal from one that simply killed the program; a
  // screen dump is written only if the program got to end itself.
  EXPECT_FALSE(result.raw_dump.empty()) << "not ended its own way: no screen dump";
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalDuringZorbelsCopy, testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return info.param.name; });

class EndSignalAtKestrosMenu : public testing::TestWithParam<EndSignal> {};

TEST_P(EndSignalAtKestrosMenu, LeavesNoListing) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  make_drive(dir);
  kestro_leftover(dir);
  Snapshot before = snapshot(dir);
  ProgramOnTerminal program("kestro", dir, in_work({"X"}, "", dir));
  // Waiting for the menu text makes sure the signal finds KESTRO at its menu and not still
  // starting up.
  ASSERT_TRUE(program.wait_for("(4) Quit"));
  program.send_signal(GetParam().number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + GetParam().number);
  EXPECT_TRUE(rows_hold(result.dump, "(4) Quit")) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalAtKestrosMenu, testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return info.param.name; });

// A listing of 50,000 entries is caught while it is being written.
class EndSignalWhileListing : public testing::TestWithParam<std::tuple<std::string, EndSignal>> {};

TEST_P(EndSignalWhileListing, LeavesNoListing) {
  const auto& [program_name, signal] = GetParam();
  TempDir dir;
  make_drive(dir);
  plimso_input(dir);
  // Names of one empty file: as many entries to list, made and removed at a
  // fraction of the cost of as many files.
  const std::string first = dir.file("WORK/F0.DAT");
  // Only the name is needed, so the descriptor is closed at once and the file stays empty.
  close(open(first.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  // F0 and the 49,999 links make 50,000 names on one inode, which stays below the 65,000 links
  // ext4 allows for a file.
  for (int i = 1; i < 50000; ++i) link(first.c_str(), dir.file("WORK/F" + std::to_string(i) + ".DAT").c_str());
  Snapshot before = snapshot(dir);
  // KESTRO is given "X", as in its other runs here, while PLIMSO needs a file to work on, the
  // FOO.TXT made by plimso_input().
  RunningProgram program(program_name, dir, in_work({program_name == "kestro" ? "X" : "FOO.TXT"}, "", dir));
  ASSERT_TRUE(stop_once_writing_in(child_running(program_name), dir.file("WORK")))
      << "the listing was written before it was caught";
  program.send_signal(signal.number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + signal.number);
  EXPECT_EQ(snapshot(dir), before);
}

// Two programs times two signals give four instances, with names such as kestroInterrupt.
INSTANTIATE_TEST_SUITE_P(Listings, EndSignalWhileListing,
                         testing::Combine(testing::Values("kestro", "plimso"),
                                          testing::Values(EndSignal{SIGINT, "Interrupt"}, EndSignal{SIGQUIT, "Quit"})),
                         [](const auto& info) { return std::get<0>(info.param) + std::get<1>(info.param).name; });

// ---------------------------------------------------------------------------
// A copy is flushed before it replaces the file or its source goes,
// as strace shows the calls.

struct FlushCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  // Picks out the call that must not come before a flush. It is handed one line of strace output
  // at a time.
  std::function<bool(const std::string&)> is_the_step;  // a traced call's line
};

void PrintTo(const FlushCase& c, std::ostream* out) { *out << c.name; }

// Which of the three calls shows up depends on the C library and the architecture. The opening
// parenthesis is part of each pattern, so "rename(" does not match the other two.
bool is_a_rename(const std::string& line) {
  return line.find("rename(") != std::string::npos || line.find("renameat(") != std::string::npos ||
         line.find("renameat2(") != std::string::npos;
}

// The source leaves its name: removed, or moved aside to be removed.
bool deletes_the_source(const std::string& line) {
  // The name must be the bare "A.TXT" or end in WORK/A.TXT. A rename that puts the finished copy
  // at SAVE/A.TXT by its path matches neither, so it is not taken for the source leaving.
  return (line.find("unlink") != std::string::npos || is_a_rename(line)) &&
         (line.find("\"A.TXT\"") != std::string::npos || line.find("WORK/A.TXT\"") != std::string::npos);
}

bool is_a_flush(const std::string& line) {
  // Both patterns are needed, since "fdatasync(" does not contain "fsync(".
  return line.find("fdatasync(") != std::string::npos || line.find("fsync(") != std::string::npos;
}

const FlushCase kFlushCases[] = {
    {"ZorbelBeforeItsReplace", "zorbel", {"A.TXT"}, "", is_a_rename},
    {"KestroBeforeItDeletesTheSource", "kestro", {"X"}, "3SAVE\r", deletes_the_source},
};

class FlushedCopy : public testing::TestWithParam<FlushCase> {};

// Runs the program under strace, reads the trace into a list of calls in the order they were made,
// finds the first call that is the critical step, and then looks for a flush among the calls ahead
// of it.
TEST_P(FlushedCopy, TheDataIsFlushedFirst) {
  const FlushCase& c = GetParam();
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  TempDir dir;
  make_drive(dir);
  // The 0x1a gives ZORBEL something to remove, so that it has a replacement to make.
  dir.write("WORK/A.TXT", "a\x1a" "b\r\n");
  // The trace lies beside the temporary directory, not in it, so the program under test never
  // meets it as a file. For the same reason it is unlinked by hand below.
  const std::string trace = dir.path() + ".strace";
  RunOptions options = in_work(c.arguments, c.keys, dir);
  // With -f the children are traced too, and the filter keeps just the flushes, renames and
  // removals, so each line left in the trace matters to the order being tested.
  options.wrapper = {"strace", "-f", "-qq", "-o", trace, "-e",
                     "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat"};
  RunResult result = run(c.program, dir, options);
  std::ifstream lines(trace);
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  unlink(trace.c_str());
  // An empty trace means that strace could not attach, which says nothing about the program. This
  // has to come before the status check, which would otherwise report a failure.
  if (calls.empty()) GTEST_SKIP() << "strace may not trace here: " << result.errors;
  EXPECT_EQ(result.status, 0);
  auto step = std::find_if(calls.begin(), calls.end(), c.is_the_step);
  ASSERT_NE(step, calls.end()) << "the step was not made";
  // The search stops short of the step and returns the step itself when it finds nothing. For
  // {fsync, rename} it finds the first entry and passes; for {rename, fsync} the range is empty
  // and the check fails.
  EXPECT_NE(std::find_if(calls.begin(), step, is_a_flush), step) << "no flush before: " << *step;
}

INSTANTIATE_TEST_SUITE_P(Steps, FlushedCopy, testing::ValuesIn(kFlushCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Long copies: holes stay holes; a copy stopped by Ctrl-C, an
// end signal, Esc or kill -9 leaves no part of itself under a real name.

TEST(KestroCopy, KeepsTheHolesOfATwentyGibibyteSparseFile) {
  TempDir dir;
  make_drive(dir);
  // The cast comes before the shift because 20 << 30 is 21,474,836,480, too large for a 32-bit
  // int.
  const off_t size = off_t{20} << 30;
  // Data at the start, at 10 GiB and in the last four bytes, so "tail" ends exactly at the file's
  // size. A copy that lost an offset or cut off the end would show it.
  const std::map<off_t, std::string> data = {{0, "head"}, {size / 2, "middle"}, {size - 4, "tail"}};
  {
    int file = open(dir.file("WORK/S.TXT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Sets the length without writing anything, which leaves the whole file one hole until the
    // three pieces go in.
    ASSERT_EQ(ftruncate(file, size), 0);
    for (const auto& [offset, bytes] : data) pwrite(file, bytes.data(), bytes.size(), offset);
    close(file);
  }
  RunResult result = run("kestro", dir, in_work({"X"}, "1SAVE\r", dir));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names("SAVE"), std::vector<std::string>{"S.TXT"}) << result.dump.text();
  struct stat copy;
  ASSERT_EQ(stat(dir.file("SAVE/S.TXT").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_size, size);
  // st_blocks counts units of 512 bytes, whatever the file system's block size. The three pieces
  // need a few blocks at most, so 1 MiB leaves ample room, while filled holes would take 20 GiB.
  EXPECT_LE(copy.st_blocks * 512, 1 << 20) << "the holes were filled";
  int file = open(dir.file("SAVE/S.TXT").c_str(), O_RDONLY | O_CLOEXEC);
  for (const auto& [offset, bytes] : data) {
    std::string read_back(bytes.size(), '\0');
    // Reads at the piece's own offset, so the holes between the pieces need not be read.
    EXPECT_EQ(pread(file, read_back.data(), read_back.size(), offset), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(read_back, bytes) << "at " << offset;
  }
  close(file);
  // Action 1 only copies, so the source must still be in WORK.
  EXPECT_EQ(dir.names("WORK"), std::vector<std::string>{"S.TXT"});
}

struct StopCase {
  std::string name;
  // The key pressed at KESTRO's menu, sent ahead of the destination: "1" copies and "3" copies and
  // then deletes the source.
  std::string action;
  int signal_number;  // 0: Esc is pressed instead
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase kStopCases[] = {
    {"CtrlCDuringCopy", "1", SIGINT},
    {"CtrlCDuringCopyThenDelete", "3", SIGINT},
    {"TerminateDuringCopyThenDelete", "3", SIGTERM},
    {"HangupDuringCopy", "1", SIGHUP},
    {"EscDuringCopy", "1", 0},
    {"EscDuringCopyThenDelete", "3", 0},
};

class KestroCopyStopped : public testing::TestWithParam<StopCase> {};

// The snapshot from before the run holds the source and an empty SAVE. Matching it afterwards
// proves that the source survived, even where it was to be deleted, and that no part copy stayed.
TEST_P(KestroCopyStopped, LeavesNoPartCopyAndKeepsTheSource) {
  const StopCase& c = GetParam();
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/BIG.DAT", large_text());
  Snapshot before = snapshot(dir);
  RunningProgram program("kestro", dir, in_work({"X"}, c.action + "SAVE\r", dir));
  ASSERT_TRUE(stop_once_past(child_running("kestro"), dir.file("WORK/BIG.DAT"), kCaughtAfter))
      << "the copy ended before it was caught";
  if (c.signal_number == 0) {
    // The key is sent while KESTRO is stopped, so it is already waiting when SIGCONT lets the copy
    // go on.
    program.send_keys("\x1b");
    program.send_signal(SIGCONT);
  } else {
    program.send_signal(c.signal_number);
  }
  RunResult result = program.finish();
  // Esc calls off the copy but is no failure, so KESTRO ends with status 0.
  EXPECT_EQ(result.status, c.signal_number == 0 ? 0 : 128 + c.signal_number);
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Stops, KestroCopyStopped, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return info.param.name; });

// What stands at the target's name is looked at again when the copy is
// complete: an entry put there while KESTRO copied is never replaced by it.
struct PlantedMidCopy {
  std::string name;
  // Called while KESTRO is stopped in the middle of its copy, when a first look at the target's
  // name may already lie behind it.
  std::function<void(const TempDir&, const TestUser&)> plant;  // at SAVE/BIG.DAT
};

void PrintTo(const PlantedMidCopy& c, std::ostream* out) { *out << c.name; }

const PlantedMidCopy kPlantedMidCopy[] = {
    {"LinkToADirectory", [](const TempDir& dir, const TestUser&) {
       // The target is relative to SAVE, where the link stands, so it leads to the drive's ELSE. A
       // copy that followed the link would end up in there.
       symlink("../ELSE", dir.file("SAVE/BIG.DAT").c_str());
     }},
    {"AnotherUsersFileInASharedDirectory", [](const TempDir& dir, const TestUser& user) {
       planted_file(dir, "SAVE/BIG.DAT");
       // lchown acts on the entry itself and would not follow a link.
       lchown(dir.file("SAVE/BIG.DAT").c_str(), user.user_id, user.group_id);
     }},
};

class KestroTargetPlanted : public testing::TestWithParam<PlantedMidCopy> {};

TEST_P(KestroTargetPlanted, WhileItCopiesIsKeptAndTheSourceToo) {
  TestUser user = TestUser::make();
  if (std::string why = user.why_missing(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  make_drive(dir);
  // World-writable with the sticky bit, like /tmp: anyone may add an entry, but an ordinary user
  // may not remove or rename one that belongs to somebody else.
  chmod(dir.file("SAVE").c_str(), 01777);
  dir.write("WORK/BIG.DAT", large_text());
  RunningProgram program("kestro", dir, in_work({"X"}, "3SAVE\r", dir));
  ASSERT_TRUE(stop_once_past(child_running("kestro"), dir.file("WORK/BIG.DAT"), kCaughtAfter))
      << "the copy ended before it was caught";
  GetParam().plant(dir, user);
  // Taken after planting and before KESTRO goes on, so the planted entry has to survive as it is,
  // and so does the source that action 3 would have deleted.
  Snapshot expected = snapshot(dir);
  program.send_signal(SIGCONT);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Entries, KestroTargetPlanted, testing::ValuesIn(kPlantedMidCopy),
                         [](const auto& info) { return info.param.name; });

// kill -9 cannot be cleaned up after: at most a private scratch may stay,
// never a part copy under the file's name.
TEST(KestroCopy, KilledMidwayLeavesNoPartCopyUnderTheFilesName) {
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/BIG.DAT", large_text());
  Snapshot work_before = snapshot(dir);
  RunningProgram program("kestro", dir, in_work({"X"}, "3SAVE\r", dir));
  ASSERT_TRUE(stop_once_past(child_running("kestro"), dir.file("WORK/BIG.DAT"), kCaughtAfter))
      << "the copy ended before it was caught";
  program.send_signal(SIGKILL);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + SIGKILL);
  for (const std::string& name : dir.names("SAVE")) {
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link fails the regular-file check below
    // whatever it points to.
    lstat(dir.file("SAVE/" + name).c_str(), &info);
    // A leftover must have a hidden name and be open to its owner alone. The mask 07777 takes in
    // the setuid, setgid and sticky bits, so none of them may be set either.
    EXPECT_TRUE(name.starts_with(".") && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600)
        << "SAVE/" << name << " is no private scratch";
  }
  Snapshot after = snapshot(dir);
  // What stands in SAVE has just been checked name by name. The earlier snapshot needs no such
  // cut, since make_drive() leaves SAVE empty, and everything else, the source included, must
  // match.
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("SAVE/"); });
  EXPECT_EQ(after, work_before);
}

// ---------------------------------------------------------------------------
// A full disk (on a real small tmpfs): a listing that cannot be
// written whole is never read as the directory, and a failed copy leaves
// the earlier one as it was.

// What fills the disk: another file before the run, or the run's own copy.
enum class FilledBy { kAnotherFile, kTheCopy };

struct FullDiskCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  FilledBy filled_by;
  int status;
  // Compared whole, the closing newline included, so further output on the error stream fails the
  // case.
  std::string errors;
  std::string screen_holds;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

// In the first two rows the disk is full before the run, so the listing itself fails and the
// status is 1. In the last row the listing succeeds and the copy runs out of room, which gives
// status 4.
const FullDiskCase kFullDiskCases[] = {
    {"KestroActsOnNothing", "kestro", {"X"}, "2Y", FilledBy::kAnotherFile, 1, "kestro: Error 61: Disk full - DIRFILE\n",
     "Error 61: Disk full - DIRFILE"},
    {"PlimsoWritesNoCopy", "plimso", {"MY.TXT"}, "", FilledBy::kAnotherFile, 1, "plimso: Error 61: Disk full - FXX\n",
     "Error 61: Disk full - FXX"},
    {"PlimsoOverwriteKeepsTheEarlierCopy", "plimso", {"BIG.TXT"}, "C", FilledBy::kTheCopy, 4,
     "plimso: NBIG.TXT: Disk full (error 61)\n", kPlimsoUsage},
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, NothingIsActedOnOrLeftHalfWritten) {
  const FullDiskCase& c = GetParam();
  TempDir dir;
  // The disk holds 1,048,576 bytes. BIG.TXT takes about 614,400 of them, so it fits once but a
  // full second copy does not, and PLIMSO runs out partway without any filler.
  SmallDisk disk(dir, 1 << 20);
  // Mounting may not be permitted here, and without a small disk there is nothing to test.
  if (!disk.mounted()) GTEST_SKIP() << disk.failure();
  dir.make_directory("WORK");
  for (int i = 10; i <= 50; ++i) dir.write("WORK/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
  dir.write("WORK/MY.TXT", kPlimsoInput);
  dir.write("WORK/BIG.TXT", lines_of(600 << 10));
  // The target of the overwrite case already exists with known bytes, so a copy that destroyed it
  // before failing would show in the snapshot.
  dir.write("WORK/NBIG.TXT", "earlier copy");
  // Has to come after the other files, which need the room, and before the snapshot, so that the
  // filler counts as part of the starting state.
  if (c.filled_by == FilledBy::kAnotherFile) disk.fill_with("FILLER");
  Snapshot before = snapshot(dir);
  RunResult result = run(c.program, dir, in_work(c.arguments, c.keys, dir));
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_TRUE(rows_hold(result.dump, c.screen_holds)) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk, testing::ValuesIn(kFullDiskCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qx::e2e
