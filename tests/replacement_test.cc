// A file that a program replaces: its new bytes reach the disk before they
// take its name, the file flushed being the very one renamed onto it, and
// the file keeps its mode; on file systems with unnamed files and on those
// without, where the new bytes wait under a hidden name instead.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

const char kSource[] = "a\r\n\r\nb\x1a\r\n";
const char kEarlierBytes[] = "the earlier bytes";
// A mode no new file gets, so that a replacement that lost it shows.
constexpr mode_t kKeptMode = 0600;

struct ReplaceCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  std::string replaced;  // from the drive's root; WORK/A.TXT is the source
  std::string bytes_after;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

const ReplaceCase kReplaceCases[] = {
    {"ZorbelsFile", "zorbel", {"A.TXT"}, "", "WORK/A.TXT", "a\r\n\r\nb\r\n"},
    {"PlimsosEarlierCopy", "plimso", {"A.TXT"}, "C", "WORK/NA.TXT", "a\r\nb\x1a\r\n"},
    {"KestrosCopyTarget", "kestro", {"X"}, "1SAVE\r", "SAVE/A.TXT", kSource},
    {"KestrosMoveTarget", "kestro", {"X"}, "3SAVE\r", "SAVE/A.TXT", kSource},
};

// How the new bytes are made before they take the name.
enum class Scratch { kUnnamed, kHidden };

// WORK\A.TXT, SAVE, and the file to be replaced, of mode kKeptMode.
void make_drive(const TempDir& dir, const ReplaceCase& c) {
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.write("WORK/A.TXT", kSource);
  if (c.replaced != "WORK/A.TXT") dir.write(c.replaced, kEarlierBytes);
  chmod(dir.file(c.replaced).c_str(), kKeptMode);
}

const char kTracedCalls[] = "trace=openat,fsync,fdatasync,linkat,rename,renameat,renameat2";

// Runs the case under strace, its account (descriptors shown with their
// paths) to `trace`, with `more` options.
RunResult traced_run(const TempDir& dir, const ReplaceCase& c, const std::string& trace,
                     std::vector<std::string> more) {
  RunOptions options;
  options.arguments = c.arguments;
  options.keys = c.keys;
  options.working_directory = dir.file("WORK");
  options.wrapper = {"strace", "-f", "-qq", "-y", "-o", trace, "-e", kTracedCalls};
  options.wrapper.insert(options.wrapper.end(), more.begin(), more.end());
  // The scout's count of opens must be the real run's.
  let_names_settle();
  return run(c.program, dir, options);
}

// The strace options that refuse the case's last unnamed file on its drive,
// its output (the listings come first; the screen dump, made after it, is
// outside the drive), as a file system without them does.
std::vector<std::string> without_an_unnamed_output(const ReplaceCase& c, const std::string& trace) {
  TempDir scout;
  make_drive(scout, c);
  traced_run(scout, c, trace, {});
  std::vector<int> opens;
  std::ranges::set_intersection(occurrences_of(slurp(trace), "openat", "O_TMPFILE"),
                                occurrences_of(slurp(trace), "openat", scout.path()), std::back_inserter(opens));
  if (opens.empty()) return {};
  return {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(opens.back())};
}

std::vector<std::string> quoted_in(const std::string& line) {
  std::vector<std::string> texts;
  for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos) break;
    texts.push_back(line.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return texts;
}

// The path strace -y shows for a call's first descriptor: "/dir/#123" for an unnamed file.
std::string descriptor_path(const std::string& line) {
  size_t open = line.find('<');
  size_t close = line.find('>', open);
  return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

bool is_a(const std::string& line, const std::string& call) {
  std::istringstream words(line);
  std::string process, rest;
  words >> process >> rest;
  return rest.starts_with(call + "(");
}

bool is_a_rename(const std::string& line) {
  return is_a(line, "rename") || is_a(line, "renameat") || is_a(line, "renameat2");
}

// Whether, in the account, the file renamed onto `name` was flushed first:
// a flush of a descriptor whose file then had the name the rename moved.
// Empty when it was; else what went wrong, in words.
std::string flushed_before_renamed_onto(const std::string& trace, const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto step = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    std::vector<std::string> names = quoted_in(line);
    return is_a_rename(line) && line.find("= 0") != std::string::npos && names.size() == 2 && names[1] == name;
  });
  if (step == lines.end()) return "no rename onto " + name;
  const std::string renamed = quoted_in(*step)[0];
  std::set<std::string> flushed;  // descriptor paths flushed so far
  for (auto line = lines.begin(); line != step; ++line) {
    const std::string path = descriptor_path(*line);
    if (is_a(*line, "fdatasync") || is_a(*line, "fsync")) flushed.insert(path);
    const bool names_it = path.ends_with("/" + renamed) ||
                          (is_a(*line, "linkat") && quoted_in(*line).back() == renamed);
    if (names_it && flushed.contains(path)) return "";
  }
  return "the file renamed from " + renamed + " onto " + name + " was not flushed first:\n" + trace;
}

class Replacement : public testing::TestWithParam<std::tuple<ReplaceCase, Scratch>> {};

// Whether the run's account shows the refused call to be an unnamed file's
// open on the drive `dir`, as the scout's count meant it to be.
bool refused_an_unnamed_file_on(const std::string& trace, const TempDir& dir) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(INJECTED)") == std::string::npos) continue;
    return line.find("O_TMPFILE") != std::string::npos && line.find(dir.path()) != std::string::npos;
  }
  return false;
}

TEST_P(Replacement, IsFlushedBeforeItTakesTheNameAndKeepsTheMode) {
  const auto& [c, scratch] = GetParam();
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  TempDir traces;
  std::optional<TempDir> drive;
  const std::string trace = traces.file("trace");
  RunResult result;
  // The scout's count of opens holds for a run that reads its directories
  // as the scout did; one that read them once more or less (a loaded
  // machine can move a read across the names' settling time) refused
  // another call and shows nothing: it is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::string> injected;
    if (scratch == Scratch::kHidden) {
      injected = without_an_unnamed_output(c, trace);
      ASSERT_FALSE(injected.empty()) << "no unnamed file was made";
    }
    drive.emplace();
    make_drive(*drive, c);
    result = traced_run(*drive, c, trace, injected);
    if (scratch == Scratch::kUnnamed || refused_an_unnamed_file_on(slurp(trace), *drive)) break;
  }
  ASSERT_TRUE(scratch == Scratch::kUnnamed || refused_an_unnamed_file_on(slurp(trace), *drive))
      << "the refused call was never the unnamed output's open:\n" << slurp(trace);
  const TempDir& dir = *drive;
  EXPECT_EQ(result.status, 0) << result.errors << result.dump.text();
  EXPECT_EQ(dir.read(c.replaced), c.bytes_after);
  struct stat info {};
  ASSERT_EQ(stat(dir.file(c.replaced).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, kKeptMode);
  const std::string name = c.replaced.substr(c.replaced.find('/') + 1);
  EXPECT_EQ(flushed_before_renamed_onto(slurp(trace), name), "");
  for (const char* directory : {"WORK", "SAVE"}) {
    for (const std::string& entry : dir.names(directory)) EXPECT_FALSE(entry.starts_with(".qx-")) << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Replacement,
                         testing::Combine(testing::ValuesIn(kReplaceCases),
                                          testing::Values(Scratch::kUnnamed, Scratch::kHidden)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == Scratch::kHidden ? "UnderAHiddenName" : "Unnamed");
                         });

}  // namespace
}  // namespace qx::e2e
