// Error numbers and their texts.
#include "services/run_error.h"

#include <map>

namespace qx {

// An unknown code gets a fallback text instead of an exception, so a RunError can be built from
// any number.
std::string error_text(int code) {
  using namespace error_number;
  // Built once, on the first call, and only read afterwards.
  static const std::map<int, std::string> texts = {
      {kIllegalFunctionCall, "Illegal function call"},
      {kNoMatchingCase, "CASE ELSE expected"},
      {kBadFileNumber, "Bad file name or number"},
      {kFileNotFound, "File not found"},
      {kBadFileMode, "Bad file mode"},
      {kFileAlreadyOpen, "File already open"},
      {kDeviceIo, "Device I/O error"},
      {kFileAlreadyExists, "File already exists"},
      {kDiskFull, "Disk full"},
      {kInputPastEnd, "Input past end of file"},
      {kBadFileName, "Bad file name"},
      {kDeviceUnavailable, "Device unavailable"},
      {kPermissionDenied, "Permission denied"},
      {kPathFileAccess, "Path/File access error"},
      {kPathNotFound, "Path not found"},
      {kFileChanged, "File changed by another program"},
      {kForeignOwner, "File belongs to another user"},
      {kAmbiguousName, "Ambiguous file name"}};
  auto found = texts.find(code);
  return found == texts.end() ? "Unprintable error" : found->second;
}

// The base is constructed before code_, so the text is looked up from the parameter. what() holds
// that text alone; the detail stays separate, for report_of and failure_in_words to place in their
// own wording.
RunError::RunError(int code, std::string detail)
    : std::runtime_error(error_text(code)), code_(code), detail_(std::move(detail)) {}

}  // namespace qx
