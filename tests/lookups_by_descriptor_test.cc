// Names are looked up on descriptors of the directories on the way, never by
// a path the host looks up again: strace shows every stat and open of a run,
// which must name no entry below the working directory by path, and the
// directory itself at most once for each kind of call (the setting that
// maps it, the one open a walk starts from).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <ostream>
#include <regex>
#include <sstream>

#include "tests/e2e.h"

namespace qx::e2e {
namespace {

struct LookupCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  std::string left;  // a file the run must leave, relative to the directory
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

// The calls of the trace that act on a path under `directory` (or on it
// again), as strace spells them.
std::vector<std::string> calls_by_path(const std::string& trace, const std::string& directory) {
  // A call, the directory it is relative to when it takes one, and the name.
  static const std::regex call(R"(^\d+\s+(\w+)\((?:(AT_FDCWD|\d+), )?"([^"]*)\")");
  std::vector<std::string> found;
  std::map<std::string, int> on_directory;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (!std::regex_search(line, parts, call)) continue;
    const std::string at = parts[2], name = parts[3];
    bool relative_to_descriptor = !at.empty() && at != "AT_FDCWD";
    if (relative_to_descriptor ? name.find('/') != std::string::npos : name.starts_with(directory + "/")) {
      found.push_back(line);
    } else if (!relative_to_descriptor && name == directory && ++on_directory[parts[1]] > 1) {
      found.push_back(line);
    }
  }
  return found;
}

class LookupsByDescriptor : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupsByDescriptor, NameNoEntryByPathAndOpenEachDirectoryOnce) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  const LookupCase& c = GetParam();
  TempDir dir;
  for (const char* name : {"alpha.txt", "Mixed.Txt", "BETA.TXT", "old.bak"}) dir.write(name, "text\r\n");
  dir.make_directory("REAL");
  // A directory link on the way is followed, as the user laid it out.
  ASSERT_EQ(symlink("REAL", dir.file("SAVE").c_str()), 0);
  let_names_settle();
  const std::string trace = dir.path() + ".strace";
  RunOptions options;
  options.arguments = c.arguments;
  options.keys = c.keys;
  options.wrapper = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=%stat,open,openat"};
  RunResult result = run(c.program, dir, options);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_TRUE(dir.exists(c.left)) << c.left;
  char real[PATH_MAX];
  ASSERT_TRUE(realpath(dir.path().c_str(), real));
  std::vector<std::string> by_path = calls_by_path(slurp(trace), real);
  unlink(trace.c_str());
  EXPECT_TRUE(by_path.empty()) << by_path.size() << " calls by path, the first: " << by_path.front();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LookupsByDescriptor,
    testing::Values(LookupCase{"KestroCopiesThenDeletesThroughALinkedDirectory", "kestro", {"*.BAK"}, "3SAVE\r",
                               "REAL/Mixed.Txt"},
                    LookupCase{"VantoRenamesTheGroup", "vanto", {"*.TXT", "*.DAT"}, "a", "Mixed.DAT"},
                    LookupCase{"ZorbelReplacesAFile", "zorbel", {"MIXED.TXT"}, "", "Mixed.Txt"},
                    LookupCase{"PlimsoWritesACopy", "plimso", {"ALPHA.TXT"}, "C", "alpha.txt"}),
    [](const testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qx::e2e
