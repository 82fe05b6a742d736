// The PC's text-mode video memory: 25 rows of 80 cells, each a code page 437
// code and an attribute byte. Pure data; rows are 1-based like the PC's BIOS.
//
// Rows are reached through a row map, so scrolling a band of rows moves at
// most 25 row indices and blanks one row instead of moving the whole screen.
#pragma once

#include <array>
#include <cstdint>

namespace qx::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  uint8_t code = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

using Row = std::array<Cell, kScreenColumns>;

class TextScreen {
 public:
  TextScreen();

  const Cell& at(int row, int column) const { return row_at(row)[column - 1]; }
  void put(int row, int column, Cell cell) { row_at(row)[column - 1] = cell; }
  const Row& row_at(int row) const { return rows_[row_map_[row - 1]]; }
  Row& row_at(int row) { return rows_[row_map_[row - 1]]; }

  void fill_row(int row, Cell cell);
  // Moves rows top+1..bottom up by one and blanks the bottom row with `fill`.
  void scroll_up(int top, int bottom, Cell fill);

 private:
  std::array<Row, kScreenRows> rows_;
  std::array<uint8_t, kScreenRows> row_map_;
};

}  // namespace qx::platform
