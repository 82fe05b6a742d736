// The renderer judged by its effect: its bytes, fed to a tiny escape
// interpreter, must rebuild the screen.
#include "platform/screen_renderer.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace qx::platform {
namespace {

// Understands what the renderer emits: cursor moves, SGR and UTF-8 glyphs.
class TinyTerminal {
 public:
  // Applies the bytes in order to a cursor, a current SGR and two 25 by 80 grids. A glyph is
  // stamped with the SGR seen last, so the colour has to come before the text it is for. The state
  // lasts from one call to the next.
  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        // The body starts behind ESC and '[' and runs to the first of these final letters;
        // sequences ending in h, l or J are skipped without effect.
        size_t end = bytes.find_first_of("HmlhJ", i + 2);
        std::string body = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'H') {
          // A bare H leaves both at 1, the top-left cell; "3;6" gives row 3, column 6.
          int r = 1, c = 1;
          std::sscanf(body.c_str(), "%d;%d", &r, &c);
          row_ = r;
          column_ = c;
        }
        if (bytes[end] == 'm') sgr_ = "\x1b[" + body + "m";
        i = end + 1;
        continue;
      }
      // The lead byte gives the length in UTF-8: U+25A0 is E2 96 A0, three bytes that fill one
      // cell.
      size_t length = 1;
      unsigned char lead = static_cast<unsigned char>(bytes[i]);
      if (lead >= 0xE0) length = 3;
      else if (lead >= 0xC0) length = 2;
      glyphs_[row_ - 1][column_ - 1] = bytes.substr(i, length);
      sgrs_[row_ - 1][column_ - 1] = sgr_;
      // There is no wrap here: behind column 80 the cursor stands at 81, so a cursor move must
      // come before the next glyph.
      ++column_;
      i += length;
    }
  }
  const std::string& glyph(int row, int column) const { return glyphs_[row - 1][column - 1]; }
  const std::string& sgr(int row, int column) const { return sgrs_[row - 1][column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  std::string glyphs_[25][80];
  std::string sgrs_[25][80];
  std::string sgr_;
  int row_ = 1, column_ = 1;
};

TEST(ScreenRenderer, FirstRenderDrawsEveryCellWithItsGlyphAndColour) {
  TextScreen screen;
  screen.put(3, 5, Cell{254, 0x8E});
  // The last cell of the grid: drawing has to reach it and still leave the cursor on (3, 6).
  screen.put(25, 80, Cell{'Z', 0x70});
  ScreenRenderer renderer(ColorDepth::ansi16);
  TinyTerminal terminal;
  terminal.feed(renderer.render(screen, 3, 6));
  EXPECT_EQ(terminal.glyph(3, 5), "\u25a0");
  EXPECT_EQ(terminal.sgr(3, 5), sgr_for_attribute(0x8E, ColorDepth::ansi16));
  EXPECT_EQ(terminal.glyph(25, 80), "Z");
  EXPECT_EQ(terminal.glyph(1, 1), " ");
  EXPECT_EQ(terminal.row(), 3);
  EXPECT_EQ(terminal.column(), 6);
}

TEST(ScreenRenderer, LaterRendersSendOnlyChangedCells) {
  TextScreen screen;
  ScreenRenderer renderer(ColorDepth::truecolor);
  // This result is dropped; the call is needed so that the renderer knows what is shown and the
  // next one has a single cell to send.
  renderer.render(screen, 1, 1);
  screen.put(10, 40, Cell{'x', 0x07});
  std::string bytes = renderer.render(screen, 1, 1);
  EXPECT_EQ(bytes, "\x1b[10;40H" + sgr_for_attribute(0x07, ColorDepth::truecolor) + "x\x1b[0m\x1b[1;1H");
  EXPECT_EQ(renderer.render(screen, 1, 1), "\x1b[1;1H");
}

TEST(ScreenRenderer, AttributesMapToTheTerminalsColours) {
  EXPECT_EQ(sgr_for_attribute(0x8E, ColorDepth::ansi16), "\x1b[0;5;93;40m");  // blinking yellow
  EXPECT_EQ(sgr_for_attribute(0x70, ColorDepth::ansi16), "\x1b[0;30;47m");
  EXPECT_EQ(sgr_for_attribute(0x0C, ColorDepth::truecolor), "\x1b[0;38;2;255;85;85;48;2;0;0;0m");
  // Without colours, 0x70 is told apart by reverse video alone, and 0x07 needs just the reset.
  EXPECT_EQ(sgr_for_attribute(0x70, ColorDepth::none), "\x1b[0;7m");
  EXPECT_EQ(sgr_for_attribute(0x07, ColorDepth::none), "\x1b[0m");
}

TEST(Cp437, GlyphsOfControlAndHighCodes) {
  EXPECT_EQ(cp437_to_utf8(0), " ");
  EXPECT_EQ(cp437_to_utf8(1), "\u263a");
  EXPECT_EQ(cp437_to_utf8(126), "~");
  EXPECT_EQ(cp437_to_utf8(196), "\u2500");
  EXPECT_EQ(*unicode_to_cp437(U'\u2500'), 196);
  EXPECT_FALSE(unicode_to_cp437(U'\u4e00'));
}

}  // namespace
}  // namespace qx::platform
