// How a program starts: links planted at its listing's names as it starts,
// a start directory that is gone, standard descriptors closed.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/file_safety.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A link planted at a listing's name while the program starts:
// the file it points to never changes.

struct PlantCase {
  std::string program;
  std::string listing;
  std::vector<std::string> arguments;
  std::string keys;
};

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.program; }

// Keeps planting and removing links to `victim` at the listing's names.
class Planter {
 public:
  Planter(const TempDir& dir, const std::string& listing, const std::string& victim) {
    for (const char* suffix : {"", "1", "2", "3"}) paths_.push_back(dir.file("WORK/" + listing + suffix));
    thread_ = std::thread([this, victim] {
      while (!stop_) {
        for (const std::string& path : paths_) symlink(victim.c_str(), path.c_str());
        for (const std::string& path : paths_) unlink(path.c_str());
      }
    });
  }
  ~Planter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::vector<std::string> paths_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

class ListingLinkRace : public testing::TestWithParam<PlantCase> {};

TEST_P(ListingLinkRace, NeverWritesThroughAPlantedLink) {
  const PlantCase& c = GetParam();
  TempDir dir;
  make_drive(dir);
  plimso_input(dir);
  Snapshot before = snapshot(dir);
  {
    Planter planter(dir, c.listing, dir.file("ELSE/OTHER.TXT"));
    for (int run_number = 0; run_number < 100; ++run_number) {
      run(c.program, dir, in_work(c.arguments, c.keys, dir));
      fs::remove(dir.file("WORK/NFOO.TXT"));
    }
  }
  // A delete moves its entry aside before it looks at it: a planted link it
  // moved so cannot go back once the planter took the name again, and stays
  // under a hidden name, the planter's own link, never written through.
  Snapshot after = snapshot(dir);
  std::erase_if(after, [&](const auto& entry) {
    return entry.first.starts_with("WORK/.qx-") && entry.second.ends_with("link to " + dir.file("ELSE/OTHER.TXT"));
  });
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Listings, ListingLinkRace,
                         testing::Values(PlantCase{"kestro", "DIRFILE", {"X"}, "4"},
                                         PlantCase{"plimso", "FXX", {"FOO.TXT"}, ""}),
                         [](const auto& info) { return info.param.program; });

// ---------------------------------------------------------------------------
// A start directory that cannot be found: every program refuses to
// start; nothing falls back to "/". Their command lines touch nothing there
// even if they did.

// A directory chain deeper than the host's path limit below a TempDir.
class DeepDirectory {
 public:
  explicit DeepDirectory(const TempDir& dir) : base_(dir.path()) {
    int parent = open(base_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kLevels && parent >= 0; ++level) {
      mkdirat(parent, kPart.c_str(), 0755);
      int child = openat(parent, kPart.c_str(), O_RDONLY | O_DIRECTORY);
      close(parent);
      parent = child;
    }
    if (parent >= 0) close(parent);
  }
  // The TempDir cannot remove what its paths cannot name.
  ~DeepDirectory() {
    std::vector<int> levels = {open(base_.c_str(), O_RDONLY | O_DIRECTORY)};
    while (levels.back() >= 0 && static_cast<int>(levels.size()) <= kLevels) {
      levels.push_back(openat(levels.back(), kPart.c_str(), O_RDONLY | O_DIRECTORY));
    }
    for (size_t level = levels.size() - 1; level > 0; --level) {
      if (levels[level] >= 0) close(levels[level]);
      if (levels[level - 1] >= 0) unlinkat(levels[level - 1], kPart.c_str(), AT_REMOVEDIR);
    }
    if (levels[0] >= 0) close(levels[0]);
  }
  bool enter() const {
    if (chdir(base_.c_str()) != 0) return false;
    for (int level = 0; level < kLevels; ++level) {
      if (chdir(kPart.c_str()) != 0) return false;
    }
    return true;
  }

 private:
  static constexpr int kLevels = 25;
  inline static const std::string kPart = std::string(200, 'd');
  std::string base_;
};

struct HarmlessRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
};

