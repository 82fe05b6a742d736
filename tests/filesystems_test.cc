// The programs on every kind of file system a user's files live on: each
// program's main path, as root and as "nobody", within one file system and
// across two, and the races a file system without the atomic steps opens.
// Each kind is mounted once for the test process (CTest runs one process a
// kind, side by side) and unmounted at its end, passing or not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/mounts.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The mounts, made as the first test of a kind needs them and unmounted at
// the end of the process.

struct User {
  std::string name;  // Root, Nobody
  uid_t user_id = 0;
  gid_t group_id = 0;
  bool is_nobody() const { return name == "Nobody"; }
};

std::optional<User> user_named(const std::string& name) {
  if (name == "Root") return User{name, 0, 0};
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) return std::nullopt;
  return User{name, nobody->pw_uid, nobody->pw_gid};
}

// What the read-only kind holds: a directory of three files, and a text.
void lay_out_read_only_tree(const std::string& tree);

class Mounts : public testing::Environment {
 public:
  // The kind's file system whose files `user` owns; a skip line in `why_not` when there is none.
  const MountedFileSystem* get(const FileSystemKind& kind, const User& user, std::string& why_not) {
    why_not = why_it_cannot_be_mounted(kind);
    if (!why_not.empty()) return nullptr;
    // Only where the owner is a mount option does each user have a mount of their own.
    std::string key = kind.name + (kind.owner_is_an_option ? user.name : "");
    std::unique_ptr<MountedFileSystem>& mount = mounts_[key];
    if (!mount) {
      std::string tree;
      if (kind.read_only) {
        tree = read_only_tree_.path();
        lay_out_read_only_tree(tree);
      }
      mount = std::make_unique<MountedFileSystem>(kind, user.user_id, user.group_id, tree);
    }
    return mount.get();
  }

  void TearDown() override { mounts_.clear(); }

 private:
  TempDir read_only_tree_;
  std::map<std::string, std::unique_ptr<MountedFileSystem>> mounts_;
};

Mounts* const mounts = static_cast<Mounts*>(testing::AddGlobalTestEnvironment(new Mounts));

// ---------------------------------------------------------------------------
// A case's place: a fresh directory on the mounted file system, handed over
// to "nobody" where it runs the programs, and the programs run in it.

// A kind of file system and who runs the programs there; for KESTRO's
// crossings also whether it copies "To" ext4 from there or "From" ext4 to there.
struct Setting {
  std::string kind;
  std::string user;
  std::string crossing = "";
  std::string name() const { return kind + crossing + (crossing.empty() ? "" : "Ext4") + "As" + user; }
  friend void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name(); }
};

const char kPlanted[] = "another program's bytes\r\n";
constexpr int kFailureShown = 4;  // the status of a run that showed a failure
// An even second: FAT keeps times in steps of 2 s.
constexpr time_t kOldDate = 978350400;  // 2001-01-01 12:00:00 UTC

