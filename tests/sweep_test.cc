// A sweep of faults no hand-picked table could list, with strace's fault
// injection: each program runs once under strace to list the file-system
// calls it makes on the user's files, then once with each of those calls
// failing (EIO, and ENOSPC where it writes) and once killed at each. After
// every run each user file stands whole, with its old or its new bytes, under
// one of its names; nothing else is left behind, and after a kill at most a
// private scratch holding part of one file's bytes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

// Every user file gets this mode before the run: a scratch that is more open
// shows the file's bytes to someone the file does not.
constexpr mode_t kUserFileMode = 0640;

// A file of the user's: where it may stand and what it may hold.
struct UserFile {
  std::vector<std::string> places;  // before the run the first, after a whole run the last (tree-relative)
  std::string old_bytes;
  std::string new_bytes;
  bool may_stand_twice = false;  // a copy beside its original, as between COPY and DEL
  std::string copy_after;        // where a whole run also leaves a copy of its old bytes ("" for none)
  std::string name() const { return places.front(); }
};

struct Scenario {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  std::vector<std::string> directories;  // made before the run
  std::string working_directory;         // tree-relative; empty for the tree itself
  std::vector<UserFile> files;
  // Done to the tree while the first copy is under way (the run stopped at
  // the start of its first copy_file_range); none for most.
  std::function<void(const TempDir&)> change_during_copy;
};

// The copy a change during the copy waits for: its first copy_file_range.
constexpr char kCopyCall[] = "copy_file_range";

// Numbered CR LF lines, more than two of the programs' 128 KiB buffers long,
// so that reading and writing each take several calls. `decorate` gives the
// line its odd bytes, or makes it empty.
std::string numbered_lines(const std::function<std::string(int, std::string)>& decorate) {
  std::string text;
  for (int number = 1; text.size() < 300000; ++number) {
    text += decorate(number, "record " + std::to_string(number) + " of the sweep's text") + "\r\n";
  }
  return text;
}

std::string without(std::string text, const std::string& bytes) {
  std::erase_if(text, [&](char c) { return bytes.find(c) != std::string::npos; });
  return text;
}

std::string without_empty_lines(const std::string& text) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end > start) out += text.substr(start, end - start) + "\r\n";
    start = end + 2;
  }
  return out;
}

const std::string kTextWithEofs = numbered_lines([](int number, std::string line) {
  if (number % 7 == 0) line = "\x0c" + line;
  if (number % 11 == 0) line += "\x1a";
  return line;
});

const std::string kTextWithEmptyLines =
    numbered_lines([](int number, std::string line) { return number % 4 == 0 ? "" : line; });

// Whether a file may stand at two of its places at once (a move copies first).
enum class Stands { kOnce, kMaybeTwice };

// Three small files that VANTO renames or KESTRO moves, each with the places
// it may stand.
std::vector<UserFile> three_files(const std::function<std::vector<std::string>(const std::string&)>& places,
                                  Stands stands) {
  std::vector<UserFile> files;
  for (std::string stem : {"ALPHA", "BETA", "GAMMA"}) {
    std::string bytes = "the bytes of " + stem + "\r\n";
    files.push_back({places(stem), bytes, bytes, stands == Stands::kMaybeTwice});
  }
  return files;
}

std::vector<Scenario> scenarios() {
  auto moved_to_save = [](const std::string& stem) {
    return std::vector<std::string>{"WORK/" + stem + ".TXT", "SAVE/" + stem + ".TXT"};
  };
  auto renamed = [](const std::string& stem) { return std::vector<std::string>{stem + ".TXT", stem + ".BAK"}; };
  const std::string log = "the lines of a log\r\n";
  const std::string appended = "a line it gained while it was moved\r\n";
  return {
      {"Zorbel", "zorbel", {"TEXT.TXT"}, "", {}, "",
       {{{"TEXT.TXT"}, kTextWithEofs, without(kTextWithEofs, "\x1a\x0c")}}},
      {"Plimso", "plimso", {"FOO.TXT"}, "C", {}, "",
       {{{"FOO.TXT"}, kTextWithEmptyLines, kTextWithEmptyLines},
        {{"NFOO.TXT"}, "an earlier copy\r\n", without_empty_lines(kTextWithEmptyLines)}}},
      // D: is the tree, so SAVE is D:\SAVE beside WORK.
      {"Kestro", "kestro", {"X"}, "3SAVE\r", {"SAVE", "WORK"}, "WORK", three_files(moved_to_save, Stands::kMaybeTwice)},
      {"Vanto", "vanto", {"*.TXT", "*.BAK"}, "A", {}, "", three_files(renamed, Stands::kOnce)},
      // A log appended to while KESTRO moves it is kept with every line.
      {"KestroSourceChanging", "kestro", {"X"}, "3SAVE\r", {"SAVE", "WORK"}, "WORK",
       {{{"WORK/LOG.TXT", "SAVE/LOG.TXT", "WORK/LOG.TXT"}, log, log + appended, true, "SAVE/LOG.TXT"}},
       [=](const TempDir& tree) {
         std::ofstream(tree.file("WORK/LOG.TXT"), std::ios::binary | std::ios::app) << appended;
       }},
  };
}

