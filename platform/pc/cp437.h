// Code page 437, the PC's character set, and its Unicode glyphs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qx::platform {

// The glyph of a code as UTF-8; codes 0 and 32 are a plain blank.
const std::string& cp437_to_utf8(uint8_t code);

// A plain ASCII stand-in for the glyph, for a terminal whose character set
// is not UTF-8: boxes drawn with "+", "-" and "|", shades, blocks and the
// square as "#", blanks as blanks, any other glyph outside ASCII as "?".
char cp437_to_ascii(uint8_t code);

// The code whose glyph is `code_point`, when code page 437 has one.
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

// What stands for a control character (codes 0-31 and 127) of a host name
// wherever it is shown: a host name must never break a screen row, a listing
// line or a line on stderr. "?" looks the same in both glyph sets, and is
// what the ASCII set already shows for a glyph it lacks.
inline constexpr char kControlStandIn = '?';
inline bool is_control_character(unsigned char c) { return c < 32 || c == 127; }
// The text with each control character replaced by the stand-in.
std::string with_control_stand_ins(std::string text);

}  // namespace qx::platform