void set_date(const std::string& path, time_t date) {
  timespec times[2] = {{date, 0}, {date, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

time_t date_of(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

void hand_over(const std::string& directory, const User& user) {
  lchown(directory.c_str(), user.user_id, user.group_id);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    lchown(entry.path().c_str(), user.user_id, user.group_id);
  }
}

class Place {
 public:
  Place(const MountedFileSystem& mount, const User& user) : user_(user), dir_(mount.root()) {}
  const TempDir& dir() const { return dir_; }
  std::string path(const std::string& name = "") const { return name.empty() ? dir_.path() : dir_.file(name); }

  // Made by root, then given to the user (where the mount does not say whose files are).
  void write(const std::string& name, const std::string& bytes) const {
    dir_.write(name, bytes);
    set_date(dir_.file(name), kOldDate);
  }
  void ready() const {
    if (user_.is_nobody()) hand_over(dir_.path(), user_);
  }

 private:
  const User& user_;
  TempDir dir_;
};

// The run's own files (keys, screen dump) stay beside a TempDir of the system's.
const TempDir& runs() {
  static TempDir directory;
  return directory;
}

// The options for a run in `directory` as the user, D:\ being `drive_d`
// and E:\ `drive_e` if given.
RunOptions placed(RunOptions options, const User& user, const std::string& directory, const std::string& drive_d,
                  const std::string& drive_e = "") {
  options.map_drive_d = false;
  options.working_directory = directory;
  options.environment["QX_DRIVE_D"] = drive_d;
  if (!drive_e.empty()) options.environment["QX_DRIVE_E"] = drive_e;
  if (user.is_nobody()) {
    options.user_id = user.user_id;
    options.group_id = user.group_id;
  }
  return options;
}

RunOptions with(std::vector<std::string> arguments, std::string keys) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  return options;
}

std::string screen_of(const RunResult& result) {
  return "status " + std::to_string(result.status) + ", stderr: " + result.errors + "screen:\n" + result.dump.text();
}

using Names = std::vector<std::string>;

const Names kThree = {"ALPHA.TXT", "BETA.TXT", "GAMMA.TXT"};
std::string bytes_of(const std::string& name) { return "the bytes of " + name + "\r\n"; }

class OnFileSystem : public testing::TestWithParam<Setting> {
 protected:
  void SetUp() override {
    std::optional<User> user = user_named(GetParam().user);
    if (!user) GTEST_SKIP() << "no user \"nobody\" to run the programs as";
    user_ = *user;
    mount_ = mount_of(GetParam().kind);
  }

  // The kind's mount for this case's user; skips the case where there is none.
  const MountedFileSystem* mount_of(const std::string& kind) {
    std::string why_not;
    const MountedFileSystem* mount = mounts->get(kind_named(kind), user_, why_not);
    if (!why_not.empty()) {
      skipped_ = "cannot mount " + kind + " here: " + why_not;
      return nullptr;
    }
    if (!mount->mounted()) ADD_FAILURE() << kind << " would not mount: " << mount->failure();
    return mount->mounted() ? mount : nullptr;
  }

  bool usable() const { return mount_ && skipped_.empty(); }

  RunResult run_here(const std::string& program, const Place& place, RunOptions options,
                     const std::string& subdirectory = "") {
    return run(program, runs(), placed(std::move(options), user_, place.path(subdirectory), place.path()));
  }

  User user_;
  const MountedFileSystem* mount_ = nullptr;
  std::string skipped_;
};

#define SKIP_WHERE_IT_CANNOT_MOUNT()                             \
  do {                                                           \
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;             \
    if (!usable()) return;                                       \
  } while (false)

// ---------------------------------------------------------------------------
// Each program's main path on a writable file system.

enum class Media { kWritable, kReadOnly };

// Every kind on such media, for each user it refuses.
std::vector<Setting> settings_of(Media media) {
  std::vector<Setting> settings;
  for (const FileSystemKind& kind : file_system_kinds()) {
    if (kind.read_only != (media == Media::kReadOnly)) continue;
    if (!kind.refuses_only_others) settings.push_back({kind.name, "Root"});
    settings.push_back({kind.name, "Nobody"});
  }
  return settings;
}

class OnEveryFileSystem : public OnFileSystem {};

// Typed as the host spells it or in capitals, as DOS holds names: the file
// keeps the host's spelling, also where any spelling finds it (FAT, exFAT).
TEST_P(OnEveryFileSystem, ZorbelRemovesTheMarksAndKeepsTheName) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  for (const char* typed : {"notes.txt", "NOTES.TXT"}) {
    SCOPED_TRACE(typed);
    Place place(*mount_, user_);
    place.write("notes.txt", "line one\r\n\x1aline two\x0c\r\n");
    place.ready();
    RunResult result = run_here("zorbel", place, with({typed}, ""));
    EXPECT_EQ(result.status, 0) << screen_of(result);
    EXPECT_EQ(place.dir().names(), Names{"notes.txt"}) << screen_of(result);
    EXPECT_EQ(place.dir().read("notes.txt"), "line one\r\nline two\r\n");
  }
}

TEST_P(OnEveryFileSystem, PlimsoWritesTheCopyWithoutEmptyLines) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  Place place(*mount_, user_);
  place.write("FOO.TXT", "one\r\n\r\ntwo\r\n");
  place.ready();
  RunResult result = run_here("plimso", place, with({"FOO.TXT"}, ""));
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_EQ(place.dir().names(), (Names{"FOO.TXT", "NFOO.TXT"}));
  EXPECT_EQ(place.dir().read("NFOO.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(place.dir().read("FOO.TXT"), "one\r\n\r\ntwo\r\n");
}

TEST_P(OnEveryFileSystem, VantoRenamesAGroup) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  Place place(*mount_, user_);
  for (const std::string& name : kThree) place.write(name, bytes_of(name));
  place.ready();
  RunResult result = run_here("vanto", place, with({"*.TXT", "*.BAK"}, "A"));
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_EQ(place.dir().names(), (Names{"ALPHA.BAK", "BETA.BAK", "GAMMA.BAK"})) << screen_of(result);
  EXPECT_EQ(place.dir().read("BETA.BAK"), bytes_of("BETA.TXT"));
}

TEST_P(OnEveryFileSystem, VantoRenamesByCaseAlone) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  Place place(*mount_, user_);
  place.write("Abc.txt", "abc\r\n");
  place.ready();
  RunResult result = run_here("vanto", place, with({"Abc.txt", "ABC.TXT"}, "A"));
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_EQ(place.dir().names(), Names{"ABC.TXT"}) << screen_of(result);
}

