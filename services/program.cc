// The run of a program: terminal or headless output, keys, ends and statuses.
#include "services/program.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/display_adapter.h"
#include "platform/dos_names.h"
#include "platform/host_file.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace qx {
namespace {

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

// Without a terminal: each row that leaves the top goes to stdout, and at the
// end the rows down to the last one that holds anything.
class HeadlessScreen : public ScreenSink {
 public:
  ~HeadlessScreen() override { flush(); }
  void row_scrolled_off(const platform::Row& row) override {
    append_row_text(pending_, row);
    pending_ += '\n';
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

 private:
  void flush() {
    platform::write_all(STDOUT_FILENO, pending_);
    pending_.clear();
  }
  std::string pending_;
};

// On a terminal: the Console drawn from the terminal's top-left, redrawn
// where it changed when the program waits and at most ~30 times a second.
class TerminalScreen : public ScreenSink {
 public:
  explicit TerminalScreen(platform::ColorDepth depth) : renderer_(depth) {}
  void attach(const Console& console) { console_ = &console; }
  void start() {
    platform::TerminalSize size = platform::terminal_size();
    // Scroll the user's earlier output into the scrollback, then draw from the top.
    std::string room = "\x1b[999;1H" + std::string(static_cast<size_t>(size.rows), '\n') + "\x1b[H\x1b[2J";
    platform::write_all(STDOUT_FILENO, room);
  }
  void row_scrolled_off(const platform::Row&) override {}
  void changed() override {
    end_if_signalled();
    if (++changes_ % 16 != 0) return;
    Clock::time_point now = Clock::now();
    if (now - last_draw_ >= std::chrono::milliseconds(33)) draw(now);
  }
  void present() override { draw(Clock::now()); }
  void finish() {
    present();
    std::string leave = "\x1b[" + std::to_string(console_->cursor_row()) + ";1H\r\n\x1b[0m\x1b[?25h";
    platform::write_all(STDOUT_FILENO, leave);
  }

 private:
  void draw(Clock::time_point now) {
    std::string bytes = "\x1b[?25l";
    if (platform::take_resize()) {
      // After a resize the terminal's cells are anyone's guess: all anew.
      renderer_.invalidate();
      bytes += "\x1b[H\x1b[2J";
    }
    bytes += renderer_.render(console_->screen(), console_->cursor_row(), console_->cursor_column());
    bytes += "\x1b[?25h";
    platform::write_all(STDOUT_FILENO, bytes);
    last_draw_ = now;
  }

  platform::ScreenRenderer renderer_;
  const Console* console_ = nullptr;
  unsigned changes_ = 0;
  Clock::time_point last_draw_{};
};

class KeyboardKeys : public KeySource {
 public:
  KeyboardKeys(platform::Keyboard& keyboard, TerminalScreen* terminal) : keyboard_(keyboard), terminal_(terminal) {}
  std::string poll() override {
    end_if_signalled();
    if (std::string key = take_early_key(); !key.empty()) return key;
    return keyboard_.poll();
  }
  std::string wait() override {
    for (;;) {
      if (std::string key = take_early_key(); !key.empty()) return key;
      if (auto key = keyboard_.wait()) return *key;
      end_if_signalled();
      if (keyboard_.exhausted()) throw ProgramEnd{exit_status::kInputExhausted};
      if (terminal_) terminal_->present();  // woken by a resize, say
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

  platform::Keyboard& keyboard_;
  TerminalScreen* terminal_;
  std::deque<std::string> early_keys_;
};

std::string program_name(char** argv) {
  std::string path = argv && argv[0] ? argv[0] : "qx";
  return path.substr(path.rfind('/') + 1);
}

void write_dump(const Console& console) {
  const char* path = std::getenv("QX_SCREEN_DUMP");
  if (!path || !*path) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << screen_dump(console);
}

std::string report_of(const RunError& error) {
  std::string report = "Error " + std::to_string(error.code()) + ": " + error_text(error.code());
  return error.detail().empty() ? report : report + " - " + error.detail();
}

}  // namespace

std::string make_command_tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  size_t start = tail.find_first_not_of(' ');
  return start == std::string::npos ? "" : platform::to_upper(tail.substr(start));
}

void end_program() { throw ProgramEnd{exit_status::kNormal}; }

std::string screen_dump(const Console& console) {
  std::string dump;
  const platform::TextScreen& screen = console.screen();
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (const platform::Cell& cell : screen.row_at(row)) dump += platform::cp437_to_utf8(cell.code);
    dump += '\n';
  }
  dump += '\n';
  static constexpr char kHex[] = "0123456789abcdef";
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (const platform::Cell& cell : screen.row_at(row)) {
      dump += kHex[cell.attribute >> 4];
      dump += kHex[cell.attribute & 15];
    }
    dump += '\n';
  }
  dump += "cursor " + std::to_string(console.cursor_row()) + " " + std::to_string(console.cursor_column()) + "\n";
  dump += "window " + std::to_string(console.window_top()) + " " + std::to_string(console.window_bottom()) + "\n";
  dump += "mode " + std::to_string(console.screen_mode()) + "\n";
  return dump;
}

