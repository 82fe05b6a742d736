// Real-terminal test support over tmux.
#include "tests/tmux.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace qx::e2e {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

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

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

bool TmuxSession::available() { return system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& directory, const std::string& command) : directory_(directory) {
  static std::atomic<int> counter{0};
  name_ = "qx-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // The shell ignores Ctrl-C so that it outlives the program and shows its status.
  std::string script = "trap '' INT; stty -a > .stty-before; " + command + "; echo \"status $?\"; stty -a > .stty-after; sleep 60";
  std::string start = "tmux -L " + name_ + " new-session -d -s " + name_ + " -x 80 -y 25 -c " + quoted(directory) +
                      " " + quoted("sh -c " + quoted(script));
  system(start.c_str());
}

TmuxSession::~TmuxSession() {
  system(("tmux -L " + name_ + " kill-server >/dev/null 2>&1").c_str());
  unlink((directory_ + "/.stty-before").c_str());
  unlink((directory_ + "/.stty-after").c_str());
}

void TmuxSession::send_keys(const std::string& keys, bool literal) const {
  system(("tmux -L " + name_ + " send-keys -t " + name_ + (literal ? " -l " : " ") + quoted(keys)).c_str());
}

std::string TmuxSession::capture(bool colours) const {
  return output_of("tmux -L " + name_ + " capture-pane -p " + (colours ? "-e " : "") + "-t " + name_);
}

bool TmuxSession::wait_for(const std::string& text) const {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int TmuxSession::wait_for_status() const {
  if (!wait_for("status ")) return -1;
  std::string screen = capture();
  size_t at = screen.rfind("status ");
  return std::stoi(screen.substr(at + 7));
}

bool TmuxSession::terminal_restored() const {
  for (int attempt = 0; attempt < 50 && access((directory_ + "/.stty-after").c_str(), F_OK) != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string before = slurp(directory_ + "/.stty-before");
  return !before.empty() && before == slurp(directory_ + "/.stty-after");
}

}  // namespace qx::e2e
