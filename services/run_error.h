// Recoverable failures of the run-time services and of the programs' own
// checks: a numbered RunError with the classic BASIC run-time error numbers.
// It travels as an exception to the program's step runner (steps.h).
#pragma once

#include <stdexcept>
#include <string>

namespace qx {

namespace error_number {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kNoMatchingCase = 39;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIo = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
// Another program changed a file while this one worked on it.
inline constexpr int kFileChanged = 80;
// Another user's entry in a directory that every user may write to.
inline constexpr int kForeignOwner = 81;
// Several host files answer to the DOS name, none spelled as given.
inline constexpr int kAmbiguousName = 82;
}  // namespace error_number

// The text BASIC gives an error number ("File not found" for 53).
std::string error_text(int code);

class RunError : public std::runtime_error {
 public:
  // `detail` names what failed (a file name, say) for the untrapped report.
  explicit RunError(int code, std::string detail = "");
  int code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  int code_;
  std::string detail_;
};

// A fault of the program itself, never of its files or its user: a jump to a
// label it never named, say. The run ends with kInternalError and the words
// on stderr, not as a RunError the program could trap.
class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// How a program ends: thrown by end_program and by the services when the
// program must stop (input exhausted, interrupted), caught by run_program.
struct ProgramEnd {
  int status = 0;
};

namespace exit_status {
inline constexpr int kNormal = 0;
inline constexpr int kUntrappedError = 1;
inline constexpr int kUnusableTerminal = 2;
// A setting not of its form: the run stops before the screen, as for a terminal it cannot use.
inline constexpr int kMalformedSetting = 2;
inline constexpr int kInputExhausted = 3;
// The run showed a failure (outcome.h), also when the user went on after it.
inline constexpr int kFailureShown = 4;
// The program's own fault (InternalError): sysexits' EX_SOFTWARE.
inline constexpr int kInternalError = 70;
}  // namespace exit_status

}  // namespace qx
