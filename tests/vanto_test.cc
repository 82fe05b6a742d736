// VANTO end to end: the screens it shows for the keys it is given, and the
// names the files have when it ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/e2e.h"
#include "tests/case_names.h"
#include "tests/screen_files.h"

namespace qx::e2e {
namespace {

const char kSeparator[] =
    "===============================================================================";
const char kRefusal[] = " ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED.";
// The listing's closing row, whatever the free space is.
const char kFreeSpace[] = "<NNNN Bytes free>";

RunResult vanto(const TempDir& dir, std::vector<std::string> arguments, std::string keys) {
  return run("vanto", dir, std::move(arguments), std::move(keys));
}

void make_files(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) dir.write(name, "content of " + name);
}

// Start screen, for no argument and for a single word.
class VantoStart : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(VantoStart, ShowsTheCautionBoxAndEndsOnEnterAtTheFromPrompt) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult result = vanto(dir, GetParam(), "\r");
  EXPECT_EQ(result.status, 0);
  const ScreenDump& screen = result.dump;
  EXPECT_TRUE(matches_screen_file(result, "vanto_start"));
  for (int row : {6, 8, 9, 10, 11, 12}) {
    EXPECT_EQ(screen.attribute(row, 4), "07") << row;
    EXPECT_EQ(screen.attribute(row, 5), "70") << row;
    EXPECT_EQ(screen.attribute(row, 68), "70") << row;
    EXPECT_EQ(screen.attribute(row, 69), "07") << row;
  }
  EXPECT_EQ(screen.attribute(7, 5), "07");
  EXPECT_EQ(screen.attribute(23, 35), "70");
  EXPECT_EQ(screen.attribute(23, 67), "70");
  EXPECT_EQ(screen.attribute(23, 68), "07");
  EXPECT_EQ(screen.attribute(16, 8), "07");
  EXPECT_EQ(screen.cursor_row, 17);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A.TXT"});
}

INSTANTIATE_TEST_SUITE_P(CommandLines, VantoStart,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"*.TXT"}),
    [](const auto& info) { return "Arguments_" + qx::case_names::listed(info.param); });

TEST(Vanto, FromPromptTakesItsAnswerFromColumn24) {
  TempDir dir;
  RunResult result = vanto(dir, {}, "*.T");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.dump.row(16), "       Change FROM ... *.T");
  EXPECT_EQ(result.dump.cursor_column, 27);
}

// The preview screen is the same whether the patterns came on the command
// line or at the prompts: one file for every source.
struct PatternSource {
  std::vector<std::string> arguments;
  std::string keys;
};

class VantoPreview : public testing::TestWithParam<PatternSource> {};

TEST_P(VantoPreview, ListingSeparatorHeadingPreviewAndChoice) {
  TempDir dir;
  make_files(dir, {"ABC.TXT", "README"});
  RunOptions options;
  options.arguments = GetParam().arguments;
  options.keys = GetParam().keys + "q";
  options.environment["QX_DOS_DISK"] = "8,1000,512,2000";  // the listing's free space, the same in every run
  RunResult result = run("vanto", dir, options);
  EXPECT_EQ(result.status, 0);
  const ScreenDump& screen = result.dump;
  EXPECT_TRUE(matches_screen_file(result, "vanto_preview"));
  EXPECT_EQ(screen.attribute(15, 4), "07");
  EXPECT_EQ(screen.attribute(15, 5), "70");
  EXPECT_EQ(screen.attribute(15, 71), "70");
  EXPECT_EQ(screen.attribute(15, 72), "07");
  EXPECT_EQ(screen.cursor_row, 18);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"ABC.TXT", "README"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, VantoPreview,
                         testing::Values(PatternSource{{"*.*", "*.BAK"}, ""},
                                         PatternSource{{}, "*.*\r*.BAK\r"},
                                         // A single word is not used: it is asked for again.
                                         PatternSource{{"X.TXT"}, "*.*\r*.BAK\r"},
                                         // The tail ends with its first blank: only the TO prompt.
                                         PatternSource{{"*.*", ""}, "*.BAK\r"}),
    [](const auto& info) { return "Arguments_" + qx::case_names::listed(info.param.arguments) + "_Keys_" + qx::case_names::spelt(info.param.keys); });

