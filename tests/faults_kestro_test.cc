// KESTRO's faults and bad input, provoked for real: what cannot be copied
// or deleted stays as it was, and the message is KESTRO's or DOS's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_suites.h"
#include "tests/fault_support.h"
#include "tests/case_names.h"
#include "tests/tmux.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

INSTANTIATE_TEST_SUITE_P(Kestro, ScratchNameTaken, testing::ValuesIn(scratch_cases("kestro", {"DIRFILE", "dirfile"})),
                         [](const auto& info) { return scratch_case_name(info.param); });

const PermissionCase kPermissionCases[] = {
    // The listing is kept elsewhere; each DEL is refused.
    {"KestroInAReadOnlyDirectory", "kestro", "X", 0555, "", "2Y", 4, " 0  FILES DELETED\nAccess denied\n"},
    // DEL's "Access denied" stands where the count line then covers it.
    {"KestroDeletingAReadOnlyFile", "kestro", "X", 0755, "MY.TXT", "2Y", 4, " 1  FILES DELETED\n", "NMY.TXT"},
    {"KestroMovingIntoAReadOnlyDirectory", "kestro", "X", 0755, "", "3\\WORK\\RO\r", 4,
     " 0  OF  2  FILES TRANSFERED & DELETED\nAccess denied\n        0 File(s) copied\n"},
};

INSTANTIATE_TEST_SUITE_P(Kestro, ReadOnly, testing::ValuesIn(kPermissionCases),
                         [](const auto& info) { return info.param.name; });

const WaitCase kWaitCases[] = {
    {"KestroAtItsMenu", "kestro", {"X"}, {}, "", "(4) Quit"},
    {"KestroAtItsDestination", "kestro", {"X"}, {}, "1SA", "DESTINATION: SA"},
    {"KestroAtItsDeleteQuestion", "kestro", {"X"}, {}, "2", "You're certain ...?    (Y/N)"},
    {"KestroAtItsHelp", "kestro", {}, {}, "", "Any key to continue ..."},
};

INSTANTIATE_TEST_SUITE_P(Kestro, SignalWhileWaiting, with_each_end_signal(kWaitCases), wait_case_name);

// ---------------------------------------------------------------------------
// Keyboard input that ends while KESTRO asks: status 3 and nothing done.

class KestroInputEnds : public testing::TestWithParam<std::string> {};

TEST_P(KestroInputEnds, EndsWithStatusThreeAndTouchesNothing) {
  TempDir dir;
  dir.write("MY.TXT", "mine");
  dir.write("NMY.TXT", "mine too");
  Snapshot before = snapshot(dir);
  RunResult result = run("kestro", dir, {"X"}, GetParam());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Prompts, KestroInputEnds, testing::Values("1SAVE", "2", "3"),
    [](const auto& info) { return "EndsAfter_" + qx::case_names::spelt(info.param); });

// ---------------------------------------------------------------------------
// KESTRO's copies that cannot be made: the file stays where it was, an
// earlier file of its name at the destination stays whole, and no part copy
// is left behind; copy-then-delete deletes nothing.

struct KestroCopyCase {
  std::string name;
  std::string destination;
  long file_size_limit;  // 0: none
  bool on_small_disk;
  bool as_other_user;   // with SAVE read-only
  std::string message;  // COPY's
};

void PrintTo(const KestroCopyCase& c, std::ostream* out) { *out << c.name; }

const KestroCopyCase kKestroCopyCases[] = {
    {"DiskFills", "SAVE", 0, true, false, "Insufficient disk space"},
    {"FileSizeLimit", "SAVE", 100 << 10, false, false, "Insufficient disk space"},
    {"ReadOnlyDestination", "SAVE", 0, false, true, "Access denied"},
    {"DestinationIsAFile", "NOTES.TXT", 0, false, false, "Path not found"},
    {"DestinationIsADanglingLink", "GONE", 0, false, false, "Path not found"},
    {"DestinationOnAnUnmappedDrive", "Q:", 0, false, false, "Invalid drive"},
};

class KestroCopyFails : public testing::TestWithParam<std::tuple<std::string, KestroCopyCase>> {};

