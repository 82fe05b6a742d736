// Other users' files: entries planted in a shared sticky directory, and
// read-only files, are neither replaced, written, followed nor deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/file_safety.h"

namespace qx::e2e {
namespace {

// ---------------------------------------------------------------------------
// In a sticky directory that every user may write to (SHARED, owned by a
// third user), an entry that another user put there first is neither
// replaced, written nor followed, whoever runs the program; the directory
// owner's entries are.

constexpr uid_t kSharedDirectoryOwner = 54321;  // neither the runner nor the other user

struct SharedCase {
  std::string name;
  std::string program;
  std::function<void(const TempDir&)> setup;  // on make_drive()'s drive, SHARED made
  std::string planted;                        // the entry the other user (or the directory's owner) owns
  std::vector<std::string> arguments;
  std::string keys;
  std::string working;  // the program's directory on the drive
  std::string screen_holds;
  std::string refused;  // the name the failure line says belongs to another user; "" when it acts
  std::function<void(Snapshot&)> change = nothing_changes;
};

void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.name; }

// A private file of the runner's outside SHARED, and a link to it planted in SHARED.
void planted_link_to_a_secret(const TempDir& dir, const std::string& name) {
  dir.write("ELSE/SECRET.TXT", "a\x1a" "secret");
  chmod(dir.file("ELSE/SECRET.TXT").c_str(), 0600);
  symlink("../ELSE/SECRET.TXT", dir.file(name).c_str());
}

void private_leftover(const TempDir& dir) {
  dir.write("WORK/A.TXT", "private");
  chmod(dir.file("WORK/A.TXT").c_str(), 0600);
}

const SharedCase kSharedCases[] = {
    {"CopyIntoItRefusesAPlantedFile", "kestro",
     [](const TempDir& dir) {
       private_leftover(dir);
       planted_file(dir, "SHARED/A.TXT");
     },
     "SHARED/A.TXT", {"X"}, "1SHARED\r", "WORK", "File(s) copied", "A.TXT"},
    {"CopyThenDeleteKeepsTheSourceOfAPlantedTarget", "kestro",
     [](const TempDir& dir) {
       private_leftover(dir);
       planted_file(dir, "SHARED/A.TXT");
     },
     "SHARED/A.TXT", {"X"}, "3SHARED\r", "WORK", "A.TXT belongs to another user", "A.TXT"},
    // A link to a directory is no more followed than one to a file: the
    // copies would go wherever another user pointed it.
    {"CopyIntoItRefusesAPlantedLinkToADirectory", "kestro",
     [](const TempDir& dir) {
       private_leftover(dir);
       symlink("../SAVE", dir.file("SHARED/SUB").c_str());
     },
     "SHARED/SUB", {"X"}, "1SHARED\\SUB\r", "WORK", "File(s) copied", "SUB"},
    {"CopyFromItRefusesAPlantedLink", "kestro",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/A.TXT"); }, "SHARED/A.TXT", {"X"}, "1SAVE\r",
     "SHARED", "File(s) copied", "A.TXT"},
    {"PlimsoRefusesAPlantedCopy", "plimso",
     [](const TempDir& dir) {
       dir.write("SHARED/FOO.TXT", kPlimsoInput);
       planted_file(dir, "SHARED/NFOO.TXT");
     },
     "SHARED/NFOO.TXT", {"FOO.TXT"}, "C", "SHARED", kPlimsoUsage, "NFOO.TXT"},
    {"PlimsoRefusesAPlantedLinkAsItsFile", "plimso",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/FOO.TXT"); }, "SHARED/FOO.TXT", {"FOO.TXT"}, "",
     "SHARED", kPlimsoUsage, "FOO.TXT"},
    {"ZorbelRefusesAPlantedLink", "zorbel",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/F.TXT"); }, "SHARED/F.TXT", {"F.TXT"}, "",
     "SHARED", zorbel_error(81, 100), "F.TXT"},
    {"ZorbelRefusesAPlantedFile", "zorbel", [](const TempDir& dir) { planted_file(dir, "SHARED/F.TXT"); },
     "SHARED/F.TXT", {"F.TXT"}, "", "SHARED", zorbel_error(81, 120), "F.TXT"},
    // The directory's owner is trusted, as the kernel trusts it.
    {"ZorbelFollowsTheDirectoryOwnersLink", "zorbel",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/F.TXT"); }, "", {"F.TXT"}, "", "SHARED",
     "Write complete", "", sets("ELSE/SECRET.TXT", 0600, "asecret")},
};

class SharedDirectory : public testing::TestWithParam<std::tuple<Runner, SharedCase>> {};

TEST_P(SharedDirectory, AnotherUsersEntryIsNeitherReplacedNorFollowed) {
  const auto& [runner, c] = GetParam();
  TestUser user = TestUser::make();
  if (std::string why = user.why_missing(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  make_drive(dir);
  dir.make_directory("SHARED");
  c.setup(dir);
  RunOptions options = in_work(c.arguments, c.keys, dir);
  options.working_directory = dir.file(c.working);
  if (runner == Runner::kAnotherUser) {
    user.hand_over(dir);
    user.run_as(options);
  }
  lchown(dir.file("SHARED").c_str(), kSharedDirectoryOwner, kSharedDirectoryOwner);
  chmod(dir.file("SHARED").c_str(), 01777);
  const uid_t other = runner == Runner::kRoot ? user.user_id : 0;
  const std::string owned_by = c.planted.empty() ? "SHARED/F.TXT" : c.planted;
  lchown(dir.file(owned_by).c_str(), c.planted.empty() ? kSharedDirectoryOwner : other, -1);
  Snapshot expected = snapshot(dir);
  c.change(expected);
  RunResult result = run(c.program, dir, options);
  EXPECT_TRUE(rows_hold(result.dump, c.screen_holds)) << result.dump.text();
  if (c.refused.empty()) {
    EXPECT_EQ(result.status, 0) << result.errors;
  } else {
    EXPECT_EQ(result.status, 4);
    EXPECT_NE(result.errors.find(c.refused + " belongs to another user"), std::string::npos) << result.errors;
  }
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Entries, SharedDirectory,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(kSharedCases)),
                         [](const auto& info) {
                           Runner runner = std::get<0>(info.param);
                           return std::get<1>(info.param).name + (runner == Runner::kRoot ? "" : runner_name(runner));
                         });

// ---------------------------------------------------------------------------
// Read-only means read-only, for root too; renaming such a file
// stays allowed.

struct ReadOnlyCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  std::string read_only;  // the entry made mode 0444
  std::string screen_holds;
  std::function<void(Snapshot&)> change;
  int status = 4;  // the refusal is a failure shown
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

std::vector<ReadOnlyCase> read_only_cases() {
  const mode_t plain = new_file_mode();
  return {
      {"ZorbelRefusesIt", "zorbel", {"MY.TXT"}, "", "WORK/MY.TXT", zorbel_error_after_count(70, 190),
       nothing_changes},
      {"DelRefusesIt", "kestro", {"X"}, "2Y", "WORK/MY.TXT", "FILES DELETED",
       [](Snapshot& entries) { entries.erase("WORK/NMY.TXT"); }},
      {"CopyRefusesToReplaceIt", "kestro", {"X"}, "1SAVE\r", "SAVE/MY.TXT", "File(s) copied",
       sets("SAVE/NMY.TXT", plain, "earlier copy")},
      // The next file's count line covers the refusal.
      {"CopyThenDeleteKeepsTheSourceOfWhatItRefused", "kestro", {"X"}, "3SAVE\r", "SAVE/MY.TXT", "File(s) copied",
       [plain](Snapshot& entries) {
         entries["SAVE/NMY.TXT"] = file_state(plain, "earlier copy");
         entries.erase("WORK/NMY.TXT");
       }},
      {"PlimsoRefusesToOverwriteIt", "plimso", {"MY.TXT"}, "C", "WORK/NMY.TXT", kPlimsoUsage, nothing_changes},
      {"VantoRenamesIt", "vanto", {"MY.TXT", "RO.TXT"}, "a", "WORK/MY.TXT", "DONE",
       [](Snapshot& entries) {
         entries["WORK/RO.TXT"] = entries["WORK/MY.TXT"];
         entries.erase("WORK/MY.TXT");
       },
       0},
  };
}

class ReadOnlyFile : public testing::TestWithParam<std::tuple<Runner, ReadOnlyCase>> {};

TEST_P(ReadOnlyFile, IsNeitherRewrittenNorReplacedNorDeleted) {
  const auto& [runner, c] = GetParam();
  TestUser user = TestUser::make();
  if (std::string why = missing(runner, user); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/MY.TXT", "a\r\n\r\nb\x1a\r\n");
  dir.write("WORK/NMY.TXT", "earlier copy");
  dir.write("SAVE/MY.TXT", "saved earlier");
  RunOptions options = in_work(c.arguments, c.keys, dir);
  if (runner == Runner::kAnotherUser) user.hand_over(dir);
  run_by(runner, user, options);
  chmod(dir.file(c.read_only).c_str(), 0444);
  Snapshot expected = snapshot(dir);
  c.change(expected);
  RunResult result = run(c.program, dir, options);
  EXPECT_EQ(result.status, c.status);
  EXPECT_TRUE(rows_hold(result.dump, c.screen_holds)) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFile,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(read_only_cases())),
                         [](const auto& info) {
                           return std::get<1>(info.param).name + runner_name(std::get<0>(info.param));
                         });

// A file that only its owner may write is read-only to everyone else, in a
// directory that every user may write to too: another user's DEL leaves it.
TEST(ReadOnlyFile, OfAnotherUserIsNotDeletedWhereEveryUserMayWriteTheDirectory) {
  TestUser user = TestUser::make();
  if (std::string why = user.why_missing(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/MY.TXT", "the owner's bytes");
  chmod(dir.file("WORK/MY.TXT").c_str(), 0644);
  dir.write("WORK/NMY.TXT", "the runner's own");
  lchown(dir.file("WORK/NMY.TXT").c_str(), user.user_id, user.group_id);
  chmod(dir.file("WORK").c_str(), 0777);
  chmod(dir.path().c_str(), 0755);
  RunOptions options = in_work({"X"}, "2Y", dir);
  user.run_as(options);
  Snapshot expected = snapshot(dir);
  expected.erase("WORK/NMY.TXT");
  RunResult result = run("kestro", dir, options);
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  EXPECT_NE(result.errors.find("Access denied"), std::string::npos) << result.errors;
  EXPECT_TRUE(rows_hold(result.dump, "FILES DELETED")) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

}  // namespace
}  // namespace qx::e2e