// ---------------------------------------------------------------------------
// Who runs the programs. As root they run as "nobody" on a tree handed over
// to it: a fault that sends a program off to another directory (a failed
// getcwd once sent them to "/") can then do no harm there.

struct Runner {
  bool drops_to_nobody = false;
  uid_t user_id = 0;
  gid_t group_id = 0;
  // Whether the last run's change during the copy was made (it had come that far).
  mutable bool changed_last_run = false;

  static std::optional<Runner> make() {
    if (geteuid() != 0) return Runner{};
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return std::nullopt;
    return Runner{true, nobody->pw_uid, nobody->pw_gid};
  }

  void hand_over(const TempDir& dir) const {
    if (!drops_to_nobody) return;
    lchown(dir.path().c_str(), user_id, group_id);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path())) {
      lchown(entry.path().c_str(), user_id, group_id);
    }
  }

  RunResult run_under(const std::vector<std::string>& strace_options, const Scenario& scenario,
                      const TempDir& tree) const {
    RunOptions options;
    options.arguments = scenario.arguments;
    options.keys = scenario.keys;
    options.working_directory = tree.file(scenario.working_directory);
    // A run that is changed on the way tells its end too, for the wait for its stop.
    options.wrapper = {"strace", "-f", scenario.change_during_copy ? "-q" : "-qq"};
    std::vector<std::string> words = scenario.change_during_copy ? stopping_at_copy(strace_options, tree) : strace_options;
    options.wrapper.insert(options.wrapper.end(), words.begin(), words.end());
    if (drops_to_nobody) {
      options.user_id = user_id;
      options.group_id = group_id;
    }
    changed_last_run = false;
    if (!scenario.change_during_copy) return run(scenario.program, tree, options);
    RunningProgram running(scenario.program, tree, options);
    if (pid_t stopped = wait_until_stopped(account_of(options.wrapper)); stopped > 0) {
      changed_last_run = true;
      scenario.change_during_copy(tree);
      kill(stopped, SIGCONT);
    }
    RunResult result = running.finish();
    // Beside the tree, which takes only what is in it when it goes.
    unlink((tree.path() + ".stops").c_str());
    return result;
  }

  // The options with the copy traced too and stopped at its start, the
  // account going to a file where it went nowhere.
  static std::vector<std::string> stopping_at_copy(std::vector<std::string> words, const TempDir& tree) {
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == "-o" && words[i + 1] == "/dev/null") words[i + 1] = tree.path() + ".stops";
      if (words[i + 1].starts_with("trace=")) words[i + 1] += std::string(",") + kCopyCall;
    }
    words.insert(words.end(), {"-e", std::string("inject=") + kCopyCall + ":signal=STOP:when=1"});
    return words;
  }

  static std::string account_of(const std::vector<std::string>& words) {
    auto output = std::find(words.begin(), words.end(), "-o");
    return output == words.end() || output + 1 == words.end() ? "" : *(output + 1);
  }
};

void lay_out(const Scenario& scenario, const TempDir& tree, const Runner& runner) {
  for (const std::string& directory : scenario.directories) tree.make_directory(directory);
  for (const UserFile& file : scenario.files) {
    tree.write(file.name(), file.old_bytes);
    chmod(tree.file(file.name()).c_str(), kUserFileMode);
  }
  runner.hand_over(tree);
}

// ---------------------------------------------------------------------------
// What a run left: every user file whole under one of its names, nothing else.

std::string octal(mode_t mode) {
  std::ostringstream out;
  out << "0" << std::oct << (mode & 07777);
  return out.str();
}

// What bytes are, told by the file they belong to: "all of", "the first N of"
// its old or new bytes, or "" when they are no part of either.
std::string whose_bytes(const std::string& bytes, const UserFile& file) {
  auto part_of = [&](const std::string& whole, const std::string& which) {
    std::string share = bytes.size() == whole.size() ? "all" : bytes.empty() ? "none" : "the first " +
                                                                                     std::to_string(bytes.size());
    return share + " of " + file.name() + "'s " + std::to_string(whole.size()) + which + " bytes";
  };
  if (file.new_bytes.starts_with(bytes)) return part_of(file.new_bytes, file.new_bytes == file.old_bytes ? "" : " new");
  if (file.old_bytes.starts_with(bytes)) return part_of(file.old_bytes, " old");
  return "";
}

