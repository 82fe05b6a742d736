// The 8.3 rules: valid names, letter case, the blank-filled form, patterns.
#include "platform/dos/dos_names.h"

#include <algorithm>

namespace qx::platform {
namespace {

// Checks and compares DOS names by splitting them at the first dot into a base and an extension.
// Validation tests each field's length and characters, while formatting and matching pad the
// fields with blanks to fixed columns. Matching also upper-cases both sides and expands "*" into
// "?", which leaves a comparison column by column.
bool is_name_character(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  static constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";
  return kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_valid_field(std::string_view field, size_t longest, Wildcards wildcards) {
  if (field.size() > longest) return false;
  for (char c : field) {
    bool wildcard = c == '*' || c == '?';
    if (wildcard ? wildcards == Wildcards::refused : !is_name_character(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

std::string field_pattern(std::string_view field, size_t width) {
  std::string out;
  for (char c : field) {
    if (out.size() == width) break;
    if (c == '*') {
      out.resize(width, '?');
      break;
    }
    out += c;
  }
  out.resize(width, ' ');
  return out;
}

// The fields of a name or pattern: the text before the first ".", and after it.
std::pair<std::string_view, std::string_view> fields_of(std::string_view name, std::string_view missing_extension) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, missing_extension};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale; other bytes pass through.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::string_view final_component(std::string_view path) {
  size_t separator = path.find_last_of("\\/:");
  // The result is a view into `path`, and is empty when the path ends in a separator.
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool is_valid_dos_name(std::string_view name, Wildcards wildcards) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  // A second dot stays in the extension, where it is no name character, so "A.B.C" is refused.
  // "A." passes with an empty extension.
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty()) return false;
  return is_valid_field(base, 8, wildcards) && is_valid_field(extension, 3, wildcards);
}

std::string blank_filled_name(std::string_view name) {
  size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension(dot == std::string_view::npos ? "" : name.substr(dot + 1));
  // Pads but never cuts, so the result is 12 characters only if the fields fit 8 and 3.
  base.resize(std::max<size_t>(base.size(), 8), ' ');
  extension.resize(std::max<size_t>(extension.size(), 3), ' ');
  return base + "." + extension;
}

bool matches_pattern(std::string_view name, std::string_view pattern, std::string_view missing_extension) {
  auto [pattern_base, pattern_extension] = fields_of(pattern, missing_extension);
  // Kept in a variable because `base` and `extension` are views into it.
  std::string upper = to_upper(name);
  auto [base, extension] = fields_of(upper, "");
  // The name sets the widths: "CMakeLists" makes the base 10 columns wide, so the pattern base
  // "CMAKELIS" gets two blanks that fail against "TS".
  size_t base_width = std::max<size_t>(8, base.size());
  size_t extension_width = std::max<size_t>(3, extension.size());
  std::string wanted = field_pattern(to_upper(pattern_base), base_width) +
                       field_pattern(to_upper(pattern_extension), extension_width);
  std::string actual = std::string(base) + std::string(base_width - base.size(), ' ') + std::string(extension) +
                       std::string(extension_width - extension.size(), ' ');
  // Both strings are base_width + extension_width long, so one index serves both.
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != actual[i]) return false;
  }
  return true;
}

}  // namespace qx::platform