// KESTRO works in D:\WORK; D:\SAVE beside it may hold a file of its own.
class KestroPlace : public Place {
 public:
  KestroPlace(const MountedFileSystem& mount, const User& user) : Place(mount, user) {
    dir().make_directory("WORK");
    dir().make_directory("SAVE");
    for (const std::string& name : kThree) write("WORK/" + name, bytes_of(name));
  }
};

const char kListing[] =
    "THERE WERE 3 FILES TOTAL IN THIS DIRECTORY\n"
    "LEFTOVER FILES:\n"
    "ALPHA   .TXT  BETA    .TXT  GAMMA   .TXT\n"
    "THERE WERE 0 [X.   ] FILES EXCLUDED";

// Whether the screen shows the listing's lines, in order.
bool shows_the_listing(const RunResult& result) {
  std::istringstream lines(kListing);
  size_t at = 0;
  std::string screen = result.dump.text();
  for (std::string line; std::getline(lines, line);) {
    at = screen.find(line, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST_P(OnEveryFileSystem, KestroListsTheLeftovers) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  KestroPlace place(*mount_, user_);
  place.ready();
  RunResult result = run_here("kestro", place, with({"X"}, "4"), "WORK");
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_TRUE(shows_the_listing(result)) << screen_of(result);
  EXPECT_EQ(place.dir().names("WORK"), kThree);
}

// A copy onto "gamma.txt" replaces it under that name, and every copy keeps its source's date.
TEST_P(OnEveryFileSystem, KestroCopiesKeepingNamesAndDates) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  KestroPlace place(*mount_, user_);
  place.write("SAVE/gamma.txt", "an older copy\r\n");
  place.ready();
  RunResult result = run_here("kestro", place, with({"X"}, "1SAVE\r"), "WORK");
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_EQ(place.dir().names("SAVE"), (Names{"ALPHA.TXT", "BETA.TXT", "gamma.txt"})) << screen_of(result);
  EXPECT_EQ(place.dir().read("SAVE/gamma.txt"), bytes_of("GAMMA.TXT"));
  EXPECT_EQ(date_of(place.path("SAVE/ALPHA.TXT")), kOldDate);
  EXPECT_EQ(place.dir().names("WORK"), kThree);
}

TEST_P(OnEveryFileSystem, KestroDeletes) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  KestroPlace place(*mount_, user_);
  place.ready();
  RunResult result = run_here("kestro", place, with({"X"}, "2Y"), "WORK");
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_EQ(place.dir().names("WORK"), Names{}) << screen_of(result);
}