TEST(Vanto, ToPromptStandsAtColumn40TwoRowsBelowTheSeparator) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult result = vanto(dir, {"*.TXT", ""}, "*.B");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.dump.row(6), kSeparator);
  EXPECT_EQ(result.dump.row(9), std::string(39, ' ') + "Change TO ... *.B");
}

TEST(Vanto, EnterAloneAtTheToPromptEndsWithTheScreenAsItIs) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult result = vanto(dir, {}, "*.TXT\r\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.dump.row(2), "A       .TXT");
  EXPECT_EQ(result.dump.row(9), std::string(39, ' ') + "Change TO ...");
  EXPECT_EQ(result.dump.cursor_row, 10);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A.TXT"});
}

TEST(Vanto, NoFilesMessageGivesCodeAndLocationThenPauses) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult result = vanto(dir, {"*.XYZ", "*.BAK"}, "");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.dump.row(3), std::string(24, ' ') + "THERE WERE NO FILES FOUND UNDER *.XYZ          53");
  EXPECT_EQ(result.dump.row(4), " 110");
  EXPECT_EQ(result.dump.row(5), "");
  EXPECT_EQ(result.dump.row(6), "");
  EXPECT_EQ(result.dump.row(7), std::string(44, ' ') + "Any key to continue...");
  EXPECT_EQ(result.dump.cursor_column, 68);
}

TEST(Vanto, AnyKeyAfterNoFilesShowsTheFromPromptAlone) {
  TempDir dir;
  RunResult result = vanto(dir, {"*.XYZ", "*.BAK"}, "k");
  EXPECT_TRUE(matches_screen_file(result, "vanto_from_prompt_after_no_files"));
}

TEST(Vanto, CommandLineToPatternOutlivesAFruitlessFirstListing) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult result = vanto(dir, {"*.XYZ", "*.BAK"}, "k*.TXT\ra");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.errors, "vanto: no file matches *.XYZ\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A.BAK"});
}

TEST(Vanto, RunAgainAsksBothPatternsAndShowsOnlyTheNewNames) {
  TempDir dir;
  make_files(dir, {"A.TXT", "B.DOC"});
  RunResult again = vanto(dir, {"*.TXT", "*.BAK"}, "r");
  EXPECT_TRUE(matches_screen_file(again, "vanto_from_prompt_on_run_again"));

  RunResult result = vanto(dir, {"*.TXT", "*.BAK"}, "r*.DOC\r*.OLD\rq");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.dump.row(2), "B       .DOC");
  EXPECT_EQ(result.dump.row(10), "B       .OLD");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TXT", "B.DOC"}));
}

TEST(Vanto, OtherKeysAtTheChoiceMoveDownARowEach) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult waiting = vanto(dir, {"*.TXT", "*.BAK"}, "xz");
  EXPECT_EQ(waiting.status, 3);
  EXPECT_EQ(waiting.dump.row(17), "     (A)ccept: rename the files above       (R)un again       (Q)uit");
  EXPECT_EQ(waiting.dump.cursor_row, 19);

  RunResult quit = vanto(dir, {"*.TXT", "*.BAK"}, "x\x1bQ");
  EXPECT_EQ(quit.status, 0);
  EXPECT_EQ(quit.dump.cursor_row, 20);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A.TXT"});
}

TEST(Vanto, AcceptRenamesAllButTheRefusedOne) {
  TempDir dir;
  make_files(dir, {"A.TXT", "B.TXT", "C.TXT", "B.BAK"});
  RunResult result = vanto(dir, {"*.TXT", "*.BAK"}, "A");
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.errors, "vanto: B.BAK already exists\n");
  EXPECT_TRUE(matches_screen_file(result, "vanto_accept_with_one_refused"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.BAK", "B.BAK", "B.TXT", "C.BAK"}));
  EXPECT_EQ(dir.read("B.BAK"), "content of B.BAK");
  EXPECT_EQ(dir.read("A.BAK"), "content of A.TXT");
}

TEST(Vanto, EqualNewNamesGoToTheFirstListedFileOnly) {
  TempDir dir;
  make_files(dir, {"A.TXT", "B.TXT", "C.TXT"});
  RunResult result = vanto(dir, {"*.TXT", "NEW.TXT"}, "a");
  EXPECT_TRUE(matches_screen_file(result, "vanto_equal_new_names_refused"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"B.TXT", "C.TXT", "NEW.TXT"}));
  EXPECT_EQ(dir.read("NEW.TXT"), "content of A.TXT");
}

