// The step runner: program order, jumps, the label a failure reports, and
// resuming where the trap says.
#include "services/steps.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(StepRunner, RunsStepsInOrderAndFollowsJumps) {
  std::string trace;
  Outcome outcome;
  StepRunner steps(outcome);
  // The jump skips label 20, and label 30 then falls off the end of the list, which ends the run
  // with "ac".
  steps.step(10, [&] { trace += "a"; return go_to(30); });
  steps.step(20, [&] { trace += "b"; return next_step; });
  steps.step(30, [&] { trace += "c"; return next_step; });
  steps.run();
  EXPECT_EQ(trace, "ac");
}

// A jump or a resume to a label no step has is the program's own fault, which
// no trap sees: an internal error, not a RunError.
TEST(StepRunner, AMissingLabelIsAnInternalErrorThatNoTrapSees) {
  bool trapped = false;
  Outcome outcome;
  StepRunner steps(outcome);
  // The lookup of 15 throws inside the runner's try block, but the handler there takes only
  // RunError, so the trap is not called.
  steps.step(10, [] { return go_to(15); });
  steps.install_trap([&](const TrappedError&) {
    trapped = true;
    return resume_at(10);
  });
  EXPECT_THROW(steps.run(), InternalError);
  EXPECT_FALSE(trapped);
  StepRunner resumed(outcome);
  resumed.step(10, []() -> Flow { throw RunError(53); });
  // Label 99 is looked up in the handler itself, after the trap has returned, so the InternalError
  // leaves run directly.
  resumed.install_trap([](const TrappedError&) { return resume_at(99); });
  EXPECT_THROW(resumed.run(), InternalError);
}

TEST(StepRunner, TrapSeesTheLabelLastPassedAndResumesThere) {
  std::vector<TrappedError> seen;
  std::string trace;
  Outcome outcome;
  StepRunner steps(outcome);
  steps.step(100, [&] {
    // Entering the step set the current label to 100; this moves it to 120, which the trap then
    // gets as error_line.
    steps.pass(120);
    throw RunError(53, "A.TXT");
    // Never reached, but it makes the lambda's return type Flow; with only the throw it would be
    // void and not convert to a Step.
    return next_step;
  });
  steps.step(150, [&] { trace += "skipped"; return next_step; });
  steps.step(200, [&] { trace += "end"; return next_step; });
  steps.install_trap([&](const TrappedError& error) {
    seen.push_back(error);
    return resume_at(200);
  });
  steps.run();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].error_code, 53);
  EXPECT_EQ(seen[0].error_line, 120);
  EXPECT_EQ(seen[0].detail, "A.TXT");
  EXPECT_EQ(trace, "end");
}

TEST(StepRunner, TrapStaysArmedAfterResuming) {
  int refusals = 0;
  Outcome outcome;
  StepRunner steps(outcome);
  steps.step(300, [] { throw RunError(5); return next_step; });
  steps.step(320, [] { throw RunError(5); return next_step; });
  steps.step(360, [] { return next_step; });
  // The failure at 300 resumes at 320, whose failure goes to the same trap and resumes at 360, so
  // two calls are counted.
  steps.install_trap([&](const TrappedError& error) {
    ++refusals;
    return resume_at(error.error_line == 300 ? 320 : 360);
  });
  steps.run();
  EXPECT_EQ(refusals, 2);
}

TEST(StepRunner, WithoutATrapOrABranchTheErrorGoesOn) {
  Outcome outcome;
  StepRunner steps(outcome);
  steps.step(1, [] { throw RunError(61); return next_step; });
  EXPECT_THROW(steps.run(), RunError);
  // The same runner can run again, since run starts over at the first step. A Resume without a
  // label makes it rethrow the original error.
  steps.install_trap([](const TrappedError&) { return no_branch; });
  EXPECT_THROW(steps.run(), RunError);
}

}  // namespace
}  // namespace qx
