// Host names DOS cannot show or tell apart, end to end: control characters
// in a directory's path or a file's name, files whose names differ only in
// letter case, and the line on stderr that says what the listings left out.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

// The program run in `directory` of the TempDir.
RunResult run_in(const std::string& program, const TempDir& dir, const std::string& directory,
                 std::vector<std::string> arguments, std::string keys) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  options.working_directory = dir.file(directory);
  return run(program, dir, options);
}

// A directory whose name holds line ends and, behind them, what would be a
// listing's entry line for \V.TXT, the file in the drive's root beside the
// directory: read back as an entry, KESTRO's DEL would remove that file.
const std::string kCraftedDirectory = "d\n\n\n\n\\V       TXT";

TEST(ControlCharacters, InTheStartDirectorysPathNeverMakeAListingLineSoNothingOutsideIsDeleted) {
  TempDir dir;
  dir.make_directory(kCraftedDirectory);
  dir.write("V.TXT", "outside");
  dir.write(kCraftedDirectory + "/OWN.TXT", "inside");
  RunResult result = run_in("kestro", dir, kCraftedDirectory, {"NONE.X"}, "2Y");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(dir.read("V.TXT"), "outside");
  EXPECT_FALSE(dir.exists(kCraftedDirectory + "/OWN.TXT"));
  EXPECT_TRUE(rows_hold(result.dump, "THERE WERE 1 FILES TOTAL IN THIS DIRECTORY")) << result.dump.text();
}

TEST(ControlCharacters, ShowAsTheStandInInAListingsHeadingAndOnStderr) {
  TempDir dir;
  dir.make_directory(kCraftedDirectory);
  dir.write(kCraftedDirectory + "/A.TXT", "");
  dir.write(kCraftedDirectory + "/bad\x1b[2Jname\n.txt", "");
  RunResult result = run_in("vanto", dir, kCraftedDirectory, {"*.TXT", "*.BAK"}, "Q");
  EXPECT_EQ(result.dump.row(1), "D:\\D????\\V       TXT") << result.dump.text();
  EXPECT_EQ(result.errors, "vanto: 1 entry left out: a name DOS cannot show (bad?[2Jname?.txt)\n");
}

// TWIN.TXT, Twin.txt and twin.txt, each ending in an end-of-file character.
void three_twins(const TempDir& dir) {
  for (const char* name : {"TWIN.TXT", "Twin.txt", "twin.txt"}) dir.write(name, std::string(name) + "\x1a");
}

void two_twins(const TempDir& dir) {
  for (const char* name : {"Twin.txt", "twin.txt"}) dir.write(name, std::string(name) + "\x1a");
}

struct TwinCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> arguments;
  std::string keys;
  std::string rewritten;  // the twin ZORBEL rewrites, "" for none
  std::string errors;
};

std::string twin_case_name(const testing::TestParamInfo<TwinCase>& info) { return info.param.name; }

class ZorbelTwins : public testing::TestWithParam<TwinCase> {};

// The command tail comes upper-cased; the name still means the twin spelled
// as the user typed it, on the command line or at the prompt, and no other.
TEST_P(ZorbelTwins, RewritesOnlyTheTwinSpelledAsTypedAndOtherwiseNamesThemAll) {
  const TwinCase& c = GetParam();
  TempDir dir;
  c.setup(dir);
  Snapshot before = snapshot(dir);
  RunResult result = run("zorbel", dir, c.arguments, c.keys);
  EXPECT_EQ(result.errors, c.errors);
  Snapshot after = snapshot(dir);
  for (const std::string& name : dir.names()) {
    if (name == c.rewritten) {
      EXPECT_EQ(dir.read(name), name) << name;
    } else {
      EXPECT_EQ(after[name], before[name]) << name;
    }
  }
  if (c.rewritten.empty()) {
    EXPECT_EQ(after, before);
    EXPECT_TRUE(ends_with(result.dump.text(), zorbel_error(82, 100))) << result.dump.text();
  }
}

