// End-to-end test support.
#include "tests/e2e.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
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
#include <thread>

namespace qx::e2e {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> lines_in(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string bin_directory() {
  if (const char* bin = std::getenv("QX_BIN")) return bin;
  // Test binaries live in build/tests, the programs in build/bin.
  return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

namespace {

// Copies of the programs that another user can run: a child that drops to
// "nobody" may not reach the build tree (a checkout inside a mode-700
// directory). One directory per test process, made by mkdtemp (created
// exclusively, owned by the test, so no other user can plant anything in it),
// then opened to all for reading and running; removed at the process's end.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    if (directory_ < 0) return;
    for (const std::string& name : names_) unlinkat(directory_, name.c_str(), 0);
    close(directory_);
    rmdir(path_.c_str());
  }

  std::string path_of(const std::string& program) {
    if (directory_ < 0) make_directory();
    if (std::find(names_.begin(), names_.end(), program) == names_.end()) {
      copy_in(program);
      names_.push_back(program);
    }
    return path_ + "/" + program;
  }

 private:
  void make_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-bin-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for the programs' copies");
    path_ = pattern;
    directory_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory_ < 0 || fchmod(directory_, 0755) != 0) throw std::runtime_error("cannot open " + path_);
  }

  void copy_in(const std::string& program) {
    std::string source_path = bin_directory() + "/" + program;
    int source = open(source_path.c_str(), O_RDONLY | O_CLOEXEC);
    int target = openat(directory_, program.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool copied = source >= 0 && target >= 0;
    char buffer[1 << 16];
    for (ssize_t count; copied && (count = read(source, buffer, sizeof buffer)) != 0;) {
      copied = count > 0 && write(target, buffer, static_cast<size_t>(count)) == count;
    }
    copied = copied && fchmod(target, 0755) == 0;
    if (source >= 0) close(source);
    if (target >= 0) close(target);
    if (!copied) throw std::runtime_error("cannot copy " + source_path + " to " + path_);
  }

  int directory_ = -1;
  std::string path_;
  std::vector<std::string> names_;
};

bool runs_as_another_user(const RunOptions& options) { return options.group_id != static_cast<gid_t>(-1); }

// The program as the child runs it: its copy when it runs as another user.
std::string executable_for(const std::string& program, const RunOptions& options) {
  if (!runs_as_another_user(options)) return bin_directory() + "/" + program;
  static ReachableCopies copies;
  return copies.path_of(program);
}

}  // namespace

// More than the programs' 100 ms during which a directory's names are not
// trusted after its last change.
void let_names_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/qx-e2e-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + parent);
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

RunResult run(const std::string& program, const TempDir& directory, std::vector<std::string> arguments,
              std::string keys) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  return run(program, directory, options);
}

namespace {

bool write_whole(const char* path, const std::string& text) {
  int descriptor = open(path, O_WRONLY | O_CLOEXEC);
  bool written = descriptor >= 0 && write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (descriptor >= 0) close(descriptor);
  return written;
}

}  // namespace

bool enter_user_namespace(uid_t user, gid_t group, int flags) {
  const std::string outside_user = std::to_string(geteuid()), outside_group = std::to_string(getegid());
  // An unprivileged process may map only its own ids, and its group only once it gives up setgroups.
  return unshare(CLONE_NEWUSER | flags) == 0 && write_whole("/proc/self/setgroups", "deny") &&
         write_whole("/proc/self/uid_map", std::to_string(user) + " " + outside_user + " 1") &&
         write_whole("/proc/self/gid_map", std::to_string(group) + " " + outside_group + " 1");
}

bool user_namespaces_allowed() {
  static const bool allowed = [] {
    pid_t child = fork();
    if (child == 0) _exit(enter_user_namespace(0, 0) ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return allowed;
}

bool strace_can_trace() {
  static const bool can = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
  return can;
}

bool ended_on_a_shown_failure(const RunResult& result, const std::string& program) {
  const std::string start = program + ": ";
  std::string_view errors = result.errors;
  // The line that says what the listings left out may come first.
  if (size_t end = errors.find('\n'); errors.starts_with(start) && end != std::string_view::npos &&
                                       errors.substr(0, end).find(" left out: ") != std::string_view::npos) {
    errors.remove_prefix(end + 1);
  }
  return result.status == 4 && errors.starts_with(start) && errors.size() > start.size() + 1 &&
         errors.find('\n') == errors.size() - 1;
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

std::vector<std::string> run_environment(const TempDir& directory, const RunOptions& options) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TZ=UTC",
                                          "QX_SCREEN_DUMP=" + RunFiles(directory.path()).dump};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) environment.push_back(std::string("ASAN_OPTIONS=") + asan);
  if (options.map_drive_d) environment.push_back("QX_DRIVE_D=" + directory.path());
  // The leak checker stops the program by tracing it, which a traced program cannot be.
  const bool traced = !options.wrapper.empty() && options.wrapper.front() == "strace";
  if (traced) environment.push_back("LSAN_OPTIONS=detect_leaks=0");
  // A test's own setting stands in for the harness's (the first of two is the one a program reads).
  for (const auto& [name, value] : options.environment) {
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(name + "="); });
    environment.push_back(name + "=" + value);
  }
  return environment;
}

