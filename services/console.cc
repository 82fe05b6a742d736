// Console operations over the text screen.
#include "services/console.h"

#include <algorithm>
#include <tuple>

#include "platform/pc/cp437.h"
#include "services/run_error.h"

namespace qx {

using platform::kScreenColumns;
using platform::kScreenRows;

namespace {

// The longest entry a line takes.
constexpr size_t kMostTyped = 255;

// A key of several bytes is not text, nor is a code below 32 such as Backspace. The cast matters
// for codes from 128 up, which would be negative where char is signed.
bool is_typed_character(const std::string& key) { return key.size() == 1 && static_cast<uint8_t>(key[0]) >= 32; }

}  // namespace

Console::Console(ScreenSink& sink, KeySource& keys, std::vector<int> granted_modes)
    : sink_(sink), keys_(keys), granted_modes_(std::move(granted_modes)) {}

// Foreground 16 to 31 means colour 0 to 15 with blinking. Foreground 30 on background 1 gives 0x80
// | 0x10 | 0x0E = 0x9E.
uint8_t Console::attribute() const {
  int blink = foreground_ & 16 ? 0x80 : 0;
  return static_cast<uint8_t>(blink | ((background_ & 7) << 4) | (foreground_ & 15));
}

void Console::clear_screen() {
  // Blank cells take the current colours but never the blink bit.
  platform::Cell fill{' ', static_cast<uint8_t>(attribute() & 0x7F)};
  // The sink is told first, while the rows still hold their text.
  sink_.rows_cleared(screen_, window_top_, window_bottom_);
  for (int row = window_top_; row <= window_bottom_; ++row) screen_.fill_row(row, fill);
  row_ = window_top_;
  column_ = 1;
  sink_.changed();
}

// The limits are those of the screen, not of the text window, so the cursor may be placed outside
// the window; new_line allows for that.
void Console::locate(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    throw RunError(error_number::kIllegalFunctionCall);
  }
  row_ = row;
  column_ = column;
}

void Console::set_color(int foreground) {
  if (foreground < 0 || foreground > 31) throw RunError(error_number::kIllegalFunctionCall);
  foreground_ = foreground;
}

// Both values are checked before either is stored, so a bad pair leaves the colours as they were.
void Console::set_color(int foreground, int background) {
  if (background < 0 || background > 15) throw RunError(error_number::kIllegalFunctionCall);
  set_color(foreground);
  // 8 to 15 are accepted but stored as 0 to 7: 12 becomes 4.
  background_ = background & 7;
}

void Console::set_text_window(int top, int bottom) {
  if (top < 1 || bottom > kScreenRows || top > bottom) throw RunError(error_number::kIllegalFunctionCall);
  window_top_ = top;
  window_bottom_ = bottom;
  row_ = top;
  column_ = 1;
}

void Console::set_screen_mode(int mode) {
  if (mode != 0 && std::find(granted_modes_.begin(), granted_modes_.end(), mode) == granted_modes_.end()) {
    throw RunError(error_number::kIllegalFunctionCall);
  }
  mode_ = mode;
}

int Console::char_at(int row, int column) const {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    throw RunError(error_number::kIllegalFunctionCall);
  }
  return screen_.at(row, column).code;
}

void Console::new_line() {
  column_ = 1;
  // The window also scrolls when the cursor is on the screen's last row below it. With a window of
  // rows 1 to 20, a cursor on row 25 ends on row 20, while one on row 22 just moves to 23.
  if (row_ == window_bottom_ || row_ == kScreenRows) {
    // Must come before scroll_up, which blanks this row's storage and uses it again at the bottom.
    sink_.row_scrolled_off(screen_.row_at(window_top_));
    screen_.scroll_up(window_top_, window_bottom_, platform::Cell{' ', static_cast<uint8_t>(attribute() & 0x7F)});
    if (row_ > window_bottom_) row_ = window_bottom_;
  } else {
    ++row_;
  }
}

void Console::put_character(uint8_t code) {
  // The wrap waits for the next character: filling column 80 leaves column_ at 81, so a full last
  // row does not scroll until more is written.
  if (column_ > kScreenColumns) new_line();
  screen_.put(row_, column_, platform::Cell{code, attribute()});
  ++column_;
}

