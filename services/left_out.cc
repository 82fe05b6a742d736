// The line that says what a run's listings left out.
#include "services/left_out.h"

#include "platform/pc/cp437.h"
#include "platform/dos/file_system.h"

namespace qx {
namespace {

// The first names of a group are shown, then "...": the line stays one line.
constexpr size_t kNamesShown = 3;

std::string names_text(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    text += (i > 0 ? ", " : "") + platform::with_control_stand_ins(names[i]);
  }
  return names.size() > kNamesShown ? text + ", ..." : text;
}

// "names DOS cannot show (A, B)", counted ("2 names ...") beside other groups.
std::string group_text(const std::vector<std::string>& names, const char* one, const char* several, bool counted) {
  bool single = names.size() == 1;
  std::string what = single ? one : several;
  if (counted) {
    what = std::to_string(names.size()) + " " + what;
  } else if (single) {
    what = "a " + what;
  }
  return what + " (" + names_text(names) + ")";
}

}  // namespace

void LeftOutNames::add(const platform::LeftOut& listing) {
  for (const platform::LeftOutEntry& entry : listing.entries) {
    if (!seen_.insert(platform::join_host_path(listing.directory, entry.host_name)).second) continue;
    bool twin = entry.reason == platform::LeftOutBecause::case_twin;
    (twin ? case_twins_ : not_dos_names_).push_back(entry.host_name);
  }
}

std::string LeftOutNames::summary() const {
  size_t count = seen_.size();
  if (count == 0) return "";
  bool both = !not_dos_names_.empty() && !case_twins_.empty();
  std::string text = count == 1 ? "1 entry left out: " : std::to_string(count) + " entries left out: ";
  if (!not_dos_names_.empty()) text += group_text(not_dos_names_, "name DOS cannot show", "names DOS cannot show", both);
  if (both) text += "; ";
  if (!case_twins_.empty()) {
    text += group_text(case_twins_, "name that differs from another only in case", "names that differ only in case",
                       both);
  }
  return text;
}

}  // namespace qx
