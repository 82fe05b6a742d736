// End-to-end test support.
#include "tests/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qx::e2e {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

std::string bin_directory() {
  if (const char* bin = std::getenv("QX_BIN")) return bin;
  // Test binaries live in build/tests, the programs in build/bin.
  return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

namespace {

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qx-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make read-only folders of a test removable again.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const { return slurp(file(name)); }

bool TempDir::exists(const std::string& name) const {
  struct stat info;
  return lstat(file(name).c_str(), &info) == 0;
}

void TempDir::make_directory(const std::string& name) const { std::filesystem::create_directories(file(name)); }

std::vector<std::string> TempDir::names(const std::string& subdirectory) const {
  std::vector<std::string> out;
  for (auto& entry : std::filesystem::directory_iterator(subdirectory.empty() ? path_ : file(subdirectory))) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string ScreenDump::row(int number) const {
  std::string text = rows.at(static_cast<size_t>(number - 1));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ScreenDump::attribute(int row, int column) const {
  return attributes.at(static_cast<size_t>(row - 1)).substr(static_cast<size_t>(column - 1) * 2, 2);
}

std::string ScreenDump::text() const {
  std::vector<std::string> trimmed;
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r) trimmed.push_back(row(r));
  while (!trimmed.empty() && trimmed.back().empty()) trimmed.pop_back();
  std::string out;
  for (const std::string& line : trimmed) out += line + "\n";
  return out;
}

ScreenDump parse_dump(const std::string& text) {
  ScreenDump dump;
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 25 && std::getline(in, line); ++i) dump.rows.push_back(line);
  std::getline(in, line);
  for (int i = 0; i < 25 && std::getline(in, line); ++i) dump.attributes.push_back(line);
  std::string word;
  in >> word >> dump.cursor_row >> dump.cursor_column;
  in >> word >> dump.window_top >> dump.window_bottom;
  in >> word >> dump.mode;
  return dump;
}

RunResult run(const std::string& program, const TempDir& directory, const RunOptions& options) {
  std::string dump_path = directory.path() + ".dump";
  std::string out_path = directory.path() + ".out";
  std::string err_path = directory.path() + ".err";
  std::string keys_path = directory.path() + ".keys";
  {
    std::ofstream keys(keys_path, std::ios::binary | std::ios::trunc);
    keys << options.keys;
  }
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TZ=UTC", "QX_SCREEN_DUMP=" + dump_path};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) environment.push_back(std::string("ASAN_OPTIONS=") + asan);
  if (options.map_drive_d) environment.push_back("QX_DRIVE_D=" + directory.path());
  for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
  std::string executable = bin_directory() + "/" + program;
  std::vector<std::string> argv_text = {executable};
  argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());

  pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int in = open(keys_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::string cwd = options.working_directory.empty() ? directory.path() : options.working_directory;
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (options.file_size_limit > 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    alarm(60);
    execve(executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  RunResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.output = slurp(out_path);
  result.errors = slurp(err_path);
  result.raw_dump = slurp(dump_path);
  result.dump = parse_dump(result.raw_dump);
  for (const std::string& path : {dump_path, out_path, err_path, keys_path}) unlink(path.c_str());
  return result;
}

}  // namespace qx::e2e
