// The name parts, the output name and the listing-line match.
#include "blank_line_remover/name_parts.h"

namespace qx::plimso {
namespace {

constexpr size_t kLongestNamePart = 8;
// Counted from 1, as a DIR listing's columns are, so the extension starts at index 9 of the line.
constexpr size_t kExtensionColumn = 10;

size_t own_name_start(std::string_view file_name) {
  size_t separator = file_name.find_last_of("\\/:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace

NameParts split_file_name(std::string_view file_name) {
  NameParts parts;
  size_t start = own_name_start(file_name);
  parts.directory = std::string(file_name.substr(0, start));
  std::string_view own_name = file_name.substr(start);
  // The first dot divides, so A.B.C gives A and B.C; without a dot, npos lets the name part run to
  // the end.
  size_t dot = own_name.find('.');
  parts.has_dot = dot != std::string_view::npos;
  // This leaves has_dot true with an empty stem and extension, so shows_output_file answers true
  // for every line.
  if (own_name == ".") return parts;
  parts.name_part = std::string(own_name.substr(0, dot));
  if (parts.has_dot) parts.extension_part = std::string(own_name.substr(dot + 1));
  parts.listing_stem = "N" + parts.name_part;
  return parts;
}

std::string output_name_for(std::string_view file_name) {
  size_t start = own_name_start(file_name);
  std::string own_name = "N" + std::string(file_name.substr(start));
  // Measured with the N already in front: ABCDEFGH.TXT has become NABCDEFGH.TXT with its dot at 9,
  // so one character goes at index 8. The extension keeps its length.
  size_t dot = own_name.find('.');
  size_t name_part_length = dot == std::string::npos ? own_name.size() : dot;
  if (name_part_length > kLongestNamePart) own_name.erase(kLongestNamePart, name_part_length - kLongestNamePart);
  return std::string(file_name.substr(0, start)) + own_name;
}

std::string listing_command(const NameParts& parts, std::string_view listing_name) {
  bool lists_directory = !parts.directory.empty() && parts.directory.find('>') == std::string::npos;
  return "DIR " + (lists_directory ? parts.directory + " " : "") + "> " + std::string(listing_name);
}

bool shows_output_file(std::string_view line, const NameParts& parts) {
  if (!line.starts_with(parts.listing_stem)) return false;
  if (!parts.has_dot) return !parts.listing_stem.empty();
  // A line under ten characters counts as having no extension, which also keeps substr within
  // range: NMYFILE matches "MYFILE." but not MYFILE.DOC.
  std::string_view from_extension_column = line.size() >= kExtensionColumn ? line.substr(kExtensionColumn - 1) : "";
  return from_extension_column.starts_with(parts.extension_part);
}

}  // namespace qx::plimso
