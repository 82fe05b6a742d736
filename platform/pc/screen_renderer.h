// Turns the text screen into terminal escape sequences. The renderer remembers
// what the terminal already shows and skips cells that did not change; it
// selects colours only where a cell's attribute differs from the cell drawn
// before it, each time with one whole SGR sequence (reset, blink, foreground,
// background), and moves the cursor only where text does not simply follow on.
#pragma once

#include <string>
#include <vector>

#include "platform/pc/text_screen.h"

namespace qx::platform {

enum class ColorDepth { none, ansi16, xterm256, truecolor };
// The colours to draw with on a terminal of `colors` colours (0: none, or
// colour turned off); 1 << 24 of them take any RGB colour.
ColorDepth color_depth(int colors);
// How glyphs reach the terminal: UTF-8, or ASCII stand-ins for a terminal
// whose character set is something else.
enum class GlyphSet { utf8, ascii };

class ScreenRenderer {
 public:
  explicit ScreenRenderer(ColorDepth depth, GlyphSet glyphs = GlyphSet::utf8) : depth_(depth), glyphs_(glyphs) {}

  // Bytes that bring the terminal from what it shows to `screen`, drawn from
  // the terminal's top-left cell, ending with the terminal cursor on
  // (cursor_row, cursor_column).
  std::string render(const TextScreen& screen, int cursor_row, int cursor_column);
  // The same when the rows `scrolled_off` (oldest first) have left the top
  // of the whole screen since the last render, on a terminal of 25 rows:
  // each leaves by the terminal's own scroll, so that the terminal keeps it
  // in its scrollback. The screen drawn is `screen` all the same.
  std::string render_scrolled(const std::vector<Row>& scrolled_off, const TextScreen& screen, int cursor_row,
                              int cursor_column);
  // The next render redraws every cell (after a resize, say).
  void invalidate() { valid_ = false; }

  // Rows 1 to last_row as lines of at most `columns` cells, each followed by
  // a line end, for a window too small to draw the screen in.
  std::string render_lines(const TextScreen& screen, int last_row, int columns) const;

 private:
  // Draws the cells of `screen` that differ from what is shown.
  void draw_changes(std::string& out, const TextScreen& screen, int& attribute);
  void append_cell(std::string& out, const Cell& cell, int& attribute) const;

  ColorDepth depth_;
  GlyphSet glyphs_;
  TextScreen shown_;
  bool valid_ = false;
};

// The terminal row the shell's prompt comes on when the program ends: the
// lower of the row below the last one holding anything (a glyph, or a
// background that shows) and the cursor's row; 26 when that is the row
// below the screen.
int prompt_row(const TextScreen& screen, int cursor_row);

// The SGR sequence that selects a PC attribute byte at the given depth.
std::string sgr_for_attribute(uint8_t attribute, ColorDepth depth);

}  // namespace qx::platform