TEST_P(KestroCopyFails, NothingIsLostOrLeftHalfWritten) {
  const auto& [action, c] = GetParam();
  TestUser user = TestUser::make();
  if (c.as_other_user && geteuid() == 0 && !user.is_other_than_the_test) {
    GTEST_SKIP() << "no user 'nobody' to be the other user";
  }
  TempDir dir;
  SmallDisk disk(dir, 1 << 20);
  if (c.on_small_disk && !disk.mounted()) GTEST_SKIP() << disk.failure();
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.write("WORK/BIG.DAT", std::string(600 << 10, 'b'));
  dir.write("SAVE/BIG.DAT", "an earlier BIG.DAT");
  dir.write("NOTES.TXT", "the user's notes");
  symlink("nowhere", dir.file("GONE").c_str());
  RunOptions options;
  options.arguments = {"X"};
  options.keys = action + c.destination + "\r";
  options.working_directory = dir.file("WORK");
  options.file_size_limit = c.file_size_limit;
  if (c.as_other_user) {
    user.hand_over(dir);
    chmod(dir.file("SAVE").c_str(), 0555);
    user.run_as(options);
  }
  Snapshot before = snapshot(dir);
  RunResult result = run("kestro", dir, options);
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  // Copy's count line covers the message on its row; copy-then-delete
  // leaves it on a row of its own.
  if (action == "3") {
    EXPECT_NE(result.dump.text().find(c.message), std::string::npos) << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Destinations, KestroCopyFails,
                         testing::Combine(testing::Values("1", "3"), testing::ValuesIn(kKestroCopyCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == "1" ? "Copy" : "CopyThenDelete") +
                                  std::get<1>(info.param).name;
                         });

// A leftover entry that goes, or becomes a directory, while KESTRO waits at
// its menu: the action skips it with DOS's message and does the rest.
struct VanishCase {
  std::string name;
  std::string keys;
  std::function<void(const TempDir&)> change;
};

void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }

const VanishCase kVanishCases[] = {
    {"GoneBeforeTheCopy", "3\\SAVE\r", [](const TempDir& dir) { fs::remove(dir.file("WORK/ALPHA.TXT")); }},
    {"GoneBeforeTheDelete", "2Y", [](const TempDir& dir) { fs::remove(dir.file("WORK/ALPHA.TXT")); }},
    {"DirectoryBeforeTheCopy", "3\\SAVE\r",
     [](const TempDir& dir) {
       fs::remove(dir.file("WORK/ALPHA.TXT"));
       dir.make_directory("WORK/ALPHA.TXT");
       dir.write("WORK/ALPHA.TXT/INSIDE.TXT", "inside");
     }},
    {"DirectoryBeforeTheDelete", "2Y",
     [](const TempDir& dir) {
       fs::remove(dir.file("WORK/ALPHA.TXT"));
       dir.make_directory("WORK/ALPHA.TXT");
       dir.write("WORK/ALPHA.TXT/INSIDE.TXT", "inside");
     }},
};

class KestroEntryChanges : public testing::TestWithParam<VanishCase> {};

TEST_P(KestroEntryChanges, TheOtherEntriesAreStillDoneAndNothingElseIsTouched) {
  const VanishCase& c = GetParam();
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.write("WORK/ALPHA.TXT", "alpha");
  dir.write("WORK/BETA.TXT", "beta");
  RunOptions options;
  options.arguments = {"X"};
  options.working_directory = dir.file("WORK");
  ProgramOnTerminal program("kestro", dir, options);
  ASSERT_TRUE(program.wait_for("(4) Quit"));
  c.change(dir);
  Snapshot changed = snapshot(dir);
  program.send_keys(c.keys);
  RunResult result = program.finish();
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  // BETA.TXT was moved or deleted, and that is the only change.
  Snapshot expected = changed;
  expected.erase("WORK/BETA.TXT");
  if (c.keys[0] == '3') expected["SAVE/BETA.TXT"] = changed["WORK/BETA.TXT"];
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Changes, KestroEntryChanges, testing::ValuesIn(kVanishCases),
                         [](const auto& info) { return info.param.name; });

// Entries DOS cannot name are never listed, so never copied or deleted; a
// link is copied as its file's bytes and deleted as a link.
TEST(Kestro, CopyThenDeleteMovesOnlyWhatDosCanNameAndALinkNotItsTarget) {
  TempDir dir;
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.make_directory("ELSEWHERE");
  dir.write("ELSEWHERE/TARGET.TXT", "target");
  dir.write("WORK/ALPHA.TXT", "alpha");
  for (const char* name :
       {"my file.txt", "caf\xc3\xa9.txt", "longfilename.txt", "notes.text", "a;b", "case.txt", "CASE.txt"}) {
    dir.write(std::string("WORK/") + name, name);
  }
  symlink("../ELSEWHERE", dir.file("WORK/DIRLINK.D").c_str());
  symlink("nowhere", dir.file("WORK/DANGLING.TXT").c_str());
  symlink("../ELSEWHERE/TARGET.TXT", dir.file("WORK/LINK.TXT").c_str());
  Snapshot before = snapshot(dir);
  RunOptions options;
  options.arguments = {"X"};
  options.keys = "3\\SAVE\r";
  options.working_directory = dir.file("WORK");
  RunResult result = run("kestro", dir, options);
  EXPECT_EQ(result.status, 0);
  Snapshot expected = before;
  expected.erase("WORK/ALPHA.TXT");
  expected.erase("WORK/LINK.TXT");
  expected["SAVE/ALPHA.TXT"] = before["WORK/ALPHA.TXT"];
  expected["SAVE/LINK.TXT"] = before["ELSEWHERE/TARGET.TXT"];
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Kestro, LongCommandTail,
                         testing::Values(std::tuple{std::string("kestro"),
                                                    std::vector<std::string>{kLongTail, "B", kLongTail}, "4"}),
                         [](const auto& info) { return std::get<0>(info.param); });

}  // namespace
}  // namespace qx::e2e
