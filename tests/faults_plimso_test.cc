// PLIMSO's faults and bad input, provoked for real: its file is only ever
// read, no part of a copy is left, and the message is PLIMSO's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_suites.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

INSTANTIATE_TEST_SUITE_P(Plimso, RefusedFile,
                         testing::Combine(testing::Values("plimso"), testing::ValuesIn(refused_cases())),
                         case_name_alone);

INSTANTIATE_TEST_SUITE_P(Plimso, OddContent,
                         testing::Combine(testing::Values("plimso"), testing::ValuesIn(odd_contents())),
                         case_name_alone);

INSTANTIATE_TEST_SUITE_P(Plimso, ScratchNameTaken, testing::ValuesIn(scratch_cases("plimso", {"FXX", "fxx"})),
                         [](const auto& info) { return scratch_case_name(info.param); });

const PermissionCase kPermissionCases[] = {
    // The listing is kept elsewhere and shows the earlier copy; the copy
    // cannot be written there.
    {"PlimsoInAReadOnlyDirectory", "plimso", "MY.TXT", 0555, "", "C", 4, kPlimsoUsage},
    {"PlimsoOverAReadOnlyCopy", "plimso", "MY.TXT", 0755, "NMY.TXT", "C", 4, kPlimsoUsage},
};

INSTANTIATE_TEST_SUITE_P(Plimso, ReadOnly, testing::ValuesIn(kPermissionCases),
                         [](const auto& info) { return info.param.name; });

TEST(Plimso, ReadOnlyFileIsReadAndItsCopyWritten) {
  TestUser user = TestUser::make();
  TempDir dir;
  dir.write("MY.TXT", "a\r\n\r\nb\r\n");
  user.hand_over(dir);
  chmod(dir.file("MY.TXT").c_str(), 0444);
  RunOptions options;
  options.arguments = {"MY.TXT"};
  user.run_as(options);
  EXPECT_EQ(run("plimso", dir, options).status, 0);
  EXPECT_EQ(dir.read("NMY.TXT"), "a\r\nb\r\n");
  EXPECT_EQ(dir.read("MY.TXT"), "a\r\n\r\nb\r\n");
}

// The copy takes its name only when complete: a cut-short one leaves nothing.
TEST_F(FullDisk, PlimsoShowsItsUsageAndLeavesNoPartOfTheCopy) {
  std::string content = lines_of(800 << 10);
  dir_.write("BIG.TXT", content);
  RunResult result = run("plimso", dir_, {"BIG.TXT"});
  EXPECT_TRUE(ended_on_a_shown_failure(result, "plimso")) << result.status << " " << result.errors;
  EXPECT_TRUE(ends_with(result.dump.text(), kPlimsoUsage)) << result.dump.text();
  EXPECT_TRUE(dir_.read("BIG.TXT") == content);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"BIG.TXT"});
}

// A listing cut short could miss the earlier copy, which would then be
// overwritten without the dialogue: PLIMSO ends before it asks.
TEST_F(FullDisk, PlimsoEndsBeforeItsDialogueWhenNoListingFits) {
  dir_.write("MY.TXT", "a\r\n\r\nb\r\n");
  dir_.write("NMY.TXT", "earlier copy");
  disk_.fill_with("FILLER");
  Snapshot before = snapshot(dir_);
  RunResult result = run("plimso", dir_, {"MY.TXT"}, "C");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "plimso: Error 61: Disk full - FXX\n");
  EXPECT_EQ(result.dump.text().find("NMY.TXT already exists"), std::string::npos) << result.dump.text();
  EXPECT_EQ(snapshot(dir_), before);
}

const WaitCase kWaitCases[] = {
    {"PlimsoAtItsDialogue", "plimso", {"MY.TXT"}, {}, "", "Press C to continue"},
};

INSTANTIATE_TEST_SUITE_P(Plimso, SignalWhileWaiting, with_each_end_signal(kWaitCases), wait_case_name);

INSTANTIATE_TEST_SUITE_P(Plimso, SignalDuringCopy, with_each_end_signal(std::vector<std::string>{"plimso"}),
                         copy_case_name);

}  // namespace
}  // namespace qx::e2e
