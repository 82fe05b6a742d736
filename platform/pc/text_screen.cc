// The PC's text-mode video memory.
#include "platform/pc/text_screen.h"

namespace qx::platform {

// Scrolls by rotating one band of the row map, which stays a permutation of the 25 stored rows.
TextScreen::TextScreen() {
  for (int i = 0; i < kScreenRows; ++i) {
    row_map_[i] = static_cast<uint8_t>(i);
    rows_[i].fill(Cell{});
  }
}

void TextScreen::fill_row(int row, Cell cell) { row_at(row).fill(cell); }

void TextScreen::scroll_up(int top, int bottom, Cell fill) {
  // From 0, 1, 2, scrolling rows 1 to 3 gives 1, 2, 0.
  uint8_t leaving = row_map_[top - 1];
  for (int i = top - 1; i < bottom - 1; ++i) row_map_[i] = row_map_[i + 1];
  row_map_[bottom - 1] = leaving;
  rows_[leaving].fill(fill);
}

}  // namespace qx::platform