// A readable account of bytes that are neither the file's old nor its new ones.
std::string describe(const std::string& bytes, const UserFile& file) {
  if (std::string part = whose_bytes(bytes, file); !part.empty()) return part;
  auto differs_at = [&](const std::string& other) {
    return std::to_string(std::mismatch(bytes.begin(), bytes.end(), other.begin(), other.end()).first - bytes.begin());
  };
  return std::to_string(bytes.size()) + " bytes unlike the old ones from byte " + differs_at(file.old_bytes) +
         " and unlike the new ones from byte " + differs_at(file.new_bytes);
}

struct Entry {
  bool is_file = false;
  mode_t mode = 0;
  std::string bytes;
};

// Everything under the tree but the scenario's directories, by tree-relative
// name, links not followed.
std::map<std::string, Entry> entries(const Scenario& scenario, const TempDir& tree) {
  std::map<std::string, Entry> found;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(tree.path())) {
    std::string name = item.path().string().substr(tree.path().size() + 1);
    struct stat info;
    if (lstat(item.path().c_str(), &info) != 0) continue;
    Entry entry{S_ISREG(info.st_mode), info.st_mode, ""};
    if (entry.is_file) entry.bytes = tree.read(name);
    found[name] = entry;
  }
  for (const std::string& directory : scenario.directories) found.erase(directory);
  return found;
}

// Takes the file's places out of `left`, saying what is wrong with them.
// Once it was `changed` to its new bytes, they stand somewhere.
void check_user_file(const UserFile& file, std::map<std::string, Entry>& left, std::vector<std::string>& wrong,
                     bool changed) {
  int standing = 0;
  bool new_bytes_stand = false;
  for (const std::string& place : file.places) {
    auto entry = left.find(place);
    if (entry == left.end()) continue;
    ++standing;
    new_bytes_stand = new_bytes_stand || entry->second.bytes == file.new_bytes;
    if (!entry->second.is_file) {
      wrong.push_back(place + " is no longer a plain file");
    } else if (entry->second.bytes != file.old_bytes && entry->second.bytes != file.new_bytes) {
      wrong.push_back(place + " holds " + describe(entry->second.bytes, file));
    }
    left.erase(entry);
  }
  if (standing == 0) wrong.push_back(file.name() + " is gone from every place it may stand");
  if (standing > 1 && !file.may_stand_twice) wrong.push_back(file.name() + " stands under two names");
  if (changed && !new_bytes_stand) wrong.push_back(file.name() + "'s bytes as changed during its copy are gone");
}

// A listing by its name, or one moved aside under a hidden name to be deleted.
bool is_listing(const std::string& name, const Entry& entry) {
  std::string base = fs::path(name).filename().string();
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  bool listing_aside = base.starts_with(".QX-") && entry.bytes.starts_with("\r\n Volume in drive ");
  return base.starts_with("DIRFILE") || base.starts_with("FXX") || listing_aside;
}

// What an entry no user file stands under holds, and, after a kill, why it
// may not stay: a listing (DIRFILE, FXX) holds names and must be private; a
// scratch holds part of one file's bytes and must be no more open than it.
enum class RunEnd { kEnded, kKilled };

std::string left_behind(const std::string& name, const Entry& entry, const Scenario& scenario, RunEnd end) {
  const bool killed = end == RunEnd::kKilled;
  std::string account = "left behind: " + name + ", mode " + octal(entry.mode);
  if (!entry.is_file) return account + ", no file";
  account += ", " + std::to_string(entry.bytes.size()) + " bytes";
  if (is_listing(name, entry)) {
    return killed && (entry.mode & 0177) == 0 ? "" : account + (killed ? ": a listing others may read" : "");
  }
  for (const UserFile& file : scenario.files) {
    std::string part = whose_bytes(entry.bytes, file);
    if (part.empty()) continue;
    if (killed && (entry.mode & 0777 & ~kUserFileMode) == 0) return "";
    return account + ": " + part + (killed ? ", more open than the file (" + octal(kUserFileMode) + ")" : "");
  }
  return account + ": bytes of no user file";
}

