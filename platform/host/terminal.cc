// Terminal modes, size and signals over POSIX.
#include "platform/host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/terminfo.h"

namespace qx::platform {
namespace {

volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop_requested = 0;
volatile sig_atomic_t g_continued = 0;
int g_wakeup_pipe[2] = {-1, -1};
termios g_saved_modes;
bool g_modes_saved = false;
bool g_raw = false;

void wake_up() {
  int saved_errno = errno;
  if (g_wakeup_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = ::write(g_wakeup_pipe[1], "s", 1);
  }
  errno = saved_errno;
}

void record_end_signal(int number) {
  if (g_end_signal == 0) g_end_signal = number;
  wake_up();
}
void record_resize(int) {
  g_resized = 1;
  wake_up();
}
void record_stop_request(int) {
  g_stop_requested = 1;
  wake_up();
}
void record_continuation(int) {
  g_continued = 1;
  wake_up();
}

void set_handler(int number, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns and sees the signal
  sigaction(number, &action, nullptr);
}

bool contains(const char* text, const char* part) { return text && std::strstr(text, part); }

bool is_ignored(int number) {
  struct sigaction current;
  return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A LINES or COLUMNS setting; 0 when it is not a positive number.
int size_setting(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return 0;
  int value = 0;
  const char* end = text + std::strlen(text);
  auto [after, error] = std::from_chars(text, end, value);
  return error == std::errc() && after == end && value > 0 ? value : 0;
}

int terminal_descriptor() { return isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : STDOUT_FILENO; }

// Stops with SIGTTOU, as the terminal stops a background program that sets
// its modes, until the shell brings the program to the foreground.
void wait_for_foreground() {
  for (;;) {
    pid_t foreground = tcgetpgrp(terminal_descriptor());
    if (foreground < 0 || foreground == getpgrp() || is_ignored(SIGTTOU)) return;
    kill(0, SIGTTOU);
  }
}

}  // namespace

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

int open_controlling_terminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

bool same_terminal(int one, int other) {
  struct stat first, second;
  return fstat(one, &first) == 0 && fstat(other, &second) == 0 && S_ISCHR(first.st_mode) &&
         first.st_rdev == second.st_rdev;
}

TerminalSize terminal_size(int descriptor) {
  winsize size{};
  TerminalSize reported;
  if (ioctl(descriptor, TIOCGWINSZ, &size) == 0) reported = {size.ws_row, size.ws_col};
  if (reported.rows == 0) reported.rows = size_setting("LINES");
  if (reported.columns == 0) reported.columns = size_setting("COLUMNS");
  return reported;
}

std::string term_without_cursor_addressing() {
  const char* term = std::getenv("TERM");
  if (!term || !*term) return "TERM not set";
  std::string named = std::string("TERM=") + term;
  if (std::strcmp(term, "dumb") == 0) return named;
  std::optional<bool> places_cursor = terminfo_places_cursor(term);
  return places_cursor && !*places_cursor ? named : "";
}

std::optional<CursorPosition> take_cursor_report(std::string& bytes) {
  for (size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
    const char* at = bytes.data() + start + 2;
    const char* end = bytes.data() + bytes.size();
    CursorPosition position;
    auto [after_row, row_error] = std::from_chars(at, end, position.row);
    if (row_error != std::errc() || after_row == end || *after_row != ';') continue;
    auto [after_column, column_error] = std::from_chars(after_row + 1, end, position.column);
    if (column_error != std::errc() || after_column == end || *after_column != 'R') continue;
    bytes.erase(start, static_cast<size_t>(after_column + 1 - (bytes.data() + start)));
    return position;
  }
  return std::nullopt;
}

std::optional<CursorPosition> ask_cursor_position(int keys, int terminal, std::chrono::milliseconds timeout,
                                                  std::string& other_bytes) {
  if (!write_all(terminal, "\x1b[6n")) return std::nullopt;
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string read;
  for (;;) {
    // Past the deadline one last look, without waiting: the answer may have
    // come while the program was not running.
    auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    left = std::max(left, milliseconds::zero());
    pollfd waiting{keys, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char bytes[256];
    ssize_t count = ::read(keys, bytes, sizeof bytes);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;
    read.append(bytes, static_cast<size_t>(count));
    if (std::optional<CursorPosition> position = take_cursor_report(read)) {
      other_bytes += read;
      return position;
    }
  }
  other_bytes += read;
  return std::nullopt;
}

int terminal_color_count() {
  const char* colorterm = std::getenv("COLORTERM");
  if (contains(colorterm, "truecolor") || contains(colorterm, "24bit")) return kTrueColors;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return 0;
  if (auto colors = terminfo_max_colors(term)) return *colors;
  // No entry to ask: go by the name.
  return contains(term, "256color") ? 256 : 16;
}

bool names_utf8(const char* name) {
  if (!name) return false;
  for (const char* at = name; *at; ++at) {
    if (strncasecmp(at, "utf-8", 5) == 0 || strncasecmp(at, "utf8", 4) == 0) return true;
  }
  return false;
}

bool locale_is_utf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    if (!name || !*name) continue;
    // An installed locale says its character set; of one that is not, the name is all there is.
    locale_t locale = newlocale(LC_CTYPE_MASK, name, locale_t{});
    if (!locale) return names_utf8(name);
    bool utf8 = names_utf8(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return utf8;
  }
  return false;
}

void enter_raw_mode() {
  wait_for_foreground();
  if (!stdin_is_terminal()) return;
  // The first time, what the user had.
  if (!g_modes_saved && tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) return;
  g_modes_saved = true;
  termios raw = g_saved_modes;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // At once, and nothing typed is thrown away: keys typed before the screen
  // appears count.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw = true;
}

void restore_terminal_modes() {
  if (!g_raw) return;
  // Once the drawing is out; keys the program did not read are the shell's.
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_modes);
  g_raw = false;
}

void install_signal_handlers() {
  if (g_wakeup_pipe[0] < 0 && pipe2(g_wakeup_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wakeup_pipe[0] = g_wakeup_pipe[1] = -1;
  // Every signal whose default would end the program at once ends it here
  // at the next check instead, after its scratch files are removed and the
  // terminal restored.
  for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    set_handler(number, record_end_signal);
  }
  set_handler(SIGWINCH, record_resize);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

int pending_end_signal() { return g_end_signal; }

void install_job_control_handlers() {
  // A shell without job control has its programs ignore Ctrl-Z: nothing could continue them.
  if (!is_ignored(SIGTSTP)) set_handler(SIGTSTP, record_stop_request);
  set_handler(SIGCONT, record_continuation);
}

bool take_stop_request() {
  if (!g_stop_requested) return false;
  g_stop_requested = 0;
  return true;
}

bool take_continuation() {
  if (!g_continued) return false;
  g_continued = 0;
  return true;
}

void stop_until_continued() {
  set_handler(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  set_handler(SIGTSTP, record_stop_request);
}

int signal_wakeup_descriptor() { return g_wakeup_pipe[0]; }

void drain_signal_wakeups() {
  char bytes[64];
  while (g_wakeup_pipe[0] >= 0 && ::read(g_wakeup_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void open_missing_standard_descriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the missing one.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != descriptor) close(opened);
  }
}

bool take_resize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace qx::platform
