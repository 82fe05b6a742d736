// Terminal renderer of the text screen.
#include "platform/pc/screen_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pc/cp437.h"

namespace qx::platform {
namespace {

// Draws the text screen by comparing it with a remembered copy of what the terminal shows and
// writing only the cells that differ. Each attribute byte becomes a colour sequence for the chosen
// depth, through the palette, its nearest xterm entry or the ANSI numbers. The attribute last
// selected travels by reference from cell to cell, starting at -1, which no attribute byte equals.
// Rows that scrolled off are replayed first, after which the remembered copy must be set to the
// final screen.
struct Rgb {
  int red, green, blue;
};

// The 16 colours of the PC's text modes.
constexpr Rgb kPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// The nearest level wins, and the lower one on a tie. 0xAA (170) is 5 away from 175 and gives 3;
// 0x55 (85) gives 1.
int cube_level(int value) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kLevels[i] - value) < std::abs(kLevels[best] - value)) best = i;
  }
  return best;
}

// The colour cube starts at index 16, with six levels to a channel. Colour 6 (AA, 55, 00) is 16 +
// 36*3 + 6*1 + 0 = 130.
int xterm_index(int pc_color) {
  const Rgb& c = kPalette[pc_color];
  return 16 + 36 * cube_level(c.red) + 6 * cube_level(c.green) + cube_level(c.blue);
}

// PC colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
int ansi_index(int pc_color) {
  // Swaps bits 0 and 2 and drops the intensity bit, which the caller handles: colour 14 gives 3.
  return ((pc_color & 1) << 2) | (pc_color & 2) | ((pc_color & 4) >> 2);
}

std::string color_code(int pc_color, bool background, ColorDepth depth) {
  switch (depth) {
    case ColorDepth::truecolor: {
      const Rgb& c = kPalette[pc_color];
      return (background ? ";48;2;" : ";38;2;") + std::to_string(c.red) + ";" +
             std::to_string(c.green) + ";" + std::to_string(c.blue);
    }
    case ColorDepth::xterm256:
      return (background ? ";48;5;" : ";38;5;") + std::to_string(xterm_index(pc_color));
    case ColorDepth::ansi16: {
      // Only a foreground can be bright, as the background has just three bits. Foreground 14 is
      // 90 + 3 = 93.
      int base = background ? 40 : (pc_color & 8 ? 90 : 30);
      return ";" + std::to_string(base + ansi_index(pc_color));
    }
    case ColorDepth::none:
      break;
  }
  return "";
}

void append_cursor_move(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

ColorDepth color_depth(int colors) {
  if (colors >= 1 << 24) return ColorDepth::truecolor;
  if (colors >= 256) return ColorDepth::xterm256;
  if (colors >= 8) return ColorDepth::ansi16;
  return ColorDepth::none;
}

std::string sgr_for_attribute(uint8_t attribute, ColorDepth depth) {
  int foreground = attribute & 0x0F;
  // Bit 7 of the attribute is blink, so it is masked out of the background.
  int background = (attribute >> 4) & 0x07;
  std::string codes = "\x1b[0";
  if (attribute & 0x80) codes += ";5";
  if (depth == ColorDepth::none) {
    // Without colours, light-on-dark cells stay plain and the rest is reversed.
    if (background != 0) codes += ";7";
  } else {
    codes += color_code(foreground, false, depth) + color_code(background, true, depth);
  }
  return codes + "m";
}

void ScreenRenderer::append_cell(std::string& out, const Cell& cell, int& attribute) const {
  if (cell.attribute != attribute) {
    out += sgr_for_attribute(cell.attribute, depth_);
    attribute = cell.attribute;
  }
  if (glyphs_ == GlyphSet::ascii) {
    out += cp437_to_ascii(cell.code);
  } else {
    out += cp437_to_utf8(cell.code);
  }
}

void ScreenRenderer::draw_changes(std::string& out, const TextScreen& screen, int& attribute) {
  // No cell is at 0, 0, so the first cell drawn gets a cursor move wherever the cursor was.
  int terminal_row = 0;
  int terminal_column = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    const Row& wanted = screen.row_at(row);
    Row& shown = shown_.row_at(row);
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = wanted[column - 1];
      if (valid_ && shown[column - 1] == cell) continue;
      if (terminal_row != row || terminal_column != column) append_cursor_move(out, row, column);
      append_cell(out, cell, attribute);
      shown[column - 1] = cell;
      terminal_row = row;
      // After column 80 this is 81, and the next cell drawn is on another row, so a move is sent
      // and nothing hangs on how the terminal wraps.
      terminal_column = column + 1;
    }
  }
  valid_ = true;
}