// New names the file system refuses: the file keeps its name and the
// refusal is shown under the new name.
struct RefusalCase {
  std::vector<std::string> files;
  std::string to_pattern;
  std::string shown_name;
};

class VantoRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(VantoRefusal, FileKeepsItsName) {
  TempDir dir;
  make_files(dir, GetParam().files);
  dir.make_directory("SUB");
  RunResult result = vanto(dir, {"A.TXT", GetParam().to_pattern}, "a");
  EXPECT_TRUE(ended_on_a_shown_failure(result, "vanto")) << result.status << " " << result.errors;
  EXPECT_EQ(result.dump.row(1), GetParam().shown_name);
  EXPECT_EQ(result.dump.row(2), kRefusal);
  EXPECT_EQ(result.dump.row(4), "  DONE");
  std::vector<std::string> expected = GetParam().files;
  expected.push_back("SUB");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
  EXPECT_TRUE(dir.names("SUB").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, VantoRefusal,
    testing::Values(RefusalCase{{"A.TXT", "new.dat"}, "NEW.DAT", "NEW.DAT"},  // differs only in case
                    RefusalCase{{"A.TXT"}, "*.B?K", "A       .B?K"},
                    RefusalCase{{"A.TXT"}, "LONGERNAME.*", "LONGERNAME.TXT"},
                    RefusalCase{{"A.TXT"}, "*.TEXT", "A       .TEXT"},
                    RefusalCase{{"A.TXT"}, ".BAK", ".BAK"},
                    RefusalCase{{"A.TXT"}, "A+B.*", "A+B.TXT"},
                    RefusalCase{{"A.TXT"}, "SUB\\X.*", "SUB\\X.TXT"}),
    [](const auto& info) { return qx::case_names::listed(info.param.files) + "_To_" + qx::case_names::spelt(info.param.to_pattern); });

// Host names in lower case stay lower case; a TO pattern typed in lower
// case at the prompt is used as typed; what a "*" keeps of a name in mixed
// case keeps the host's spelling.
struct CaseCase {
  std::string file;
  std::string keys;
  std::string renamed;
};

class VantoLetterCase : public testing::TestWithParam<CaseCase> {};

TEST_P(VantoLetterCase, NewHostName) {
  TempDir dir;
  make_files(dir, {GetParam().file});
  vanto(dir, {}, GetParam().keys + "a");
  EXPECT_EQ(dir.names(), std::vector<std::string>{GetParam().renamed});
}

INSTANTIATE_TEST_SUITE_P(Cases, VantoLetterCase,
                         testing::Values(CaseCase{"notes.txt", "*.TXT\r*.BAK\r", "notes.bak"},
                                         CaseCase{"NOTES.TXT", "*.txt\r*.bak\r", "NOTES.bak"},
                                         CaseCase{"NOTES.TXT", "*.TXT\r*.txt\r", "NOTES.txt"},
                                         // Without a ".": a base name with no extension.
                                         CaseCase{"NOTES.TXT", "*.TXT\rMEMO\r", "MEMO"},
                                         CaseCase{"File2.Txt", "*.TXT\r*.BAK\r", "File2.BAK"},
                                         CaseCase{"budget.TXT", "*.TXT\r*.bak\r", "budget.bak"},
                                         CaseCase{"File2.Txt", "*.TXT\rNEW.*\r", "NEW.Txt"},
                                         CaseCase{"ReadMe", "*.\r*.DOC\r", "ReadMe.DOC"},
                                         CaseCase{"budget.txt", "*.TXT\r*.BaK\r", "budget.bak"},
                                         // The whole alphabet, each letter in both cases.
                                         CaseCase{"notes.txt", "*.TXT\rABCDEFGH.IJK\r", "abcdefgh.ijk"},
                                         CaseCase{"notes.txt", "*.TXT\rLMNOPQRS.TUV\r", "lmnopqrs.tuv"},
                                         CaseCase{"notes.txt", "*.TXT\rWXYZ.ZZZ\r", "wxyz.zzz"},
                                         CaseCase{"abcdefgh.ijk", "*.IJK\r*.DOC\r", "abcdefgh.doc"},
                                         CaseCase{"lmnopqrs.tuv", "*.TUV\r*.DOC\r", "lmnopqrs.doc"},
                                         CaseCase{"wxyz.zzz", "*.ZZZ\r*.DOC\r", "wxyz.doc"}),
    [](const auto& info) { return qx::case_names::joined({info.param.file, info.param.keys}); });

// A FROM pattern with a directory renames in that directory, never the
// same-named file of the current one.
class VantoDirectory : public testing::TestWithParam<std::string> {};

TEST_P(VantoDirectory, RenamesWhereTheListingLooked) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  dir.make_directory("SUB");
  make_files(dir, {"SUB/A.TXT"});
  RunResult result = vanto(dir, {GetParam(), "*.BAK"}, "a");
  EXPECT_EQ(result.dump.row(2), "  DONE");
  EXPECT_EQ(dir.names("SUB"), std::vector<std::string>{"A.BAK"});
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TXT", "SUB"}));
}

