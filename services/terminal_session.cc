// The terminal session of a run: the transcript, the drawn screen with its
// stop and refit, and the keys that attend the terminal while they wait.
#include "services/terminal_session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include "platform/host/terminal.h"
#include "platform/pc/cp437.h"
#include "platform/pc/screen_renderer.h"
#include "services/keyboard.h"
#include "services/run_error.h"

namespace qx {
namespace {

bool holds_the_screen(platform::TerminalSize size) {
  return size.rows >= platform::kScreenRows && size.columns >= platform::kScreenColumns;
}

using Clock = std::chrono::steady_clock;

void end_if_signalled() {
  if (int signal_number = platform::pending_end_signal()) throw ProgramEnd{128 + signal_number};
}

// Appends the row without its trailing blanks, as UTF-8. Printable ASCII
// goes straight in, a row at a time: a headless run may scroll millions of
// rows.
void append_row_text(std::string& text, const platform::Row& row) {
  size_t length = row.size();
  while (length > 0 && (row[length - 1].code == ' ' || row[length - 1].code == 0)) --length;
  size_t start = text.size();
  text.resize(start + length);
  char* out = text.data() + start;
  for (size_t i = 0; i < length; ++i) {
    uint8_t code = row[i].code;
    if (code < ' ' || code >= 127) {
      text.resize(start + i);
      for (; i < length; ++i) {
        code = row[i].code;
        if (code >= ' ' && code < 127) {
          text += static_cast<char>(code);
        } else {
          text += platform::cp437_to_utf8(code);
        }
      }
      return;
    }
    out[i] = static_cast<char>(code);
  }
}

std::string row_text(const platform::Row& row) {
  std::string text;
  append_row_text(text, row);
  return text;
}

// The transcript, when stdout is not a terminal: each row goes to stdout as
// it leaves the screen, scrolled off or cleared (the rows that hold
// anything), and at the end the rows down to the last one that holds
// anything. A write that fails ends the writing; the run goes on, and its
// end says so.
class TranscriptScreen : public ScreenSink {
 public:
  ~TranscriptScreen() override { flush(); }
  void row_scrolled_off(const platform::Row& row) override {
    append_row_text(pending_, row);
    pending_ += '\n';
    if (pending_.size() > (1 << 16)) flush();
  }
  void rows_cleared(const platform::TextScreen& screen, int top, int bottom) override {
    for (int row = top; row <= bottom; ++row) {
      size_t start = pending_.size();
      append_row_text(pending_, screen.row_at(row));
      if (pending_.size() > start) pending_ += '\n';
    }
    if (pending_.size() > (1 << 16)) flush();
  }
  void changed() override { end_if_signalled(); }
  void present() override { flush(); }
  void finish(const Console& console) {
    std::vector<std::string> rows;
    for (int row = 1; row <= platform::kScreenRows; ++row) rows.push_back(row_text(console.screen().row_at(row)));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    for (const std::string& row : rows) pending_ += row + "\n";
    flush();
  }
  // The errno of the first write that failed; 0 while none did.
  int write_error() const { return write_error_; }