TEST_P(OnEveryFileSystem, KestroMoves) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  KestroPlace place(*mount_, user_);
  place.ready();
  RunResult result = run_here("kestro", place, with({"X"}, "3SAVE\r"), "WORK");
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_EQ(place.dir().names("WORK"), Names{}) << screen_of(result);
  EXPECT_EQ(place.dir().names("SAVE"), kThree);
  EXPECT_EQ(place.dir().read("SAVE/ALPHA.TXT"), bytes_of("ALPHA.TXT"));
  EXPECT_EQ(date_of(place.path("SAVE/ALPHA.TXT")), kOldDate);
}

// A copy killed half-way (kill -9) leaves its scratch where the file system
// has no unnamed files (the FUSE drivers): under a hidden name, locked while
// its maker runs. Another run leaves it alone while the maker is only
// stopped; once it is killed, the next run that makes a file there removes it.
TEST_P(OnEveryFileSystem, AScratchLeftByAKilledCopyGoesWithTheNextRun) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  // Stopped mid-copy: at the second step, in the kernel or through the
  // program's buffer (each call counts apart); where the file system
  // clones the file in one step (a kernel one), once it is copied, before it
  // is dated and named. Not so on FUSE: the listing's own naming there may
  // set its date again first.
  const bool fuse = kind_named(GetParam().kind).fuse;
  const std::string big = lines_of((4 << 20) + (64 << 10));
  Place place(*mount_, user_);
  place.dir().make_directory("WORK");
  place.dir().make_directory("SAVE");
  place.write("WORK/BIG.DAT", big);
  place.ready();
  auto hidden_in_save = [&] {
    Names hidden;
    for (const std::string& name : place.dir().names("SAVE")) {
      if (name.starts_with(".qx-")) hidden.push_back(name);
    }
    return hidden;
  };
  const std::string trace = runs().path() + ".killed.strace";
  RunOptions stopped_options = with({"X"}, "1SAVE\r");
  stopped_options.wrapper = {"strace", "-f", "-q", "-o", trace, "-e", "trace=copy_file_range,pwrite64,utimensat",
                             "-e", "inject=copy_file_range,pwrite64:signal=STOP:when=2"};
  if (!fuse) stopped_options.wrapper.insert(stopped_options.wrapper.end(), {"-e", "inject=utimensat:signal=STOP:when=1"});
  RunningProgram killed("kestro", runs(), placed(stopped_options, user_, place.path("WORK"), place.path()));
  pid_t stopped = wait_until_stopped(trace);
  unlink(trace.c_str());
  ASSERT_GT(stopped, 0) << "the copy ended before its second step";
  const Names left = hidden_in_save();
  if (fuse) {
    ASSERT_EQ(left.size(), 1u) << "no hidden scratch to leave";
  }

  RunResult beside = run_here("kestro", place, with({"X"}, "1SAVE\r"), "WORK");
  EXPECT_EQ(beside.status, 0) << screen_of(beside);
  EXPECT_EQ(hidden_in_save(), left) << "the scratch of a run that is only stopped was taken";
  kill(stopped, SIGKILL);
  EXPECT_EQ(killed.finish().status, 128 + SIGKILL);

  RunResult next = run_here("kestro", place, with({"X"}, "1SAVE\r"), "WORK");
  EXPECT_EQ(next.status, 0) << screen_of(next);
  EXPECT_EQ(place.dir().names("SAVE"), Names{"BIG.DAT"}) << screen_of(next);
  EXPECT_EQ(place.dir().read("SAVE/BIG.DAT"), big);
}

// ---------------------------------------------------------------------------
// Races, made certain: strace stops the program after its last look before
// its first rename or link, and the test acts while it stands there. Where
// that look falls in the run is learnt from a rehearsal of the same run, in
// a place laid out alike.

const char kNamingCalls[] = "rename,renameat,renameat2,link,linkat";

// The strace words `words` that also fail `failing` every time, as strace's
// injection spells it ("inotify_init1:error=EMFILE"), or no call for "".
// strace tampers only with the calls it traces: that call joins them.
std::vector<std::string> failing_too(std::vector<std::string> words, const std::string& failing) {
  if (failing.empty()) return words;
  for (std::string& word : words) {
    if (word.starts_with("trace=")) word += "," + failing.substr(0, failing.find(':'));
  }
  words.insert(words.end(), {"-e", "inject=" + failing});
  return words;
}

