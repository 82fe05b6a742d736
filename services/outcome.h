// What a run showed its user as failed, for its exit status: a script learns
// from the status alone whether the program did its job. The step runner
// notes each failure that a trap showed, the file services each command
// that the interpreter reported as failed; run_program ends a run that
// noted one with status 4 and names the first on stderr.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// One run's outcome so far: run_program owns it and hands it to the
// services and the program, so that no run leaves anything behind for the
// next one in the same process (a test's, say).
class Outcome {
 public:
  // Keeps the first failure noted in a run; later ones are shown on the
  // screen, and one line on stderr names the one that came first.
  void note_failure_shown(std::string words) {
    if (first_failure_.empty()) first_failure_ = std::move(words);
  }
  // The first failure noted, in words; empty while none was.
  const std::string& first_failure_shown() const { return first_failure_; }

 private:
  std::string first_failure_;
};

// A RunError in words for that line: "NOSUCH.TXT not found".
std::string failure_in_words(int code, std::string_view detail);

}  // namespace qx
