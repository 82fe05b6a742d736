// Turns the text screen into terminal escape sequences. The renderer remembers
// what the terminal already shows, skips cells that did not change, emits only
// the colour codes that differ and moves the cursor only where text does not
// simply follow on.
#pragma once

#include <string>

#include "platform/text_screen.h"

namespace qx::platform {

enum class ColorDepth { none, ansi16, xterm256, truecolor };

class ScreenRenderer {
 public:
  explicit ScreenRenderer(ColorDepth depth) : depth_(depth) {}

  // Bytes that bring the terminal from what it shows to `screen`, drawn from
  // the terminal's top-left cell, ending with the terminal cursor on
  // (cursor_row, cursor_column).
  std::string render(const TextScreen& screen, int cursor_row, int cursor_column);
  // The next render redraws every cell (after a resize, say).
  void invalidate() { valid_ = false; }

 private:
  void append_attribute(std::string& out, uint8_t attribute);

  ColorDepth depth_;
  TextScreen shown_;
  bool valid_ = false;
};

// The SGR sequence that selects a PC attribute byte at the given depth.
std::string sgr_for_attribute(uint8_t attribute, ColorDepth depth);

}  // namespace qx::platform
