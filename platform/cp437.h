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

}  // namespace qx::platform
