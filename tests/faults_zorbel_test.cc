// ZORBEL's faults and bad input, provoked for real: its file is left as it
// was when it cannot be repaired, and the message is ZORBEL's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_suites.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

// Combine pairs the one program with every refused case. The Zorbel prefix already tells whose
// instance it is, so the name is made from the case alone.
INSTANTIATE_TEST_SUITE_P(Zorbel, RefusedFile,
                         testing::Combine(testing::Values("zorbel"), testing::ValuesIn(refused_cases())),
                         case_name_alone);

INSTANTIATE_TEST_SUITE_P(Zorbel, OddContent,
                         testing::Combine(testing::Values("zorbel"), testing::ValuesIn(odd_contents())),
                         case_name_alone);

// With 1000 end-of-file characters and nothing else, removing them all leaves zero bytes. The file
// must still exist and be empty, and the count on the screen must be the full 1000.
TEST(Zorbel, OnlyEndOfFileCharactersAreCountedAndTheFileLeftEmpty) {
  TempDir dir;
  dir.write("EOFS.TXT", std::string(1000, '\x1a'));
  RunResult result = run("zorbel", dir, {"EOFS.TXT"});
  // The whole row is compared, so the spacing around the number matters too.
  EXPECT_EQ(result.dump.row(5), "Write complete         1000  EOFs found and eliminated");
  EXPECT_EQ(dir.read("EOFS.TXT"), "");
}

// Both spellings are taken in turn, as they are different names on a case-sensitive file system.
INSTANTIATE_TEST_SUITE_P(Zorbel, ScratchNameTaken,
                         testing::ValuesIn(scratch_cases("zorbel", {"FIXED.EOF", "fixed.eof"})),
                         [](const auto& info) { return scratch_case_name(info.param); });

TEST(Zorbel, RepairsAFileNamedLikeItsScratch) {
  TempDir dir;
  // The literal is split because a hex escape swallows every hex digit after it: "\x1ab" would be
  // read as one character, not as 0x1a followed by b.
  dir.write("FIXED.EOF",
            "a\x1a"
            "b");
  run("zorbel", dir, {"FIXED.EOF"});
  EXPECT_EQ(dir.read("FIXED.EOF"), "ab");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FIXED.EOF"});
}

// Both names start out on one inode. Rewriting it in place would change OTHER.TXT as well;
// OTHER.TXT keeps its 0x1a only if A.TXT is given a new file.
TEST(Zorbel, HardLinkedFileIsRepairedUnderItsNameAndTheOtherNameKeepsTheBytes) {
  TempDir dir;
  dir.write("A.TXT",
            "a\x1a"
            "b");
  link(dir.file("A.TXT").c_str(), dir.file("OTHER.TXT").c_str());
  run("zorbel", dir, {"A.TXT"});
  EXPECT_EQ(dir.read("A.TXT"), "ab");
  EXPECT_EQ(dir.read("OTHER.TXT"),
            "a\x1a"
            "b");
  // The extra parentheses keep the preprocessor from splitting the macro's arguments at the comma
  // inside the braces.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TXT", "OTHER.TXT"}));
}

// The first row takes write permission from the directory, the second from the file itself in a
// writable directory. Both must end with status 4.
const PermissionCase kPermissionCases[] = {
    {"ZorbelInAReadOnlyDirectory", "zorbel", "MY.TXT", 0555, "", "", 4, zorbel_error(70, 120)},
    {"ZorbelOnAReadOnlyFile", "zorbel", "MY.TXT", 0755, "MY.TXT", "", 4, zorbel_error_after_count(70, 190)},
};

INSTANTIATE_TEST_SUITE_P(Zorbel, ReadOnly, testing::ValuesIn(kPermissionCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(FullDisk, ZorbelLeavesTheFileAndRemovesItsScratch) {
  // The single 0x1a at the end gives ZORBEL something to remove from an otherwise ordinary text.
  std::string content = lines_of(600 << 10) + "\x1a";
  dir_.write("BIG.TXT", content);
  RunResult result = run("zorbel", dir_, {"BIG.TXT"});
  EXPECT_TRUE(ended_on_a_shown_failure(result, "zorbel")) << result.status << " " << result.errors;
  EXPECT_TRUE(ends_with(result.dump.text(), zorbel_error_after_count(61, 180))) << result.dump.text();
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of some 600 KiB.
  EXPECT_TRUE(dir_.read("BIG.TXT") == content);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"BIG.TXT"});
}

const WaitCase kWaitCases[] = {
    {"ZorbelAtItsPrompt", "zorbel", {}, {}, "MY.T", "        Filename: MY.T"},
};

INSTANTIATE_TEST_SUITE_P(Zorbel, SignalWhileWaiting, with_each_end_signal(kWaitCases), wait_case_name);

INSTANTIATE_TEST_SUITE_P(Zorbel, SignalDuringCopy, with_each_end_signal(std::vector<std::string>{"zorbel"}),
                         copy_case_name);

}  // namespace
}  // namespace qx::e2e
