// What the fault tests share: messages, snapshots, the test user, the small
// disk, catching a program at work and bare starts.
#include "tests/fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qx::e2e {

namespace fs = std::filesystem;

// Gives the fault tests the texts they expect, pictures of a directory tree to compare before and
// after a run, and ways to catch a program in mid-work. For a running child, child_running finds
// the process and the stop_once functions poll /proc until a condition holds, then leave it
// stopped for the test to act on. Under strace, occurrences_of reads from one trace which call to
// aim at, stopping_at turns that into command words, and wait_until_stopped watches the new trace
// for the stop. run_bare is separate: it forks and executes a program directly, with descriptors
// and directory chosen by the test.
const char kZorbelBanner[] = "ZORBEL.EXE -- A program to eliminate unwanted END OF FILE characters";
const char kPlimsoUsage[] =
    "PLIMSO -- A utility to delete blank lines in ASCII files  (Version 1.0)\n"
    "Syntax:          PLIMSO [path]filename [/h]\n"
    "Type /h or /H (instead of the filename) for more info.\n"
    "Make sure of presence and spelling of filename.\n";

// The label goes on a row of its own behind one space: code 5 and label 30 give "An error has
// occurred.   5", then " 30", then the banner.
std::string zorbel_error(int code, int label) {
  return "An error has occurred.   " + std::to_string(code) + "\n " + std::to_string(label) + "\n" +
         kZorbelBanner + "\n";
}

// Differs from zorbel_error only in layout: sixteen spaces, not a newline, stand between code and
// label, so both are looked for on one row.
std::string zorbel_error_after_count(int code, int label) {
  return "An error has occurred.   " + std::to_string(code) + std::string(16, ' ') + std::to_string(label) + "\n" +
         kZorbelBanner + "\n";
}

std::string zorbel_not_found(const std::string& name) { return name + " not found\n" + kZorbelBanner + "\n"; }

// The size test comes first because a longer `end` would make the subtraction wrap round and
// compare() throw. An empty `end` matches any text.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Looks for the expected rows as consecutive screen rows, each holding its text anywhere within
// it. The block is anchored at the lowest row that holds the last expected text, and no higher
// match is tried. `rows` must hold at least one line, since back() needs an element.
bool rows_hold(const ScreenDump& dump, const std::string& rows) {
  std::vector<std::string> expected;
  for (size_t start = 0; start < rows.size();) {
    // The last row may lack its newline, so a failed find is cut to the text's size. A closing
    // newline adds no empty row: "a\nb\n" gives two.
    size_t end = std::min(rows.find('\n', start), rows.size());
    expected.push_back(rows.substr(start, end - start));
    start = end + 1;
  }
  int last = 25;
  while (last > 0 && dump.row(last).find(expected.back()) == std::string::npos) --last;
  // With two rows expected and the last one found on row 7, the block starts at row 6. A start
  // below 1 means that the block would begin above the screen.
  int first = last - static_cast<int>(expected.size()) + 1;
  if (last == 0 || first < 1) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (dump.row(first + static_cast<int>(i)).find(expected[i]) == std::string::npos) return false;
  }
  return true;
}

// Repeats an 18-byte unit, a text line and an empty one, until at least `bytes` are there: 20
// gives 36 bytes, and 0 gives none. The text is never cut inside a unit.
std::string lines_of(size_t bytes) {
  std::string lines;
  while (lines.size() < bytes) lines += "a line of text\r\n\r\n";
  return lines;
}

std::string without_end_of_file_and_form_feed(const std::string& bytes) {
  std::string kept;
  for (char byte : bytes) {
    if (byte != 26 && byte != 12) kept += byte;
  }
  return kept;
}

// Computes the expected copy: lines end at a line feed, one carriage return before it is dropped,
// and each line kept is written with CR LF whatever it ended with. So "a\n\r\n\nb" becomes
// "a\r\nb\r\n". A line of blanks is not empty and stays.
std::string without_empty_lines(const std::string& bytes) {
  std::string copy;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t line_feed = bytes.find('\n', start);
    size_t end = line_feed == std::string::npos ? bytes.size() : line_feed;
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) copy += line + "\r\n";
    // After a last line without a line feed this steps beyond the size, which ends the loop.
    start = end + 1;
  }
  return copy;
}