 private:
  void flush() {
    if (write_error_ == 0 && !platform::write_all(STDOUT_FILENO, pending_)) write_error_ = errno;
    pending_.clear();
  }
  std::string pending_;
  int write_error_ = 0;
};

// On a terminal: the Console drawn from the terminal's top-left, redrawn
// where it changed when the program waits, and otherwise once a change has
// waited kLongestUndrawn, at the next change or at the next look between the
// blocks of a copy or a read: the screen shows what the program is doing
// even while its work makes no change for long. Rows that leave the top of
// the whole screen reach the terminal's scrollback. A stop (Ctrl-Z) leaves
// the terminal as an end does and fg draws everything again; a window too
// small for the screen says so in one line until it is large enough again,
// while the program goes on.
class TerminalScreen : public ScreenSink {
 public:
  // Draws on the terminal open on `descriptor`.
  TerminalScreen(platform::ColorDepth depth, platform::GlyphSet glyphs, int descriptor)
      : renderer_(depth, glyphs), out_(descriptor) {}
  void attach(const Console& console) { console_ = &console; }
  void start(Keyboard& keyboard) {
    // A start in the background stopped before anything was drawn.
    platform::take_continuation();
    size_ = platform::terminal_size(out_);
    // Scroll the user's earlier output into the scrollback, then draw from the top.
    std::string room = "\x1b[999;1H" + std::string(rows_in_use(keyboard), '\n') + "\x1b[H\x1b[2J";
    platform::write_all(out_, room);
  }
  void row_scrolled_off(const platform::Row& row) override {
    if (console_->window_top() != 1 || console_->window_bottom() != platform::kScreenRows) return;
    if (too_small_ && scrolled_off_.size() >= kMostRowsHeld) {
      // The window has been too small for long: the older half is given up.
      scrolled_off_.erase(scrolled_off_.begin(), scrolled_off_.begin() + kMostRowsHeld / 2);
    }
    scrolled_off_.push_back(row);
  }
  void changed() override {
    end_if_signalled();
    if (!undrawn_) {
      undrawn_ = true;
      undrawn_since_ = Clock::now();
    }
    if (scrolled_off_.size() >= kMostRowsHeld) draw();
    attend();
  }
  void present() override {
    attend();
    draw();
  }
  // Acts on a stop, a continuation or a resize that came since the last
  // look, and draws a change that has waited long enough; called between
  // steps of the work too. Never ends the program.
  void attend() {
    if (platform::take_stop_request()) stop();
    if (platform::take_continuation()) continue_drawing();
    if (platform::take_resize()) refit();
    if (undrawn_ && Clock::now() - undrawn_since_ >= kLongestUndrawn) draw();
  }
  void finish() {
    present();
    leave();
  }

 private:
  // Rows held for the scrollback between two draws, at most.
  static constexpr size_t kMostRowsHeld = 4096;
  // How long a change may wait for changes after it to be drawn with it:
  // about 30 drawings a second at most, none of them noticed late.
  static constexpr std::chrono::milliseconds kLongestUndrawn{33};
  // How long the terminal has to say where its cursor is: at once, as a
  // rule, and at worst a slow link's round trip; one that has not answered
  // by then gets the start of a terminal that cannot (its late answer, an
  // unknown sequence to the keyboard, is dropped). Nearly every terminal
  // answers, so the wait costs nothing where it matters.
  static constexpr std::chrono::milliseconds kCursorAnswerTime{500};

  // The rows from the top down to the cursor's that hold the user's earlier
  // output, as the terminal tells (asked on the keyboard's terminal only:
  // another one's answer would reach no one); without an answer, all of them.
  size_t rows_in_use(Keyboard& keyboard) const {
    const size_t all = static_cast<size_t>(std::max(size_.rows, 0));
    if (!platform::same_terminal(STDIN_FILENO, out_)) return all;
    std::string typed;
    std::optional<platform::CursorPosition> cursor =
        platform::ask_cursor_position(STDIN_FILENO, out_, kCursorAnswerTime, typed);
    keyboard.unread(typed);
    if (!cursor) return all;
    // A cursor past column 1 has the start of a line in its row.
    int rows = cursor->column > 1 ? cursor->row : cursor->row - 1;
    return std::min(static_cast<size_t>(std::max(rows, 0)), all);
  }

  void draw() {
    undrawn_ = false;
    if (too_small_) return;
    const platform::TextScreen& screen = console_->screen();
    std::string bytes = "\x1b[?25l";
    // Only the terminal's last row scrolls the full screen into its scrollback.
    if (size_.rows == platform::kScreenRows) {
      bytes += renderer_.render_scrolled(scrolled_off_, screen, console_->cursor_row(), console_->cursor_column());
    } else {
      bytes += renderer_.render(screen, console_->cursor_row(), console_->cursor_column());
    }
    scrolled_off_.clear();
    bytes += "\x1b[?25h";
    platform::write_all(out_, bytes);
  }

  // The terminal as at the end: the cursor at column 1 of the prompt's row,
  // colours plain, the cursor shown.
  void leave() {
    const platform::TextScreen& screen = console_->screen();
    int row = platform::prompt_row(screen, console_->cursor_row());
    std::string bytes = "\x1b[0m";
    if (too_small_) {
      // The final screen as lines, as much of each as the window is wide.
      bytes += "\x1b[H\x1b[2J" + renderer_.render_lines(screen, row - 1, size_.columns);
    } else if (row > size_.rows) {
      bytes += "\x1b[" + std::to_string(size_.rows) + ";1H\r\n";
    } else {
      bytes += "\x1b[" + std::to_string(row) + ";1H";
    }
    bytes += "\x1b[?25h";
    platform::write_all(out_, bytes);
  }

