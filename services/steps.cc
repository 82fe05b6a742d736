// The step runner.
#include "services/steps.h"

namespace qx {

void StepRunner::step(Label label, Step body) { steps_.push_back({label, std::move(body)}); }

size_t StepRunner::index_of(Label label) const {
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i].label == label) return i;
  }
  throw InternalError("a jump to label " + std::to_string(label) + ", which no step has");
}

void StepRunner::run() {
  if (!steps_.empty()) run_from(steps_.front().label);
}

void StepRunner::run_from(Label label) {
  size_t index = index_of(label);
  while (index < steps_.size()) {
    current_ = steps_[index].label;
    try {
      Flow flow = steps_[index].body();
      index = flow ? index_of(*flow) : index + 1;
    } catch (const RunError& error) {
      if (!trap_) throw;
      // Copy the trap: it may install another while it runs.
      ErrorTrap trap = trap_;
      Resume resume;
      try {
        resume = trap(TrappedError{error.code(), current_, error.detail()});
      } catch (const ProgramEnd&) {
        // Ended while the trap waited for a key after its message (the keys
        // ran out, a signal came): the failure was shown all the same.
        outcome_.note_failure_shown(failure_in_words(error.code(), error.detail()));
        throw;
      }
      if (!resume.label) throw;
      if (resume.failure_shown) outcome_.note_failure_shown(failure_in_words(error.code(), error.detail()));
      index = index_of(*resume.label);
    }
  }
}

}  // namespace qx
