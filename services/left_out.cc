// The line that says what a run's listings left out.
#include "services/left_out.h"

#include "platform/dos/file_system.h"

namespace qx {
namespace {

// The first names of a group are shown, then "...": the line stays one line.
constexpr size_t kNamesShown = 3;

// Control characters are shown as stand-ins where the line is told.
std::string names_text(const std::vector<std::string>& first_names, size_t count) {
  std::string text;
  for (const std::string& name : first_names) text += (text.empty() ? "" : ", ") + name;
  return count > first_names.size() ? text + ", ..." : text;
}

}  // namespace

// "names DOS cannot show (A, B)", counted ("2 names ...") beside other groups.
std::string LeftOutNames::group_text(const Group& group, const char* one, const char* several, bool counted) {
  bool single = group.count == 1;
  std::string what = single ? one : several;
  if (counted) {
    what = std::to_string(group.count) + " " + what;
  } else if (single) {
    what = "a " + what;
  }
  return what + " (" + names_text(group.first_names, group.count) + ")";
}

void LeftOutNames::add(const platform::LeftOut& listing) {
  for (const platform::LeftOutEntry& entry : listing.entries) {
    if (!seen_.insert(platform::join_host_path(listing.directory, entry.host_name)).second) continue;
    Group& group = entry.reason == platform::LeftOutBecause::case_twin ? case_twins_ : not_dos_names_;
    if (group.first_names.size() < kNamesShown) group.first_names.push_back(entry.host_name);
    ++group.count;
  }
}

std::string LeftOutNames::summary() const {
  size_t count = seen_.size();
  if (count == 0) return "";
  bool both = not_dos_names_.count > 0 && case_twins_.count > 0;
  std::string text = count == 1 ? "1 entry left out: " : std::to_string(count) + " entries left out: ";
  if (not_dos_names_.count > 0) text += group_text(not_dos_names_, "name DOS cannot show", "names DOS cannot show", both);
  if (both) text += "; ";
  if (case_twins_.count > 0) {
    text += group_text(case_twins_, "name that differs from another only in case", "names that differ only in case",
                       both);
  }
  return text;
}

}  // namespace qx