std::string ScreenRenderer::render(const TextScreen& screen, int cursor_row, int cursor_column) {
  return render_scrolled({}, screen, cursor_row, cursor_column);
}

std::string ScreenRenderer::render_scrolled(const std::vector<Row>& scrolled_off, const TextScreen& screen,
                                            int cursor_row, int cursor_column) {
  // The rows in the order they passed over the screen: those that left, then
  // today's. The terminal is brought to the first 25, and each later one
  // comes in at the bottom as a line end scrolls the top row away.
  const size_t passing = scrolled_off.size() + kScreenRows;
  // With 2 rows scrolled off, indexes 0 and 1 are those rows, and 2 to 26 are screen rows 1 to 25.
  auto passing_row = [&](size_t index) -> const Row& {
    return index < scrolled_off.size() ? scrolled_off[index] : screen.row_at(static_cast<int>(index - scrolled_off.size()) + 1);
  };
  TextScreen first;
  for (int row = 1; row <= kScreenRows; ++row) first.row_at(row) = passing_row(static_cast<size_t>(row - 1));
  std::string out;
  int attribute = -1;
  draw_changes(out, first, attribute);
  // A line feed scrolls only from the bottom row; higher up it would just move the cursor down.
  if (passing > static_cast<size_t>(kScreenRows)) append_cursor_move(out, kScreenRows, 1);
  for (size_t index = kScreenRows; index < passing; ++index) {
    out += "\r\n";
    for (const Cell& cell : passing_row(index)) append_cell(out, cell, attribute);
  }
  // The copy still holds the first 25 passing rows. Without this the next render would compare
  // against rows that have since scrolled away.
  for (int row = 1; row <= kScreenRows; ++row) shown_.row_at(row) = screen.row_at(row);
  if (attribute != -1) out += "\x1b[0m";
  // A cursor just past a full row (column 81) is held on the last column.
  append_cursor_move(out, cursor_row, cursor_column > kScreenColumns ? kScreenColumns : cursor_column);
  return out;
}

std::string ScreenRenderer::render_lines(const TextScreen& screen, int last_row, int columns) const {
  std::string out;
  const int width = columns < kScreenColumns ? columns : kScreenColumns;
  for (int row = 1; row <= last_row; ++row) {
    // Each line ends with a reset, so the next must select its attribute again even when it is the
    // same.
    int attribute = -1;
    for (int column = 1; column <= width; ++column) append_cell(out, screen.at(row, column), attribute);
    // Plain colours before the line end, so that a scroll brings in no colour.
    out += "\x1b[0m\r\n";
  }
  return out;
}

int prompt_row(const TextScreen& screen, int cursor_row) {
  int last_shown = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (const Cell& cell : screen.row_at(row)) {
      bool glyph = cell.code != ' ' && cell.code != 0 && cell.code != 255;
      // Only the three background bits count here, so a blank with just the blink bit set is not a
      // drawing.
      if (glyph || (cell.attribute & 0x70) != 0) last_shown = row;
    }
  }
  // A drawing down to row 25 gives 26; an empty screen gives the cursor's row.
  return std::max(last_shown + 1, cursor_row);
}

}  // namespace qx::platform
