// A failure a run showed, in words.
#include "services/outcome.h"

#include "platform/dos/dos_names.h"
#include "services/run_error.h"

namespace qx {

std::string failure_in_words(int code, std::string_view detail) {
  const std::string name(detail);
  if (name.empty()) return error_text(code) + " (error " + std::to_string(code) + ")";
  switch (code) {
    case error_number::kFileNotFound:
      // The detail of a listing's RunError is its pattern, a file's its name.
      return platform::has_wildcard(name) ? "no file matches " + name : name + " not found";
    case error_number::kBadFileName:
      return name + " is not a DOS file name";
    case error_number::kFileAlreadyExists:
      return name + " already exists";
    case error_number::kPathNotFound:
      return "the directory of " + name + " does not exist";
    case error_number::kFileChanged:
      return name + " was changed by another program; it is left as it was";
    case error_number::kForeignOwner:
      return name + " belongs to another user";
    case error_number::kAmbiguousName:  // its detail names the files, in words
      return name;
  }
  return name + ": " + error_text(code) + " (error " + std::to_string(code) + ")";
}

}  // namespace qx
