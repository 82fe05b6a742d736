// VANTO's faults and bad input, provoked for real: nothing but what may be
// renamed changes its name, and the message is VANTO's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_suites.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// VANTO renaming A.TXT to B.TXT where that cannot or must not be done as
// asked: nothing but the link itself ever changes its name.

struct VantoCase {
  std::string name;
  // Runs after A.TXT is written and before the snapshot is taken, so whatever it creates or
  // removes belongs to the starting state and does not count as a change made by VANTO.
  std::function<void(const TempDir&)> setup;
  bool read_only_directory;
  int status;
  std::string screen_shows;
  // Where this is empty, the directory must come out of the run exactly as it went in.
  std::map<std::string, std::string> renamed;  // old name -> new name
};

void PrintTo(const VantoCase& c, std::ostream* out) { *out << c.name; }

// The read-only directory expects this same text, although no B.TXT exists there.
const char kVantoRefusal[] = "ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED.";

// The dangling link is a case of its own because a check that follows links would find nothing at
// B.TXT; the row still demands a refusal.
const VantoCase kVantoCases[] = {
    {"NewNameIsADanglingLink",
     [](const TempDir& dir) { symlink("nowhere", dir.file("B.TXT").c_str()); },
     false,
     4,
     kVantoRefusal,
     {}},
    {"NewNameIsADirectory", [](const TempDir& dir) { dir.make_directory("B.TXT"); }, false, 4, kVantoRefusal, {}},
    {"NewNameIsALinkToAFile",
     [](const TempDir& dir) {
       dir.write("OTHER.DAT", "other");
       symlink("OTHER.DAT", dir.file("B.TXT").c_str());
     },
     false,
     4,
     kVantoRefusal,
     {}},
    {"ReadOnlyDirectory", [](const TempDir&) {}, true, 4, kVantoRefusal, {}},
    {"FileIsALink",
     [](const TempDir& dir) {
       // The test body has already written A.TXT, and symlink() fails on a name that exists.
       fs::remove(dir.file("A.TXT"));
       dir.make_directory("ELSEWHERE");
       dir.write("ELSEWHERE/T.TXT", "target");
       symlink("ELSEWHERE/T.TXT", dir.file("A.TXT").c_str());
     },
     false,
     0,
     "DONE",
     {{"A.TXT", "B.TXT"}}},
    {"FileHasAHardLink",
     [](const TempDir& dir) { link(dir.file("A.TXT").c_str(), dir.file("C.TXT").c_str()); },
     false,
     0,
     "DONE",
     {{"A.TXT", "B.TXT"}}},
};

class VantoRenames : public testing::TestWithParam<VantoCase> {};

TEST_P(VantoRenames, OnlyWhatMayBeRenamedIs) {
  const VantoCase& c = GetParam();
  TestUser user = TestUser::make();
  // Root passes over permission bits, so a read-only directory stops it from nothing; the program
  // must then run as somebody else. A test that is not root is already held by the bits and needs
  // no second user.
  if (c.read_only_directory && geteuid() == 0 && !user.is_other_than_the_test) {
    GTEST_SKIP() << "no user 'nobody' to be the other user";
  }
  TempDir dir;
  dir.write("A.TXT", "a");
  c.setup(dir);
  RunOptions options;
  options.arguments = {"A.TXT", "B.TXT"};
  options.keys = "a";
  if (c.read_only_directory) {
    user.hand_over(dir);
    // Renaming needs write permission on the directory, not on the file. 0555 takes that away but
    // leaves the names readable.
    chmod(dir.path().c_str(), 0555);
    user.run_as(options);
  }
  Snapshot expected = snapshot(dir);
  // Moves each entry together with its recorded state: {A.TXT: s} becomes {B.TXT: s}. A rename
  // that also altered what the snapshot records would fail the comparison below.
  for (const auto& [old_name, new_name] : c.renamed) {
    expected[new_name] = expected[old_name];
    expected.erase(old_name);
  }
  RunResult result = run("vanto", dir, options);
  EXPECT_EQ(result.status, c.status);
  if (c.status == 4) {
    EXPECT_TRUE(ended_on_a_shown_failure(result, "vanto")) << result.errors;
  }
  EXPECT_NE(result.dump.text().find(c.screen_shows), std::string::npos) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Renames, VantoRenames, testing::ValuesIn(kVantoCases),
                         [](const auto& info) { return info.param.name; });

// Neither a.txt nor A.txt is spelled like the A.TXT asked for, and both would become it if case
// were folded. The "a" is sent all the same, and the directory must not change.
TEST(Vanto, NamesDifferingOnlyInCaseAreNeitherListedNorRenamed) {
  TempDir dir;
  dir.write("a.txt", "lower");
  dir.write("A.txt", "mixed");
  Snapshot before = snapshot(dir);
  RunResult result = run("vanto", dir, {"A.TXT", "B.TXT"}, "a");
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

const WaitCase kWaitCases[] = {
    {"VantoAtItsFromPrompt", "vanto", {}, {}, "*.T", "Change FROM ... *.T"},
    {"VantoAtItsChoice", "vanto", {"*.TXT", "*.BAK"}, {}, "", "(A)ccept"},
};

INSTANTIATE_TEST_SUITE_P(Vanto, SignalWhileWaiting, with_each_end_signal(kWaitCases), wait_case_name);

// The tuple's first element is the program to run and also serves as the instance's name.
INSTANTIATE_TEST_SUITE_P(Vanto, LongCommandTail,
                         testing::Values(std::tuple{std::string("vanto"), std::vector<std::string>{"A.TXT", kLongTail},
                                                    "a"}),
                         [](const auto& info) { return std::get<0>(info.param); });

}  // namespace
}  // namespace qx::e2e
