// KESTRO's pure rules: cutting the command tail into parameters, the
// exclusion patterns with their summary and test, the columns it takes from a
// directory listing, the names it hands to COPY and DEL, and the backslashes
// it puts around a destination.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx::kestro {

struct Parameters {
  std::vector<std::string> texts;  // one to four, numbered from 1 in use
  bool too_many = false;  // five or more were given: only the first three count
};

// Every single blank separates, so two blanks in a row enclose an empty
// parameter; blanks after the fourth are never looked at.
Parameters cut_parameters(std::string_view command_tail);

struct ExclusionPattern {
  std::string name_part;   // before the first "."; may be empty or longer than 8
  std::string ext_field;   // behind the first ".", blank-filled to 3, a longer text whole
  std::string name_field;  // name_part blank-filled to 8, a longer one whole
};

ExclusionPattern build_pattern(std::string_view parameter);

// "[NAME.EXT] " for pattern 1 and for each later pattern whose parameter is
// not empty; the fourth opens with "[ ".
std::string build_exclusion_summary(const std::vector<ExclusionPattern>& patterns,
                                    const std::vector<std::string>& parameters);

// Whether any pattern excludes the entry with this name field (8 columns)
// and extension field (3 columns). Each field of a pattern excludes on its
// own: by being equal to the entry's field, or by the literal characters in
// front of its first wildcard being the entry's first characters.
bool is_excluded(std::string_view name_field, std::string_view ext_field,
                 const std::vector<ExclusionPattern>& patterns);

// One line of the captured listing with the columns KESTRO reads from it.
struct CaptureLine {
  std::string text;
  std::string entry_name;  // columns 1-8 (fewer on a shorter line)
  std::string entry_ext;   // columns 10-12 (fewer or none on a shorter line)
};

CaptureLine cut_capture_line(std::string line);

// Whether a listing line shows a subdirectory: the directory mark stands
// behind the name columns.
bool shows_subdirectory(std::string_view line);

// The file name for the COPY and DEL lines from a held entry (name field,
// ".", extension field): the name's filling blanks dropped, an extension of
// fewer than 3 characters keeping its filling blanks behind it.
std::string command_name(std::string_view entry);

// A "\" in front unless the destination begins with "\" or names a drive.
std::string with_leading_backslash(std::string destination);
// A "\" behind unless the destination already ends in one.
std::string with_trailing_backslash(std::string destination);
// The destination as COPY must take it to copy into a directory, and never
// onto a file named like the destination.
std::string as_directory_target(std::string destination);

}  // namespace qx::kestro