int run_program(int argc, char** argv, const std::function<void(Services&)>& body) {
  platform::open_missing_standard_descriptors();
  platform::install_signal_handlers();
  const bool on_terminal = platform::stdout_is_terminal();
  HeadlessScreen headless;
  TerminalScreen terminal(platform::terminal_color_depth());
  ScreenSink& sink = on_terminal ? static_cast<ScreenSink&>(terminal) : headless;
  platform::Keyboard keyboard(STDIN_FILENO, platform::stdin_is_terminal());
  KeyboardKeys keys(keyboard, on_terminal ? &terminal : nullptr);
  Console console(sink, keys, platform::granted_display_modes());
  terminal.attach(console);

  if (on_terminal) {
    platform::TerminalSize size = platform::terminal_size();
    if (size.rows < platform::kScreenRows || size.columns < platform::kScreenColumns) {
      std::fprintf(stderr, "%s: this terminal is %dx%d; it needs at least 80 columns and 25 rows\n",
                   program_name(argv).c_str(), size.columns, size.rows);
      write_dump(console);
      return exit_status::kUnusableTerminal;
    }
  }

  platform::DosFileSystem fs = platform::DosFileSystem::from_environment();
  if (int error = fs.current_directory_error()) {
    std::fprintf(stderr, "%s: the current directory cannot be found: %s\n", program_name(argv).c_str(),
                 std::strerror(error));
    return exit_status::kUntrappedError;
  }
  Files files(fs, console, [&keys] { return platform::pending_end_signal() != 0 || keys.escape_typed(); });
  platform::HostReader::before_refill = end_if_signalled;
  const std::string tail = make_command_tail(argc, argv);
  Services services{console, files, tail};

  if (on_terminal) {
    platform::enter_raw_mode();
    terminal.start();
  }
  int status = exit_status::kNormal;
  std::string report;
  try {
    try {
      body(services);
    } catch (const RunError& error) {
      report = report_of(error);
      console.print({report, line_end});
      status = exit_status::kUntrappedError;
    } catch (const std::exception& failure) {
      // No failure of any kind leaves scratch files or a raw terminal behind.
      report = std::string("Error: ") + failure.what();
      console.print({report, line_end});
      status = exit_status::kUntrappedError;
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  platform::HostReader::before_refill = nullptr;
  files.close_at_end();
  if (on_terminal) {
    terminal.finish();
    platform::restore_terminal_modes();
  } else {
    headless.finish(console);
  }
  write_dump(console);
  // After the terminal is restored, so that the line does not land in the drawing.
  if (!report.empty()) std::fprintf(stderr, "%s: %s\n", program_name(argv).c_str(), report.c_str());
  return status;
}

}  // namespace qx
