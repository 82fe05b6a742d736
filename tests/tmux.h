// Real-terminal test support: runs a program inside a detached tmux session
// of 80x25 and reads the screen back with capture-pane.
#pragma once

#include <string>

namespace qx::e2e {

class TmuxSession {
 public:
  static bool available();

  // Starts `command` (a shell command line) in `directory` in a new 80x25
  // session. The command's terminal settings are saved before and after, and
  // its exit status is shown as "status N", for is_sane() and wait_for_status().
  TmuxSession(const std::string& directory, const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void send_keys(const std::string& keys, bool literal = true) const;
  // The visible screen; with colours, as escape sequences.
  std::string capture(bool colours = false) const;
  // Waits until the screen shows `text`; false after a few seconds.
  bool wait_for(const std::string& text) const;
  // The program's exit status, or -1 when it did not end in time.
  int wait_for_status() const;
  // Whether `stty -a` after the program equals `stty -a` before it.
  bool terminal_restored() const;

 private:
  std::string name_;
  std::string directory_;
};

}  // namespace qx::e2e
