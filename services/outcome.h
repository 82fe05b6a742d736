// What a run showed its user as failed, for its exit status: a script learns
// from the status alone whether the program did its job. The step runner
// notes each failure that a trap showed, the file services each command
// that the interpreter reported as failed; run_program ends a run that
// noted one with status 4 and names the first on stderr. A run whose keys
// ran out says where the program waited, after that failure if there was one.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// Keeps the first failure noted in a run; later ones are shown on the
// screen, and one line on stderr names the one that came first.
void note_failure_shown(std::string words);
// The first failure noted, in words; empty while none was.
const std::string& first_failure_shown();

// What the program waits for from here on, in words ("the menu"), for the
// line that a run whose keys ran out ends with: "no more keys at the menu".
void note_waiting_at(std::string words);
const std::string& waiting_at();

// A RunError in words for that line: "NOSUCH.TXT not found".
std::string failure_in_words(int code, std::string_view detail);

}  // namespace qx
