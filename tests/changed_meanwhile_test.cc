// Files that change between two steps of a program, the moment made certain
// with strace stopping the program there: KESTRO's move keeps a source that
// changed while it was copied, ZORBEL a save made just before its exchange,
// and a listing is read back and deleted only while it is the very file that
// was written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

const char kAlpha[] = "the bytes of ALPHA as they were when the move began\r\n";

RunOptions traced(RunOptions options, const CallStop& stop, const std::string& trace) {
  options.wrapper = stopping_at(stop, trace);
  return options;
}

// Runs the program until strace stops it at `stop`, has `change` done to the
// files then, and lets it finish.
RunResult run_changing(const std::string& program, const TempDir& dir, const RunOptions& options, const CallStop& stop,
                       const std::function<void()>& change) {
  const std::string trace = dir.path() + ".strace";
  RunningProgram running(program, dir, traced(options, stop, trace));
  pid_t stopped = wait_until_stopped(trace);
  EXPECT_GT(stopped, 0) << "the run ended before its " << stop.call << " #" << stop.occurrence;
  if (stopped > 0) {
    change();
    kill(stopped, SIGCONT);
  }
  RunResult result = running.finish();
  unlink(trace.c_str());
  return result;
}

void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// ---------------------------------------------------------------------------
// KESTRO's copy then delete (action 3) of WORK\ALPHA.TXT to \SAVE.