  void stop() {
    draw();  // rows on their way to the scrollback get there first
    leave();
    platform::restore_terminal_modes();
    platform::stop_until_continued();
  }

  void continue_drawing() {
    platform::enter_raw_mode();  // stops again while the program is in the background
    platform::take_continuation();
    refit();
  }

  // After a resize or a stop the terminal's cells are anyone's guess: all anew.
  void refit() {
    size_ = platform::terminal_size(out_);
    too_small_ = !holds_the_screen(size_);
    renderer_.invalidate();
    std::string bytes = "\x1b[0m\x1b[H\x1b[2J";
    if (too_small_) bytes += too_small_line();
    platform::write_all(out_, bytes);
    draw();
  }

  // Why nothing is drawn, centred in the window, the cursor hidden.
  std::string too_small_line() const {
    std::string text = "this window is " + std::to_string(size_.columns) + "x" + std::to_string(size_.rows) +
                       "; it needs at least " + std::to_string(platform::kScreenColumns) + "x" +
                       std::to_string(platform::kScreenRows);
    int width = std::max(size_.columns, 1);
    if (static_cast<int>(text.size()) > width) text.resize(static_cast<size_t>(width));
    int row = std::max((size_.rows + 1) / 2, 1);
    int column = (width - static_cast<int>(text.size())) / 2 + 1;
    return "\x1b[?25l\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + text;
  }

  platform::ScreenRenderer renderer_;
  int out_;
  const Console* console_ = nullptr;
  platform::TerminalSize size_;
  bool too_small_ = false;
  std::vector<platform::Row> scrolled_off_;
  bool undrawn_ = false;  // a change is not drawn yet
  Clock::time_point undrawn_since_{};
};

// The screen drawn on the controlling terminal and the transcript on stdout,
// for output redirected while the keyboard is a terminal.
class DrawnAndTranscribed : public ScreenSink {
 public:
  DrawnAndTranscribed(TerminalScreen& terminal, TranscriptScreen& transcript)
      : terminal_(terminal), transcript_(transcript) {}
  void row_scrolled_off(const platform::Row& row) override {
    terminal_.row_scrolled_off(row);
    transcript_.row_scrolled_off(row);
  }
  void rows_cleared(const platform::TextScreen& screen, int top, int bottom) override {
    transcript_.rows_cleared(screen, top, bottom);
  }
  void changed() override { terminal_.changed(); }
  void present() override {
    terminal_.present();
    transcript_.present();
  }

 private:
  TerminalScreen& terminal_;
  TranscriptScreen& transcript_;
};

class KeyboardKeys : public KeySource {
 public:
  KeyboardKeys(Keyboard& keyboard, TerminalScreen* terminal) : keyboard_(keyboard), terminal_(terminal) {}
  std::string poll() override {
    end_if_signalled();
    if (terminal_) terminal_->attend();
    if (std::string key = take_early_key(); !key.empty()) return key;
    return keyboard_.poll();
  }
  std::string wait() override {
    for (;;) {
      if (std::string key = take_early_key(); !key.empty()) return key;
      if (auto key = keyboard_.wait()) return *key;
      end_if_signalled();
      if (keyboard_.exhausted()) throw ProgramEnd{exit_status::kInputExhausted};
      if (terminal_) terminal_->present();  // woken by a resize or a stop, say
    }
  }
  // Whether Esc was typed, for work that stops on it; the keys read to see
  // are kept, in order, for the program's next poll or wait.
  bool escape_typed() {
    for (std::string key = keyboard_.poll(); !key.empty(); key = keyboard_.poll()) early_keys_.push_back(key);
    return std::find(early_keys_.begin(), early_keys_.end(), "\x1b") != early_keys_.end();
  }

 private:
  std::string take_early_key() {
    if (early_keys_.empty()) return "";
    std::string key = early_keys_.front();
    early_keys_.pop_front();
    return key;
  }