void PrintTo(const HarmlessRun& c, std::ostream* out) { *out << c.program; }

const HarmlessRun kHarmlessRuns[] = {
    {"zorbel", {"QXNONE.TXT"}, ""},
    {"plimso", {"QXNONE.TXT"}, ""},
    {"kestro", {"X"}, "4"},
    {"vanto", {"QXNONE.*", "*.QQQ"}, "a"},
    {"mirva", {}, "x"},
};

// How the start directory is lost: deeper than the host's path limit, or deleted.
enum class Lost { kTooDeep, kDeleted };

std::string lost_name(Lost lost) { return lost == Lost::kTooDeep ? "TooDeep" : "Deleted"; }

void PrintTo(Lost lost, std::ostream* out) { *out << lost_name(lost); }

class LostStartDirectory : public testing::TestWithParam<std::tuple<Lost, HarmlessRun>> {};

TEST_P(LostStartDirectory, RefusesToStartWithOneLine) {
  const auto& [lost, c] = GetParam();
  TempDir dir;
  const std::string gone = dir.file("GONE");
  dir.make_directory("GONE");
  DeepDirectory deep(dir);
  BareStart start;
  start.arguments = c.arguments;
  start.keys = c.keys;
  if (lost == Lost::kTooDeep) {
    start.enter_directory = [&deep] { return deep.enter(); };
  } else {
    start.enter_directory = [gone] { return chdir(gone.c_str()) == 0 && rmdir(gone.c_str()) == 0; };
  }
  BareResult result = run_bare(c.program, start);
  EXPECT_EQ(result.status, 1);
  const std::string refusal = c.program + ": the current directory cannot be found: ";
  if (lost == Lost::kTooDeep) {
    EXPECT_TRUE(result.errors.starts_with(refusal)) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  } else {
    EXPECT_EQ(result.errors, refusal + std::strerror(ENOENT) + "\n");
  }
  EXPECT_EQ(result.output, "") << "it listed or drew something";
}

INSTANTIATE_TEST_SUITE_P(Programs, LostStartDirectory,
                         testing::Combine(testing::Values(Lost::kDeleted, Lost::kTooDeep), testing::ValuesIn(kHarmlessRuns)),
                         [](const auto& info) {
                           return std::get<1>(info.param).program + lost_name(std::get<0>(info.param));
                         });

// ---------------------------------------------------------------------------
// Started with standard descriptors closed: no screen text lands in
// a file the program opens.

struct ClosedCase {
  std::string name;
  std::string program;
  std::vector<int> closed;
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

const ClosedCase kClosedCases[] = {
    {"PlimsoWithoutStdinAndStdout", "plimso", {0, 1}},
    {"PlimsoWithoutStdout", "plimso", {1}},
    {"PlimsoWithoutAnyStandardDescriptor", "plimso", {0, 1, 2}},
    {"ZorbelWithoutStdinAndStdout", "zorbel", {0, 1}},
};

class ClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, TheFilesWrittenHoldOnlyTheirBytes) {
  const ClosedCase& c = GetParam();
  TempDir dir;
  // So many lines that the rows scrolled off the screen reach stdout while
  // the copy is being written.
  std::string content;
  for (int line = 0; line < 100000; ++line) content += "a\x1a\r\n\r\n";
  dir.write("IN.TXT", content);
  Snapshot expected = snapshot(dir);
  if (c.program == "plimso") {
    expected["NIN.TXT"] = file_state(new_file_mode(), without_empty_lines(content));
  } else {
    expected["IN.TXT"] = file_state(new_file_mode(), without_end_of_file_and_form_feed(content));
  }
  const std::string path = dir.path();
  BareStart start;
  start.arguments = {"IN.TXT"};
  start.closed = c.closed;
  start.enter_directory = [path] { return chdir(path.c_str()) == 0; };
  BareResult result = run_bare(c.program, start);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(snapshot(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptors, testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qx::e2e
