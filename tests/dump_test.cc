// The screen dump of QX_SCREEN_DUMP as a file the program writes: complete
// before it takes its name, in place of an earlier dump, never through a
// link; a dump that cannot be written ends the run with status 1 and a line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/e2e.h"
#include "tests/tmux.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

// A run whose screen dump goes to `path`, in place of the harness's.
RunOptions dumping_to(const std::string& path, std::vector<std::string> arguments = {}, std::string keys = "\r") {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  options.environment["QX_SCREEN_DUMP"] = path;
  return options;
}

std::string cannot_be_written(const std::string& path, const std::string& why) {
  return "zorbel: the screen dump cannot be written to " + path + ": " + why + "\n";
}

// What a run's dump shows: ZORBEL's banner, after Enter at its prompt.
void holds_the_final_screen(const std::string& path) {
  EXPECT_EQ(parse_dump(slurp(path)).text(), std::string(kZorbelBanner) + "\n") << slurp(path);
}

bool is_a_link_to(const std::string& path, const std::string& target) {
  char read[256];
  struct stat info;
  ssize_t length = readlink(path.c_str(), read, sizeof read);
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && length >= 0 &&
         std::string(read, static_cast<size_t>(length)) == target;
}

struct DumpPathCase {
  std::string name;
  std::string path;  // in the TempDir
  std::function<void(const TempDir&)> prepare;
  std::string why;  // the end of the line on stderr; "" for a dump written
  std::function<void(const TempDir&)> check;
};

void PrintTo(const DumpPathCase& c, std::ostream* out) { *out << c.name; }

const DumpPathCase kDumpPathCases[] = {
    {"ALinkToAnotherFileIsNotFollowed", "screen",
     [](const TempDir& dir) {
       dir.write("other.txt", "the user's other file");
       symlink("other.txt", dir.file("screen").c_str());
     },
     "a link there is not followed",
     [](const TempDir& dir) {
       EXPECT_EQ(dir.read("other.txt"), "the user's other file");
       EXPECT_TRUE(is_a_link_to(dir.file("screen"), "other.txt"));
     }},
    {"ALinkToNowhereMakesNoFile", "screen", [](const TempDir& dir) { symlink("made.txt", dir.file("screen").c_str()); },
     "a link there is not followed",
     [](const TempDir& dir) {
       EXPECT_FALSE(dir.exists("made.txt"));
       EXPECT_TRUE(is_a_link_to(dir.file("screen"), "made.txt"));
     }},
    {"AMissingDirectory", "gone/screen", [](const TempDir&) {}, "No such file or directory",
     [](const TempDir& dir) { EXPECT_EQ(dir.names(), std::vector<std::string>{}); }},
    {"ADirectory", "screen", [](const TempDir& dir) { dir.make_directory("screen"); }, "Is a directory",
     [](const TempDir& dir) { EXPECT_EQ(dir.names("screen"), std::vector<std::string>{}); }},
    // Replaced, not written over in place: another name of the earlier dump
    // (a reader's, say) keeps it whole, and the dump keeps its mode.
    {"AnEarlierDumpIsReplacedWhole", "screen",
     [](const TempDir& dir) {
       dir.write("screen", "an earlier dump");
       chmod(dir.file("screen").c_str(), 0640);
       link(dir.file("screen").c_str(), dir.file("kept").c_str());
     },
     "",
     [](const TempDir& dir) {
       holds_the_final_screen(dir.file("screen"));
       EXPECT_EQ(dir.read("kept"), "an earlier dump");
       struct stat info;
       ASSERT_EQ(stat(dir.file("screen").c_str(), &info), 0);
       EXPECT_EQ(info.st_mode & 07777, 0640u);
       EXPECT_EQ(dir.names(), (std::vector<std::string>{"kept", "screen"}));
     }},
};

class DumpPath : public testing::TestWithParam<DumpPathCase> {};

TEST_P(DumpPath, IsWrittenWholeOrRefusedWithStatus1AndALine) {
  const DumpPathCase& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  const std::string path = dir.file(c.path);
  RunResult result = run("zorbel", dir, dumping_to(path));
  EXPECT_EQ(result.status, c.why.empty() ? 0 : 1);
  EXPECT_EQ(result.errors, c.why.empty() ? "" : cannot_be_written(path, c.why));
  c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Paths, DumpPath, testing::ValuesIn(kDumpPathCases),
                         [](const auto& info) { return info.param.name; });

// In a directory every user may write to, another user's file at the dump's
// path is theirs: a run of "nobody" in its own shared directory leaves root's
// file there as it was, and says so.
TEST(Dump, AnotherUsersFileInASharedDirectoryIsLeftAlone) {
  TestUser nobody = TestUser::make();
  if (std::string why = nobody.why_missing(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  nobody.hand_over(dir);
  chmod(dir.path().c_str(), 01777);
  dir.write("screen", "root's own file");
  chmod(dir.file("screen").c_str(), 0666);
  RunOptions options = dumping_to(dir.file("screen"));
  nobody.run_as(options);
  RunResult result = run("zorbel", dir, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            cannot_be_written(dir.file("screen"), "another user's entry in a directory every user may write to"));
  EXPECT_EQ(dir.read("screen"), "root's own file");
}

// A dump that fills the disk leaves no part of it under its name.
TEST(Dump, OnAFullDiskLeavesNoPartDumpAndEndsWithStatus1) {
  TempDir dir;
  SmallDisk disk(dir, 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  disk.fill_with("filler");
  const std::string path = dir.file("screen");
  RunResult result = run("zorbel", dir, dumping_to(path));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, cannot_be_written(path, "No space left on device"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"filler"});
}

// A signal's end outweighs the lost dump: 128 + its number, and no line.
TEST(Dump, LostAfterASignalLeavesTheSignalsStatus) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  RunOptions options;
  options.environment["QX_SCREEN_DUMP"] = dir.file("gone/screen");
  ProgramOnTerminal zorbel("zorbel", dir, options);
  ASSERT_TRUE(zorbel.wait_for("Filename:"));
  zorbel.send_signal(SIGTERM);
  RunResult result = zorbel.finish();
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.errors, "");
}

}  // namespace
}  // namespace qx::e2e