namespace {

// Up to this size a file's bytes stand in its snapshot as they are; a larger
// one's by its size and digest, so that a failure's report stays readable.
constexpr size_t kBytesShownWhole = 4096;

std::string digest_of(uint64_t size, uint64_t hash) {
  std::ostringstream text;
  text << size << " bytes, digest " << std::hex << hash;
  return text.str();
}

// Takes the hash so far and returns the next, so a file hashed block by block gets the same digest
// as its bytes hashed in one go. file_state and contents_as_shown rely on that to agree.
uint64_t fnv1a(uint64_t hash, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Without the cast, bytes from 0x80 up would be sign-extended where char is signed and alter
    // the upper bits of the hash too.
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

constexpr uint64_t kFnvStart = 14695981039346656037ULL;

// Reads in 64 KiB blocks, so a file of gigabytes never stands in memory whole. Size and hash cover
// everything, while only the beginning is kept in case the file proves small. A file that cannot
// be opened gives the same empty text as an empty one.
std::string contents_as_shown(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string block(1 << 16, '\0');
  std::string start;
  uint64_t size = 0, hash = kFnvStart;
  // The last, short block makes read() fail though it delivered bytes, hence the look at gcount():
  // 70000 bytes come as 65536 and then 4464.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    size_t count = static_cast<size_t>(in.gcount());
    if (size < kBytesShownWhole) start.append(block, 0, std::min(count, kBytesShownWhole + 1 - size));
    size += count;
    hash = fnv1a(hash, block.data(), count);
  }
  return size <= kBytesShownWhole ? start : digest_of(size, hash);
}

// The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
// sticky, always as four octal digits, such as "0644".
std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

// Must keep the very form snapshot() gives a regular file, so that a test can put an expected file
// into a snapshot and compare the two.
std::string file_state(mode_t mode, const std::string& bytes) {
  std::string shown =
      bytes.size() <= kBytesShownWhole ? bytes : digest_of(bytes.size(), fnv1a(kFnvStart, bytes.data(), bytes.size()));
  return mode_text(mode) + " file " + shown;
}

// Maps each entry's path below the directory to its mode, kind and content. Owners and times are
// left out, so a change of these alone does not make two snapshots differ. Links to directories
// are not descended into.
Snapshot snapshot(const TempDir& dir) {
  Snapshot entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
    // Not fs::relative: it would follow a link to its target's name.
    const std::string name = entry.path().string().substr(dir.path().size() + 1);
    struct stat info;
    // lstat, not stat, so that a link is recorded as itself and a dangling one can be recorded
    // too.
    lstat(entry.path().c_str(), &info);
    std::string state = mode_text(info.st_mode) + " ";
    if (S_ISLNK(info.st_mode)) {
      state += "link to " + fs::read_symlink(entry.path()).string();
    } else if (S_ISDIR(info.st_mode)) {
      state += "directory";
    } else if (S_ISREG(info.st_mode)) {
      // Empty files, by the hundred thousand in some fixtures, need no reading.
      state += "file " + (info.st_size == 0 ? std::string() : contents_as_shown(entry.path()));
    } else {
      state += "special";
    }
    entries[name] = state;
  }
  return entries;
}

// Only root gets another user, "nobody". Otherwise the default object comes back, and hand_over
// and run_as then do nothing unless it is marked as another user.
TestUser TestUser::make() {
  TestUser user;
  if (geteuid() != 0) return user;
  if (const passwd* nobody = getpwnam("nobody")) user = {nobody->pw_uid, nobody->pw_gid, true};
  return user;
}

// A user namespace maps no user but the test's own: without root, no file
// can be another user's.
std::string TestUser::why_missing() const {
  if (geteuid() != 0) return "not root: only root can make a file another user's or run a program as one";
  return is_other_than_the_test ? "" : "no user 'nobody' to be the other user";
}

void TestUser::hand_over(const TempDir& dir) const {
  if (!is_other_than_the_test) return;
  // The iterator does not yield the directory itself, so it is handed over here. lchown changes a
  // link and not its target, which may lie outside the tree.
  lchown(dir.path().c_str(), user_id, group_id);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
    lchown(entry.path().c_str(), user_id, group_id);
  }
}

void TestUser::run_as(RunOptions& options) const {
  if (!is_other_than_the_test) return;
  options.user_id = user_id;
  options.group_id = group_id;
}

