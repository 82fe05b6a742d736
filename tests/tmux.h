// Real-terminal test support: runs a program, or an interactive shell for the
// test to type into, inside a detached tmux session of 80x25 and reads the
// screen back with capture-pane.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e.h"

namespace qx::e2e {

// `text` as one word of a shell command line, whatever it holds.
std::string quoted(const std::string& text);

class TmuxSession {
 public:
  static bool available();

  // How the session runs its command.
  enum class Pane {
    // Inside a shell that saves the terminal's settings before and after and
    // shows the exit status as "status N" where its prompt would come (no
    // line end behind it to scroll the screen), for terminal_restored() and
    // wait_for_status().
    kInAShell,
    // As the pane's only process (the shell execs it), the pane kept when it
    // ends for wait_for_status() to read how it ended: a signal sent to the
    // session's processes reaches that command alone.
    kAlone,
  };

  // Starts `command` (a shell command line) in `directory` in a new 80x25 session.
  TmuxSession(const std::string& directory, const std::string& command, Pane pane = Pane::kInAShell);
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
  // The program's exit status (128 + N for signal N), or -1 when it did not
  // end in time. In a shell session, the status of the last command there.
  int wait_for_status() const;
  // Whether `stty -a` after the program equals `stty -a` before it (a
  // command in a shell).
  bool terminal_restored() const;
  // In a shell session: `stty -a` run there now.
  std::string terminal_settings() const;

 private:
  std::string tmux(const std::string& arguments) const;
  std::string socket_path() const;
  // The process id of the pane's first process, as text.
  std::string shell_process() const;
  // In a shell session: the process group of the job holding the terminal,
  // -1 while the shell holds it.
  pid_t foreground_job() const;
  void start(const std::string& shell_command, Pane pane);
  // How the pane's command ended, once tmux has seen it end; -1 before.
  int dead_pane_status() const;
  // Where `stty -a` is saved: outside the program's directory, so that it
  // lists the same entries as a headless run there.
  std::string settings_file(const std::string& name) const;
  // The shell command that writes `stty -a` to settings_file(name).
  std::string settings_command(const std::string& name) const;

  std::string name_;
  std::string directory_;
  TempDir scratch_;
  bool shell_ = false;
  Pane pane_ = Pane::kInAShell;
};

// A program alone on a terminal, for the tests that act on it at the moment
// it shows a screen (a prompt, a menu): its wait for a key is seen as its
// user sees it. Its stdin and stdout are the terminal; its stderr and screen
// dump go where a headless run's go (RunFiles).
class ProgramOnTerminal {
 public:
  // Starts it as run() does (its environment, working directory, drive D:)
  // and types options.keys at once. What only a headless run can do (a
  // wrapper, another user, a file size limit) is refused.
  ProgramOnTerminal(const std::string& program, const TempDir& directory, const RunOptions& options = {});

  // Waits until the screen shows `text`; false when it never does.
  bool wait_for(const std::string& text) const { return session_.wait_for(text); }
  void send_keys(const std::string& keys) const { session_.send_keys(keys); }
  void send_signal(int number) const { session_.signal_processes(number); }
  // Waits for its end: its status (-1 when it did not end), stderr and
  // screen dump; its output went to the terminal.
  RunResult finish() const;

 private:
  std::string base_path_;
  TmuxSession session_;
};

}  // namespace qx::e2e