INSTANTIATE_TEST_SUITE_P(Patterns, VantoDirectory,
                         testing::Values("SUB\\*.TXT", "SUB\\", "SUB", "D:\\SUB\\A.TXT", "SUB/*.*"),
    [](const auto& info) { return qx::case_names::spelt(info.param); });

// F001.DAT and on: the listing's order is the order of their numbers.
std::vector<std::string> numbered_files(int count, const std::string& extension) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    names.push_back("F" + std::string(3 - number.size(), '0') + number + extension);
  }
  return names;
}

// F001.DAT as the listing shows it: F001····.DAT.
std::string listed_form(const std::string& name) {
  size_t dot = name.find('.');
  return name.substr(0, dot) + std::string(8 - dot, ' ') + name.substr(dot);
}

std::vector<std::string> listed_forms(const std::vector<std::string>& names) {
  std::vector<std::string> forms;
  for (const std::string& name : names) forms.push_back(listed_form(name));
  return forms;
}

// The lines of a headless run's stdout, the listing's closing row masked.
std::vector<std::string> transcript_lines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < output.size(); start = end + 1) {
    end = output.find('\n', start);
    std::string line = output.substr(start, end - start);
    bool free_space = line.starts_with(" ") && line.ends_with(" Bytes free");
    lines.push_back(free_space ? kFreeSpace : line);
  }
  return lines;
}

// The 18-column fields of a listing or preview row of 12-character names.
void append_fields(const std::string& row, std::vector<std::string>& fields) {
  for (size_t column = 0; column < row.size(); column += 18) {
    std::string field = row.substr(column, 12);
    fields.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
  }
}

// One screen of a transcript: the names its listing shows and the new names
// its preview shows.
struct Screen {
  std::vector<std::string> listed;
  std::vector<std::string> previewed;
};

// The screens of a transcript, each from the listing's heading (D:\) to the
// end of its preview.
std::vector<Screen> screens_of(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : transcript_lines(output)) {
    if (!line.empty()) lines.push_back(line);
  }
  std::vector<Screen> screens;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "D:\\") continue;
    Screen screen;
    for (++i; i < lines.size() && lines[i] != kFreeSpace; ++i) append_fields(lines[i], screen.listed);
    while (i < lines.size() && lines[i] != "THESE ARE THE NEW NAMES:") ++i;
    for (++i; i < lines.size() && lines[i] != kSeparator && lines[i].find("FURTHER FILE") == std::string::npos; ++i) {
      append_fields(lines[i], screen.previewed);
    }
    screens.push_back(screen);
  }
  return screens;
}

std::vector<std::string> with_extension(const std::vector<std::string>& names, const std::string& extension) {
  std::vector<std::string> renamed;
  for (const std::string& name : names) renamed.push_back(name.substr(0, name.find('.') + 1) + extension);
  return renamed;
}

std::string still_to_come(int count) {
  if (count == 1) return " 1 FURTHER FILE IS STILL TO COME, ON THE NEXT SCREEN.";
  return " " + std::to_string(count) + " FURTHER FILES ARE STILL TO COME, ON THE NEXT SCREENS.";
}

