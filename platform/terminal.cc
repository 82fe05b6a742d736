// Terminal modes, size and signals over POSIX.
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminfo.h"

namespace qx::platform {
namespace {

// Asks the terminal for its size and colours, switches it to raw mode and back, and turns signals
// into flags. The handlers do nothing but set g_end_signal and g_resized, which ordinary code
// reads later through pending_end_signal and take_resize. g_saved_modes holds the modes to go back
// to and means something only while g_raw is true.
volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_resized = 0;
termios g_saved_modes;
bool g_raw = false;

void record_end_signal(int number) {
  // The first signal is the one kept: SIGTERM followed by SIGINT still reports SIGTERM.
  if (g_end_signal == 0) g_end_signal = number;
}
void record_resize(int) { g_resized = 1; }

void set_handler(int number, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns and sees the signal
  sigaction(number, &action, nullptr);
}

bool contains(const char* text, const char* part) { return text && std::strstr(text, part); }

}  // namespace

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

TerminalSize terminal_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

int terminal_color_count() {
  const char* colorterm = std::getenv("COLORTERM");
  // Asked before terminfo, so a terminal that announces truecolor gets it even where its entry
  // says 256.
  if (contains(colorterm, "truecolor") || contains(colorterm, "24bit")) return kTrueColors;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return 0;
  // An entry that can be read decides even when it says 0; the name is a fallback for nullopt
  // alone.
  if (auto colors = terminfo_max_colors(term)) return *colors;
  // No entry to ask: go by the name.
  return contains(term, "256color") ? 256 : 16;
}

ColorDepth terminal_color_depth() {
  if (std::getenv("NO_COLOR")) return ColorDepth::none;
  int colors = terminal_color_count();
  if (colors >= kTrueColors) return ColorDepth::truecolor;
  if (colors >= 256) return ColorDepth::xterm256;
  // Counts between the steps go down to the lower one: 88 colours draw as ansi16, fewer than 8 as
  // none.
  if (colors >= 8) return ColorDepth::ansi16;
  return ColorDepth::none;
}

void enter_raw_mode() {
  // A second call would save the raw modes as the ones to restore, hence the check of g_raw.
  if (!stdin_is_terminal() || g_raw) return;
  if (tcgetattr(STDIN_FILENO, &g_saved_modes) != 0) return;
  termios raw = g_saved_modes;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  // With ICRNL off, Enter arrives as a carriage return; with IXON off, Ctrl-S and Ctrl-Q arrive as
  // keys.
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
  // A read waits for at least one byte, without a time limit.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) g_raw = true;
}

void restore_terminal_modes() {
  if (!g_raw) return;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_modes);
  g_raw = false;
}

void install_signal_handlers() {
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

void open_missing_standard_descriptors() {
  // Upwards, because open takes the lowest free number: 0 and 1 have been dealt with by the time 2
  // is looked at.
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the missing one.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != descriptor) close(opened);
  }
}

bool take_resize() {
  if (!g_resized) return false;
  // Several resizes before this call count as one.
  g_resized = 0;
  return true;
}

bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      // The handlers are set without SA_RESTART, so a signal can interrupt the write before any
      // byte is out; the same bytes are then tried again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace qx::platform