struct MoveCase {
  std::string name;
  CallStop stop;  // the first copy_file_range is ALPHA's copy; the first fdatasync the flush before its delete
  std::function<void(const TempDir&)> change;
  std::string source_after;  // what WORK/ALPHA.TXT holds in the end
  std::string copy_after;    // and SAVE/ALPHA.TXT: what the copy read
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

void put_by_rename(const TempDir& dir, const std::string& bytes) {
  dir.write("WORK/NEWER.TMP", bytes);
  rename(dir.file("WORK/NEWER.TMP").c_str(), dir.file("WORK/ALPHA.TXT").c_str());
}

const std::string kRewritten(sizeof kAlpha - 1, 'r');

const MoveCase kMoveCases[] = {
    {"AppendedDuringTheCopy", {"copy_file_range", 1},
     [](const TempDir& dir) { append(dir.file("WORK/ALPHA.TXT"), "a line the log gained\r\n"); },
     std::string(kAlpha) + "a line the log gained\r\n", kAlpha},
    {"ReplacedByRenameDuringTheCopy", {"copy_file_range", 1},
     [](const TempDir& dir) { put_by_rename(dir, "a version saved over it\r\n"); }, "a version saved over it\r\n",
     kAlpha},
    {"TruncatedAndRewrittenDuringTheCopy", {"copy_file_range", 1},
     [](const TempDir& dir) {
       truncate(dir.file("WORK/ALPHA.TXT").c_str(), 0);
       append(dir.file("WORK/ALPHA.TXT"), kRewritten);
     },
     kRewritten, kRewritten},
    {"SwappedBetweenCopyAndDelete", {"fdatasync", 1},
     [](const TempDir& dir) { put_by_rename(dir, "a version saved after the copy\r\n"); },
     "a version saved after the copy\r\n", kAlpha},
};

// WORK\ALPHA.TXT, and the options of KESTRO's action 3 that moves it to \SAVE.
RunOptions moving_alpha(const TempDir& dir) {
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.write("WORK/ALPHA.TXT", kAlpha);
  RunOptions options;
  options.arguments = {"X"};
  options.keys = "3SAVE\r";
  options.working_directory = dir.file("WORK");
  return options;
}

class KestroMove : public testing::TestWithParam<MoveCase> {};

TEST_P(KestroMove, KeepsASourceThatChangedWhileItWasCopied) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  const MoveCase& c = GetParam();
  TempDir dir;
  RunOptions options = moving_alpha(dir);
  RunResult result = run_changing("kestro", dir, options, c.stop, [&] { c.change(dir); });
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  EXPECT_EQ(dir.read("WORK/ALPHA.TXT"), c.source_after);
  EXPECT_EQ(dir.read("SAVE/ALPHA.TXT"), c.copy_after);
  EXPECT_TRUE(rows_hold(result.dump, " 0  OF  1  FILES TRANSFERED & DELETED\n"
                                     "ALPHA.TXT changed while it was copied; it is kept"))
      << result.dump.text();
  EXPECT_EQ(dir.names("WORK"), (std::vector<std::string>{"ALPHA.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, KestroMove, testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return info.param.name; });

// A copy onto an earlier one: another program saves its own version over
// the target after the copy was flushed, just before the copy takes its
// place. The exchange takes that version away for a moment, sees it is not
// the file it looked at, and gives it its name back.
TEST(KestroCopyOver, KeepsAVersionSavedOverTheTargetJustBeforeTheExchange) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  TempDir dir;
  RunOptions options = moving_alpha(dir);
  options.keys = "1SAVE\r";
  dir.write("SAVE/ALPHA.TXT", "the earlier copy\r\n");
  const std::string theirs = "a version another program saved\r\n";
  RunResult result = run_changing("kestro", dir, options, {"fdatasync", 1}, [&] {
    dir.write("SAVE/THEIRS.TMP", theirs);
    rename(dir.file("SAVE/THEIRS.TMP").c_str(), dir.file("SAVE/ALPHA.TXT").c_str());
  });
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  EXPECT_EQ(dir.read("SAVE/ALPHA.TXT"), theirs);
  EXPECT_EQ(dir.names("SAVE"), (std::vector<std::string>{"ALPHA.TXT"}));
  EXPECT_EQ(dir.read("WORK/ALPHA.TXT"), kAlpha);
}

// The copy's flush before the delete fails: the source stays, and the
// failure is told in a write failure's words.
TEST(KestroMoveFlush, FailingKeepsTheSourceAndSaysSo) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  TempDir dir;
  RunOptions options = moving_alpha(dir);
  options.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync",
                     "-e", "inject=fdatasync:error=EIO:when=1"};
  RunResult result = run("kestro", dir, options);
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  EXPECT_EQ(dir.read("WORK/ALPHA.TXT"), kAlpha);
  EXPECT_TRUE(rows_hold(result.dump, " 0  OF  1  FILES TRANSFERED & DELETED\nWrite fault error writing drive D"))
      << result.dump.text();
}

// ---------------------------------------------------------------------------
// ZORBEL's file saved over by another program after ZORBEL last looked at it
// and before its copy takes the name: what the exchange of names took away
// shows the save, which gets its name back and is kept.

TEST(ZorbelExchange, KeepsASaveMadeBetweenItsLastLookAndTheExchange) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  TempDir dir;
  dir.write("U.TXT", "a line\x1a\r\n");
  RunOptions options;
  options.arguments = {"U.TXT"};
  // Held once the copy has its scratch name, the file's last look behind it.
  RunResult result = run_changing("zorbel", dir, options, {"linkat", 1, "FIXED.EOF"}, [&] {
    dir.write("U.NEW", "the editor's bytes\r\n");
    rename(dir.file("U.NEW").c_str(), dir.file("U.TXT").c_str());
  });
  EXPECT_EQ(result.status, 4) << result.errors;
  EXPECT_TRUE(rows_hold(result.dump, std::string("U.TXT changed while ZORBEL ran; it is left as it was\n") +
                                         kZorbelBanner))
      << result.dump.text();
  EXPECT_EQ(dir.read("U.TXT"), "the editor's bytes\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"U.TXT"}));
}

// ---------------------------------------------------------------------------
// KESTRO's listing in a sticky world-writable directory whose owner is
// another user: between the listing's write and its read-back, that user
// puts a listing of their own under its name. The run acts on no listing but
// its own, and deletes neither the planted one nor anything else.

const char kPlantedListing[] =
    "\r\n Volume in drive D has no label\r\n Directory of  D:\\WORK\r\n\r\n"
    ".            <DIR>     1-01-24  12:00a\r\n..           <DIR>     1-01-24  12:00a\r\n"
    "KEEP.TXT            8   1-01-24  12:00a\r\nDIRFILE             0   1-01-24  12:00a\r\n"
    "        4 File(s)     100000 bytes free\r\n";

class KestroListing : public testing::TestWithParam<bool> {};

TEST_P(KestroListing, ReplacedBeforeItIsReadBackIsNeitherReadNorDeleted) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  const bool as_root = GetParam();
  TestUser nobody = TestUser::make();
  if (std::string why = nobody.why_missing(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  dir.make_directory("WORK");
  dir.write("WORK/KEEP.TXT", "keep me\n");
  // The directory's owner is the other user of the two.
  uid_t owner = as_root ? nobody.user_id : 0;
  chown(dir.file("WORK").c_str(), owner, owner == 0 ? 0 : nobody.group_id);
  chmod(dir.file("WORK").c_str(), 01777);
  chown(dir.file("WORK/KEEP.TXT").c_str(), as_root ? 0 : nobody.user_id, as_root ? 0 : nobody.group_id);
  chmod(dir.path().c_str(), 0755);
  RunOptions options;
  options.arguments = {"*.TXT"};
  options.keys = "2Y";
  options.working_directory = dir.file("WORK");
  if (!as_root) nobody.run_as(options);
  // Held once the listing has taken its name (an unnamed file linked to
  // it), before it is read back: strace stops a program as a call returns.
  RunResult result = run_changing("kestro", dir, options, {"linkat", 1, "DIRFILE"}, [&] {
    rename(dir.file("WORK/DIRFILE").c_str(), dir.file("WORK/MOVED.AWY").c_str());
    dir.write("WORK/DIRFILE", kPlantedListing);
    chown(dir.file("WORK/DIRFILE").c_str(), owner, owner == 0 ? 0 : nobody.group_id);
  });
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_NE(result.errors.find("80"), std::string::npos) << result.errors;
  EXPECT_EQ(dir.read("WORK/KEEP.TXT"), "keep me\n");
  EXPECT_EQ(dir.read("WORK/DIRFILE"), kPlantedListing);
}

INSTANTIATE_TEST_SUITE_P(Runners, KestroListing, testing::Bool(),
                         [](const auto& info) { return info.param ? "AsRoot" : "AsNobody"; });

// ---------------------------------------------------------------------------
// Where the file system has no unnamed files, ZORBEL's scratch is a hidden
// file; one that a kill -9 left is removed by the next run, and only when it
// is the running user's own and its maker has gone.

// The strace options of a run of ZORBEL whose scratch is made as on a file
// system without O_TMPFILE, with more of them behind.
std::vector<std::string> without_unnamed_files(int tmpfile_open, const std::string& trace,
                                               std::vector<std::string> more) {
  std::vector<std::string> words = {"strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=openat,write", "-e",
                                    "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(tmpfile_open)};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

RunResult traced_run(const TempDir& dir, RunOptions options, std::vector<std::string> wrapper) {
  options.wrapper = std::move(wrapper);
  // Each run makes the calls the scout counted.
  let_names_settle();
  return run("zorbel", dir, options);
}

std::vector<std::string> hidden_names(const TempDir& dir) {
  std::vector<std::string> hidden;
  for (const std::string& name : dir.names()) {
    if (name.starts_with(".qx-")) hidden.push_back(name);
  }
  return hidden;
}

class HiddenScratch : public testing::TestWithParam<bool> {};

TEST_P(HiddenScratch, LeftByAKillIsRemovedByTheNextRunOfItsUserOnly) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  const bool as_root = GetParam();
  TestUser nobody = TestUser::make();
  if (std::string why = nobody.why_missing(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir, traces;
  const std::string text = lines_of(400 << 10);
  dir.write("TEXT.TXT", text);
  RunOptions options;
  options.arguments = {"TEXT.TXT"};
  if (!as_root) {
    nobody.hand_over(dir);
    nobody.hand_over(traces);
    nobody.run_as(options);
  }
  const std::string trace = traces.file("trace");
  traced_run(dir, options, {"strace", "-f", "-qq", "-o", trace, "-e", "trace=openat"});
  int tmpfile_open = occurrence_of(slurp(trace), "openat", "O_TMPFILE");
  ASSERT_GT(tmpfile_open, 0) << "no O_TMPFILE open";
  traced_run(dir, options, without_unnamed_files(tmpfile_open, trace, {}));
  int scratch_write = occurrence_of(slurp(trace), "write", "/.qx-");
  ASSERT_GT(scratch_write, 0) << "no write to a hidden scratch";
  dir.write("TEXT.TXT", text);
  RunResult killed = traced_run(
      dir, options, without_unnamed_files(tmpfile_open, trace, {"-e", "inject=write:signal=KILL:when=" +
                                                                          std::to_string(scratch_write)}));
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  std::vector<std::string> stale = hidden_names(dir);
  ASSERT_EQ(stale.size(), 1u) << "the kill left no hidden scratch";
  // Another user's, a link, and one whose maker still runs (it holds the lock).
  const std::string others = ".qx-0123456789ab", link = ".qx-11111111111a", live = ".qx-22222222222b";
  dir.write(others, "another user's scratch");
  uid_t other_user = as_root ? nobody.user_id : 0;
  chown(dir.file(others).c_str(), other_user, as_root ? nobody.group_id : 0);
  symlink("TEXT.TXT", dir.file(link).c_str());
  lchown(dir.file(link).c_str(), as_root ? 0 : nobody.user_id, as_root ? 0 : nobody.group_id);
  dir.write(live, "a running maker's scratch");
  chown(dir.file(live).c_str(), as_root ? 0 : nobody.user_id, as_root ? 0 : nobody.group_id);
  int held = open(dir.file(live).c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  RunResult next = run("zorbel", dir, options);
  close(held);
  EXPECT_EQ(next.status, 0) << next.errors;
  EXPECT_EQ(hidden_names(dir), (std::vector<std::string>{others, link, live}));
  EXPECT_EQ(dir.read(others), "another user's scratch");
  EXPECT_EQ(dir.read("TEXT.TXT"), without_end_of_file_and_form_feed(text));
}

INSTANTIATE_TEST_SUITE_P(Runners, HiddenScratch, testing::Bool(),
                         [](const auto& info) { return info.param ? "AsRoot" : "AsNobody"; });

// A run's sweep and a maker who has just made its hidden scratch, in the
// moment before it locks it: the sweep holds the lock it took until the name
// is gone, so the maker either cannot lock the name (and makes another) or
// locks one that is no longer there; a scratch it could lock stays.
TEST(HiddenScratch, LockedByItsMakerAfterTheSweepLookedAtItStays) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  TempDir dir;
  const std::string just_made = ".qx-0123456789ab";
  dir.write("TEXT.TXT", "a\r\n\x1a");
  dir.write(just_made, "");
  RunOptions options;
  options.arguments = {"TEXT.TXT"};
  // Stopped as the sweep lets go of the scratch by the descriptor it looked at it through.
  const std::string trace = dir.path() + ".strace";
  RunningProgram sweeper("zorbel", dir, traced(options, {"close", 1, dir.file(just_made)}, trace));
  int maker = -1;
  if (pid_t stopped = wait_until_stopped(trace); stopped > 0) {
    maker = open(dir.file(just_made).c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    if (fcntl(maker, F_OFD_SETLK, &lock) != 0) {
      close(maker);
      maker = -1;
    }
    kill(stopped, SIGCONT);
  }
  RunResult result = sweeper.finish();
  unlink(trace.c_str());
  EXPECT_EQ(result.status, 0) << result.errors;
  if (maker >= 0) {
    EXPECT_EQ(hidden_names(dir), (std::vector<std::string>{just_made})) << "a scratch its maker holds was removed";
    close(maker);
  } else {
    EXPECT_TRUE(hidden_names(dir).empty());
  }
}

}  // namespace
}  // namespace qx::e2e
