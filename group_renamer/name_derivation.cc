// VANTO's new names: the TO parts, the derivation, and the directory of a
// FROM pattern.
#include "group_renamer/name_derivation.h"

namespace qx::vanto {
namespace {

// Derives new names by treating base and extension separately: a part is taken from fixed columns
// of the old name or word for word from the TO pattern. The columns are 0 to 7 for the base, 8 for
// the dot and 9 to 11 for the extension. new_name is host_spelling with an empty host name, so
// both follow one rule. FROM patterns are cut behind the last of the three characters listed here.
constexpr std::string_view kPathCharacters = "\\/:";

bool keeps_old_part(std::string_view to_part) { return to_part.find('*') != std::string_view::npos; }

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A part of the old name, blank-filled, with each character that the host's
// part has in its place (the same letter in either case) as the host has it.
std::string spelled_as_on_host(std::string_view old_part, std::string_view host_part) {
  std::string part(old_part);
  for (size_t i = 0; i < part.size() && i < host_part.size(); ++i) {
    // Only the host's character is raised before comparing, so a letter of the old part must be in
    // upper case to take on the host's lower case.
    if (upper_case(host_part[i]) == part[i]) part[i] = host_part[i];
  }
  return part;
}

}  // namespace

ToParts to_parts(std::string_view to_pattern) {
  size_t dot = to_pattern.find('.');
  if (dot == std::string_view::npos) return {std::string(to_pattern), ""};
  return {std::string(to_pattern.substr(0, dot)), std::string(to_pattern.substr(dot + 1))};
}

std::string old_name_of_field(std::string_view field) {
  // Index 8 is skipped whatever it holds. A field shorter than nine characters makes substr throw
  // std::out_of_range.
  return std::string(field.substr(0, 8)) + "." + std::string(field.substr(9, 3));
}

std::string host_spelling(std::string_view old_name, std::string_view old_host_name, const ToParts& to) {
  size_t dot = old_host_name.find('.');
  // Without a dot, npos as the length takes the whole host name.
  std::string_view host_base = old_host_name.substr(0, dot);
  std::string_view host_extension = dot == std::string_view::npos ? "" : old_host_name.substr(dot + 1);
  std::string base = keeps_old_part(to.name_part) ? spelled_as_on_host(old_name.substr(0, 8), host_base) : to.name_part;
  std::string extension =
      keeps_old_part(to.extension_part) ? spelled_as_on_host(old_name.substr(9, 3), host_extension) : to.extension_part;
  return base + "." + extension;
}

std::string new_name(std::string_view old_name, const ToParts& to) { return host_spelling(old_name, "", to); }

size_t new_name_width(std::string_view to_pattern) {
  return new_name(std::string(8, ' ') + "." + std::string(3, ' '), to_parts(to_pattern)).size();
}

std::string_view last_part_of_pattern(std::string_view from_pattern) {
  size_t separator = from_pattern.find_last_of(kPathCharacters);
  return separator == std::string_view::npos ? from_pattern : from_pattern.substr(separator + 1);
}

std::string directory_of_pattern(std::string_view from_pattern, LastPart last_part) {
  if (last_part == LastPart::names_directory) return std::string(from_pattern) + "\\";
  // D:*.* is five characters long and its last part three, which leaves D: as the directory.
  return std::string(from_pattern.substr(0, from_pattern.size() - last_part_of_pattern(from_pattern).size()));
}

bool leaves_its_directory(std::string_view new_name) {
  return new_name.find_first_of(kPathCharacters) != std::string_view::npos;
}

}  // namespace qx::vanto
