// Reading max_colors out of a compiled terminfo entry.
#include "platform/terminfo.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace qx::platform {
namespace {

// Looks up a terminal's entry by name in a list of directories and takes one number out of its
// binary form. The first file that opens decides: its bytes go to max_colors_of_entry, and no
// further directory is tried even if they are rejected. The magic number at the front chooses
// between 2-byte and 4-byte numbers. read_short and read_long check no bounds, so their caller
// compares the length first.
constexpr int kMagicShortNumbers = 0432;
constexpr int kMagicLongNumbers = 01036;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kMaxColorsIndex = 13;
constexpr size_t kMaxEntryBytes = 1 << 16;

int read_short(std::string_view bytes, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Low byte first and signed: FF FF reads as -1, which marks an absent capability.
  return static_cast<int16_t>(byte(at) | (byte(at + 1) << 8));
}

int read_long(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(value);
}

// The order is the precedence: the user's own places come before the system's.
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

}  // namespace

std::optional<int> max_colors_of_entry(std::string_view entry) {
  if (entry.size() < kHeaderBytes) return std::nullopt;
  int magic = read_short(entry, 0);
  if (magic != kMagicShortNumbers && magic != kMagicLongNumbers) return std::nullopt;
  int names_bytes = read_short(entry, 2);
  int boolean_count = read_short(entry, 4);
  int number_count = read_short(entry, 6);
  if (names_bytes < 0 || boolean_count < 0 || number_count < 0) return std::nullopt;
  // An entry may stop before number 13; that is a valid answer of no colours, unlike the nullopt
  // for bytes that are no entry.
  if (number_count <= static_cast<int>(kMaxColorsIndex)) return 0;
  size_t numbers_at = kHeaderBytes + static_cast<size_t>(names_bytes) + static_cast<size_t>(boolean_count);
  numbers_at += numbers_at % 2;  // the numbers start on an even byte
  size_t width = magic == kMagicLongNumbers ? 4 : 2;
  // With 20 bytes of names and 3 booleans the numbers would start at 35, so they start at 36, and
  // number 13 in the 2-byte form is at 36 + 26 = 62.
  size_t at = numbers_at + kMaxColorsIndex * width;
  if (at + width > entry.size()) return std::nullopt;
  int colors = width == 4 ? read_long(entry, at) : read_short(entry, at);
  return colors < 0 ? 0 : colors;  // absent or cancelled: a terminal without colours
}

std::optional<int> terminfo_max_colors(const std::string& term) {
  // The name becomes the last part of a path, so it has to be a single file name.
  if (term.empty() || term.find('/') != std::string::npos || term.find("..") != std::string::npos) return std::nullopt;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& directory : terminfo_directories()) {
    // Entries are filed under their first character or its hex code: xterm is looked for in x,
    // then in 78.
    for (const std::string& subdirectory : {std::string(1, term[0]), std::string(hex)}) {
      std::ifstream in(directory + "/" + subdirectory + "/" + term, std::ios::binary);
      if (!in) continue;
      std::string entry(kMaxEntryBytes, '\0');
      in.read(entry.data(), static_cast<std::streamsize>(entry.size()));
      // Cut to the bytes really read, because the length checks rely on the size.
      entry.resize(static_cast<size_t>(in.gcount()));
      return max_colors_of_entry(entry);
    }
  }
  return std::nullopt;
}

}  // namespace qx::platform