RunResult collect_run(const std::string& base_path, int status) {
  RunFiles files(base_path);
  RunResult result;
  result.status = status;
  result.output = slurp(files.out);
  result.errors = slurp(files.err);
  result.raw_dump = slurp(files.dump);
  result.dump = parse_dump(result.raw_dump);
  for (const std::string& path : {files.dump, files.out, files.err}) unlink(path.c_str());
  return result;
}

namespace {

// Starts the program with `keys_descriptor` as its stdin; the child's end.
pid_t start(const std::string& program, const TempDir& directory, const RunOptions& options, int keys_descriptor) {
  RunFiles files(directory.path());
  std::vector<std::string> environment = run_environment(directory, options);
  std::vector<std::string> argv_text = options.wrapper;
  argv_text.push_back(executable_for(program, options));
  argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());

  // A group of its own, made on both sides of the fork so that it is there
  // when either goes on: what a wrapper (strace) started goes with it, even
  // stopped, when a test ends it.
  pid_t child = fork();
  if (child > 0) setpgid(child, child);
  if (child != 0) return child;
  setpgid(0, 0);
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out = open(files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(keys_descriptor, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (runs_as_another_user(options)) {
    // The dump is written by the program itself, as that user.
    unlink(files.dump.c_str());
    if (setgroups(0, nullptr) != 0 || setgid(options.group_id) != 0 || setuid(options.user_id) != 0) _exit(125);
  }
  if (options.as_namespace_root && !enter_user_namespace(0, 0)) _exit(124);
  std::string cwd = options.working_directory.empty() ? directory.path() : options.working_directory;
  if (chdir(cwd.c_str()) != 0) _exit(126);
  if (options.file_size_limit > 0) {
    rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  alarm(static_cast<unsigned>(kRunBound.count()));
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

// The program's end, within the bound on a run; a program still running
// then is killed, and its status says so (137).
RunResult wait_for_end(pid_t child, const std::string& base_path) {
  int wait_status = 0;
  for (Deadline deadline(kRunBound); waitpid(child, &wait_status, WNOHANG) == 0;) {
    if (deadline.passed()) {
      kill(-child, SIGKILL);
      waitpid(child, &wait_status, 0);
      break;
    }
    usleep(1000);
  }
  return collect_run(base_path, WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status));
}

}  // namespace

RunResult run(const std::string& program, const TempDir& directory, const RunOptions& options) {
  std::string keys_path = directory.path() + ".keys";
  {
    std::ofstream keys(keys_path, std::ios::binary | std::ios::trunc);
    keys << options.keys;
  }
  int keys = open(keys_path.c_str(), O_RDONLY | O_CLOEXEC);
  unlink(keys_path.c_str());
  pid_t child = start(program, directory, options, keys);
  close(keys);
  return wait_for_end(child, directory.path());
}

RunningProgram::RunningProgram(const std::string& program, const TempDir& directory, const RunOptions& options)
    : base_path_(directory.path()) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  child_ = start(program, directory, options, pipe_ends[0]);
  close(pipe_ends[0]);
  keys_ = pipe_ends[1];
  // Few enough keys to fit the pipe: the program reads them as it goes.
  send_keys(options.keys);
}

RunningProgram::~RunningProgram() {
  if (keys_ >= 0) close(keys_);
  if (child_ > 0) {
    kill(-child_, SIGKILL);
    wait_for_end(child_, base_path_);
  }
}

void RunningProgram::send_keys(const std::string& keys) const {
  if (write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("keys not written");
  }
}

void RunningProgram::send_signal(int number) const {
  kill(child_, SIGCONT);
  kill(child_, number);
}

RunResult RunningProgram::finish() {
  close(keys_);
  keys_ = -1;
  RunResult result = wait_for_end(child_, base_path_);
  child_ = -1;
  return result;
}

}  // namespace qx::e2e