// The when=N of the last newfstatat (of a name or of a descriptor) before
// the first rename or link, in strace's account `trace` of a run; 0 when the
// run has none.
int last_look_before_naming(const std::string& trace) {
  std::istringstream lines(trace);
  std::string before;
  for (std::string line; std::getline(lines, line); before += line + "\n") {
    std::istringstream words(line);
    std::string process, call;
    words >> process >> call;
    if (call.starts_with("rename") || call.starts_with("link")) {
      std::vector<int> looks = occurrences_of(before, "newfstatat", "");
      return looks.empty() ? 0 : looks.back();
    }
  }
  return 0;
}

// Waits until the place's directory last changed over a fifth of a second
// ago. The programs trust their listing of a directory that has stood still
// a tenth of a second and list it again for each lookup otherwise: how many
// lookups come before the stop must not depend on how soon the run started.
void let_settle(const Place& place) {
  constexpr long long kSettled = 200'000'000;
  auto nanoseconds = [](const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; };
  for (Deadline deadline; !deadline.passed(); usleep(10'000)) {
    struct stat info;
    timespec now;
    if (stat(place.path().c_str(), &info) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return;
    if (nanoseconds(now) - std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)) > kSettled) return;
  }
}

// Runs the program in a place `lay_out` makes, does `meanwhile` there after
// the program's last look before its first rename or link, then `check`.
// `failing`: a call that fails every time (see failing_too), or "".
void race(const std::string& program, const User& user, const std::function<void(Place&)>& lay_out,
          const MountedFileSystem& mount, RunOptions options, const std::function<void(Place&)>& meanwhile,
          const std::function<void(Place&, const RunResult&)>& check, const std::string& failing = "") {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  TempDir traces;
  hand_over(traces.path(), user);
  const std::string rehearsal_trace = traces.file("rehearsal"), trace = traces.file("stopped");
  int look = 0;
  {
    Place rehearsal(mount, user);
    lay_out(rehearsal);
    rehearsal.ready();
    let_settle(rehearsal);
    RunOptions rehearsed = options;
    rehearsed.wrapper = failing_too(
        {"strace", "-f", "-q", "-o", rehearsal_trace, "-e", std::string("trace=newfstatat,") + kNamingCalls}, failing);
    run(program, runs(), placed(std::move(rehearsed), user, rehearsal.path(), rehearsal.path()));
    look = last_look_before_naming(slurp(rehearsal_trace));
  }
  ASSERT_GT(look, 0) << program << " renamed or linked nothing:\n" << slurp(rehearsal_trace);
  Place place(mount, user);
  lay_out(place);
  place.ready();
  let_settle(place);
  options.wrapper = failing_too(stopping_at({"newfstatat", look}, trace), failing);
  RunningProgram running(program, runs(), placed(std::move(options), user, place.path(), place.path()));
  pid_t stopped = wait_until_stopped(trace);
  ASSERT_GT(stopped, 0) << program << " ended before its last look before a rename or link:\n" << slurp(trace);
  meanwhile(place);
  kill(stopped, SIGCONT);
  check(place, running.finish());
}

TEST_P(OnEveryFileSystem, ARenameNeverTakesANameCreatedMeanwhile) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  race(
      "vanto", user_, [](Place& place) { place.write("ALPHA.TXT", bytes_of("ALPHA.TXT")); }, *mount_,
      with({"ALPHA.TXT", "ALPHA.BAK"}, "A"),
      [](Place& place) {
        int made = open(place.path("ALPHA.BAK").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(made, 0) << "cannot plant ALPHA.BAK";
        EXPECT_EQ(write(made, kPlanted, sizeof kPlanted - 1), static_cast<ssize_t>(sizeof kPlanted - 1));
        close(made);
      },
      [](Place& place, const RunResult& result) {
        EXPECT_EQ(place.dir().names(), (Names{"ALPHA.BAK", "ALPHA.TXT"})) << screen_of(result);
        EXPECT_EQ(place.dir().read("ALPHA.BAK"), kPlanted);
        EXPECT_EQ(place.dir().read("ALPHA.TXT"), bytes_of("ALPHA.TXT"));
      });
}

