// A program's numbered steps and its error trap. Each program names its steps
// with fixed label numbers; the runner goes from step to step, knows the label
// last passed, hands every RunError to the installed ErrorTrap with that label
// as its error_line, and resumes where the trap says. Nothing else catches a
// RunError.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/outcome.h"
#include "services/run_error.h"

namespace qx {

using Label = int;

// Where the flow goes after a step: the next step in program order, or a label.
using Flow = std::optional<Label>;
inline constexpr Flow next_step = std::nullopt;
inline Flow go_to(Label label) { return label; }

struct TrappedError {
  int error_code = 0;
  Label error_line = 0;  // the label at or before the failing step
  std::string detail;
};

// What a trap decides: resume at a label, or no branch (the error is then
// reported like an untrapped one). A trap that resumes has shown the user a
// failure, which the run's exit status then tells (outcome.h), unless it
// took the error as an answer: a refused display mode says which adapter
// there is.
struct Resume {
  std::optional<Label> label;
  bool failure_shown = true;
};
inline Resume resume_at(Label label) { return {label}; }
inline Resume resume_as_answer_at(Label label) { return {label, false}; }
inline const Resume no_branch{};

using ErrorTrap = std::function<Resume(const TrappedError&)>;

class StepRunner {
 public:
  using Step = std::function<Flow()>;

  // A trap that shows a failure notes it in `outcome`.
  explicit StepRunner(Outcome& outcome) : outcome_(outcome) {}

  // Adds a step; steps run in the order they are added.
  void step(Label label, Step body);
  // Marks a label passed inside a step (a loop's inner labels).
  void pass(Label label) { current_ = label; }

  // A later trap replaces an earlier one; it stays armed until replaced.
  void install_trap(ErrorTrap trap) { trap_ = std::move(trap); }

  // Runs from the first step (or `label`) until a step falls off the end.
  void run();
  void run_from(Label label);

 private:
  size_t index_of(Label label) const;

  struct Entry {
    Label label;
    Step body;
  };
  Outcome& outcome_;
  std::vector<Entry> steps_;
  ErrorTrap trap_;
  Label current_ = 0;
};

}  // namespace qx