// Where the test is not root, the first disk takes it into a user and mount
// namespace of its own (its ids mapped to themselves), whose mounts it may
// make, and whose other mounts stay as they were (private to it). The
// programs it runs there hold no capability: they are no root there.
std::string why_no_disk_can_be_mounted() {
  // Worked out once per process and then remembered, because the attempt itself moves the process
  // into the new namespace. Later disks get the same answer without entering another.
  static const std::string why = []() -> std::string {
    if (geteuid() == 0) return "";
    if (!enter_user_namespace(geteuid(), getegid(), CLONE_NEWNS)) {
      return std::string("not root, and no user namespace may be made here: ") + std::strerror(errno);
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("not root, and its own mounts are not private: ") + std::strerror(errno);
    }
    return "";
  }();
  return why;
}

// Mounts over the directory itself, so whatever was in it before is hidden while the disk is
// there. A failure does not throw: it is kept as text, for a fixture to skip its test with.
SmallDisk::SmallDisk(const TempDir& dir, long bytes) : path_(dir.path()), failure_(why_no_disk_can_be_mounted()) {
  std::string size = "size=" + std::to_string(bytes);
  if (failure_.empty() && mount("qx-faults", path_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    failure_ = std::string("mount failed: ") + std::strerror(errno);
  }
  mounted_ = failure_.empty();
  if (!mounted_) failure_ = "no tmpfs can be mounted here: " + failure_;
}

// A detached mount leaves the directory tree at once, even if a file on it is still open. The disk
// must go before its TempDir, which is why FullDisk declares dir_ ahead of disk_.
SmallDisk::~SmallDisk() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::fill_with(const std::string& name) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  std::string block(4096, 'f');
  // The flush after each block brings a full disk's error to light here and not later in the
  // stream's buffer. The loop ends only when a write fails, so this is for a disk of small, fixed
  // size.
  while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
  }
}

// ---------------------------------------------------------------------------
// A program caught at work.

namespace {

std::string proc(pid_t process) { return "/proc/" + std::to_string(process); }

// The defaults mean that no such process could be read: '?' is no state the kernel reports, and
// alive() counts it as ended.
struct ProcessStat {
  std::string name;
  char state = '?';
  pid_t parent = -1;
};

ProcessStat stat_of(pid_t process) {
  std::string text = slurp(proc(process) + "/stat");
  // The name stands in parentheses and may itself hold spaces or parentheses, so the last ')' ends
  // it: "42 (a) b) S 1" gives the name "a) b", state S and parent 1.
  size_t open = text.find('('), close = text.rfind(')');
  ProcessStat stat;
  if (open == std::string::npos || close == std::string::npos) return stat;
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  rest >> stat.state >> stat.parent;
  return stat;
}

// A zombie (Z) has ended and only waits to be collected by its parent, so it does not count as
// alive.
bool alive(pid_t process) {
  char state = stat_of(process).state;
  return state != '?' && state != 'Z' && state != 'X';
}

// A tenth of a millisecond: long enough to yield the processor, short enough to notice states that
// pass quickly.
void pause_briefly() { usleep(100); }

// A process that has ended, or whose descriptors may not be listed, gives an empty list.
std::vector<int> descriptors_of(pid_t process) {
  std::vector<int> numbers;
  if (DIR* listing = opendir((proc(process) + "/fd").c_str())) {
    while (dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') numbers.push_back(std::atoi(entry->d_name));
    }
    closedir(listing);
  }
  return numbers;
}

std::string target_of(pid_t process, int descriptor) {
  std::error_code ignored;
  return fs::read_symlink(proc(process) + "/fd/" + std::to_string(descriptor), ignored).string();
}

// A field of /proc/PID/fdinfo/N ("pos", "flags"), as its number.
long long fdinfo_field(pid_t process, int descriptor, const std::string& field) {
  std::istringstream info(slurp(proc(process) + "/fdinfo/" + std::to_string(descriptor)));
  std::string name;
  std::string value;
  while (info >> name >> value) {
    // The kernel prints the flags in octal and the position in decimal. Read as decimal, flags
    // such as 0100001 would give the wrong access mode.
    if (name == field + ":") return std::stoll(value, nullptr, field == "flags" ? 8 : 10);
  }
  return -1;
}

// The links in /proc show resolved names, so a path through a symbolic link would never equal one
// unless resolved as well. The weak form also accepts a file that is not there yet.
std::string canonical_path(const std::string& path) {
  std::error_code ignored;
  return fs::weakly_canonical(path, ignored).string();
}

// T is a stop by a signal, t a stop under a tracer.
bool stopped(pid_t process) {
  char state = stat_of(process).state;
  return state == 'T' || state == 't';
}

// Stops the process once `caught` holds, and leaves it stopped only while
// `caught` still holds then.
bool stop_once(pid_t process, const std::function<bool()>& caught) {
  for (Deadline deadline; !deadline.passed() && alive(process); pause_briefly()) {
    if (!caught()) continue;
    // The signal does not take effect at once, and the process may run on past the wanted moment.
    // So the stop is awaited and the condition asked again. If it no longer holds, say because the
    // file was closed, the process goes on and the watch resumes.
    kill(process, SIGSTOP);
    while (!stopped(process) && alive(process) && !deadline.passed()) pause_briefly();
    if (stopped(process) && caught()) return true;
    kill(process, SIGCONT);
  }
  return false;
}

}  // namespace