const char kThreeAlike[] = "zorbel: twin.txt, Twin.txt, TWIN.TXT answer to the same DOS name; rename one\n";
INSTANTIATE_TEST_SUITE_P(
    Names, ZorbelTwins,
    testing::Values(TwinCase{"LowerCaseOnTheCommandLine", three_twins, {"twin.txt"}, "", "twin.txt", ""},
                    TwinCase{"UpperCaseOnTheCommandLine", three_twins, {"TWIN.TXT"}, "", "TWIN.TXT", ""},
                    TwinCase{"MixedCaseAtThePrompt", three_twins, {}, "Twin.txt\r", "Twin.txt", ""},
                    TwinCase{"UpperCaseAtThePrompt", three_twins, {}, "TWIN.TXT\r", "TWIN.TXT", ""},
                    TwinCase{"SpelledAsNone", three_twins, {"TwIn.TxT"}, "", "", kThreeAlike},
                    TwinCase{"UpperCaseOnceThatTwinIsGone",
                             two_twins,
                             {"TWIN.TXT"},
                             "",
                             "",
                             "zorbel: twin.txt, Twin.txt answer to the same DOS name; rename one\n"}),
    twin_case_name);

TEST(Twins, PlimsoReadsTheTwinTypedAndNamesItsCopyAfterIt) {
  TempDir dir;
  dir.write("twin.txt", "lower\r\n\r\n");
  dir.write("TWIN.TXT", "upper\r\n\r\n");
  RunResult result = run("plimso", dir, {"twin.txt"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(dir.read("ntwin.txt"), "lower\r\n");
  EXPECT_EQ(result.errors, "plimso: 2 entries left out: names that differ only in case (TWIN.TXT, twin.txt)\n");
}

TEST(Twins, PlimsoNamesThemWhenTypedAsNeither) {
  TempDir dir;
  dir.write("twin.txt", "lower\r\n\r\n");
  dir.write("TWIN.TXT", "upper\r\n\r\n");
  Snapshot before = snapshot(dir);
  RunResult result = run("plimso", dir, {"Twin.txt"});
  EXPECT_TRUE(ends_with(result.dump.text(), kPlimsoUsage)) << result.dump.text();
  EXPECT_EQ(result.errors,
            "plimso: 2 entries left out: names that differ only in case (TWIN.TXT, twin.txt)\n"
            "plimso: twin.txt, TWIN.TXT answer to the same DOS name; rename one\n");
  EXPECT_EQ(snapshot(dir), before);
}

// A new name that twins answer to, spelled as neither, is refused with
// VANTO's own message.
TEST(Twins, VantoRefusesANewNameThatTwinsAnswerTo) {
  TempDir dir;
  dir.write("A.TXT", "a");
  dir.write("new.txt", "lower");
  dir.write("New.txt", "mixed");
  Snapshot before = snapshot(dir);
  RunResult result = run("vanto", dir, {"A.TXT", "NEW.TXT"}, "A");
  EXPECT_TRUE(rows_hold(result.dump,
                        "NEW.TXT\n ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED."))
      << result.dump.text();
  EXPECT_EQ(result.errors, "vanto: new.txt, New.txt answer to the same DOS name; rename one\n");
  EXPECT_EQ(snapshot(dir), before);
}

// The copy takes the source's host name; in a destination where twins
// answer to it and neither is spelled so, it replaces neither.
TEST(Twins, KestroCopiesOverNeitherTwinOfTheSourcesName) {
  TempDir dir;
  dir.make_directory("WORK");
  dir.make_directory("SUB");
  dir.write("WORK/abc.txt", "source");
  dir.write("SUB/Abc.txt", "mixed");
  dir.write("SUB/ABC.TXT", "upper");
  RunResult result = run_in("kestro", dir, "WORK", {"NONE.X"}, "1\\SUB\r");
  EXPECT_TRUE(rows_hold(result.dump, "Abc.txt, ABC.TXT answer to the same DOS name; rename one"))
      << result.dump.text();
  EXPECT_EQ(result.errors, "kestro: COPY ABC.TXT \\SUB\\: Abc.txt, ABC.TXT answer to the same DOS name; rename one\n");
  EXPECT_EQ(dir.read("SUB/Abc.txt"), "mixed");
  EXPECT_EQ(dir.read("SUB/ABC.TXT"), "upper");
}

struct LeftOutCase {
  const char* name;
  const char* program;
  std::vector<std::string> files;  // as make_entries makes them
  std::string line;                // on stderr, "" for none
};

std::string left_out_case_name(const testing::TestParamInfo<LeftOutCase>& info) { return info.param.name; }

class LeftOutLine : public testing::TestWithParam<LeftOutCase> {};

// A trailing "/" makes a directory.
void make_entries(const TempDir& dir, const std::string& under, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.ends_with("/")) {
      dir.make_directory(under + name);
    } else {
      dir.write(under + name, "x");
    }
  }
}

