// Real-terminal test support: runs a program, or an interactive shell for the
// test to type into, inside a detached tmux session of 80x25 and reads the
// screen back with capture-pane.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e.h"

namespace qx::e2e {

class TmuxSession {
 public:
  static bool available();

  // Starts `command` (a shell command line) in `directory` in a new 80x25
  // session. The command's terminal settings are saved before and after, and
  // its exit status is shown as "status N" where the shell's prompt would
  // come (no line end behind it to scroll the screen), for
  // terminal_restored() and wait_for_status().
  TmuxSession(const std::string& directory, const std::string& command);
  // Starts an interactive shell with job control, "$ " its prompt, for the
  // test to type commands into as a user would.
  explicit TmuxSession(const std::string& directory);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types `keys` as they stand, character by character.
  void send_keys(const std::string& keys) const;
  // Presses the key tmux calls `key_name` ("Enter", "C-c", "Escape").
  void press(const std::string& key_name) const;
  // Types a command line into the shell and Enter.
  void type_line(const std::string& line) const;
  void resize(int columns, int rows) const;
  // In a shell session: sends a signal to the job the shell runs in the
  // foreground, the program and any command it runs under.
  void signal_program(int signal_number) const;
  // Sends a signal to every process of the session's command (its process
  // group): the program and any command it runs under.
  void signal_processes(int signal_number) const;

  // The visible screen; with colours, as escape sequences.
  std::string capture() const;
  std::string capture_with_colours() const;
  // The visible rows, as many as the window has, without trailing blanks.
  std::vector<std::string> rows() const;
  // The scrollback and the screen below it.
  std::string capture_with_scrollback() const;

  // Waits until the screen shows `text`; false when it never does.
  bool wait_for(const std::string& text) const;
  // Waits until the visible rows satisfy `wanted`; false when they never do.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& wanted) const;
  // The program's exit status, or -1 when it did not end in time. In a
  // shell session, the status of the last command there.
  int wait_for_status() const;
  // Whether `stty -a` after the program equals `stty -a` before it.
  bool terminal_restored() const;
  // In a shell session: `stty -a` run there now.
  std::string terminal_settings() const;

 private:
  std::string tmux(const std::string& arguments) const;
  std::string socket_path() const;
  // The process id of the pane's first process, as text.
  std::string shell_process() const;
  void start(const std::string& shell_command);
  // Where `stty -a` is saved: outside the program's directory, so that it
  // lists the same entries as a headless run there.
  std::string settings_file(const std::string& name) const;
  // The shell command that writes `stty -a` to settings_file(name).
  std::string settings_command(const std::string& name) const;

  std::string name_;
  std::string directory_;
  TempDir scratch_;
  bool shell_ = false;
};

}  // namespace qx::e2e