// Another program's edit: the file rewritten in place, same size, and its
// date put back (on a file system of whole or two seconds it stays by
// itself within the second).
void edit_in_place(const std::string& path, const std::string& edit) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.write(edit.data(), static_cast<std::streamsize>(edit.size()));
  file.close();
  set_date(path, kOldDate);
}

// ZORBEL must see the edit and leave the file as the other made it, also
// where the kernel gives it no watch (its inotify instances used up): then
// only the times, or the bytes where the times are whole seconds, can tell.
void zorbel_keeps_an_edit(const User& user, const MountedFileSystem& mount, const std::string& failing) {
  const std::string text = "first\r\n\x1asecond\r\n", edit = "FIRST\r\n\x1aSECOND\r\n";
  race(
      "zorbel", user, [&](Place& place) { place.write("TEXT.TXT", text); }, mount, with({"TEXT.TXT"}, ""),
      [&](Place& place) { edit_in_place(place.path("TEXT.TXT"), edit); },
      [&](Place& place, const RunResult& result) {
        EXPECT_NE(result.status, 0) << screen_of(result);
        EXPECT_EQ(place.dir().read("TEXT.TXT"), edit) << screen_of(result);
        EXPECT_EQ(place.dir().names(), Names{"TEXT.TXT"});
      },
      failing);
}

TEST_P(OnEveryFileSystem, ZorbelKeepsAnEditMadeInTheSameSecond) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  zorbel_keeps_an_edit(user_, *mount_, "");
}

TEST_P(OnEveryFileSystem, ZorbelKeepsAnEditMadeInTheSameSecondWithoutAWatch) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  zorbel_keeps_an_edit(user_, *mount_, "inotify_init1:error=EMFILE");
}

// KESTRO's move (action 3): the source is edited so between its copy and its
// delete. It stays, with the edit; the copy has what it read.
TEST_P(OnEveryFileSystem, KestroKeepsASourceEditedInTheSameSecondAsItsMove) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  const std::string edit = "THE BYTES OF ALPHA.TXT\r\n";  // as long as bytes_of("ALPHA.TXT")
  KestroPlace place(*mount_, user_);
  place.ready();
  TempDir traces;
  hand_over(traces.path(), user_);
  const std::string trace = traces.file("trace");
  RunOptions options = placed(with({"X"}, "3SAVE\r"), user_, place.path("WORK"), place.path());
  // The first fdatasync is the flush of ALPHA's copy before its delete.
  options.wrapper = stopping_at({"fdatasync", 1}, trace);
  RunningProgram running("kestro", runs(), options);
  pid_t stopped = wait_until_stopped(trace);
  ASSERT_GT(stopped, 0) << "the run ended before its flush: " << slurp(trace);
  edit_in_place(place.path("WORK/ALPHA.TXT"), edit);
  kill(stopped, SIGCONT);
  RunResult result = running.finish();
  EXPECT_NE(result.errors.find("ALPHA.TXT changed while it was copied; it is kept"), std::string::npos)
      << screen_of(result);
  EXPECT_NE(result.dump.text().find(" 2  OF  3  FILES TRANSFERED & DELETED"), std::string::npos)
      << screen_of(result);
  EXPECT_EQ(place.dir().names("WORK"), Names{"ALPHA.TXT"}) << screen_of(result);
  EXPECT_EQ(place.dir().read("WORK/ALPHA.TXT"), edit);
  EXPECT_EQ(place.dir().names("SAVE"), kThree);
  EXPECT_EQ(place.dir().read("SAVE/ALPHA.TXT"), bytes_of("ALPHA.TXT"));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OnEveryFileSystem, testing::ValuesIn(settings_of(Media::kWritable)),
                         [](const auto& info) { return info.param.name(); });

// ---------------------------------------------------------------------------
// KESTRO from one file system to another: ext4 and each other kind, both ways.

