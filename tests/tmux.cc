// Real-terminal test support over tmux.
#include "tests/tmux.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e.h"

namespace qx::e2e {
namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

// The glyph tests need a UTF-8 locale whatever the test's own environment.
constexpr char kLocale[] = "LC_ALL=C.UTF-8";

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
    pclose(pipe);
  }
  return out;
}

// Every wait here ends at the tests' bound on one wait.
bool keep_waiting(const Deadline& deadline) {
  if (deadline.passed()) return false;
  std::this_thread::sleep_for(kPollInterval);
  return true;
}

bool wait_for_file(const std::string& path) {
  for (Deadline deadline; access(path.c_str(), F_OK) != 0;) {
    if (!keep_waiting(deadline)) return false;
  }
  return true;
}

}  // namespace

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool TmuxSession::available() { return system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& directory, const std::string& command, Pane pane)
    : directory_(directory), pane_(pane) {
  if (pane == Pane::kAlone) {
    start(command, pane);
  } else {
    // The shell ignores Ctrl-C so that it outlives the program and shows its status.
    start("sh -c " + quoted("trap '' INT; " + settings_command("before") + "; " + command +
                            "; printf \"status %d\" $?; " + settings_command("after") + "; sleep 600"),
          pane);
  }
}

TmuxSession::TmuxSession(const std::string& directory) : directory_(directory), shell_(true) {
  start("env PS1='$ ' ENV= sh -i", Pane::kInAShell);
  wait_for("$");  // the prompt, as capture-pane shows it without its blank
}

void TmuxSession::start(const std::string& shell_command, Pane pane) {
  static std::atomic<int> counter{0};
  name_ = "qx-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::string line = std::string("env ") + kLocale + " " + shell_command;
  // Kept from the server's start, so that no end comes before the pane is to be kept.
  std::string keep = pane == Pane::kAlone ? "start-server \\; set-option -g remain-on-exit on \\; " : "";
  tmux(keep + "new-session -d -s " + name_ + " -x 80 -y 25 -c " + quoted(directory_) + " " +
       quoted(pane == Pane::kAlone ? "exec " + line : line));
}

// The server's socket is in the session's own directory, removed with it:
// tmux leaves its socket behind when the server is killed.
TmuxSession::~TmuxSession() { tmux("kill-server 2>/dev/null"); }

std::string TmuxSession::socket_path() const { return scratch_.file("tmux-socket"); }

std::string TmuxSession::settings_file(const std::string& name) const { return scratch_.file("stty-" + name); }

// Named only once it is written whole, so that a wait for the file never reads a part.
std::string TmuxSession::settings_command(const std::string& name) const {
  std::string part = quoted(settings_file(name + "-part"));
  return "stty -a > " + part + " && mv " + part + " " + quoted(settings_file(name));
}

std::string TmuxSession::tmux(const std::string& arguments) const {
  return output_of("tmux -u -S " + quoted(socket_path()) + " " + arguments);
}

void TmuxSession::send_keys(const std::string& keys) const {
  tmux("send-keys -t " + name_ + " -l " + quoted(keys));
}

void TmuxSession::press(const std::string& key_name) const { tmux("send-keys -t " + name_ + " " + quoted(key_name)); }

void TmuxSession::type_line(const std::string& line) const {
  send_keys(line);
  press("Enter");
}

