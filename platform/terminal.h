// The Linux terminal behind the PC's screen and keyboard: whether stdin and
// stdout are terminals, their size and colours, raw mode, and the signals that
// end a program (Ctrl-C, SIGTERM, SIGHUP, ...) or ask for a redraw (SIGWINCH).
#pragma once

#include <string_view>

#include "platform/screen_renderer.h"

namespace qx::platform {

bool stdin_is_terminal();
bool stdout_is_terminal();

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};
TerminalSize terminal_size();  // of stdout; zero when unknown

// How many colours the terminal has: COLORTERM's truecolor or 24bit, else
// its terminfo entry's max_colors, else a guess from TERM; 0 without TERM.
inline constexpr int kTrueColors = 1 << 24;
int terminal_color_count();
// The colours to draw with: by the count, none under NO_COLOR.
ColorDepth terminal_color_depth();

// Puts the keyboard terminal into raw mode (no echo, no line editing, signals
// kept) and hides nothing else; restore() puts back what was there.
void enter_raw_mode();
void restore_terminal_modes();

// Signal handling: every signal that would end the program (HUP, INT, QUIT,
// TERM, USR1, USR2, ALRM, XCPU, VTALRM, PROF) is recorded for the program to
// end on; SIGWINCH is recorded as a resize; SIGXFSZ and SIGPIPE are ignored
// so that they show as failed writes.
void install_signal_handlers();
int pending_end_signal();  // 0 when none

// Standard input, output and error that were closed are opened on
// /dev/null, so that no file the program opens can take their numbers.
void open_missing_standard_descriptors();
bool take_resize();

// Writes every byte to the descriptor, retrying short writes; false on failure.
bool write_all(int descriptor, std::string_view bytes);

}  // namespace qx::platform
