// The failures a run showed and where it waited, in words.
#include "services/outcome.h"

#include "platform/dos/dos_names.h"
#include "services/run_error.h"

namespace qx {
namespace {

std::string& first_failure() {
  static std::string words;
  return words;
}

std::string& wait_words() {
  static std::string words;
  return words;
}

}  // namespace

void note_failure_shown(std::string words) {
  if (first_failure().empty()) first_failure() = std::move(words);
}

const std::string& first_failure_shown() { return first_failure(); }

void note_waiting_at(std::string words) { wait_words() = std::move(words); }

const std::string& waiting_at() { return wait_words(); }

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
