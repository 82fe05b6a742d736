// KESTRO's parameters, exclusion patterns, listing columns and command names.
#include "leftover_lister/exclusion_patterns.h"

#include <algorithm>

namespace qx::kestro {
namespace {

// Cuts a command tail at its blanks, turns each parameter into a name field and an extension
// field, and tests the columns of a listing line against them. Patterns and entries meet only
// because both use the same widths: build_pattern fills short fields with blanks, just as a
// listing does. The other functions shape entry names and destinations as text. No function keeps
// state between calls.
constexpr size_t kMostBlanksLookedFor = 4;
constexpr size_t kNameWidth = 8;
constexpr size_t kExtensionWidth = 3;
// Counted from 1, so column 9, the gap behind the name, belongs to neither field.
constexpr size_t kExtensionColumn = 10;

std::string blank_filled(std::string_view text, size_t width) {
  std::string filled(text);
  if (filled.size() < width) filled.resize(width, ' ');
  return filled;
}

// A field that holds a wildcard excludes by the characters in front of its
// first "*" (or, without one, its first "?"); one that begins with a
// wildcard gives no condition.
bool begins_like(std::string_view entry_field, std::string_view pattern_field) {
  // "*" is looked for first, even behind a "?": "A?C*" compares the three characters "A?C", so
  // "ABCD" does not match.
  size_t wildcard = pattern_field.find('*');
  if (wildcard == std::string_view::npos) wildcard = pattern_field.find('?');
  // A prefix of length 0 would equal the start of every entry and exclude the whole listing.
  if (wildcard == std::string_view::npos || wildcard == 0) return false;
  return entry_field.substr(0, wildcard) == pattern_field.substr(0, wildcard);
}

// The four tests are joined by "or", so a parameter without an extension, such as "TEMP", also
// excludes every entry whose extension field is three blanks, whatever its name.
bool excludes(const ExclusionPattern& pattern, std::string_view name_field, std::string_view ext_field) {
  return ext_field == pattern.ext_field || name_field == pattern.name_field ||
         begins_like(name_field, pattern.name_field) || begins_like(ext_field, pattern.ext_field);
}

std::string_view columns(std::string_view line, size_t first, size_t count) {
  // substr throws when it starts behind the end, so a line too short for the column yields an
  // empty view instead; first must be at least 1.
  return first > line.size() ? std::string_view() : line.substr(first - 1, count);
}

}  // namespace

Parameters cut_parameters(std::string_view command_tail) {
  std::vector<size_t> blanks;
  for (size_t from = 0; blanks.size() < kMostBlanksLookedFor; from = blanks.back() + 1) {
    size_t blank = command_tail.find(' ', from);
    if (blank == std::string_view::npos) break;
    blanks.push_back(blank);
  }
  Parameters parameters;
  // Four blanks mean at least five parameters, some perhaps empty: "A" with four blanks behind it
  // sets too_many and keeps "A", "" and "".
  parameters.too_many = blanks.size() == kMostBlanksLookedFor;
  if (parameters.too_many) blanks.pop_back();  // the third parameter ends at the third blank
  size_t start = 0;
  for (size_t blank : blanks) {
    parameters.texts.emplace_back(command_tail.substr(start, blank - start));
    start = blank + 1;
  }
  // The last parameter has no blank behind it and runs to the end. An empty tail therefore still
  // gives one empty text, never none.
  if (!parameters.too_many) parameters.texts.emplace_back(command_tail.substr(start));
  return parameters;
}

ExclusionPattern build_pattern(std::string_view parameter) {
  size_t dot = parameter.find('.');
  ExclusionPattern pattern;
  pattern.name_part = std::string(parameter.substr(0, dot));
  std::string_view extension = dot == std::string_view::npos ? "" : parameter.substr(dot + 1);
  pattern.ext_field = blank_filled(extension, kExtensionWidth);
  pattern.name_field = blank_filled(pattern.name_part, kNameWidth);
  return pattern;
}

std::string build_exclusion_summary(const std::vector<ExclusionPattern>& patterns,
                                    const std::vector<std::string>& parameters) {
  std::string summary;
  for (size_t i = 0; i < patterns.size(); ++i) {
    // The index pairs each pattern with the parameter it came from, so parameters must be at least
    // as long as patterns.
    if (i > 0 && parameters[i].empty()) continue;
    summary += i == 3 ? "[ " : "[";
    summary += patterns[i].name_part + "." + patterns[i].ext_field + "] ";
  }
  return summary;
}

bool is_excluded(std::string_view name_field, std::string_view ext_field,
                 const std::vector<ExclusionPattern>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const ExclusionPattern& pattern) {
    return excludes(pattern, name_field, ext_field);
  });
}

CaptureLine cut_capture_line(std::string line) {
  CaptureLine cut;
  cut.entry_name = std::string(columns(line, 1, kNameWidth));
  cut.entry_ext = std::string(columns(line, kExtensionColumn, kExtensionWidth));
  // The move comes last because columns() returns views into line.
  cut.text = std::move(line);
  return cut;
}

bool shows_subdirectory(std::string_view line) {
  // The sum is 13, which as an index from 0 is column 14, the first one behind the extension.
  return line.size() > kExtensionColumn + kExtensionWidth &&
         line.find("<DIR>", kExtensionColumn + kExtensionWidth) != std::string_view::npos;
}

std::string command_name(std::string_view entry) {
  size_t dot = entry.find('.');
  size_t blank = entry.find(' ');
  std::string name(entry);
  if (blank != std::string_view::npos) {
    name = std::string(entry.substr(0, blank));
    // Takes the dot and three characters: "FOO     .BAK" becomes "FOO" and then "FOO.BAK". In
    // "ABCDEFGH.H  " the first blank stands behind the extension, which gives "ABCDEFGH.H.H  "
    // until the cut below.
    if (dot != std::string_view::npos) name += entry.substr(dot, kExtensionWidth + 1);
  }
  // An eight-character name with a short extension has its extension twice
  // by now; the second "." shows where the repeat begins.
  size_t repeat = dot == std::string_view::npos ? std::string::npos : name.find('.', dot + 1);
  if (repeat != std::string::npos) name.resize(repeat);
  return name;
}

std::string with_leading_backslash(std::string destination) {
  bool names_drive = destination.size() >= 2 && destination[1] == ':';
  if (!destination.starts_with('\\') && !names_drive) destination.insert(0, 1, '\\');
  return destination;
}

std::string with_trailing_backslash(std::string destination) {
  if (!destination.ends_with('\\')) destination += '\\';
  return destination;
}

std::string as_directory_target(std::string destination) {
  // "A:" means the current directory of that drive, while "A:\" would mean its root, so a bare
  // drive stays as it is.
  if (destination.ends_with(':')) return destination;
  return with_trailing_backslash(std::move(destination));
}

}  // namespace qx::kestro