struct ScreensCase {
  int files;
  size_t screens;  // of 32 names each, the last with the rest
};

class VantoScreens : public testing::TestWithParam<ScreensCase> {};

// Each screen lists the next names of the set FROM matched, previews exactly
// those and renames them on A; no file is listed twice.
TEST_P(VantoScreens, EveryMatchingFileIsRenamedAfterOneAcceptPerScreen) {
  const ScreensCase& c = GetParam();
  TempDir dir;
  make_files(dir, numbered_files(c.files, ".DAT"));
  RunResult result = vanto(dir, {"*.DAT", "*.OLD"}, std::string(c.screens, 'A'));
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.dump.row(2), "  DONE");
  EXPECT_EQ(dir.names(), numbered_files(c.files, ".OLD"));
  std::vector<Screen> screens = screens_of(result.output);
  ASSERT_EQ(screens.size(), c.screens);
  std::vector<std::string> listed;
  for (const Screen& screen : screens) {
    EXPECT_EQ(screen.listed.size(), std::min<size_t>(32, c.files - listed.size()));
    EXPECT_EQ(screen.previewed, with_extension(screen.listed, "OLD"));
    listed.insert(listed.end(), screen.listed.begin(), screen.listed.end());
  }
  EXPECT_EQ(listed, listed_forms(numbered_files(c.files, ".DAT")));
}

