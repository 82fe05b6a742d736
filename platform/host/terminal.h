// The Linux terminal behind the PC's screen and keyboard: whether stdin and
// stdout are terminals, their size, colours and character set, raw mode, and
// the signals that end a program (Ctrl-C, SIGTERM, SIGHUP, ...), stop and
// continue it (Ctrl-Z, fg) or ask for a redraw (SIGWINCH).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qx::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();

// The controlling terminal (/dev/tty), opened for reading and writing and
// closed on exec; -1 when the program has none.
int open_controlling_terminal();
// Whether the two descriptors are open on the same terminal.
bool same_terminal(int one, int other);

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};
// Of the terminal open on `descriptor`. Where the terminal reports none (a
// pty that says 0x0), LINES and COLUMNS give the rows and columns; zero when
// still unknown.
TerminalSize terminal_size(int descriptor);

// Why the terminal cannot have a screen drawn on it, in words naming TERM:
// "TERM=dumb", "TERM not set", or a TERM whose terminfo entry has no cup
// (no way to place the cursor); empty when it can, or when there is no
// entry to ask.
std::string term_without_cursor_addressing();

// Asks the terminal on `terminal` where its cursor is (ESC [ 6 n) and waits
// for the answer on `keys`, at most `timeout`; nullopt without one. Keys
// typed meanwhile are not lost: every byte read that is not the answer is
// added to `other_bytes`, in order.
struct CursorPosition {
  int row = 0;
  int column = 0;
};
std::optional<CursorPosition> ask_cursor_position(int keys, int terminal, std::chrono::milliseconds timeout,
                                                  std::string& other_bytes);
// The first cursor position report (ESC [ row ; column R) in `bytes`, taken
// out of them; nullopt when there is none whole.
std::optional<CursorPosition> take_cursor_report(std::string& bytes);

// How many colours the terminal has: COLORTERM's truecolor or 24bit, else
// its terminfo entry's max_colors, else a guess from TERM; 0 without TERM.
inline constexpr int kTrueColors = 1 << 24;
int terminal_color_count();

// Whether the locale's character set (LC_ALL, else LC_CTYPE, else LANG) is
// UTF-8; otherwise the terminal cannot show code page 437's glyphs as such.
bool locale_is_utf8();
// The same judged by a locale's name or a character set's, such as
// "de_DE.UTF-8", "C.utf8" or "ISO-8859-1".
bool names_utf8(const char* name);

// Puts the keyboard terminal into raw mode (no echo, no line editing, signals
// kept) and hides nothing else; restore_terminal_modes() puts back what was
// there before the first call. Neither discards anything typed: keys typed
// before the program reads them are read all the same, and those it leaves
// unread go to whoever reads next (the shell). A program in the background first stops
// (SIGTTOU, as the terminal would stop it) until it is in the foreground, so
// that the modes it keeps are the user's and not those of a shell's editor.
void enter_raw_mode();
void restore_terminal_modes();

// Signal handling: every signal that would end the program (HUP, INT, QUIT,
// TERM, USR1, USR2, ALRM, XCPU, VTALRM, PROF) is recorded for the program to
// end on; SIGWINCH is recorded as a resize; SIGXFSZ and SIGPIPE are ignored
// so that they show as failed writes.
void install_signal_handlers();
int pending_end_signal();  // 0 when none

// Job control for a program that draws on the terminal: SIGTSTP (Ctrl-Z) is
// recorded as a request to stop, for the program to put the terminal back
// first; SIGCONT is recorded as a continuation, after any stop.
void install_job_control_handlers();
bool take_stop_request();
bool take_continuation();
// Stops the program as SIGTSTP's default would; returns once it is continued.
void stop_until_continued();

// A descriptor that becomes readable whenever a recorded signal arrives, so
// that a wait for keys wakes for it without a race; -1 before the handlers.
int signal_wakeup_descriptor();
// Reads away what made it readable.
void drain_signal_wakeups();

// Standard input, output and error that were closed are opened on
// /dev/null, so that no file the program opens can take their numbers.
void open_missing_standard_descriptors();
bool take_resize();

// Writes every byte to the descriptor, retrying short writes; false on failure.
bool write_all(int descriptor, std::string_view bytes);

}  // namespace qx::platform