  Keyboard& keyboard_;
  TerminalScreen* terminal_;
  std::deque<std::string> early_keys_;
};

// Where the screen is drawn: on stdout when it is a terminal; with stdout
// redirected and the keyboard a terminal, on the controlling terminal, when
// there is one and it can show the screen (else the transcript alone, as
// with no terminal at all).
class ScreenPlace {
 public:
  explicit ScreenPlace(bool on_terminal) {
    if (!on_terminal && !platform::stdin_is_terminal()) return;
    cursorless_term = platform::term_without_cursor_addressing();
    if (on_terminal) {
      descriptor = STDOUT_FILENO;
    } else if (cursorless_term.empty()) {
      descriptor = platform::open_controlling_terminal();
    }
  }
  ~ScreenPlace() {
    if (descriptor > STDERR_FILENO) close(descriptor);
  }
  ScreenPlace(const ScreenPlace&) = delete;
  ScreenPlace& operator=(const ScreenPlace&) = delete;

  int descriptor = -1;          // -1: nowhere
  std::string cursorless_term;  // why the terminal cannot place the cursor; empty when it can
};

// Why the screen cannot be drawn where it would be, as the line on stderr
// says it; empty when it can.
std::string unusable_place(const ScreenPlace& place) {
  if (!place.cursorless_term.empty()) {
    return "this terminal (" + place.cursorless_term + ") cannot show the screen; redirect the output for a transcript";
  }
  platform::TerminalSize size = platform::terminal_size(place.descriptor);
  if (holds_the_screen(size)) return "";
  return "this terminal is " + std::to_string(size.columns) + "x" + std::to_string(size.rows) +
         "; it needs at least 80 columns and 25 rows";
}

}  // namespace

// What the session is made of, in the order each needs the one before.
struct TerminalSession::Parts {
  explicit Parts(bool no_color)
      : on_terminal(platform::stdout_is_terminal()),
        place(on_terminal),
        colors(drawn() && !no_color ? platform::terminal_color_count() : 0),
        terminal(platform::color_depth(colors),
                 platform::locale_is_utf8() ? platform::GlyphSet::utf8 : platform::GlyphSet::ascii, place.descriptor),
        both(terminal, transcript),
        keyboard(STDIN_FILENO, platform::stdin_is_terminal()),
        keys(keyboard, drawn() ? &terminal : nullptr) {}
  bool drawn() const { return place.descriptor >= 0; }

  const bool on_terminal;
  const ScreenPlace place;
  const int colors;
  TranscriptScreen transcript;
  TerminalScreen terminal;
  DrawnAndTranscribed both;
  Keyboard keyboard;
  KeyboardKeys keys;
};

TerminalSession::TerminalSession(const platform::Settings& settings)
    : parts_(std::make_unique<Parts>(settings.no_color)) {}

TerminalSession::~TerminalSession() = default;

ScreenSink& TerminalSession::sink() {
  if (!parts_->drawn()) return parts_->transcript;
  if (parts_->on_terminal) return parts_->terminal;
  return parts_->both;
}

KeySource& TerminalSession::keys() { return parts_->keys; }

int TerminalSession::colors() const { return parts_->colors; }

void TerminalSession::attach(const Console& console) { parts_->terminal.attach(console); }

std::string TerminalSession::unusable() const { return parts_->drawn() ? unusable_place(parts_->place) : ""; }

void TerminalSession::start() {
  if (!parts_->drawn()) return;
  platform::install_job_control_handlers();
  platform::enter_raw_mode();
  parts_->terminal.start(parts_->keyboard);
  attended_ = true;
}

void TerminalSession::attend() {
  if (attended_) parts_->terminal.attend();
}

void TerminalSession::between_blocks() {
  end_if_signalled();
  attend();
}

bool TerminalSession::stop_requested() {
  attend();
  return platform::pending_end_signal() != 0 || parts_->keys.escape_typed();
}

void TerminalSession::end(const Console& console) {
  attended_ = false;
  if (parts_->drawn()) {
    parts_->terminal.finish();
    platform::restore_terminal_modes();
  }
  if (!parts_->on_terminal) parts_->transcript.finish(console);
}

int TerminalSession::transcript_write_error() const { return parts_->transcript.write_error(); }

}  // namespace qx
