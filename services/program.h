// A program's run on the emulated PC: run_program sets up the Console on the
// terminal (or headless), the keyboard, the files and the command tail, runs
// the program's body and ends it the same way on every path: open files
// closed, the final screen written out, the terminal restored.
//
// Exit status: 0 normal end, 1 untrapped RunError (after its report) or a
// transcript or screen dump that could not be written, 2 unusable terminal
// or a malformed setting (named on stderr before the screen), 3 keyboard
// input exhausted, 128 + signal number when interrupted (130 for Ctrl-C);
// these win over 4, a run that showed a failure (outcome.h), whose first
// failure one line on stderr names.
//
// A command line of only --help or --version is answered on stdout instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "services/console.h"
#include "services/files.h"
#include "services/interrupts.h"
#include "services/outcome.h"

namespace qx {

struct Services {
  Console& console;
  Files& files;
  // The text typed after the program name: the arguments joined by one blank,
  // upper-cased, leading blanks removed.
  const std::string& command_tail;
  const Interrupts& interrupts;
  // What the run showed as failed and where it waits, for its exit status.
  Outcome& outcome;
};

std::string make_command_tail(int argc, char** argv);

// What --help and --version tell of a program. The settings, exit statuses
// and the pointer to the manual page are the same for all and added to it.
struct Usage {
  std::string_view name;     // as it is typed: "kestro"
  std::string_view summary;  // what it does, its command line and its keys
};

int run_program(int argc, char** argv, const Usage& usage, const std::function<void(Services&)>& body);

// Closes open files and ends; screen, colours, text window and mode stay.
[[noreturn]] void end_program();

// The screen dump of QX_SCREEN_DUMP: 25 rows of text, an empty line, 25 rows
// of attributes in hex, then the cursor, the window and the display mode.
std::string screen_dump(const Console& console);

}  // namespace qx
