// The renderer judged by its effect: its bytes, fed to a tiny escape
// interpreter, must rebuild the screen (and, for rows scrolled away, the
// terminal's scrollback). Also the prompt's row at the end and the ASCII
// stand-ins for code page 437.
#include "platform/pc/screen_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/cp437.h"

namespace qx::platform {
namespace {

// Understands what the renderer emits: cursor moves, SGR, UTF-8 glyphs, and
// CR and LF, an LF on the last row scrolling the top row into the scrollback.
class TinyTerminal {
 public:
  // Consumes one control byte, escape sequence or glyph on each pass. A glyph goes to the current
  // cell and moves the column on without wrapping, so after column 80 a move or CR must come
  // before the next glyph.
  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\r' || bytes[i] == '\n') {
        // CR changes only the column and LF only the row, so a lone LF would leave the text
        // indented.
        if (bytes[i] == '\r') column_ = 1;
        if (bytes[i] == '\n') line_feed();
        ++i;
        continue;
      }
      if (bytes[i] == '\x1b') {
        // The search starts after Esc and "[" and stops at the final letter: for a move to row 10,
        // column 40 the body is "10;40".
        size_t end = bytes.find_first_of("HmlhJ", i + 2);
        std::string body = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'H') {
          int r = 1, c = 1;
          std::sscanf(body.c_str(), "%d;%d", &r, &c);
          row_ = r;
          column_ = c;
        }
        // Replaces the former sequence and does not add to it. That is right only because the
        // renderer starts each one with a reset.
        if (bytes[end] == 'm') sgr_ = "\x1b[" + body + "m";
        i = end + 1;
        continue;
      }
      size_t length = 1;
      // Three bytes are the longest glyph the code page gives, so four-byte characters are not
      // handled.
      unsigned char lead = static_cast<unsigned char>(bytes[i]);
      if (lead >= 0xE0) length = 3;
      else if (lead >= 0xC0) length = 2;
      glyphs_[row_ - 1][column_ - 1] = bytes.substr(i, length);
      sgrs_[row_ - 1][column_ - 1] = sgr_;
      ++column_;
      i += length;
    }
  }
  const std::string& glyph(int row, int column) const { return glyphs_[row - 1][column - 1]; }
  const std::string& sgr(int row, int column) const { return sgrs_[row - 1][column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }
  // The scrolled-away rows, oldest first, each as its glyphs.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // Joins all 80 cells, trailing blanks included, so expected rows must be padded to full width.
  std::string row_text(int row) const {
    std::string text;
    for (const std::string& glyph : glyphs_[row - 1]) text += glyph;
    return text;
  }
  // Compares the colour sequences as text, so both terminals must have been drawn at the same
  // colour depth.
  bool same_cells(const TinyTerminal& other) const {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (glyph(row, column) != other.glyph(row, column) || sgr(row, column) != other.sgr(row, column)) return false;
      }
    }
    return true;
  }

 private:
  void line_feed() {
    if (row_ < 25) {
      ++row_;
      return;
    }
    // The top row is saved before the copying below overwrites it.
    scrollback_.push_back(row_text(1));
    // Going downwards, each row is read before it is itself overwritten.
    for (int row = 0; row < 24; ++row) {
      for (int column = 0; column < 80; ++column) {
        glyphs_[row][column] = glyphs_[row + 1][column];
        sgrs_[row][column] = sgrs_[row + 1][column];
      }
    }
    // The incoming row is blank in the colours selected at that moment. A cell the renderer failed
    // to draw over could therefore show up as a wrong colour in the comparison.
    for (int column = 0; column < 80; ++column) {
      glyphs_[24][column] = " ";
      sgrs_[24][column] = sgr_;
    }
  }

  std::vector<std::string> scrollback_;
  std::string glyphs_[25][80];
  std::string sgrs_[25][80];
  std::string sgr_;
  int row_ = 1, column_ = 1;
};

