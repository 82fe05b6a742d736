// Code page 437 to Unicode, for drawing the PC's screen on a UTF-8 terminal.
#include "platform/pc/cp437.h"

#include <array>
#include <unordered_map>

namespace qx::platform {
namespace {

// Glyphs of codes 0-31 and 127-255; 32-126 are ASCII.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Index 0 is code 127, so code c sits at c - 127 and the 129 entries end at code 255. Code 254 is
// index 127, U+25A0.
constexpr char32_t kHigh[129] = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The code must be 0 to 255: neither table is bounds-checked, and the two tests leave 127 and up
// to kHigh.
char32_t code_point_of(int code) {
  if (code < 32) return kLow[code];
  if (code < 127) return static_cast<char32_t>(code);
  return kHigh[code - 127];
}

// Writes one to three bytes, enough up to U+FFFF, and the tables hold nothing near that. U+00E9
// gives C3 A9: the top bits 3 go into the lead byte, the low six (29 hex) into the next.
std::string encode_utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Box drawing (179-218): the straight lines of either weight, and the rest
// (corners, tees and crosses) meeting as "+".
char box_stand_in(int code) {
  switch (code) {
    case 179: case 186: return '|';
    case 196: case 205: return '-';
    default: return '+';
  }
}

}  // namespace

char cp437_to_ascii(uint8_t code) {
  if (code == 0 || code == 255) return ' ';  // 255 is the no-break space
  if (code >= 32 && code < 127) return static_cast<char>(code);
  // Codes 1-31 and 127 have glyphs but no ASCII likeness, so they pass every range here and end as
  // "?".
  if (code >= 179 && code <= 218) return box_stand_in(code);
  if ((code >= 176 && code <= 178) || (code >= 219 && code <= 223) || code == 254) return '#';
  return '?';
}

const std::string& cp437_to_utf8(uint8_t code) {
  // Built once, on the first call, and kept in static storage, so the returned reference stays
  // good after the call.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> glyphs;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) glyphs[code] = encode_utf8(code_point_of(code));
    return glyphs;
  }();
  return table[code];
}

std::optional<uint8_t> unicode_to_cp437(char32_t code_point) {
  static const std::unordered_map<char32_t, uint8_t> reverse = [] {
    std::unordered_map<char32_t, uint8_t> map;
    // Codes 0 and 32 share U+0020. Leaving 0 out makes a space come back as 32, and counting down
    // lets the lowest code win wherever a glyph is shared.
    for (int code = 255; code >= 1; --code) map[code_point_of(code)] = static_cast<uint8_t>(code);
    return map;
  }();
  // Keyed by glyph, not by control code: U+000D is not found, although code 13 has a glyph
  // (U+266A).
  auto found = reverse.find(code_point);
  if (found == reverse.end()) return std::nullopt;
  return found->second;
}

std::string with_control_stand_ins(std::string text) {
  for (char& c : text) {
    // One byte replaces one byte, so the length stays the same. Bytes from 128 up, and so UTF-8
    // sequences, are left as they are.
    if (is_control_character(static_cast<unsigned char>(c))) c = kControlStandIn;
  }
  return text;
}

}  // namespace qx::platform