std::vector<Setting> crossings() {
  std::vector<Setting> settings;
  for (const FileSystemKind& kind : file_system_kinds()) {
    if (kind.name == "Ext4" || kind.read_only) continue;
    for (const char* user : {"Root", "Nobody"}) {
      for (const char* crossing : {"To", "From"}) settings.push_back({kind.name, user, crossing});
    }
  }
  return settings;
}

class AcrossFileSystems : public OnFileSystem {
 protected:
  void SetUp() override {
    OnFileSystem::SetUp();
    if (usable()) ext4_ = mount_of("Ext4");
  }

  enum class Action { kCopy, kMove };

  // Runs KESTRO in WORK of the source's place with E:\ the other place;
  // `keys` name E:\ as the destination of `action`.
  void check(const std::string& keys, Action action) {
    const bool to_ext4 = GetParam().crossing == "To";
    KestroPlace source(to_ext4 ? *mount_ : *ext4_, user_);
    Place target(to_ext4 ? *ext4_ : *mount_, user_);
    source.ready();
    target.ready();
    RunResult result =
        run("kestro", runs(), placed(with({"X"}, keys), user_, source.path("WORK"), source.path(), target.path()));
    EXPECT_EQ(result.status, 0) << screen_of(result);
    EXPECT_EQ(target.dir().names(), kThree) << screen_of(result);
    EXPECT_EQ(target.dir().read("GAMMA.TXT"), bytes_of("GAMMA.TXT"));
    EXPECT_EQ(date_of(target.path("GAMMA.TXT")), kOldDate);
    EXPECT_EQ(source.dir().names("WORK"), action == Action::kMove ? Names{} : kThree);
  }

  const MountedFileSystem* ext4_ = nullptr;
};

TEST_P(AcrossFileSystems, KestroCopiesToTheOther) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  check("1E:\\\r", Action::kCopy);
}

TEST_P(AcrossFileSystems, KestroMovesToTheOther) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  check("3E:\\\r", Action::kMove);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, AcrossFileSystems, testing::ValuesIn(crossings()),
                         [](const auto& info) { return info.param.name(); });

// ---------------------------------------------------------------------------
// Read-only media, a read-only bind mount, a directory the user may not
// write: what needs no writing in the directory works there. The listings
// of KESTRO and PLIMSO live outside it.

void lay_out_read_only_tree(const std::string& tree) {
  fs::create_directories(tree + "/WORK");
  fs::create_directories(tree + "/TEXT");
  for (const std::string& name : kThree) {
    std::ofstream(tree + "/WORK/" + name, std::ios::binary) << bytes_of(name);
    set_date(tree + "/WORK/" + name, kOldDate);
  }
  std::ofstream(tree + "/TEXT/FOO.TXT", std::ios::binary) << "one\r\n\r\ntwo\r\n";
  chmod(tree.c_str(), 0755);
}

class OnReadOnlyMedia : public OnFileSystem {
 protected:
  std::string on_media(const std::string& name) const { return mount_->root() + "/" + name; }

  // KESTRO in WORK on the media, E:\ `drive_e`.
  RunResult kestro(RunOptions options, const std::string& drive_e = "") const {
    return run("kestro", runs(), placed(std::move(options), user_, on_media("WORK"), mount_->root(), drive_e));
  }

  // Fails unless the media holds just what it was made with.
  void expect_the_media_as_made() const {
    TempDir made;
    lay_out_read_only_tree(made.path());
    for (const char* directory : {"WORK", "TEXT"}) {
      EXPECT_EQ(snapshot_of(on_media(directory)), snapshot_of(made.file(directory))) << directory;
    }
  }

 private:
  static std::map<std::string, std::string> snapshot_of(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      entries[entry.path().filename().string()] = slurp(entry.path().string());
    }
    return entries;
  }
};

TEST_P(OnReadOnlyMedia, KestroListsTheLeftoversFromReadOnlyMedia) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  RunResult result = kestro(with({"X"}, "4"));
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_TRUE(shows_the_listing(result)) << screen_of(result);
  expect_the_media_as_made();
}