// What is wrong after a run with a fault; empty when nothing is.
std::vector<std::string> whats_wrong(const Scenario& scenario, const TempDir& tree, RunEnd end, bool changed) {
  std::map<std::string, Entry> left = entries(scenario, tree);
  std::vector<std::string> wrong;
  for (const UserFile& file : scenario.files) check_user_file(file, left, wrong, changed && !file.copy_after.empty());
  for (const auto& [name, entry] : left) {
    if (std::string account = left_behind(name, entry, scenario, end); !account.empty()) wrong.push_back(account);
  }
  return wrong;
}

// After a run without faults every file stands at its last place only, with
// its new bytes, and nothing else is there.
std::vector<std::string> whats_not_done(const Scenario& scenario, const TempDir& tree) {
  std::map<std::string, Entry> left = entries(scenario, tree);
  std::vector<std::string> wrong;
  for (const UserFile& file : scenario.files) {
    auto entry = left.find(file.places.back());
    if (entry == left.end() || entry->second.bytes != file.new_bytes) {
      wrong.push_back(file.places.back() + " does not hold " + file.name() + "'s new bytes");
    }
    if (entry != left.end()) left.erase(entry);
    if (file.copy_after.empty()) continue;
    auto copy = left.find(file.copy_after);
    if (copy == left.end() || copy->second.bytes != file.old_bytes) {
      wrong.push_back(file.copy_after + " does not hold " + file.name() + "'s old bytes");
    }
    if (copy != left.end()) left.erase(copy);
  }
  for (const auto& [name, entry] : left) wrong.push_back(left_behind(name, entry, scenario, RunEnd::kEnded));
  return wrong;
}

// ---------------------------------------------------------------------------
// The calls a run makes on the user's files, from strace's account of it.

struct CallSite {
  std::string call;
  int occurrence;  // the Nth call of that name in its process: what strace's when=N counts
};

// Whether a line of `strace -y` (descriptors shown with their paths) names
// something in the tree: a path below it or the tree itself, or a relative
// path (the program runs in the tree). The current directory shown beside
// AT_FDCWD says nothing of the path that follows it.
bool touches_tree(std::string line, const std::string& tree) {
  static const std::regex current_directory("AT_FDCWD<[^>]*>");
  static const std::regex relative_path("^[a-z0-9_]+\\((AT_FDCWD, )?\"[^/]");
  line = std::regex_replace(line, current_directory, "AT_FDCWD");
  if (std::regex_search(line, relative_path)) return true;
  for (size_t at = line.find(tree); at != std::string::npos; at = line.find(tree, at + 1)) {
    char next = at + tree.size() < line.size() ? line[at + tree.size()] : '\0';
    if (next == '/' || next == '>' || next == '"') return true;
  }
  return false;
}

// Where a call is made very often (the reads and writes of a large file),
// the first three, the middle one and the last one stand for all.
std::vector<int> bounded(const std::vector<int>& occurrences) {
  if (occurrences.size() <= 20) return occurrences;
  return {occurrences[0], occurrences[1], occurrences[2], occurrences[occurrences.size() / 2], occurrences.back()};
}

std::vector<CallSite> calls_on_the_tree(const std::string& trace, const std::string& tree) {
  static const std::regex call_line("^([0-9]+) +([a-z0-9_]+)\\((.*)");
  std::map<std::pair<std::string, std::string>, int> made;  // (process, call) -> count so far
  std::map<std::string, std::set<int>> on_tree;              // call -> its occurrences on the tree
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (!std::regex_match(line, parts, call_line)) continue;  // resumed calls, signals
    int occurrence = ++made[{parts[1], parts[2]}];
    if (touches_tree(parts[2].str() + "(" + parts[3].str(), tree)) on_tree[parts[2]].insert(occurrence);
  }
  std::vector<CallSite> sites;
  for (const auto& [call, occurrences] : on_tree) {
    for (int occurrence : bounded({occurrences.begin(), occurrences.end()})) sites.push_back({call, occurrence});
  }
  return sites;
}

// ---------------------------------------------------------------------------
// The faults.

enum class Fault { kFailsWithEio, kFailsWithEnospc, kKilled };

struct FaultWords {
  std::string case_name;  // in the test's name
  std::string account;    // in a failing run's account
  std::string injected;   // strace's inject= action
};

FaultWords words_for(Fault fault) {
  switch (fault) {
    case Fault::kFailsWithEio: return {"FailingWithEIO", "failing with EIO", "error=EIO"};
    case Fault::kFailsWithEnospc: return {"FailingWithENOSPC", "failing with ENOSPC", "error=ENOSPC"};
    case Fault::kKilled: return {"KilledAtIt", "killed at it", "signal=KILL"};
  }
  return {};
}