void Console::print_text(std::string_view text) {
  // A host name's control character never acts on the screen nor shows as
  // the PC's glyph of its code, which a reader would take for a letter.
  if (std::any_of(text.begin(), text.end(), [](char c) { return platform::is_control_character(c); })) {
    print_text(platform::with_control_stand_ins(std::string(text)));
    return;
  }
  int room = kScreenColumns - column_ + 1;
  // Text that does not fit in the rest of the row starts on a new one: at column 71 there is room
  // for 10, so 11 characters move down. Text already at column 1 stays, and the loop splits it at
  // column 80.
  if (column_ > 1 && static_cast<int>(text.size()) > room) new_line();
  const uint8_t colour = attribute();
  while (!text.empty()) {
    if (column_ > kScreenColumns) new_line();
    size_t count = std::min(text.size(), static_cast<size_t>(kScreenColumns - column_ + 1));
    // Fetched again on each pass, because new_line may have scrolled and put other storage behind
    // the same row number.
    platform::Cell* cells = &screen_.row_at(row_)[static_cast<size_t>(column_ - 1)];
    for (size_t i = 0; i < count; ++i) cells[i] = platform::Cell{static_cast<uint8_t>(text[i]), colour};
    column_ += static_cast<int>(count);
    text.remove_prefix(count);
  }
}

void Console::print(PrintList items) {
  for (const PrintItem& item : items) {
    switch (item.kind()) {
      case PrintItem::Kind::text:
        print_text(item.text());
        break;
      case PrintItem::Kind::zone:
        // Zero means that no zone is left on this row.
        if (int column = next_zone_column(column_)) {
          column_ = column;
        } else {
          new_line();
        }
        break;
      case PrintItem::Kind::line_end:
        new_line();
        break;
      case PrintItem::Kind::tab: {
        int column = std::clamp(item.column(), 1, kScreenColumns);
        // The cursor never goes back on its row: a tab to 10 from column 20 lands in column 10 of
        // the next one.
        if (column < column_) new_line();
        column_ = column;
        break;
      }
    }
  }
  // One notice for the whole list, since print_text and new_line give none.
  sink_.changed();
}

std::string Console::poll_key() { return keys_.poll(); }

std::string Console::wait_key(std::string_view waiting_at) {
  waiting_at_ = waiting_at;
  // The screen has to be shown before the wait blocks, or the user would not see what was printed
  // last.
  sink_.present();
  return keys_.wait();
}

// Keys up to Enter: Backspace drops the last character typed, a typed
// character is added while fewer than kMostTyped are; `echo` shows each
// change, told whether it added the line's last character.
std::string Console::take_typed_line(std::string_view waiting_at,
                                     const std::function<void(const std::string&, bool)>& echo) {
  std::string typed;
  for (std::string key; (key = wait_key(waiting_at)) != "\r";) {
    // Backspace on an empty line falls through both branches, as its code is below 32, and so
    // changes nothing.
    if (key == "\b" && !typed.empty()) {
      typed.pop_back();
      echo(typed, false);
    } else if (is_typed_character(key) && typed.size() < kMostTyped) {
      typed += key;
      echo(typed, true);
    }
  }
  new_line();
  sink_.changed();
  return typed;
}

std::string Console::read_line_on_its_row(std::string_view waiting_at) {
  // Taken before the first key, because each echo moves column_.
  const int start_column = column_;
  return take_typed_line(waiting_at, [&](const std::string& typed, bool) { show_end_of(typed, start_column); });
}

// The field from `start_column` to the row's end shows as much of the end of
// `typed` as it holds, the cursor behind it.
void Console::show_end_of(std::string_view typed, int start_column) {
  const size_t room = start_column > kScreenColumns ? 0 : static_cast<size_t>(kScreenColumns - start_column + 1);
  // From column 71 the field holds 10 cells, so of 14 characters the last 10 are shown and column_
  // becomes 81. After a Backspace the field is drawn anew, and cells behind a shorter text are
  // blanked.
  const std::string_view shown = typed.substr(typed.size() - std::min(typed.size(), room));
  for (size_t i = 0; i < room; ++i) {
    int column = start_column + static_cast<int>(i);
    screen_.put(row_, column, i < shown.size() ? platform::Cell{static_cast<uint8_t>(shown[i]), attribute()} : blank());
  }
  column_ = start_column + static_cast<int>(shown.size());
  sink_.changed();
}

std::string Console::read_line(std::string_view waiting_at) {
  std::vector<std::pair<int, int>> positions;  // where each typed character went
  std::string typed = take_typed_line(waiting_at, [&](const std::string& now, bool added) {
    if (added) {
      // Wrapping has to come before the position is recorded; otherwise column 81 would be stored
      // instead of the cell that put_character fills.
      if (column_ > kScreenColumns) new_line();
      positions.emplace_back(row_, column_);
      put_character(static_cast<uint8_t>(now.back()));
    } else {
      std::tie(row_, column_) = positions.back();
      positions.pop_back();
      screen_.put(row_, column_, blank());
    }
    sink_.changed();
  });
  // The list gets the line without its outer blanks, the caller gets it as typed.
  lines_typed_.push_back(without_outer_blanks(typed));
  return typed;
}

std::string without_outer_blanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  // A character other than a blank exists at this point, so the second search finds one too. For "
  // ab " first is 2, the last is 3 and the length 2.
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace qx
