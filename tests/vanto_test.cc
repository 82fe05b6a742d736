// VANTO end to end: the screens it shows for the keys it is given, and the
// names the files have when it ends.
#include <gtest/gtest.h>

#include "tests/e2e.h"

namespace qx::e2e {
namespace {

const char kSeparator[] =
    "===============================================================================";
const char kRefusal[] = " ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED.";
const char kFromPrompt[] = "       Change FROM ...";
// The listing's closing row, whatever the free space is.
const char kFreeSpace[] = "<NNNN Bytes free>";

// Rows first to last of the screen, the closing row of a listing masked.
std::vector<std::string> rows(const ScreenDump& screen, int first, int last) {
  std::vector<std::string> texts;
  for (int row = first; row <= last; ++row) {
    std::string text = screen.row(row);
    bool free_space = text.starts_with(" ") && text.ends_with(" Bytes free");
    texts.push_back(free_space ? kFreeSpace : text);
  }
  return texts;
}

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
  EXPECT_EQ(rows(screen, 1, 23), (std::vector<std::string>{
                                     "VANTO.EXE    (Vantomat - renaming a group of files)",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "     CAUTION: Renaming a group of files is potentially dangerous!",
                                     "",
                                     "     Be certain to issue the correct 'FROM' and 'TO' wild card",
                                     "        combinations.",
                                     "     Experience with the renaming command is essential.",
                                     "     Experimentation with backed up files on a test subdirectory is",
                                     "        suggested before this program is used as a general utility.",
                                     "",
                                     "",
                                     "",
                                     kFromPrompt,
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "                                   A blank carriage return to exit",
                                 }));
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
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"*.TXT"}));

TEST(Vanto, FromPromptTakesItsAnswerFromColumn24) {
  TempDir dir;
  RunResult result = vanto(dir, {}, "*.T");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.dump.row(16), "       Change FROM ... *.T");
  EXPECT_EQ(result.dump.cursor_column, 27);
}

// The preview screen is the same whether the patterns came on the command
// line or at the prompts.
struct PatternSource {
  std::vector<std::string> arguments;
  std::string keys;
};

class VantoPreview : public testing::TestWithParam<PatternSource> {};

TEST_P(VantoPreview, ListingSeparatorHeadingPreviewAndChoice) {
  TempDir dir;
  make_files(dir, {"ABC.TXT", "README"});
  RunResult result = vanto(dir, GetParam().arguments, GetParam().keys + "q");
  EXPECT_EQ(result.status, 0);
  const ScreenDump& screen = result.dump;
  EXPECT_EQ(rows(screen, 1, 17), (std::vector<std::string>{
                                     "D:\\",
                                     "ABC     .TXT      README  .",
                                     kFreeSpace,
                                     "",
                                     "",
                                     kSeparator,
                                     "",
                                     "THESE ARE THE NEW NAMES:",
                                     "",
                                     "ABC     .BAK      README  .BAK",
                                     "",
                                     kSeparator,
                                     "",
                                     "",
                                     "     Nothing permanent has been done yet.  Your instruction is needed:",
                                     "",
                                     "     (A)ccept: rename the files above       (R)un again       (Q)uit",
                                 }));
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
                                         PatternSource{{"*.*", ""}, "*.BAK\r"}));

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
  EXPECT_EQ(result.dump.text(), std::string(15, '\n') + kFromPrompt + "\n");
}

TEST(Vanto, CommandLineToPatternOutlivesAFruitlessFirstListing) {
  TempDir dir;
  make_files(dir, {"A.TXT"});
  RunResult result = vanto(dir, {"*.XYZ", "*.BAK"}, "k*.TXT\ra");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A.BAK"});
}

TEST(Vanto, RunAgainAsksBothPatternsAndShowsOnlyTheNewNames) {
  TempDir dir;
  make_files(dir, {"A.TXT", "B.DOC"});
  RunResult again = vanto(dir, {"*.TXT", "*.BAK"}, "r");
  EXPECT_EQ(again.dump.text(), std::string(15, '\n') + kFromPrompt + "\n");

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
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.dump.text(), std::string("B       .BAK\n") + kRefusal + "\n\n  DONE\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.BAK", "B.BAK", "B.TXT", "C.BAK"}));
  EXPECT_EQ(dir.read("B.BAK"), "content of B.BAK");
  EXPECT_EQ(dir.read("A.BAK"), "content of A.TXT");
}

TEST(Vanto, EqualNewNamesGoToTheFirstListedFileOnly) {
  TempDir dir;
  make_files(dir, {"A.TXT", "B.TXT", "C.TXT"});
  RunResult result = vanto(dir, {"*.TXT", "NEW.TXT"}, "a");
  EXPECT_EQ(result.dump.text(), std::string("NEW.TXT\n") + kRefusal + "\nNEW.TXT\n" + kRefusal + "\n\n  DONE\n");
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
  EXPECT_EQ(result.status, 0);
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
                    RefusalCase{{"A.TXT"}, "SUB\\X.*", "SUB\\X.TXT"}));

// Host names in lower case stay lower case; a TO pattern typed in lower
// case at the prompt is used as typed.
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
                                         CaseCase{"NOTES.TXT", "*.TXT\rMEMO\r", "MEMO"}));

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
                         testing::Values("SUB\\*.TXT", "SUB\\", "SUB", "D:\\SUB\\A.TXT", "SUB/*.*"));

std::vector<std::string> numbered_files(int count, const std::string& extension) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + extension);
  return names;
}

// 40 files: the preview holds 28 below the ten rows of the listing. Only
// those are renamed, and the screen says how many more were found.
TEST(Vanto, ListingTooLongForItsPreviewRenamesOnlyWhatWasShown) {
  TempDir dir;
  make_files(dir, numbered_files(40, ".TXT"));
  RunResult shown = vanto(dir, {"*.TXT", "*.BAK"}, "q");
  EXPECT_EQ(shown.dump.row(16), "F25     .BAK      F26     .BAK      F27     .BAK      F28     .BAK");
  EXPECT_EQ(shown.dump.row(18), " 12 FURTHER FILES KEEP THEIR NAMES: NO ROOM TO SHOW THEIR NEW NAMES.");
  EXPECT_EQ(shown.dump.row(19), kSeparator);
  EXPECT_EQ(shown.dump.row(24), "     (A)ccept: rename the files above       (R)un again       (Q)uit");

  RunResult accepted = vanto(dir, {"*.TXT", "*.BAK"}, "a");
  EXPECT_EQ(accepted.dump.row(2), "  DONE");
  std::vector<std::string> expected = numbered_files(28, ".BAK");
  for (const std::string& name : numbered_files(40, ".TXT")) {
    if (name >= "F29") expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
}

TEST(Vanto, ListingWithNoRoomForAPreviewIsRefusedBeforeAnyPreview) {
  TempDir dir;
  make_files(dir, numbered_files(70, ".TXT"));
  RunResult paused = vanto(dir, {"*.TXT", "*.BAK"}, "");
  EXPECT_EQ(paused.status, 3);
  EXPECT_EQ(paused.dump.row(22), std::string(24, ' ') + "THERE WERE TOO MANY FILES FOUND UNDER *.TXT");
  EXPECT_EQ(paused.dump.row(25), std::string(44, ' ') + "Any key to continue...");

  RunResult result = vanto(dir, {"*.TXT", "*.BAK"}, "k\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.dump.text(), std::string(15, '\n') + kFromPrompt + "\n");
  EXPECT_EQ(dir.names(), numbered_files(70, ".TXT"));
}

}  // namespace
}  // namespace qx::e2e
