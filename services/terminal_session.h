// The screen and the keys of one run: where the screen is drawn (on stdout's
// terminal, on the controlling terminal, or nowhere), the transcript on
// stdout when it is no terminal, the keys from stdin, and the terminal's
// stop (Ctrl-Z), continuation and resize, acted on whenever the program
// waits, changes the screen or reads on.
#pragma once

#include <memory>
#include <string>

#include "platform/dos/settings.h"
#include "services/console.h"

namespace qx {

class TerminalSession {
 public:
  explicit TerminalSession(const platform::Settings& settings);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  ScreenSink& sink();
  KeySource& keys();
  // The colours the screen is drawn with; 0 when it is drawn on no terminal
  // or without colours.
  int colors() const;
  // The console drawn; before start.
  void attach(const Console& console);
  // Why the screen cannot be drawn where it would be, as the line on stderr
  // says it; empty when it can, or when it is drawn nowhere.
  std::string unusable() const;

  // Raw mode and the first drawing, where the screen is drawn; from then on
  // the terminal is attended until the end.
  void start();
  // Acts on a stop, a continuation or a resize that came, between the
  // blocks a long read or copy takes, where the program looks at nothing,
  // after ending the program when a signal asked for it.
  void between_blocks();
  // Whether Esc was typed (or a signal asks for the end), for work that
  // stops on it; the keys read to see are kept for the program.
  bool stop_requested();
  // The terminal left as at the end, in its modes from before, and the last
  // screen in the transcript.
  void end(const Console& console);
  // The errno of the first write of the transcript that failed; 0 while none did.
  int transcript_write_error() const;

 private:
  struct Parts;
  // Acts on a stop, a continuation or a resize that came. Never ends the program.
  void attend();

  std::unique_ptr<Parts> parts_;
  bool attended_ = false;  // from the start to the end, where the screen is drawn
};

}  // namespace qx