// Finds a direct child only, and only after its exec, since until then it bears the test's own
// name. The kernel cuts names to 15 characters, so a longer program name would never match. Gives
// -1 after kWaitBound.
pid_t child_running(const std::string& program) {
  for (Deadline deadline; !deadline.passed(); pause_briefly()) {
    DIR* processes = opendir("/proc");
    if (!processes) return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(processes)) {
      const std::string name = entry->d_name;
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      pid_t process = std::stoi(name);
      ProcessStat stat = stat_of(process);
      if (stat.parent == getpid() && stat.name == program && alive(process)) found = process;
    }
    closedir(processes);
    if (found > 0) return found;
  }
  return -1;
}

// Goes by the file offset of any descriptor open on the path, whether it reads or writes. On true
// the process is left stopped, and the caller has to let it go on.
bool stop_once_past(pid_t process, const std::string& path, long bytes) {
  const std::string wanted = canonical_path(path);
  return stop_once(process, [&] {
    for (int descriptor : descriptors_of(process)) {
      if (target_of(process, descriptor) == wanted && fdinfo_field(process, descriptor, "pos") >= bytes) return true;
    }
    return false;
  });
}

// Returns /proc paths of the descriptors, not the files' names, so they lead to the open file even
// if its name has been removed. Files in subdirectories are left out.
std::vector<std::string> descriptors_writing_in(pid_t process, const std::string& directory) {
  const std::string prefix = canonical_path(directory) + "/";
  std::vector<std::string> found;
  for (int descriptor : descriptors_of(process)) {
    std::string target = target_of(process, descriptor);
    bool in_directory = target.starts_with(prefix) && target.find('/', prefix.size()) == std::string::npos;
    long long flags = fdinfo_field(process, descriptor, "flags");
    // A descriptor closed since the listing gives -1, whose bits would pass for write access, so
    // it is ruled out first. Flags 0100001 leave 1 under the mask, which is O_WRONLY.
    if (in_directory && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      found.push_back(proc(process) + "/fd/" + std::to_string(descriptor));
    }
  }
  return found;
}

bool stop_once_writing_in(pid_t process, const std::string& directory) {
  return stop_once(process, [&] { return !descriptors_writing_in(process, directory).empty(); });
}

// The words suit RunOptions::wrapper. For "rename" and occurrence 2 they hold
// "inject=rename:signal=STOP:when=2". -f with -o puts the process number in front of each line,
// which both trace readers need, and a single -q still leaves the "+++ exited" lines that
// wait_until_stopped looks for.
std::vector<std::string> stopping_at(const CallStop& stop, const std::string& trace) {
  std::vector<std::string> words = {"strace", "-f", "-q", "-o", trace, "-e", "trace=" + stop.call, "-e",
                                    "inject=" + stop.call + ":signal=STOP:when=" + std::to_string(stop.occurrence)};
  if (!stop.name.empty()) words.insert(words.end(), {"-P", stop.name});
  return words;
}