TEST(ScreenRenderer, FirstRenderDrawsEveryCellWithItsGlyphAndColour) {
  TextScreen screen;
  // Attribute 0x8E is blink, background 0 and foreground 14, so all three parts of the attribute
  // are in play.
  screen.put(3, 5, Cell{254, 0x8E});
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
  // The bytes are not needed; the call makes the renderer remember the screen, so that the next
  // one has something to compare with.
  renderer.render(screen, 1, 1);
  screen.put(10, 40, Cell{'x', 0x07});
  std::string bytes = renderer.render(screen, 1, 1);
  // One changed cell costs a move, its colours, the glyph, a reset and the final cursor move.
  EXPECT_EQ(bytes, "\x1b[10;40H" + sgr_for_attribute(0x07, ColorDepth::truecolor) + "x\x1b[0m\x1b[1;1H");
  // With no cell drawn no colour was selected, so even the reset is left out.
  EXPECT_EQ(renderer.render(screen, 1, 1), "\x1b[1;1H");
}

TEST(ScreenRenderer, AttributesMapToTheTerminalsColours) {
  EXPECT_EQ(sgr_for_attribute(0x8E, ColorDepth::ansi16), "\x1b[0;5;93;40m");  // blinking yellow
  EXPECT_EQ(sgr_for_attribute(0x70, ColorDepth::ansi16), "\x1b[0;30;47m");
  // Colour 12 is FF, 55, 55 in the palette, hence 255;85;85.
  EXPECT_EQ(sgr_for_attribute(0x0C, ColorDepth::truecolor), "\x1b[0;38;2;255;85;85;48;2;0;0;0m");
  // Without colours any background other than black is shown reversed, while 0x07 on the next line
  // stays plain.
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

// A row of 80 cells: the text, then blanks, all in one attribute.
Row row_of(const std::string& text, uint8_t attribute = 0x07) {
  Row row;
  // Text beyond 80 characters is cut off, as the loop runs over the cells and not over the text.
  for (size_t i = 0; i < row.size(); ++i) row[i] = Cell{static_cast<uint8_t>(i < text.size() ? text[i] : ' '), attribute};
  return row;
}

// The text must be at most 80 characters, or the unsigned subtraction wraps to a huge count.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// A program printing numbered lines down a whole-screen window, each new one
// scrolling the top row off once the screen is full.
struct PrintingProgram {
  TextScreen screen;
  int next_line = 1;
  int row = 1;
  std::vector<Row> scrolled_off;

  void print_lines(int count) {
    for (int i = 0; i < count; ++i) {
      if (row > 25) {
        scrolled_off.push_back(screen.row_at(1));
        screen.scroll_up(1, 25, Cell{' ', 0x07});
        row = 25;
      }
      // Every other line coloured, so that the colours must follow the rows.
      screen.row_at(row) = row_of("line " + std::to_string(next_line), next_line % 2 ? 0x07 : 0x1E);
      ++next_line;
      ++row;
    }
  }
};

struct ScrollCase {
  const char* name;
  int lines_before;  // printed and drawn before
  int lines_after;   // printed since, some of them scrolling the screen
};

class ScrolledRender : public testing::TestWithParam<ScrollCase> {};

// Draws twice, with lines printed in between, then checks both the scrollback and the visible
// cells. The first batch must be at most 25 lines: scrolled_off is not emptied between the
// renders, so rows that left earlier would be sent again.
TEST_P(ScrolledRender, EveryRowThatLeftIsInTheScrollbackAndTheScreenIsAPlainRendersCellForCell) {
  PrintingProgram program;
  ScreenRenderer renderer(ColorDepth::ansi16);
  TinyTerminal terminal;
  program.print_lines(GetParam().lines_before);
  terminal.feed(renderer.render_scrolled(program.scrolled_off, program.screen, 1, 1));
  program.print_lines(GetParam().lines_after);
  terminal.feed(renderer.render_scrolled(program.scrolled_off, program.screen, 25, 1));

  const int total = GetParam().lines_before + GetParam().lines_after;
  std::vector<std::string> expected;
  // All lines but the last 25 have left: 10 + 300 lines leave 285 in the scrollback. Below 25
  // lines the bound is negative, which the int allows, and nothing is expected.
  for (int line = 1; line <= total - 25; ++line) expected.push_back(padded("line " + std::to_string(line)));
  EXPECT_EQ(terminal.scrollback(), expected);
  TinyTerminal plain;
  // A new renderer draws the final screen in full, giving the picture that the scrolled output
  // must match.
  plain.feed(ScreenRenderer(ColorDepth::ansi16).render(program.screen, 25, 1));
  EXPECT_TRUE(terminal.same_cells(plain)) << terminal.row_text(1) << "\n" << terminal.row_text(25);
  EXPECT_EQ(terminal.row(), 25);
  EXPECT_EQ(terminal.column(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scrolls, ScrolledRender,
    testing::Values(ScrollCase{"NoScroll", 3, 10}, ScrollCase{"OneRowAfterAFullScreen", 25, 1},
                    ScrollCase{"ScreenFilledAndOneMoreAtOnce", 0, 26}, ScrollCase{"ExactlyAScreenful", 25, 25},
                    ScrollCase{"AScreenfulAndOne", 25, 26}, ScrollCase{"ThreeHundredRowsAtOnce", 10, 300}),
    [](const testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

TEST(ScreenRenderer, OneRowScrollingOffSendsOneLineEndAndTheNewRowOnly) {
  PrintingProgram program;
  ScreenRenderer renderer(ColorDepth::ansi16);
  program.print_lines(25);
  renderer.render(program.screen, 25, 1);
  program.print_lines(1);
  std::string bytes = renderer.render_scrolled(program.scrolled_off, program.screen, 25, 1);
  // The first and the last line end are at the same place, so there is just one.
  EXPECT_EQ(bytes.find("\r\n"), bytes.rfind("\r\n")) << "one scroll";
  EXPECT_EQ(bytes.find("line 2 "), std::string::npos) << "rows the scroll moved are not sent again";
  EXPECT_NE(bytes.find("line 26"), std::string::npos);
}

TEST(ScreenRenderer, LinesForASmallWindowAreClippedToItsWidthInPlainColoursAtEachEnd) {
  TextScreen screen;
  // 0x1F has a background other than black, so at depth none the row comes out reversed.
  screen.row_at(1) = row_of(std::string(80, 'a'), 0x1F);
  screen.row_at(2) = row_of("b");
  std::string bytes = ScreenRenderer(ColorDepth::none).render_lines(screen, 2, 70);
  // Row 1 is cut to 70 cells and row 2 filled with 69 blanks after the "b". Row 2 selects its own
  // attribute again although the reset came just before.
  EXPECT_EQ(bytes, "\x1b[0;7m" + std::string(70, 'a') + "\x1b[0m\r\n\x1b[0mb" + std::string(69, ' ') + "\x1b[0m\r\n");
}

struct PromptCase {
  const char* name;
  std::vector<int> text_rows;        // rows with a glyph
  int coloured_blank_row;            // a row of blanks on a coloured background, 0 for none
  int cursor_row;
  int expected;
};

class PromptRow : public testing::TestWithParam<PromptCase> {};

// Rows are marked either by a glyph or by a coloured background, so each of the two ways of
// counting as drawn is tried without the other.
TEST_P(PromptRow, IsBelowTheDrawingAndNotAboveTheCursor) {
  TextScreen screen;
  for (int row : GetParam().text_rows) screen.put(row, 3, Cell{'x', 0x07});
  // Row 0 means no coloured row and skips the fill. The cells are blanks, so only the background
  // 0x70 can make the row count.
  if (int row = GetParam().coloured_blank_row) screen.fill_row(row, Cell{' ', 0x70});
  EXPECT_EQ(prompt_row(screen, GetParam().cursor_row), GetParam().expected);
}

// With text down to row 23 and the cursor on 17 the answer is 24, below the text; with text on row
// 2 and the cursor on 4 it is 4, the cursor's own row.
INSTANTIATE_TEST_SUITE_P(
    Ends, PromptRow,
    testing::Values(PromptCase{"CursorBelowTheDrawing", {2}, 0, 4, 4},
                    PromptCase{"CursorInsideTheDrawing", {1, 16, 23}, 0, 17, 24},
                    PromptCase{"CursorRightBelowTheLastRow", {1, 5}, 0, 6, 6},
                    PromptCase{"DrawingToTheLastRow", {1, 25}, 0, 3, 26},
                    PromptCase{"CursorOnTheLastRowOfAnEmptyScreen", {}, 0, 25, 25},
                    PromptCase{"EmptyScreen", {}, 0, 1, 1},
                    PromptCase{"ColouredBlanksAreDrawing", {1}, 20, 2, 21},
                    PromptCase{"BlankCodesAreNotDrawing", {}, 0, 1, 1}),
    [](const testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// If either code counted as a glyph, the answer would be 11 or 12 and not the cursor's row 1.
TEST(ScreenRenderer, NulAndNoBreakSpaceCodesDrawNothingForThePromptRow) {
  TextScreen screen;
  screen.put(10, 1, Cell{0, 0x07});
  screen.put(11, 1, Cell{255, 0x07});
  EXPECT_EQ(prompt_row(screen, 1), 1);
}

struct StandInCase {
  const char* name;
  uint8_t code;
  char stand_in;
};

class AsciiStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(AsciiStandIn, ReplacesTheGlyph) { EXPECT_EQ(cp437_to_ascii(GetParam().code), GetParam().stand_in); }

// Takes codes at the ends of the ranges, such as 176 and 178, 179 and 218, 219 and 223, where a
// bound off by one would show.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, AsciiStandIn,
    testing::Values(StandInCase{"Square", 254, '#'}, StandInCase{"LightShade", 176, '#'},
                    StandInCase{"DarkShade", 178, '#'}, StandInCase{"FullBlock", 219, '#'},
                    StandInCase{"UpperHalfBlock", 223, '#'}, StandInCase{"SingleVertical", 179, '|'},
                    StandInCase{"DoubleVertical", 186, '|'}, StandInCase{"SingleHorizontal", 196, '-'},
                    StandInCase{"DoubleHorizontal", 205, '-'}, StandInCase{"SingleCorner", 218, '+'},
                    StandInCase{"DoubleCorner", 201, '+'}, StandInCase{"MixedTee", 199, '+'},
                    StandInCase{"SingleCross", 197, '+'}, StandInCase{"Letter", 'A', 'A'},
                    StandInCase{"Tilde", '~', '~'}, StandInCase{"Blank", ' ', ' '}, StandInCase{"Nul", 0, ' '},
                    StandInCase{"NoBreakSpace", 255, ' '}, StandInCase{"Smiley", 1, '?'},
                    StandInCase{"House", 127, '?'}, StandInCase{"CWithCedilla", 128, '?'},
                    StandInCase{"Alpha", 224, '?'}, StandInCase{"Degree", 248, '?'}),
    [](const testing::TestParamInfo<StandInCase>& info) { return std::string(info.param.name); });

TEST(ScreenRenderer, AsciiGlyphsSendNoByteOutsideAscii) {
  TextScreen screen;
  // Lays the codes out 80 to a row: code 179 is 2*80 + 19, so row 3, column 20, and code 254 is
  // row 4, column 15.
  for (int code = 0; code < 256; ++code) screen.put(code / 80 + 1, code % 80 + 1, Cell{static_cast<uint8_t>(code), 0x07});
  std::string bytes = ScreenRenderer(ColorDepth::ansi16, GlyphSet::ascii).render(screen, 1, 1);
  // Checks the escape sequences along with the glyphs. The cast is needed because a signed char
  // from 128 up is negative and would pass the test.
  for (char byte : bytes) ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
  TinyTerminal terminal;
  terminal.feed(bytes);
  EXPECT_EQ(terminal.glyph(1, 2), "?");   // code 1
  EXPECT_EQ(terminal.glyph(3, 20), "|");  // code 179
  EXPECT_EQ(terminal.glyph(4, 15), "#");  // code 254
}

}  // namespace
}  // namespace qx::platform
