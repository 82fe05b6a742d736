// Error numbers and their texts.
#include "services/run_error.h"

#include <map>

namespace qx {

std::string error_text(int code) {
  static const std::map<int, std::string> texts = {
      {5, "Illegal function call"}, {39, "CASE ELSE expected"},   {52, "Bad file name or number"},
      {53, "File not found"},       {54, "Bad file mode"},         {55, "File already open"},
      {57, "Device I/O error"},     {58, "File already exists"},   {61, "Disk full"},
      {62, "Input past end of file"}, {64, "Bad file name"},       {68, "Device unavailable"},
      {70, "Permission denied"},    {75, "Path/File access error"}, {76, "Path not found"},
      {80, "File changed by another program"}};
  auto found = texts.find(code);
  return found == texts.end() ? "Unprintable error" : found->second;
}

RunError::RunError(int code, std::string detail)
    : std::runtime_error(error_text(code)), code_(code), detail_(std::move(detail)) {}

}  // namespace qx
