// What every program tells a script: the exit status by outcome (0 done or
// stopped at the user's choice, 4 a failure shown, with its one line on
// stderr, 1 a transcript or screen dump that could not be written), the
// answers to --help and --version, and names typed with blanks around them.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/tmux.h"

namespace qx::e2e {
namespace {

struct OutcomeCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  int status;
  std::string errors;  // all of stderr
  std::function<void(const TempDir&)> check = [](const TempDir&) {};
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

// NOTES.TXT with an end-of-file character, A.TXT and B.TXT, SAVE and SUB.
void some_files(const TempDir& dir) {
  dir.write("NOTES.TXT", "a\r\n\r\nb\x1a");
  dir.write("A.TXT", "a");
  dir.write("B.TXT", "b");
  dir.make_directory("SAVE");
  dir.make_directory("SUB");
  dir.write("SUB/C.DOC", "c");
}

auto file_holds(const std::string& name, const std::string& bytes) {
  return [=](const TempDir& dir) { EXPECT_EQ(dir.read(name), bytes) << name; };
}

auto names_are(const std::string& directory, std::vector<std::string> names) {
  return [=](const TempDir& dir) { EXPECT_EQ(dir.names(directory), names) << directory; };
}

const OutcomeCase kOutcomeCases[] = {
    {"ZorbelFixesTheFile", "zorbel", {"NOTES.TXT"}, "", 0, "", file_holds("NOTES.TXT", "a\r\n\r\nb")},
    {"ZorbelMissingFile", "zorbel", {"NOSUCH.TXT"}, "", 4, "zorbel: NOSUCH.TXT not found\n"},
    {"ZorbelNoDosName", "zorbel", {"meeting-notes.txt"}, "", 4,
     "zorbel: MEETING-NOTES.TXT is not a DOS file name\n"},
    {"ZorbelEnterAtThePrompt", "zorbel", {}, "\r", 0, ""},
    {"ZorbelMissingFileTypedAtThePrompt", "zorbel", {}, "nosuch.txt\r", 4, "zorbel: nosuch.txt not found\n"},
    {"ZorbelBlankBehindTheArgument", "zorbel", {"NOTES.TXT "}, "", 0, "", file_holds("NOTES.TXT", "a\r\n\r\nb")},
    {"ZorbelBlanksAroundTheTypedName", "zorbel", {}, "  notes.txt \r", 0, "",
     file_holds("NOTES.TXT", "a\r\n\r\nb")},
    {"PlimsoWritesTheCopy", "plimso", {"NOTES.TXT"}, "", 0, "", file_holds("NNOTES.TXT", "a\r\nb\x1a\r\n")},
    {"PlimsoMissingFile", "plimso", {"NOSUCH.TXT"}, "", 4, "plimso: NOSUCH.TXT not found\n"},
    {"PlimsoUsageScreen", "plimso", {}, "", 0, ""},
    {"PlimsoInformationScreen", "plimso", {"/h"}, "", 0, ""},
    {"PlimsoBlankBehindTheArgument", "plimso", {"NOTES.TXT "}, "", 0, "",
     file_holds("NNOTES.TXT", "a\r\nb\x1a\r\n")},
    {"VantoRenames", "vanto", {"*.TXT", "*.BAK"}, "A", 0, "",
     names_are("", {"A.BAK", "B.BAK", "NOTES.BAK", "SAVE", "SUB"})},
    {"VantoQuit", "vanto", {"*.TXT", "*.BAK"}, "Q", 0, ""},
    {"VantoRunAgainThenEnter", "vanto", {"*.TXT", "*.BAK"}, "R\r", 0, ""},
    {"VantoNoFilesThenEnter", "vanto", {"*.XYZ", "*.BAK"}, "k\r", 4, "vanto: no file matches *.XYZ\n"},
    {"VantoNoFilesThenKeysRunOut", "vanto", {"*.XYZ", "*.BAK"}, "", 3,
     "vanto: no file matches *.XYZ\nvanto: no more keys at the no-files message\n"},
    {"VantoRefusedRename", "vanto", {"*.TXT", "NEW.TXT"}, "A", 4, "vanto: NEW.TXT already exists\n"},
    // At the root KESTRO never examines the first two entries, A.TXT and B.TXT.
    {"KestroCopies", "kestro", {"*.DOC"}, "1SAVE\r", 0, "", names_are("SAVE", {"NOTES.TXT"})},
    {"KestroCopiesToAMissingDirectory", "kestro", {"*.DOC"}, "1NOSUCH\r", 4,
     "kestro: COPY NOTES.TXT \\NOSUCH\\: Path not found\n"},
    {"KestroDeleteAborted", "kestro", {"*.DOC"}, "2N", 0, ""},
    {"KestroQuit", "kestro", {"*.DOC"}, "4", 0, ""},
    {"KestroHelpPages", "kestro", {"?"}, "xy", 0, ""},
    {"MirvaReports", "mirva", {}, "x", 0, ""},
};

class Outcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, StatusTellsWhetherTheProgramDidItsJob) {
  const OutcomeCase& c = GetParam();
  TempDir dir;
  some_files(dir);
  RunResult result = run(c.program, dir, c.arguments, c.keys);
  EXPECT_EQ(result.status, c.status) << result.dump.text();
  EXPECT_EQ(result.errors, c.errors);
  c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Programs, Outcome, testing::ValuesIn(kOutcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// The case run under `wrapper`, which makes what it writes for the user
// (`lost`) fail: the work is done all the same, and the loss is a failure
// the run could not show: status 1 and its line instead of 0 or 4; the
// other ends keep their status and line.
void expect_a_loss(const OutcomeCase& c, RunOptions options, const std::string& lost) {
  TempDir dir;
  some_files(dir);
  options.arguments = c.arguments;
  options.keys = c.keys;
  RunResult result = run(c.program, dir, options);
  const bool done_or_shown = c.status == 0 || c.status == 4;
  EXPECT_EQ(result.status, done_or_shown ? 1 : c.status) << result.dump.text();
  EXPECT_EQ(result.errors, done_or_shown ? c.program + ": " + lost + "\n" : c.errors);
  c.check(dir);
}

// The same runs with stdout on a full disk.
TEST_P(Outcome, ATranscriptThatCannotBeWrittenEndsWithStatus1) {
  RunOptions options;
  options.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"};
  expect_a_loss(GetParam(), options, "the transcript cannot be written to stdout: No space left on device");
}

// The same runs with the screen dump in a directory that is not there.
TEST_P(Outcome, AScreenDumpThatCannotBeWrittenEndsWithStatus1) {
  const std::string dump = "/nonexistent/qx/screen";
  RunOptions options;
  options.environment["QX_SCREEN_DUMP"] = dump;
  expect_a_loss(GetParam(), options, "the screen dump cannot be written to " + dump + ": No such file or directory");
}

TEST(Outcome, FailureLineNamesTheFirstOfTheFailuresShown) {
  TempDir dir;
  for (const char* name : {"A.TXT", "B.TXT", "A.BAK", "B.BAK"}) dir.write(name, name);
  RunResult result = run("vanto", dir, {"*.TXT", "*.BAK"}, "A");
  EXPECT_EQ(result.status, 4);
  // Both renames are refused and shown; stderr names the first.
  EXPECT_EQ(result.errors, "vanto: A.BAK already exists\n");
  EXPECT_TRUE(result.output.ends_with("  DONE\n")) << result.output;
}

// A signal that ends a run outweighs a failure the run showed before it:
// 128 + its number, and no failure line.
TEST(Outcome, ASignalAfterAShownFailureEndsWith128PlusItsNumber) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  some_files(dir);
  RunOptions options;
  options.arguments = {"*.XYZ", "*.BAK"};
  ProgramOnTerminal vanto("vanto", dir, options);
  ASSERT_TRUE(vanto.wait_for("Any key to continue..."));
  vanto.send_signal(SIGTERM);
  RunResult result = vanto.finish();
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.errors;
  EXPECT_TRUE(rows_hold(result.dump, "THERE WERE NO FILES FOUND UNDER *.XYZ")) << result.dump.text();
}

// Keys that run out end the run with status 3 and a line on stderr naming
// the wait, behind the line of a failure shown before it.
struct KeysRunOutCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  std::string errors;  // all of stderr
  std::function<void(const TempDir&)> prepare = [](const TempDir&) {};
  std::map<std::string, std::string> environment = {};
};

void PrintTo(const KeysRunOutCase& c, std::ostream* out) { *out << c.name; }

// F001.DAT to F100.DAT: four screens of new names, 32 to a screen.
void hundred_files(const TempDir& dir) {
  for (int i = 1; i <= 100; ++i) {
    std::string number = std::to_string(i);
    dir.write("F" + std::string(3 - number.size(), '0') + number + ".DAT", "x");
  }
}

const KeysRunOutCase kKeysRunOutCases[] = {
    {"KestroMenu", "kestro", {"*.DOC"}, "", "kestro: no more keys at the menu\n"},
    {"KestroDestination", "kestro", {"*.DOC"}, "1SA", "kestro: no more keys at the DESTINATION: prompt\n"},
    {"KestroDeleteQuestion", "kestro", {"*.DOC"}, "2", "kestro: no more keys at the delete question\n"},
    {"KestroFirstHelpPage", "kestro", {"?"}, "", "kestro: no more keys at help page 1\n"},
    {"KestroSecondHelpPage", "kestro", {"?"}, "x", "kestro: no more keys at help page 2\n"},
    {"VantoFrom", "vanto", {}, "*.T", "vanto: no more keys at the FROM prompt\n"},
    {"VantoTo", "vanto", {"*.TXT", ""}, "*.B", "vanto: no more keys at the TO prompt\n"},
    {"VantoChoice", "vanto", {"*.TXT", "*.BAK"}, "x", "vanto: no more keys at the choice of screen 1 of 1; 3 files keep their names\n"},
    {"VantoNoFiles", "vanto", {"*.XYZ", "*.BAK"}, "",
     "vanto: no file matches *.XYZ\nvanto: no more keys at the no-files message\n"},
    {"VantoSecondOfFourScreens", "vanto", {"*.DAT", "*.OLD"}, "A",
     "vanto: no more keys at the choice of screen 2 of 4; 68 files keep their names\n", hundred_files},
    {"VantoLastScreen", "vanto", {"*.DAT", "*.OLD"}, "AAA",
     "vanto: no more keys at the choice of screen 4 of 4; 4 files keep their names\n", hundred_files},
    {"VantoRefusals", "vanto", {"*.DAT", "*.OLD"}, "A",
     "vanto: F002.OLD already exists\n"
     "vanto: no more keys at the refusals of screen 1 of 4; 69 files keep their names\n",
     [](const TempDir& dir) {
       hundred_files(dir);
       dir.write("F002.OLD", "earlier");
     }},
    {"VantoOneFileLeft", "vanto", {"*.TXT", "NEW.TXT"}, "x",
     "vanto: no more keys at the choice of screen 1 of 1; 3 files keep their names\n"},
    {"ZorbelFilename", "zorbel", {}, "notes", "zorbel: no more keys at the Filename: prompt\n"},
    {"PlimsoOverprintQuestion", "plimso", {"NOTES.TXT"}, "",
     "plimso: no more keys at the question whether to overprint NNOTES.TXT\n",
     [](const TempDir& dir) { dir.write("NNOTES.TXT", "earlier"); }},
    {"MirvaKeyToEnd", "mirva", {}, "", "mirva: no more keys at \"ANY KEY TO END ...\"\n", [](const TempDir&) {},
     {{"QX_ADAPTER", "vga"}}},
};

class KeysRunOut : public testing::TestWithParam<KeysRunOutCase> {};

TEST_P(KeysRunOut, Status3AndALineNamingTheWait) {
  const KeysRunOutCase& c = GetParam();
  TempDir dir;
  some_files(dir);
  c.prepare(dir);
  RunOptions options;
  options.arguments = c.arguments;
  options.keys = c.keys;
  options.environment = c.environment;
  RunResult result = run(c.program, dir, options);
  EXPECT_EQ(result.status, 3) << result.dump.text();
  EXPECT_EQ(result.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Waits, KeysRunOut, testing::ValuesIn(kKeysRunOutCases),
                         [](const testing::TestParamInfo<KeysRunOutCase>& info) { return info.param.name; });

const char* const kPrograms[] = {"zorbel", "plimso", "vanto", "kestro", "mirva"};

class Options : public testing::TestWithParam<const char*> {};

TEST_P(Options, HelpTellsUsageSettingsStatusesAndTheManualPage) {
  const std::string program = GetParam();
  TempDir dir;
  dir.write("A.TXT", "a");
  RunResult result = run(program, dir, {"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(result.output.starts_with(program + ": ")) << result.output;
  for (const char* part : {"Usage: ", "Keys: ", "QX_DRIVE_<L>=DIR", "QX_SCREEN_DUMP=FILE", "Exit status: 0",
                           "4 it showed a failure"}) {
    EXPECT_NE(result.output.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(result.output.ends_with("\nSee man " + program + ".\n")) << result.output;
  for (size_t start = 0, end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << result.output.substr(start, end - start);
  }
  EXPECT_EQ(result.raw_dump, "") << "the screen was started";
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A.TXT"});
}

TEST_P(Options, VersionTellsNameAndVersion) {
  const std::string program = GetParam();
  TempDir dir;
  RunResult result = run(program, dir, {"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, program + " (QX Utilities) 1.0\n");
  EXPECT_EQ(result.raw_dump, "");
}

// Anything else is a command tail as ever: ZORBEL looks for a file of that name.
TEST_P(Options, OnlyTheSoleExactArgumentIsAnOption) {
  const std::string program = GetParam();
  TempDir dir;
  RunResult result = run(program, dir, {"--help", "x"}, "4q\r\r");
  EXPECT_NE(result.raw_dump, "") << "no screen";
  EXPECT_EQ(result.output.find("See man"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, Options, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A setting that is not of its form stops every program before its screen,
// with one line naming the setting, its value and the form it takes.
struct SettingCase {
  const char* name;
  const char* variable;
  std::string value;  // "{}" stands for the temporary directory
  std::string words;  // behind "<program>: <variable>=<value>"
};

const SettingCase kMalformedSettings[] = {
    {"AdapterNotKnown", "QX_ADAPTER", "XGA", " is not one of vga, ega, cga and mono"},
    {"VersionWithoutMinor", "QX_DOS_VERSION", "6", " is not of the form MAJOR.MINOR, each number 0-255 (6.22)"},
    {"DiskOfThreeNumbers", "QX_DOS_DISK", "1,2,3",
     " is not of the form SPC,AVAIL,BPS,TOTAL, each number 0-65535 (4,6000,512,16339)"},
    {"DriveNamingNothing", "QX_DRIVE_E", "{}/NOSUCH", " is not a directory: No such file or directory"},
    {"DriveNamingAFile", "QX_DRIVE_E", "{}/A.TXT", " is not a directory"},
};

class MalformedSetting : public testing::TestWithParam<std::tuple<const char*, SettingCase>> {};

TEST_P(MalformedSetting, StopsBeforeTheScreenWithStatus2AndOneLine) {
  const auto& [program, setting] = GetParam();
  TempDir dir;
  some_files(dir);
  std::string value = setting.value;
  if (value.starts_with("{}")) value.replace(0, 2, dir.path());
  RunOptions options;
  options.arguments = {"NOTES.TXT"};
  options.keys = "1SAVE\rAx";
  options.environment = {{setting.variable, value}};
  RunResult result = run(program, dir, options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.errors, std::string(program) + ": " + setting.variable + "=" + value + setting.words + "\n");
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.raw_dump, "") << "the screen was started";
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TXT", "B.TXT", "NOTES.TXT", "SAVE", "SUB"}));
  EXPECT_EQ(dir.read("NOTES.TXT"), "a\r\n\r\nb\x1a");
}

INSTANTIATE_TEST_SUITE_P(Programs, MalformedSetting,
                         testing::Combine(testing::ValuesIn(kPrograms), testing::ValuesIn(kMalformedSettings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Words are taken in either case; an empty value is no setting at all.
TEST(Settings, WordsInEitherCaseAndEmptyValues) {
  TempDir dir;
  RunOptions options;
  options.keys = "x";
  options.environment = {{"QX_ADAPTER", "VGA"}, {"QX_DOS_VERSION", ""}, {"QX_DOS_DISK", ""}, {"QX_DRIVE_E", ""}};
  RunResult result = run("mirva", dir, options);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.dump.row(1), "VGA MONITOR");
  EXPECT_EQ(result.dump.row(3), "You are using 3.30 DOS");
  EXPECT_EQ(result.dump.mode, 13);
}

}  // namespace
}  // namespace qx::e2e