// The run ends with one line that says what its listing left out; its
// screen is that of a run in the same directory before those entries came.
TEST_P(LeftOutLine, SaysHowManyAndWhyAndLeavesTheScreenAsItWas) {
  const LeftOutCase& c = GetParam();
  const std::string program = c.program;
  TempDir dir;
  make_entries(dir, "", {"WORK/", "WORK/A.TXT", "WORK/B.BAK", "WORK/SUB/"});
  RunOptions options;
  options.arguments = program == "kestro" ? std::vector<std::string>{"NONE.X"} : std::vector<std::string>{"*.TXT", "*.BAK"};
  options.keys = program == "kestro" ? "4" : "Q";
  options.working_directory = dir.file("WORK");
  options.environment["QX_DOS_DISK"] = "8,1000,512,2000";  // the same free space in both
  RunResult before = run(program, dir, options);
  make_entries(dir, "WORK/", c.files);
  RunResult after = run(program, dir, options);
  EXPECT_EQ(after.errors, c.line.empty() ? "" : program + ": " + c.line + "\n");
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.dump.rows, before.dump.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, LeftOutLine,
    testing::Values(
        LeftOutCase{"HiddenOnly", "kestro", {".hidden", ".git/"}, ""},
        LeftOutCase{"OneLongName", "kestro", {"CMakeLists.txt"}, "1 entry left out: a name DOS cannot show (CMakeLists.txt)"},
        LeftOutCase{"SeveralKindsOfName",
                    "kestro",
                    {"CMakeLists.txt", "caf\xc3\xa9.txt", "my file", "bad\nname"},
                    "4 entries left out: names DOS cannot show (CMakeLists.txt, bad?name, caf\xc3\xa9.txt, ...)"},
        LeftOutCase{"DirectoriesToo", "kestro", {"leftover_lister/"}, "1 entry left out: a name DOS cannot show (leftover_lister)"},
        LeftOutCase{"BothReasons",
                    "kestro",
                    {"CMakeLists.txt", "twin.txt", "TWIN.TXT", "Twin.txt"},
                    "4 entries left out: 1 name DOS cannot show (CMakeLists.txt); 3 names that differ only in case "
                    "(TWIN.TXT, Twin.txt, twin.txt)"},
        // VANTO lists the files its pattern matches: only those are left out.
        LeftOutCase{"OnlyWhatThePatternMatches",
                    "vanto",
                    {"CMakeLists.txt", "notes.text", "long name.txt/", "twin.bak", "TWIN.BAK", "c.txt", "C.Txt"},
                    "3 entries left out: 1 name DOS cannot show (CMakeLists.txt); 2 names that differ only in case "
                    "(C.Txt, c.txt)"}),
    left_out_case_name);

}  // namespace
}  // namespace qx::e2e