void TmuxSession::resize(int columns, int rows) const {
  tmux("resize-window -t " + name_ + " -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TmuxSession::shell_process() const {
  std::string shell = tmux("display-message -p -t " + name_ + " '#{pane_pid}'");
  return shell.substr(0, shell.find('\n'));
}

// The foreground process group of the pane's terminal, as the shell's
// /proc stat gives it (its eighth field, tpgid): the job the shell runs, or
// none while the shell holds the terminal itself.
pid_t TmuxSession::foreground_job() const {
  std::string stat = slurp("/proc/" + shell_process() + "/stat");
  size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(stat.substr(after_name + 1));
  std::string state, parent, group, session, terminal;
  pid_t foreground = -1;
  fields >> state >> parent >> group >> session >> terminal >> foreground;
  return foreground > 0 && std::to_string(foreground) != group ? foreground : -1;
}

void TmuxSession::signal_program(int signal_number) const {
  if (pid_t job = foreground_job(); job > 0) kill(-job, signal_number);
}

// The pane's first process leads a session and a process group of its own.
void TmuxSession::signal_processes(int signal_number) const {
  std::string shell = shell_process();
  if (!shell.empty()) kill(-std::stoi(shell), signal_number);
}

std::string TmuxSession::capture() const { return tmux("capture-pane -p -t " + name_); }

std::string TmuxSession::capture_with_colours() const { return tmux("capture-pane -p -e -t " + name_); }

std::vector<std::string> TmuxSession::rows() const { return lines_in(capture()); }

std::string TmuxSession::capture_with_scrollback() const { return tmux("capture-pane -p -S - -t " + name_); }

bool TmuxSession::wait_until(const std::function<bool(const std::vector<std::string>&)>& wanted) const {
  for (Deadline deadline; !wanted(rows());) {
    if (!keep_waiting(deadline)) return false;
  }
  return true;
}

bool TmuxSession::wait_for(const std::string& text) const {
  for (Deadline deadline; capture().find(text) == std::string::npos;) {
    if (!keep_waiting(deadline)) return false;
  }
  return true;
}

// tmux gives "1:4:PID" for a dead pane whose command exited with 4,
// "1::15:PID" for one that SIGTERM ended, PID its server's. A pane dead
// without either has a command tmux has not reaped: tmux built with
// utempter loses a SIGCHLD that comes while utempter's own handler is in (as
// it is while tmux records the pane's terminal closing, just before the
// command's end), and reaps it on the next one.
int TmuxSession::dead_pane_status() const {
  std::istringstream fields(
      tmux("display-message -p -t " + name_ + " '#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}:#{pid}'"));
  std::string dead, status, signal, server;
  std::getline(fields, dead, ':');
  std::getline(fields, status, ':');
  std::getline(fields, signal, ':');
  std::getline(fields, server);
  if (dead != "1") return -1;
  if (!status.empty()) return std::stoi(status);
  if (!signal.empty()) return 128 + std::stoi(signal);
  kill(std::stoi(server), SIGCHLD);
  return -1;
}

int TmuxSession::wait_for_status() const {
  if (pane_ == Pane::kAlone) {
    int status = dead_pane_status();
    for (Deadline deadline; status < 0 && keep_waiting(deadline);) status = dead_pane_status();
    return status;
  }
  if (shell_) {
    // Typed only once the shell has the terminal back: keys typed while the
    // program is ending may be read, and lost, by the program.
    for (Deadline deadline; foreground_job() > 0;) {
      if (!keep_waiting(deadline)) return -1;
    }
    // Quoted apart, so that the command line as typed is not taken for its output.
    type_line("echo \"sta\"\"tus $?\"");
  }
  if (!wait_for("status ")) return -1;
  std::string screen = capture();
  size_t at = screen.rfind("status ");
  return std::stoi(screen.substr(at + 7));
}

bool TmuxSession::terminal_restored() const {
  wait_for_file(settings_file("after"));
  std::string before = slurp(settings_file("before"));
  return !before.empty() && before == slurp(settings_file("after"));
}

std::string TmuxSession::terminal_settings() const {
  static std::atomic<int> counter{0};
  std::string name = std::to_string(counter++);
  std::string path = settings_file(name);
  type_line(settings_command(name));
  if (!wait_for_file(path)) return "(stty -a did not run)";
  std::string settings = slurp(path);
  unlink(path.c_str());
  return settings;
}

namespace {

// The pane's command line: the program with the environment run() gives it
// and no other, on tmux's terminal in the tests' locale, its stderr to a file.
std::string terminal_command_line(const std::string& program, const TempDir& directory, const RunOptions& options) {
  if (!options.wrapper.empty() || options.group_id != static_cast<gid_t>(-1) || options.file_size_limit != 0) {
    throw std::invalid_argument("a program on a terminal runs under no wrapper, user or file size limit");
  }
  std::string line = std::string("env -i TERM=\"$TERM\" ") + kLocale;
  for (const std::string& setting : run_environment(directory, options)) line += " " + quoted(setting);
  line += " " + quoted(bin_directory() + "/" + program);
  for (const std::string& argument : options.arguments) line += " " + quoted(argument);
  return line + " 2> " + quoted(RunFiles(directory.path()).err);
}

}  // namespace

ProgramOnTerminal::ProgramOnTerminal(const std::string& program, const TempDir& directory, const RunOptions& options)
    : base_path_(directory.path()),
      session_(options.working_directory.empty() ? directory.path() : options.working_directory,
               terminal_command_line(program, directory, options), TmuxSession::Pane::kAlone) {
  if (!options.keys.empty()) send_keys(options.keys);
}

RunResult ProgramOnTerminal::finish() const { return collect_run(base_path_, session_.wait_for_status()); }

}  // namespace qx::e2e
