// The Console: the PC's 25x80 text screen as the programs use it. Cursor,
// colours, text window and display mode over the text screen's cells, the
// PrintList output rules, and the keyboard operations.
//
// What the Console shows reaches the user through a ScreenSink (the terminal,
// or stdout when there is none); keys come from a KeySource. Both are seams
// for unit tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/text_screen.h"
#include "services/print_list.h"

namespace qx {

// The size of the screen, in the cells the programs lay their screens out in.
using platform::kScreenColumns;
using platform::kScreenRows;

class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  // A row of the screen is scrolled off its top, or off the top of the text window.
  virtual void row_scrolled_off(const platform::Row& row) = 0;
  // Rows top to bottom are about to be cleared.
  virtual void rows_cleared(const platform::TextScreen&, int /*top*/, int /*bottom*/) {}
  // Something changed; the sink may draw now or later. Called often: cheap.
  virtual void changed() = 0;
  // The program is about to wait: draw everything now.
  virtual void present() = 0;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::string poll() = 0;
  // Waits for a key; ends the program (throws ProgramEnd) when none can come.
  virtual std::string wait() = 0;
};

class Console {
 public:
  Console(ScreenSink& sink, KeySource& keys, std::vector<int> granted_modes = {});

  void clear_screen();
  void locate(int row, int column);
  void set_color(int foreground);
  void set_color(int foreground, int background);
  // Ends the program (throws ProgramEnd with 128 + n) when an end signal n
  // is pending: a long run of prints, a listing say, stops there.
  void print(PrintList items);
  void set_text_window(int top, int bottom);
  void set_screen_mode(int mode);

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  int char_at(int row, int column) const;
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }
  int screen_mode() const { return mode_; }
  const platform::TextScreen& screen() const { return screen_; }

  std::string poll_key();
  // The waits for the user say what the program waits at, in words ("the
  // menu"), for the line a run whose keys ran out ends with: "no more keys
  // at the menu".
  std::string wait_key(std::string_view waiting_at);
  std::string read_line(std::string_view waiting_at);
  // The same with the echo kept in the rest of the cursor's row, which shows
  // the end of a longer entry: the rows below are never written.
  std::string read_line_on_its_row(std::string_view waiting_at);
  // Where the last wait for the user was, as its caller said; empty before any.
  const std::string& waiting_at() const { return waiting_at_; }
  // What read_line returned this run, without outer blanks: names as the
  // user spelled them, which the file services take in that spelling.
  const std::vector<std::string>& lines_typed() const { return lines_typed_; }

 private:
  std::string take_typed_line(std::string_view waiting_at, const std::function<void(const std::string&, bool)>& echo);
  void show_end_of(std::string_view typed, int start_column);
  void print_text(std::string_view text);
  void put_character(uint8_t code);
  void new_line();
  uint8_t attribute() const;
  platform::Cell blank() const { return platform::Cell{' ', attribute()}; }

  ScreenSink& sink_;
  KeySource& keys_;
  std::vector<int> granted_modes_;
  platform::TextScreen screen_;
  int row_ = 1;
  int column_ = 1;  // 81 after the last column was written: the next character wraps
  int foreground_ = 7;
  int background_ = 0;
  int window_top_ = 1;
  int window_bottom_ = platform::kScreenRows;
  int mode_ = 0;
  std::vector<std::string> lines_typed_;
  std::string waiting_at_;
};

// A name or pattern as typed, without the blanks before and after it.
std::string without_outer_blanks(std::string_view text);

}  // namespace qx