// The listing goes where the temporary directory's file system lets it:
// unnamed, under a hidden name gone at once (ntfs-3g has no unnamed files),
// or into memory where it may not be written either (the media itself).
// Nothing of it is left there.
TEST_P(OnReadOnlyMedia, KestroLeavesNothingInTheTemporaryDirectory) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  const MountedFileSystem* ext4 = mount_of("Ext4");
  const MountedFileSystem* ntfs = mount_of("Ntfs");
  SKIP_WHERE_IT_CANNOT_MOUNT();
  for (const MountedFileSystem* temporary : {ext4, ntfs, mount_}) {
    SCOPED_TRACE(temporary->root());
    std::optional<Place> place;
    if (temporary != mount_) {
      place.emplace(*temporary, user_);
      place->ready();
    }
    RunOptions options = with({"X"}, "4");
    options.environment["TMPDIR"] = place ? place->path() : mount_->root();
    RunResult result = kestro(options);
    EXPECT_EQ(result.status, 0) << screen_of(result);
    EXPECT_TRUE(shows_the_listing(result)) << screen_of(result);
    if (place) {
      EXPECT_EQ(place->dir().names(), Names{});
    }
  }
}

TEST_P(OnReadOnlyMedia, KestroCopiesOffTheMedia) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  const MountedFileSystem* ext4 = mount_of("Ext4");
  SKIP_WHERE_IT_CANNOT_MOUNT();
  Place target(*ext4, user_);
  target.ready();
  RunResult result = kestro(with({"X"}, "1E:\\\r"), target.path());
  EXPECT_EQ(result.status, 0) << screen_of(result);
  EXPECT_EQ(target.dir().names(), kThree) << screen_of(result);
  EXPECT_EQ(target.dir().read("ALPHA.TXT"), bytes_of("ALPHA.TXT"));
  EXPECT_EQ(date_of(target.path("ALPHA.TXT")), kOldDate);
}

// Deleting (2) and moving (3) fail a file at a time as each DEL fails; the
// sources stay, and a move's copies are made all the same.
TEST_P(OnReadOnlyMedia, KestroKeepsTheSourcesItCannotDelete) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  const MountedFileSystem* ext4 = mount_of("Ext4");
  SKIP_WHERE_IT_CANNOT_MOUNT();
  struct Action {
    std::string keys;
    std::string count_line;
    Names copies;
  };
  const Action actions[] = {{"2Y", " 0  FILES DELETED", {}},
                            {"3E:\\\r", " 0  OF  3  FILES TRANSFERED & DELETED", kThree}};
  for (const Action& action : actions) {
    SCOPED_TRACE(action.keys);
    Place target(*ext4, user_);
    target.ready();
    RunResult result = kestro(with({"X"}, action.keys), target.path());
    EXPECT_EQ(result.status, kFailureShown) << screen_of(result);
    EXPECT_NE(result.dump.text().find(action.count_line), std::string::npos) << screen_of(result);
    EXPECT_NE(result.dump.text().find("Access denied"), std::string::npos) << screen_of(result);
    EXPECT_EQ(target.dir().names(), action.copies) << screen_of(result);
    expect_the_media_as_made();
  }
}

// PLIMSO's listing can live elsewhere, its copy cannot: its trap refuses
// with the usage screen, as for any copy it cannot write, and says why on
// stderr.
TEST_P(OnReadOnlyMedia, PlimsoRefusesForTheCopyItCannotWrite) {
  SKIP_WHERE_IT_CANNOT_MOUNT();
  RunResult result = run("plimso", runs(), placed(with({"FOO.TXT"}, ""), user_, on_media("TEXT"), mount_->root()));
  EXPECT_EQ(result.status, kFailureShown) << screen_of(result);
  EXPECT_TRUE(ends_with(result.dump.text(), kPlimsoUsage)) << screen_of(result);
  EXPECT_EQ(result.dump.text().find("FXX"), std::string::npos) << screen_of(result);
  EXPECT_NE(result.errors.find("NFOO.TXT"), std::string::npos) << screen_of(result);
  expect_the_media_as_made();
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OnReadOnlyMedia, testing::ValuesIn(settings_of(Media::kReadOnly)),
                         [](const auto& info) { return info.param.name(); });

}  // namespace
}  // namespace qx::e2e