TEST_P(VantoScreens, QuitOnTheSecondScreenLeavesTheRestWithTheirNames) {
  const ScreensCase& c = GetParam();
  TempDir dir;
  make_files(dir, numbered_files(c.files, ".DAT"));
  RunResult result = vanto(dir, {"*.DAT", "*.OLD"}, "Aq");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> expected = numbered_files(32, ".OLD");
  std::vector<std::string> kept = numbered_files(c.files, ".DAT");
  expected.insert(expected.end(), kept.begin() + 32, kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
  // The second screen's count: what comes after its own names.
  int later = c.files - std::min(c.files, 64);
  bool counted = result.dump.text().find(still_to_come(later)) != std::string::npos;
  EXPECT_EQ(counted, later > 0) << result.dump.text();
  EXPECT_EQ(result.dump.text().find("FURTHER FILES") != std::string::npos, later > 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, VantoScreens,
                         testing::Values(ScreensCase{33, 2}, ScreensCase{64, 2}, ScreensCase{96, 3},
                                         ScreensCase{200, 7}, ScreensCase{500, 16}),
                         [](const testing::TestParamInfo<ScreensCase>& info) {
                           return std::to_string(info.param.files) + "Files";
                         });

// The first screen holds 32 names whether the TO pattern came on the
// command line or is asked for after the listing, and counts the rest, in
// words for one file and for more. Listing rows 2-9, closing row 10,
// separator 13, heading 15, the TO prompt's row 16 (blanked), preview 17-24,
// an empty row, then the count.
struct FirstScreenCase {
  int files;
  bool to_asked;
};

class VantoFirstScreen : public testing::TestWithParam<FirstScreenCase> {};

TEST_P(VantoFirstScreen, Holds32NamesAndCountsTheFilesStillToCome) {
  const auto [files, to_asked] = GetParam();
  TempDir dir;
  make_files(dir, numbered_files(files, ".DAT"));
  const std::vector<std::string> arguments = {"*.DAT", to_asked ? "" : "*.OLD"};
  const std::string to_answer = to_asked ? "*.OLD\r" : "";
  RunResult result = vanto(dir, arguments, to_answer + "q");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names(), numbered_files(files, ".DAT"));
  // Nothing was cleared: the transcript holds rows 1 and on in order.
  std::vector<std::string> lines = transcript_lines(result.output);
  ASSERT_GE(lines.size(), 25u);
  if (files < 32) {
    EXPECT_EQ(screens_of(result.output).at(0).previewed, with_extension(listed_forms(numbered_files(files, ".DAT")), "OLD"));
  } else {
    EXPECT_EQ(lines[8], "F029    .DAT      F030    .DAT      F031    .DAT      F032    .DAT");
    EXPECT_EQ(lines[12], kSeparator);
    EXPECT_EQ(lines[14], "THESE ARE THE NEW NAMES:");
    EXPECT_EQ(lines[15], "");
    EXPECT_EQ(lines[23], "F029    .OLD      F030    .OLD      F031    .OLD      F032    .OLD");
  }
  if (files > 32) {
    ASSERT_GE(lines.size(), 30u);
    EXPECT_EQ(lines[25], still_to_come(files - 32));
    EXPECT_EQ(lines[26], kSeparator);
  }
  RunResult accepted = vanto(dir, arguments, to_answer + std::string((files + 31) / 32, 'A'));
  EXPECT_EQ(accepted.status, 0) << accepted.errors;
  EXPECT_EQ(accepted.dump.row(2), "  DONE");
  EXPECT_EQ(dir.names(), numbered_files(files, ".OLD"));
}

INSTANTIATE_TEST_SUITE_P(Counts, VantoFirstScreen,
                         testing::Values(FirstScreenCase{33, false}, FirstScreenCase{34, false},
                                         FirstScreenCase{40, false}, FirstScreenCase{23, true},
                                         FirstScreenCase{32, true}, FirstScreenCase{33, true}),
                         [](const testing::TestParamInfo<FirstScreenCase>& info) {
                           return std::to_string(info.param.files) + (info.param.to_asked ? "FilesToAsked" : "Files");
                         });

// A TO pattern whose new name alone is more than the rows below the listing
// hold: every file keeps its name.
TEST(Vanto, NoRoomForAnyNewNameSaysHowManyKeepTheirNames) {
  const std::string too_long = "*." + std::string(2000, 'X');
  for (int files : {1, 2}) {
    TempDir dir;
    make_files(dir, numbered_files(files, ".DAT"));
    RunResult result = vanto(dir, {"*.DAT", too_long}, "a");
    EXPECT_EQ(result.status, 0);
    const std::string count = files == 1 ? " 1 FURTHER FILE KEEPS ITS NAME: NO ROOM TO SHOW ITS NEW NAME."
                                         : " 2 FURTHER FILES KEEP THEIR NAMES: NO ROOM TO SHOW THEIR NEW NAMES.";
    EXPECT_NE(result.output.find(count + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(dir.names(), numbered_files(files, ".DAT"));
  }
}

// A refusal's message stays on the screen until a key, then the next screen comes.
TEST(Vanto, RefusalIsReadBeforeTheNextScreen) {
  for (bool key_given : {false, true}) {
    TempDir dir;
    make_files(dir, numbered_files(33, ".DAT"));
    dir.write("F002.OLD", "earlier");
    RunResult result = vanto(dir, {"*.DAT", "*.OLD"}, key_given ? "AkA" : "A");
    std::vector<std::string> renamed = with_extension(numbered_files(33, ".DAT"), "OLD");
    if (key_given) {
      EXPECT_EQ(result.status, 4);
      EXPECT_EQ(result.errors, "vanto: F002.OLD already exists\n");
      EXPECT_EQ(result.dump.row(2), "  DONE");
      renamed.push_back("F002.DAT");
    } else {
      EXPECT_EQ(result.status, 3);
      EXPECT_EQ(result.dump.row(1), "F002    .OLD");
      EXPECT_EQ(result.dump.row(2), kRefusal);
      EXPECT_EQ(result.dump.row(5), std::string(44, ' ') + "Any key to continue...");
      renamed.back() = "F033.DAT";
      renamed.push_back("F002.DAT");
    }
    std::sort(renamed.begin(), renamed.end());
    EXPECT_EQ(dir.names(), renamed);
    EXPECT_EQ(dir.read("F002.OLD"), "earlier");
  }
}

// 64 files, the TO pattern asked for: the first screen lists 32 names, as
// many as new names of the listing's width leave room for, and previews as
// many of the longer new names a TO answer of 26 to 40 characters gives as
// rows 17 to 25 hold; the listing stays whole and the rest come on the next
// screens. The prompt and the answer are blanked whole.
class VantoLongToAnswer : public testing::TestWithParam<int> {};

TEST_P(VantoLongToAnswer, PreviewsWhatTheScreenHoldsAndLeavesTheRestToTheNextScreen) {
  const int length = GetParam();
  const std::string extension(length - 2, 'X');
  TempDir dir;
  make_files(dir, numbered_files(64, ".DAT"));
  RunResult result = vanto(dir, {"*.DAT", ""}, "*." + extension + "\rq");
  EXPECT_EQ(result.status, 0);
  // Nothing was cleared: the transcript holds rows 1 and on in order.
  std::vector<std::string> lines = transcript_lines(result.output);
  ASSERT_GE(lines.size(), 30u);
  EXPECT_EQ(lines[1], "F001    .DAT      F002    .DAT      F003    .DAT      F004    .DAT");
  EXPECT_EQ(lines[8], "F029    .DAT      F030    .DAT      F031    .DAT      F032    .DAT");
  EXPECT_EQ(lines[9], kFreeSpace);
  EXPECT_EQ(lines[12], kSeparator);
  EXPECT_EQ(lines[14], "THESE ARE THE NEW NAMES:");
  EXPECT_EQ(lines[15], "");
  const int item_width = length + 13;  // F001····. and the extension, six blanks
  const int per_row = 80 / item_width;
  const std::vector<std::string> files = numbered_files(64, "");
  for (int row = 17; row <= 25; ++row) {
    std::string expected;
    for (int i = (row - 17) * per_row; i < (row - 16) * per_row; ++i) {
      expected += (expected.empty() ? "" : "      ") + listed_form(files[i] + ".") + extension;
    }
    EXPECT_EQ(lines[row - 1], expected) << "row " << row;
  }
  const int previewed = 9 * per_row;
  EXPECT_EQ(lines[26], still_to_come(64 - previewed));
  // The next screen begins with the first file this one did not preview
  // (each screen's new names are refused, and a key goes on after them).
  RunResult accepted = vanto(dir, {"*.DAT", ""}, "*." + extension + "\rAA");
  std::vector<Screen> screens = screens_of(accepted.output);
  ASSERT_GE(screens.size(), 2u);
  EXPECT_EQ(screens[0].listed.size(), 32u);
  EXPECT_EQ(screens[1].listed.front(), listed_form(numbered_files(previewed + 1, ".DAT").back()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, VantoLongToAnswer, testing::Values(26, 27, 28, 33, 40),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Characters";
                         });

// The TO answer is taken whole, however long, as typed and edited; the
// blanks around it dropped.
struct ToAnswerCase {
  const char* name;
  std::string keys;  // the answer and its Enter
  std::vector<std::string> names;  // afterwards
};

class VantoToAnswer : public testing::TestWithParam<ToAnswerCase> {};

TEST_P(VantoToAnswer, IsTakenWhole) {
  TempDir dir;
  make_files(dir, {"A.TXT", "B.TXT"});
  RunResult result = vanto(dir, {"*.TXT", ""}, GetParam().keys + "A");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(dir.names(), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VantoToAnswer,
    testing::Values(ToAnswerCase{"Short", "*.BAK\r", {"A.BAK", "B.BAK"}},
                    // The "*" of the base name is the 27th character, the extension behind it.
                    ToAnswerCase{"StarBeyondTheField", "ABCDEFGHIJKLMNOPQRSTUVWXYZ*.BAK\r", {"A.BAK", "B.BAK"}},
                    ToAnswerCase{"BlanksFillingTheField", std::string(30, ' ') + "*.OLD \r", {"A.OLD", "B.OLD"}},
                    ToAnswerCase{"EditedBackWithinTheField", "*.B" + std::string(30, 'Q') + std::string(30, '\x7f') + "AK\r",
                                 {"A.BAK", "B.BAK"}},
                    ToAnswerCase{"EditedBeyondTheField", "*.D" + std::string(40, 'Q') + std::string(38, '\x7f') + "\r",
                                 {"A.DQQ", "B.DQQ"}}),
    [](const testing::TestParamInfo<ToAnswerCase>& info) { return std::string(info.param.name); });

// While it is typed, the answer's end shows in columns 54 to 80 of the
// prompt's row; the rows below stay empty.
TEST(Vanto, ToAnswerLongerThanItsFieldShowsItsEnd) {
  const std::string answer = "*.ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (size_t typed : {size_t{27}, size_t{28}, answer.size()}) {
    TempDir dir;
    make_files(dir, {"A.TXT"});
    RunResult result = vanto(dir, {"*.TXT", ""}, answer.substr(0, typed));
    EXPECT_EQ(result.status, 3);
    const std::string shown = answer.substr(typed - 27, 27);
    EXPECT_EQ(result.dump.row(9), std::string(39, ' ') + "Change TO ... " + shown) << typed;
    EXPECT_EQ(result.dump.row(10), "");
    EXPECT_EQ(result.dump.row(9).size(), 80u);
  }
}

// A current directory of 200 characters: its heading is shortened to row 1,
// the names start on row 2, and only the listed file is renamed.
TEST(Vanto, LongCurrentDirectoryKeepsItsHeadingOnRowOne) {
  TempDir dir;
  std::string path;
  for (char letter : {'Q', 'R', 'S'}) path += std::string(64, letter) + "/";
  path += "xyz";
  std::filesystem::create_directories(dir.file(path));
  dir.write(path + "/ONE.TXT", "one");
  dir.write(path + "/xyz", "keep");
  RunOptions options;
  options.arguments = {"*.TXT", "*.BAK"};
  options.keys = "A";
  options.working_directory = dir.file(path);
  RunResult result = run("vanto", dir, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names(path), (std::vector<std::string>{"ONE.BAK", "xyz"}));
  EXPECT_EQ(dir.read(path + "/xyz"), "keep");
  std::vector<std::string> lines = transcript_lines(result.output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines[0].size(), 80u);
  EXPECT_TRUE(lines[0].starts_with("D:\\QQQQ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("...\\XYZ")) << lines[0];
  EXPECT_EQ(lines[1], "ONE     .TXT");
}

// Headless, stdout holds every row as it stood when it left the screen.
TEST(Vanto, TranscriptHoldsTheClearedListingAndPreview) {
  TempDir dir;
  make_files(dir, {"ABC.TXT", "README"});
  RunResult result = vanto(dir, {"*.*", "*.BAK"}, "A");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(transcript_lines(result.output),
            (std::vector<std::string>{
                "D:\\",
                "ABC     .TXT      README  .",
                kFreeSpace,
                kSeparator,
                "THESE ARE THE NEW NAMES:",
                "ABC     .BAK      README  .BAK",
                kSeparator,
                "     Nothing permanent has been done yet.  Your instruction is needed:",
                "     (A)ccept: rename the files above       (R)un again       (Q)uit",
                "",
                "  DONE",
            }));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"ABC.BAK", "README.BAK"}));
}

// Blanks typed around the FROM and TO answers are no part of them.
TEST(Vanto, BlanksAroundTypedPatternsAreDropped) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult result = vanto(dir, {}, "  *.TXT  \r *.BAK \ra");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A.BAK"});
}

// How often a run renaming the whole group of `files` files reads their
// directory, as strace counts the calls; -1 where strace cannot trace.
int directory_reads_renaming(int files) {
  TempDir dir;
  make_files(dir, numbered_files(files, ".DAT"));
  let_names_settle();
  const std::string trace = dir.path() + ".strace";
  RunOptions options;
  options.arguments = {"*.DAT", "*.OLD"};
  options.keys = std::string(files, 'A');
  options.wrapper = {"strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=getdents,getdents64"};
  RunResult result = run("vanto", dir, options);
  std::istringstream calls(slurp(trace));
  unlink(trace.c_str());
  int reads = 0;
  bool traced = false;
  for (std::string line; std::getline(calls, line);) {
    traced = true;
    // Only the group's directory counts: the screen dump's (/tmp) changes
    // with every other test that runs meanwhile.
    if (line.find("<" + dir.path() + ">") == std::string::npos) continue;
    // A call another thread broke into shows as two lines; the first counts.
    if (line.find("getdents64(") != std::string::npos || line.find("getdents(") != std::string::npos) ++reads;
  }
  if (!traced) return -1;
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(dir.names(), numbered_files(files, ".OLD"));
  return reads;
}

// However many files the group holds, VANTO reads their directory as often:
// each rename keeps what it knows of the names current, where reading them
// all again for the next rename would make every screen cost as much as
// the whole group.
TEST(Vanto, ReadsTheDirectoryAsOftenForManyScreensAsForOne) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  int one_screen = directory_reads_renaming(20);
  if (one_screen < 0) GTEST_SKIP() << "strace may not trace here";
  EXPECT_EQ(directory_reads_renaming(400), one_screen);
}

}  // namespace
}  // namespace qx::e2e