// The calls that put data on the disk, which a full disk fails.
bool writes_data(const std::string& call) {
  static const std::set<std::string> others = {"copy_file_range", "sendfile", "fallocate", "ftruncate",
                                               "fsync",           "fdatasync"};
  return call.find("write") != std::string::npos || others.contains(call);
}

// A run changed during its copy is stopped at the copy's start: that call
// fails in the runs without a change.
bool applies(Fault fault, const CallSite& site, const Scenario& scenario) {
  if (scenario.change_during_copy && site.call == kCopyCall) return false;
  return fault != Fault::kFailsWithEnospc || writes_data(site.call);
}

// strace's options for a run with the fault at the site. The call is traced
// (into /dev/null): strace injects nothing into calls it does not trace.
std::vector<std::string> injection(Fault fault, const CallSite& site) {
  return {"-o", "/dev/null", "-e", "trace=" + site.call, "-e",
          "inject=" + site.call + ":" + words_for(fault).injected + ":when=" + std::to_string(site.occurrence)};
}

std::string describe_run(const Scenario& scenario, Fault fault, const CallSite& site, const RunResult& result) {
  return scenario.name + ", " + site.call + " #" + std::to_string(site.occurrence) + " " + words_for(fault).account +
         " (exit status " + std::to_string(result.status) + ")";
}

struct SweepCase {
  Scenario scenario;
  Fault fault;
};

std::string case_name(const SweepCase& c) { return c.scenario.name + words_for(c.fault).case_name; }

void PrintTo(const SweepCase& c, std::ostream* out) { *out << case_name(c); }

std::vector<SweepCase> sweep_cases() {
  std::vector<SweepCase> cases;
  for (const Scenario& scenario : scenarios()) {
    for (Fault fault : {Fault::kFailsWithEio, Fault::kFailsWithEnospc, Fault::kKilled}) {
      cases.push_back({scenario, fault});
    }
  }
  return cases;
}

class FaultSweep : public testing::TestWithParam<SweepCase> {
 protected:
  // The calls the run makes on the user's files; checks on the way that the
  // run without faults does its whole job.
  std::vector<CallSite> list_calls(const Runner& runner) {
    const Scenario& scenario = GetParam().scenario;
    TempDir tree, trace_directory;
    lay_out(scenario, tree, runner);
    runner.hand_over(trace_directory);
    std::string trace = trace_directory.file("trace");
    RunResult result = runner.run_under({"-y", "-o", trace, "-e", "trace=%file,%desc"}, scenario, tree);
    // A source that changed during its move is kept, and the failure shown.
    EXPECT_EQ(result.status, scenario.change_during_copy ? 4 : 0) << scenario.name << " under strace: " << result.errors;
    for (const std::string& wrong : whats_not_done(scenario, tree)) ADD_FAILURE() << scenario.name << ": " << wrong;
    return calls_on_the_tree(trace_directory.read("trace"), tree.path());
  }
};

TEST_P(FaultSweep, EveryFileStandsWholeOldOrNewAndNoScratchIsLeft) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  std::optional<Runner> runner = Runner::make();
  if (!runner) GTEST_SKIP() << "no user 'nobody' for root to run the sweep as";
  umask(022);
  const auto& [scenario, fault] = GetParam();
  std::vector<CallSite> sites = list_calls(*runner);
  ASSERT_FALSE(sites.empty()) << "strace shows no call of " << scenario.name << " on the user's files";
  int runs = 0;
  std::vector<std::string> wrong_runs;
  for (const CallSite& site : sites) {
    if (!applies(fault, site, scenario)) continue;
    TempDir tree;
    lay_out(scenario, tree, *runner);
    RunResult result = runner->run_under(injection(fault, site), scenario, tree);
    ++runs;
    std::vector<std::string> wrong = whats_wrong(scenario, tree, fault == Fault::kKilled ? RunEnd::kKilled : RunEnd::kEnded, runner->changed_last_run);
    if (wrong.empty()) continue;
    std::string account = describe_run(scenario, fault, site, result) + ":";
    for (const std::string& line : wrong) account += "\n      " + line;
    wrong_runs.push_back(account);
  }
  if (!wrong_runs.empty()) {
    std::string accounts;
    for (const std::string& account : wrong_runs) accounts += "\n  " + account;
    ADD_FAILURE() << wrong_runs.size() << " of " << runs << " runs left the user's files wrong (call #N: the Nth call "
                  << "of that name in the run, strace's when=N):" << accounts;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultSweep, testing::ValuesIn(sweep_cases()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace qx::e2e
