// Reading max_colors and cup out of a compiled terminfo entry.
#include "platform/host/terminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace qx::platform {
namespace {

// Finds a compiled entry by terminal name, reads it into memory and works out from its header
// where the numbers and string offsets start. From there one number (max_colors) or one string
// offset (cup) is picked by its fixed index. The header's counts are not checked against the
// entry's length in sections_of, so each lookup checks its own position before reading. A missing
// or malformed entry gives nullopt, while a well-formed one without the capability gives 0 or
// false.
constexpr int kMagicShortNumbers = 0432;
constexpr int kMagicLongNumbers = 01036;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kMaxColorsIndex = 13;
constexpr size_t kCursorAddressIndex = 10;
constexpr size_t kMaxEntryBytes = 1 << 16;

// Low byte first, then sign-extended: FF FF reads as -1. The caller must have checked that at + 1
// lies within the bytes.
int read_short(std::string_view bytes, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  return static_cast<int16_t>(byte(at) | (byte(at + 1) << 8));
}

// Assembled unsigned, so that shifting the top byte by 24 cannot overflow a signed int; the last
// cast brings the sign back.
int read_long(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(value);
}

// The order is the order of search: the first directory that holds the entry wins, so the user's
// own come before the system's.
std::vector<std::string> terminfo_directories() {
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO")) directories.push_back(own);
  if (const char* home = std::getenv("HOME")) directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ':');) {
      if (!part.empty()) directories.push_back(part);
    }
  }
  for (const char* standard : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    directories.push_back(standard);
  }
  return directories;
}

// Where the parts of a compiled entry start.
struct Sections {
  size_t numbers_at = 0;
  size_t number_width = 2;
  size_t number_count = 0;
  size_t strings_at = 0;  // the offsets of the string capabilities
  size_t string_count = 0;
};

std::optional<Sections> sections_of(std::string_view entry) {
  // Covers the shorts read below, the last of which ends at byte 9.
  if (entry.size() < kHeaderBytes) return std::nullopt;
  int magic = read_short(entry, 0);
  if (magic != kMagicShortNumbers && magic != kMagicLongNumbers) return std::nullopt;
  int names_bytes = read_short(entry, 2);
  int boolean_count = read_short(entry, 4);
  int number_count = read_short(entry, 6);
  int string_count = read_short(entry, 8);
  // A negative count would turn into a huge size_t in the casts below.
  if (names_bytes < 0 || boolean_count < 0 || number_count < 0 || string_count < 0) return std::nullopt;
  Sections sections;
  sections.number_width = magic == kMagicLongNumbers ? 4 : 2;
  sections.number_count = static_cast<size_t>(number_count);
  sections.string_count = static_cast<size_t>(string_count);
  sections.numbers_at = kHeaderBytes + static_cast<size_t>(names_bytes) + static_cast<size_t>(boolean_count);
  // With 9 bytes of names and 2 booleans, 12 + 9 + 2 = 23, so the numbers start at 24.
  sections.numbers_at += sections.numbers_at % 2;  // the numbers start on an even byte
  sections.strings_at = sections.numbers_at + sections.number_count * sections.number_width;
  return sections;
}

// The bytes of the entry named `term`; nullopt when none is found.
std::optional<std::string> read_entry(const std::string& term) {
  // The name becomes part of a path, and a slash or .. could lead out of the directory. The test
  // for empty also guards term[0] below.
  if (term.empty() || term.find('/') != std::string::npos || term.find("..") != std::string::npos) return std::nullopt;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& directory : terminfo_directories()) {
    // Entries are filed under the first character or its hex code: xterm under x or 78.
    for (const std::string& subdirectory : {std::string(1, term[0]), std::string(hex)}) {
      std::ifstream in(directory + "/" + subdirectory + "/" + term, std::ios::binary);
      if (!in) continue;
      std::string entry(kMaxEntryBytes, '\0');
      in.read(entry.data(), static_cast<std::streamsize>(entry.size()));
      // Cut to what was really read, since the bounds checks of the lookups rely on the size.
      entry.resize(static_cast<size_t>(in.gcount()));
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> max_colors_of_entry(std::string_view entry) {
  std::optional<Sections> sections = sections_of(entry);
  if (!sections) return std::nullopt;
  // An entry may end its numbers early: with 13 or fewer, index 13 is not there, which means no
  // colours rather than a bad entry.
  if (sections->number_count <= kMaxColorsIndex) return 0;
  size_t at = sections->numbers_at + kMaxColorsIndex * sections->number_width;
  // With 2-byte numbers starting at 24, max_colors is at 24 + 26 = 50 and the entry needs at least
  // 52 bytes.
  if (at + sections->number_width > entry.size()) return std::nullopt;
  int colors = sections->number_width == 4 ? read_long(entry, at) : read_short(entry, at);
  return colors < 0 ? 0 : colors;  // absent or cancelled: a terminal without colours
}

std::optional<bool> entry_places_cursor(std::string_view entry) {
  std::optional<Sections> sections = sections_of(entry);
  if (!sections) return std::nullopt;
  if (sections->string_count <= kCursorAddressIndex) return false;
  // String offsets are 2 bytes wide in both number formats; only the numbers widen to 4.
  size_t at = sections->strings_at + 2 * kCursorAddressIndex;
  if (at + 2 > entry.size()) return std::nullopt;
  return read_short(entry, at) >= 0;  // -1 absent, -2 cancelled
}

std::optional<int> terminfo_max_colors(const std::string& term) {
  std::optional<std::string> entry = read_entry(term);
  return entry ? max_colors_of_entry(*entry) : std::nullopt;
}

std::optional<bool> terminfo_places_cursor(const std::string& term) {
  std::optional<std::string> entry = read_entry(term);
  return entry ? entry_places_cursor(*entry) : std::nullopt;
}

}  // namespace qx::platform