// `trace` is the path of a file still being written, read afresh at each turn. Returns the stopped
// process, or -1 when a process ended before any stop or the wait ran out.
pid_t wait_until_stopped(const std::string& trace) {
  for (Deadline deadline; !deadline.passed(); pause_briefly()) {
    std::istringstream lines(slurp(trace));
    for (std::string line; std::getline(lines, line);) {
      // The line begins with the process number, and stoi stops at the space behind it.
      if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) return std::stoi(line);
      if (line.find("+++ exited") != std::string::npos || line.find("+++ killed") != std::string::npos) return -1;
    }
  }
  return -1;
}

// `trace` is the text itself here, not a path. Calls are counted from 1 for each process apart, as
// strace counts them for its injection. If process 7 opens a, 8 opens b and 7 opens b, then asking
// for b gives 1 and 2.
std::vector<int> occurrences_of(const std::string& trace, const std::string& call, const std::string& text) {
  std::vector<int> found;
  std::map<std::string, int> made;  // process -> calls of that name so far
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string process, rest;
    words >> process >> rest;
    // The parenthesis keeps "open" from matching "openat". A "<... resumed>" line does not begin
    // with the name, so an interrupted call counts once.
    if (!rest.starts_with(call + "(")) continue;
    int occurrence = ++made[process];
    if (line.find(text) != std::string::npos) found.push_back(occurrence);
  }
  return found;
}

// The first match in the trace's order, or 0 for none, which is no valid occurrence.
int occurrence_of(const std::string& trace, const std::string& call, const std::string& text) {
  std::vector<int> found = occurrences_of(trace, call, text);
  return found.empty() ? 0 : found.front();
}

// ---------------------------------------------------------------------------
// Bare starts.

namespace {

// mkstemp creates the file and writes its name into the pattern. The file has to exist, as
// exec_in_child opens it without O_CREAT, and run_bare removes it.
std::string scratch_path(const std::string& purpose) {
  std::string pattern = (fs::temp_directory_path() / ("qx-bare-" + purpose + "-XXXXXX")).string();
  int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) throw std::runtime_error("mkstemp failed");
  close(descriptor);
  return pattern;
}

// Runs in the forked child and leaves only by execve or _exit, which neither flushes stream
// buffers copied from the test nor runs its destructors. Status 126 means that the directory could
// not be entered, 127 that the program could not be executed.
[[noreturn]] void exec_in_child(const std::string& program, const BareStart& start, int keys, const std::string& out,
                                const std::string& err) {
  if (start.enter_directory && !start.enter_directory()) _exit(126);
  int out_descriptor = open(out.c_str(), O_WRONLY | O_TRUNC);
  int err_descriptor = open(err.c_str(), O_WRONLY | O_TRUNC);
  dup2(keys, 0);
  dup2(out_descriptor, 1);
  dup2(err_descriptor, 2);
  for (int descriptor : {keys, out_descriptor, err_descriptor}) {
    if (descriptor > 2) close(descriptor);
  }
  // Comes after the dup2 calls, which would otherwise open 0, 1 or 2 again, so the program really
  // starts without these descriptors.
  for (int descriptor : start.closed) close(descriptor);
  std::vector<std::string> words = {bin_directory() + "/" + program};
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TZ=UTC"};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) environment.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::vector<char*> argv, envp;
  // argv and envp point into the strings of the two vectors, which must not grow or change from
  // here to execve.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);
  // The alarm outlasts execve, so a program that hangs is ended by SIGALRM unless it handles or
  // ignores that signal.
  alarm(static_cast<unsigned>(kRunBound.count()));
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

// Output goes to files, not pipes, so a program that writes much cannot block while waitpid waits
// for it. The close-on-exec flag of the pipe does not pass to the copy made as stdin.
BareResult run_bare(const std::string& program, const BareStart& start) {
  const std::string out = scratch_path("out"), err = scratch_path("err");
  int keys[2];
  if (pipe2(keys, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Few keys: they fit the pipe before the program reads them.
  if (write(keys[1], start.keys.data(), start.keys.size()) != static_cast<ssize_t>(start.keys.size())) {
    throw std::runtime_error("keys not written");
  }
  // Closed before the fork, so that no writer is left and the program finds the end of its input
  // right behind the keys.
  close(keys[1]);
  pid_t child = fork();
  if (child == 0) exec_in_child(program, start, keys[0], out, err);
  close(keys[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  BareResult result;
  // An end by a signal is told as a shell does, 128 plus its number: SIGTERM, 15, gives 143.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.output = slurp(out);
  result.errors = slurp(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return result;
}

}  // namespace qx::e2e
