// KESTRO end to end: the listing it shows, the menu, what each action leaves
// in the directories, and the help pages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "tests/e2e.h"
#include "tests/case_names.h"
#include "tests/screen_files.h"

namespace qx::e2e {
namespace {

using Names = std::vector<std::string>;

// Seventy-nine U+25A0 squares, built once at start-up. The transcript test expects this row twice,
// above "LEFTOVER FILES:" and below the leftover names.
const std::string kSquares = [] {
  std::string line;
  for (int i = 0; i < 79; ++i) line += "\u25a0";
  return line;
}();

// Three patterns in one string, with two blanks after the first. The fixture passes the string as
// a single argument, so KESTRO has to split it itself. TEMP?.* also takes TEMP.DOC: the "?" may
// match nothing.
const char kPatterns[] = "*.E*  B*.* TEMP?.*";
const char kLeftoverRow[] = "ALPHA   .TXT  GAMMA   .H    SUB     .D    ZETA    .BAK";
// The count covers BASIC.TXT, BETA.C, EDIT.EXE, README, TEMP.DOC and TEMP1.DOC. With the four
// leftovers that makes 10 of the 12 entries; DIRFILE and XDIRFILE are neither listed as left over
// nor counted as excluded. The text is 57 characters long, so three blanks behind it put "[ESC] to
// Quit" at column 61.
const char kExclusionLine[] = "THERE WERE 6 [*.E* ] [B*.*  ] [ TEMP?.*  ] FILES EXCLUDED";
const char kMenuRowOne[] = "  (1) Copy all above to another drive or directory";
const char kMenuRowTwo[] = "  (2) Delete all above       (3) Copy then delete       (4) Quit";
// Kept in sorted order, because the tests compare it with names() as a vector and a different
// order would fail. A new entry here also changes the totals, the leftover row and the exclusion
// counts expected below.
const Names kWorkFiles = {"ALPHA.TXT", "BASIC.TXT", "BETA.C",   "DIRFILE",  "EDIT.EXE", "GAMMA.H",  "README",
                          "SUB.D",     "TEMP.DOC",  "TEMP1.DOC", "XDIRFILE", "ZETA.BAK"};
// What stays in WORK after a complete delete or move: the six excluded files, DIRFILE, XDIRFILE
// and the subdirectory SUB.D. Together with kCopiedFiles it makes up kWorkFiles, 9 + 3 = 12.
const Names kExcludedAndPassedOver = {"BASIC.TXT", "BETA.C",    "DIRFILE",  "EDIT.EXE", "README",
                                      "SUB.D",     "TEMP.DOC",  "TEMP1.DOC", "XDIRFILE"};
const Names kCopiedFiles = {"ALPHA.TXT", "GAMMA.H", "ZETA.BAK"};

// D:\ holds SAVE and WORK; KESTRO runs in WORK, a subdirectory, whose
// listing has its "." and ".." lines. The user's own DIRFILE is among the
// files; the patterns leave ALPHA.TXT, GAMMA.H, ZETA.BAK and the
// subdirectory SUB.D over.
class KestroTest : public testing::Test {
 protected:
  // Each file's content carries its own name, so a copy can be checked for coming from the right
  // source and not only for existing.
  void SetUp() override {
    dir_.make_directory("SAVE");
    dir_.make_directory("WORK");
    for (const std::string& name : kWorkFiles) {
      // SUB.D sits in the list of names like a file but is made as a directory. It shows up among
      // the leftovers, yet no action may copy or delete it.
      if (name == "SUB.D") {
        dir_.make_directory("WORK/SUB.D");
      } else {
        dir_.write("WORK/" + name, "content of " + name);
      }
    }
  }

  // Runs the program inside WORK, while SAVE lies beside it under the root. A destination typed as
  // plain SAVE is therefore found only if it is taken from the root and not from the current
  // directory.
  RunResult kestro(std::vector<std::string> arguments, std::string keys) {
    RunOptions options;
    options.arguments = std::move(arguments);
    options.keys = std::move(keys);
    options.working_directory = dir_.file("WORK");
    return run("kestro", dir_, options);
  }

  RunResult kestro_with_patterns(std::string keys) { return kestro({kPatterns}, std::move(keys)); }

  // Equal names would not reveal a file rewritten under its old name, so DIRFILE's content is read
  // as well. For the other files only the presence is checked.
  void expect_work_unchanged() {
    EXPECT_EQ(dir_.names("WORK"), kWorkFiles);
    EXPECT_EQ(dir_.read("WORK/DIRFILE"), "content of DIRFILE");
  }

  // Demands exactly these names in SAVE, so a stray extra copy fails too. The names must be given
  // in sorted order, and each must be a file made by SetUp, since the content is compared with its
  // "content of" text.
  void expect_copied(const Names& names) {
    EXPECT_EQ(dir_.names("SAVE"), names);
    for (const std::string& name : names) EXPECT_EQ(dir_.read("SAVE/" + name), "content of " + name);
  }

  TempDir dir_;
};

// Status 3 is what the tests expect when KESTRO still wants a key and none is left. Reaching it
// here shows that the menu was waiting and had done nothing yet.
TEST_F(KestroTest, ListsTotalLeftoversAndExclusionsAboveTheMenu) {
  RunResult result = kestro_with_patterns("");  // the keys run out at the menu
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(matches_screen_file(result, "kestro_menu_after_listing"));
  expect_work_unchanged();
}

TEST_F(KestroTest, MenuShowsItsNumbersBrightAndTheMarkerBlinkingYellow) {
  RunResult result = kestro_with_patterns("");
  // Rows and columns count from 1, and both ends of a span are included. The attributes are the
  // text mode's hexadecimal bytes: 0f is bright white, 07 the normal grey, and 8e yellow (e) with
  // the blink bit (80) set. In the second menu row "(3) " fills columns 30 to 33 and "(4) "
  // columns 57 to 60, hence the bright spans there.
  struct Span {
    int row, first, last;
    const char* attribute;
  } spans[] = {{9, 1, 6, "0f"},    {9, 7, 50, "07"},   {10, 1, 6, "0f"},   {10, 7, 29, "07"}, {10, 30, 33, "0f"},
               {10, 34, 56, "07"}, {10, 57, 60, "0f"}, {10, 61, 68, "07"}, {10, 70, 70, "8e"}};
  for (const Span& span : spans) {
    for (int column = span.first; column <= span.last; ++column) {
      EXPECT_EQ(result.dump.attribute(span.row, column), span.attribute) << span.row << "," << column;
    }
  }
  EXPECT_EQ(result.dump.cursor_row, 10);
  EXPECT_EQ(result.dump.cursor_column, 71);
}

TEST_F(KestroTest, OnlyTheKeysOneToFourChoose) {
  // The "4" stands in a literal of its own because a hex escape takes in every hex digit that
  // follows: "\x1b4" would be read as one oversized character and not as Esc and then 4. The six
  // keys before it must be ignored, Esc among them; otherwise the run would not end through choice
  // 4.
  RunResult result = kestro_with_patterns(std::string("0598x\x1b") + "4");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.dump.row(10), kMenuRowTwo);  // the marker erased
  EXPECT_EQ(result.dump.attribute(10, 70), "07");
  EXPECT_EQ(result.dump.cursor_row, 10);
  EXPECT_EQ(result.dump.cursor_column, 1);
  expect_work_unchanged();
  EXPECT_EQ(dir_.names("SAVE"), Names{});
}

TEST_F(KestroTest, CopyPutsEveryLeftoverFileIntoTheDestinationBelowTheRoot) {
  RunResult result = kestro_with_patterns("1SAVE\r");
  EXPECT_EQ(result.status, 0);
  expect_copied(kCopiedFiles);
  expect_work_unchanged();
  EXPECT_EQ(result.dump.row(7), std::string(kExclusionLine) + "   [ESC] to Quit");
  // The reversed label is " [ESC] to Quit " with a blank on either side: 13 characters plus 2 fill
  // columns 60 to 74.
  for (int column = 60; column <= 74; ++column) EXPECT_EQ(result.dump.attribute(7, column), "70") << column;
  EXPECT_EQ(result.dump.row(8), "");
  EXPECT_EQ(result.dump.row(9), "");
  // The last progress line (the fourth slot) with COPY's message behind it,
  // overwritten in part by the count of the files copied.
  EXPECT_EQ(result.dump.row(10), " 3  FILES TRANSFERED                 1 File(s) copied");
  EXPECT_EQ(result.dump.window_top, 8);
  EXPECT_EQ(result.dump.window_bottom, 25);
}

TEST_F(KestroTest, CopyIntoAMissingDirectoryFailsForEachFileAndMakesNoFile) {
  RunResult result = kestro_with_patterns("1NOSUCH\r");
  EXPECT_EQ(result.status, 4);
  // Only the first failure, ALPHA.TXT's, reaches stderr, although none of the three files was
  // copied. The path shows the backslashes added before and after the typed name.
  EXPECT_EQ(result.errors, "kestro: COPY ALPHA.TXT \\NOSUCH\\: Path not found\n");
  // Neither a directory nor a file called NOSUCH may appear in the root.
  EXPECT_EQ(dir_.names(), (Names{"SAVE", "WORK"}));
  expect_work_unchanged();
  // The last line covers the start of COPY's message behind the progress line.
  EXPECT_EQ(result.dump.row(10), " 0  FILES TRANSFERED               ot found");
  EXPECT_EQ(result.dump.row(11), "        0 File(s) copied");
}

// A poll for Esc comes before the first copy and again before the second. Here "x" is used up by
// the first, ALPHA.TXT is copied, and Esc stops the run before GAMMA.H. An early end counts as
// success, and the progress line stays without a closing count.
TEST_F(KestroTest, EscBetweenEntriesEndsWithTheEarlierOnesDone) {
  // The first poll drops the "x"; the second finds the Esc.
  RunResult result = kestro_with_patterns("1SAVE\rx\x1b");
  EXPECT_EQ(result.status, 0);
  expect_copied({"ALPHA.TXT"});
  EXPECT_EQ(result.dump.row(10), " 1  TRANSFERING:  ALPHA.TXT           1 File(s) copied");
}

// With choice 3, Esc at the first poll must stop the deleting as well as the copying. The second
// menu row is still on the screen, since no progress line has been written over it.
TEST_F(KestroTest, EscRightBehindTheDestinationCopiesNothing) {
  RunResult result = kestro_with_patterns("3SAVE\r\x1b");
  EXPECT_EQ(result.status, 0);
  expect_work_unchanged();
  EXPECT_EQ(dir_.names("SAVE"), Names{});
  EXPECT_EQ(result.dump.row(10), kMenuRowTwo);
}

TEST_F(KestroTest, DeleteRemovesTheLeftoverFilesButNotTheSubdirectory) {
  RunResult result = kestro_with_patterns("2Y");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir_.names("WORK"), kExcludedAndPassedOver);
  EXPECT_EQ(dir_.read("WORK/DIRFILE"), "content of DIRFILE");
  EXPECT_EQ(result.dump.row(10), kMenuRowTwo);
  EXPECT_EQ(result.dump.row(11), "");
  // Row 12 is where the question stood; the count is written over it, while the menu on row 10
  // stays.
  EXPECT_EQ(result.dump.row(12), " 3  FILES DELETED");
  EXPECT_EQ(result.dump.cursor_row, 13);
}

// The count's row holds the count alone, whatever its digits: the blanks
// behind it wipe the whole question and stay on its row.
TEST(Kestro, DeleteCountRowKeepsNothingOfTheQuestion) {
  // Two digits and five digits make count lines of different lengths, so a fixed number of blanks
  // behind the count would show up as leftover text or a spill into the next row. Nothing matches
  // *.NONE, so all the files are left over and get deleted.
  for (int count : {12, 10000}) {
    TempDir dir;
    dir.make_directory("WORK");
    for (int i = 0; i < count; ++i) dir.write("WORK/F" + std::to_string(i) + ".X", "");
    RunOptions options;
    options.arguments = {"*.NONE"};
    options.keys = "2Y";
    options.working_directory = dir.file("WORK");
    RunResult result = run("kestro", dir, options);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(dir.names("WORK"), Names{});
    const std::string count_row = " " + std::to_string(count) + "  FILES DELETED";
    // The row is found from the cursor, because the list of 10000 names scrolls and the question
    // does not stand on the same row in both runs.
    EXPECT_EQ(result.dump.row(result.dump.cursor_row - 1), count_row) << result.dump.text();
    EXPECT_EQ(result.dump.text().find("(Y/N)"), std::string::npos) << result.dump.text();
  }
}

TEST_F(KestroTest, DeleteAnsweredOtherThanYesDeletesNothing) {
  // The N declines at the question, which then stays readable on row 12 with the abort message
  // below it. In the accepted case the count replaces it.
  RunResult result = kestro_with_patterns("2N");
  EXPECT_EQ(result.status, 0);
  expect_work_unchanged();
  EXPECT_EQ(result.dump.row(12), "You're certain ...?    (Y/N)");
  EXPECT_EQ(result.dump.row(13), "DELETE ABORTED");
}

TEST_F(KestroTest, CopyThenDeleteMovesTheLeftoverFiles) {
  RunResult result = kestro_with_patterns("3SAVE\r");
  EXPECT_EQ(result.status, 0);
  expect_copied(kCopiedFiles);
  EXPECT_EQ(dir_.names("WORK"), kExcludedAndPassedOver);
  EXPECT_EQ(result.dump.row(7), std::string(kExclusionLine) + "   [ESC] to Quit");
  EXPECT_EQ(result.dump.row(10), "ALL FILES TRANSFERED & DELETED");
  EXPECT_EQ(result.dump.row(11), "        1 File(s) copied");
}

TEST_F(KestroTest, CopyThenDeleteKeepsEveryFileWhoseCopyFailed) {
  dir_.make_directory("SAVE/GAMMA.H");  // no file can take this name
  // The destination is typed with its own backslashes here, "\SAVE\", and must lead to the same
  // place as plain SAVE.
  RunResult result = kestro_with_patterns("3\\SAVE\\\r");
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.errors;
  // GAMMA.H in this list is the directory made above, not a copy. ZETA.BAK comes after it, so one
  // failed copy must not stop the files that follow.
  EXPECT_EQ(dir_.names("SAVE"), (Names{"ALPHA.TXT", "GAMMA.H", "ZETA.BAK"}));
  EXPECT_EQ(dir_.names("SAVE/GAMMA.H"), Names{});
  Names kept = kExcludedAndPassedOver;
  kept.push_back("GAMMA.H");
  // push_back puts GAMMA.H at the end, while names() is compared in sorted order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir_.names("WORK"), kept);
  EXPECT_EQ(dir_.read("WORK/GAMMA.H"), "content of GAMMA.H");
}

// WORK typed as the destination is the directory KESTRO runs in, so source and target are the same
// file. Deleting the source after such a copy would destroy the only one there is; the copy has to
// count as failed, and a failed copy forbids the delete.
TEST_F(KestroTest, CopyThenDeleteIntoTheSameDirectoryLosesNothing) {
  RunResult result = kestro_with_patterns("3WORK\r");
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.errors;
  expect_work_unchanged();
  EXPECT_EQ(result.dump.row(10), " 0  OF  3  FILES TRANSFERED & DELETED");
  EXPECT_EQ(result.dump.row(11), "File cannot be copied onto itself");
}

TEST_F(KestroTest, CopyThenDeleteIntoAMissingDirectoryLosesNothing) {
  RunResult result = kestro_with_patterns("3NOSUCH\r");
  expect_work_unchanged();
  EXPECT_EQ(dir_.names(), (Names{"SAVE", "WORK"}));
  EXPECT_EQ(result.dump.row(11), "Path not found");
}

// The last line counts what each action did: the entries it worked on
// (ALPHA.TXT, GAMMA.H and ZETA.BAK; never the subdirectory) that were
// copied, deleted, or copied and deleted.
struct LastLineCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string name;
  // The menu digit, then either the destination with its Enter or the answer to the delete
  // question.
  std::string keys;
  // Runs after SetUp and before KESTRO, on the finished directories.
  std::function<void(const TempDir&)> setup;
  int row;                 // where the last line stands
  std::string last_line;   // its start: COPY's message may follow
  // Names only, so the directory that gamma_cannot_be_copied makes is listed here like a copy.
  Names saved;             // what \SAVE holds then
  // Of the three leftover files, those missing from this list must be gone from WORK.
  Names kept;              // which of the three stay in WORK
  // True expects an ending that ended_on_a_shown_failure accepts; false expects status 0 and an
  // empty stderr.
  bool failure_shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const LastLineCase& c, std::ostream* out) { *out << c.name; }

void nothing(const TempDir&) {}
// No file can take this name in \SAVE: its copy fails.
void gamma_cannot_be_copied(const TempDir& dir) { dir.make_directory("SAVE/GAMMA.H"); }
// POSIX asks for write permission on the directory, not on the file, when a file is unlinked. A
// plain unlink would thus remove these files all the same; the cases using this expect KESTRO to
// respect the read-only mode itself.
void read_only(const TempDir& dir, const Names& names) {
  for (const std::string& name : names) chmod(dir.file("WORK/" + name).c_str(), 0444);
}

const LastLineCase kLastLineCases[] = {
    {"CopyAll", "1SAVE\r", nothing, 10, " 3  FILES TRANSFERED  ", kCopiedFiles, kCopiedFiles, false},
    {"CopySome", "1SAVE\r", gamma_cannot_be_copied, 10, " 2  FILES TRANSFERED  ", {"ALPHA.TXT", "GAMMA.H", "ZETA.BAK"},
     kCopiedFiles, true},
    {"CopyNone", "1NOSUCH\r", nothing, 10, " 0  FILES TRANSFERED  ", {}, kCopiedFiles, true},
    {"DeleteAll", "2Y", nothing, 12, " 3  FILES DELETED", {}, {}, false},
    {"DeleteSome", "2Y", [](const TempDir& dir) { read_only(dir, {"GAMMA.H"}); }, 12, " 2  FILES DELETED", {},
     {"GAMMA.H"}, true},
    {"DeleteNone", "2Y", [](const TempDir& dir) { read_only(dir, kCopiedFiles); }, 12, " 0  FILES DELETED", {},
     kCopiedFiles, true},
    {"MoveAll", "3SAVE\r", nothing, 10, "ALL FILES TRANSFERED & DELETED", kCopiedFiles, {}, false},
    {"MoveSome", "3SAVE\r", gamma_cannot_be_copied, 10, " 2  OF  3  FILES TRANSFERED & DELETED",
     {"ALPHA.TXT", "GAMMA.H", "ZETA.BAK"}, {"GAMMA.H"}, true},
    {"MoveNone", "3NOSUCH\r", nothing, 10, " 0  OF  3  FILES TRANSFERED & DELETED", {}, kCopiedFiles, true},
};

class KestroLastLine : public KestroTest, public testing::WithParamInterface<LastLineCase> {};

TEST_P(KestroLastLine, CountsWhatWasDoneAndTheStatusTellsOfAnyFailure) {
  const LastLineCase& c = GetParam();
  c.setup(dir_);
  RunResult result = kestro_with_patterns(c.keys);
  EXPECT_TRUE(result.dump.row(c.row).starts_with(c.last_line)) << result.dump.row(c.row);
  if (c.failure_shown) {
    EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  } else {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
  }
  EXPECT_EQ(dir_.names("SAVE"), c.saved);
  // Checks both directions for each leftover file: one that should be kept must exist, and one
  // that was handled must be gone.
  for (const std::string& name : kCopiedFiles) {
    bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
    EXPECT_EQ(dir_.exists("WORK/" + name), kept) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, KestroLastLine, testing::ValuesIn(kLastLineCases),
                         [](const testing::TestParamInfo<LastLineCase>& info) { return info.param.name; });

// KESTRO run with its stdout or stderr going to a log in the directory it
// works on: the log is listed and counted, but never copied or deleted.
struct LogCase {
  // The first character also tells the test what to expect: 1 copies, 2 deletes, 3 does both.
  std::string keys;
  // Shell syntax placed directly before the log's name: ">" for stdout, "2>" for stderr.
  std::string redirection;
};

class KestroOwnLog : public KestroTest, public testing::WithParamInterface<LogCase> {};

TEST_P(KestroOwnLog, IsListedButNeverActedOn) {
  RunOptions options;
  options.arguments = {kPatterns};
  options.keys = GetParam().keys;
  options.working_directory = dir_.file("WORK");
  // The word after the script becomes $0 and the rest become $@; quoted, the pattern string stays
  // one argument and its stars are not expanded by the shell. The shell opens kestro.log before
  // exec starts the program, so the log already exists when KESTRO reads the directory.
  options.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" " + GetParam().redirection + "kestro.log"};
  RunResult result = run("kestro", dir_, options);
  EXPECT_EQ(result.status, 0) << result.errors;
  // The 12 entries from SetUp plus the log.
  EXPECT_EQ(result.dump.row(1), "THERE WERE 13 FILES TOTAL IN THIS DIRECTORY");
  EXPECT_EQ(result.dump.row(5), "ALPHA   .TXT  GAMMA   .H    KESTRO  .LOG  SUB     .D    ZETA    .BAK");
  EXPECT_TRUE(dir_.exists("WORK/kestro.log"));
  // The listing shows the name in capitals while the file is in lower case, so a copy is looked
  // for under both spellings.
  EXPECT_FALSE(dir_.exists("SAVE/kestro.log"));
  EXPECT_FALSE(dir_.exists("SAVE/KESTRO.LOG"));
  // For choice 3 both flags are true: SAVE must hold the three files and WORK none of them.
  // Passing over the log is no failure, so the status stays 0.
  bool copies = GetParam().keys[0] != '2';
  bool deletes = GetParam().keys[0] != '1';
  EXPECT_EQ(dir_.names("SAVE"), copies ? kCopiedFiles : Names{});
  for (const std::string& name : kCopiedFiles) EXPECT_EQ(dir_.exists("WORK/" + name), !deletes) << name;
}

INSTANTIATE_TEST_SUITE_P(Actions, KestroOwnLog,
                         testing::Values(LogCase{"1SAVE\r", ">"}, LogCase{"2Y", ">"}, LogCase{"3SAVE\r", ">"},
                                         LogCase{"1SAVE\r", "2>"}, LogCase{"2Y", "2>"}, LogCase{"3SAVE\r", "2>"}),
                         [](const testing::TestParamInfo<LogCase>& info) {
                           return std::string(info.param.keys[0] == '1'   ? "Copy"
                                              : info.param.keys[0] == '2' ? "Delete"
                                                                          : "Move") +
                                  (info.param.redirection == ">" ? "Stdout" : "Stderr");
                         });

// Headless, stdout holds every row as it stood when it left the screen: the
// cleared menu, prompt and progress rows, then the last screen.
TEST_F(KestroTest, TranscriptHoldsTheClearedRowsInOrder) {
  RunResult result = kestro_with_patterns("1SAVE\r");
  EXPECT_EQ(result.status, 0);
  // ZETA.BAK has no progress row here: its line never left the screen, and the closing count was
  // written over it in place. The two empty rows before that count are where the menu's first row
  // and the blank above it were cleared.
  std::string expected = std::string(kMenuRowOne) + "\n" + kMenuRowTwo + "\nDESTINATION: SAVE\n" +
                         " 1  TRANSFERING:  ALPHA.TXT           1 File(s) copied\n" +
                         " 2  TRANSFERING:  GAMMA.H             1 File(s) copied\n" +
                         "THERE WERE 12 FILES TOTAL IN THIS DIRECTORY\n" + kSquares +
                         "\nLEFTOVER FILES:\n~~~~~~~~~~~~~~~\n" + kLeftoverRow + "\n" + kSquares + "\n" +
                         kExclusionLine + "   [ESC] to Quit\n\n\n" +
                         " 3  FILES TRANSFERED                 1 File(s) copied\n";
  EXPECT_EQ(result.output, expected);
}

TEST_F(KestroTest, FiveParametersWarnAndUseTheFirstThree) {
  // Five arguments bring up the two warning rows, which push the listing down by two: the total
  // moves from row 1 to row 3 and the leftovers from row 5 to row 7. Five names fill a row, so the
  // sixth leftover, TEMP1.DOC, starts row 8.
  RunResult result = kestro({"ALPHA", "GAMMA", "ZETA", "SUB", "BETA"}, "4");
  EXPECT_EQ(result.dump.row(1), "If you enter more than four parameters");
  EXPECT_EQ(result.dump.row(2), "only the first three will be considered");
  EXPECT_EQ(result.dump.row(3), "THERE WERE 12 FILES TOTAL IN THIS DIRECTORY");
  // Each name excludes the entries of that name and, by its blank extension
  // field, README; SUB and BETA are never looked at.
  EXPECT_EQ(result.dump.row(7), "BASIC   .TXT  BETA    .C    EDIT    .EXE  SUB     .D    TEMP    .DOC");
  EXPECT_EQ(result.dump.row(8), "TEMP1   .DOC");
  // The four are ALPHA.TXT, GAMMA.H, ZETA.BAK and README. With six leftovers and the uncounted
  // DIRFILE and XDIRFILE that accounts for all 12 entries.
  EXPECT_EQ(result.dump.row(10), "THERE WERE 4 [ALPHA.   ] [GAMMA.   ] [ZETA.   ] FILES EXCLUDED");
}

TEST(Kestro, EmptyLeftoverListLeavesAnEmptyRowAndCountsZero) {
  TempDir dir;
  dir.make_directory("WORK");
  dir.write("WORK/A.TXT", "a");
  dir.write("WORK/B.TXT", "b");
  RunOptions options;
  options.arguments = {"*.TXT"};
  options.keys = "2Y";
  options.working_directory = dir.file("WORK");
  RunResult result = run("kestro", dir, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(matches_screen_file(result, "kestro_empty_leftover_list_deleted"));
  // Both files match *.TXT and are excluded, so even a confirmed delete must leave them alone.
  EXPECT_EQ(dir.names("WORK"), (Names{"A.TXT", "B.TXT"}));
}

// At the root of a drive the listing has no "." and ".." lines: its first
// two entries stand where those would be and are never examined.
TEST(Kestro, AtTheRootTheFirstTwoEntriesAreNeverExamined) {
  TempDir dir;
  dir.write("AAA.TXT", "a");
  RunOptions options;
  options.arguments = {"X"};
  options.keys = "2Y";
  RunResult result = run("kestro", dir, options);
  // Two is taken off the number of entries for the "." and ".." lines. One file alone gives 1 - 2
  // = -1, and the minus sign takes the place of the blank before the number.
  EXPECT_EQ(result.dump.row(1), "THERE WERE-1 FILES TOTAL IN THIS DIRECTORY");
  EXPECT_EQ(result.dump.row(5), "");
  EXPECT_EQ(result.dump.row(7), "THERE WERE 0 [X.   ] FILES EXCLUDED");
  // AAA.TXT fills one of the two skipped places, so it is neither listed nor excluded, and the
  // confirmed delete does not reach it.
  EXPECT_EQ(dir.names(), Names{"AAA.TXT"});
}

// Long lists scroll: a menu that lands on the last row is pushed up by the
// line ends after it, while label, window and progress row keep their rows.
TEST(Kestro, LongListsAreHandledWholeAndTheMenuOnTheLastRowScrolls) {
  TempDir dir;
  dir.make_directory("SAVE");
  dir.make_directory("WORK");
  Names names;
  for (int i = 0; i < 250; ++i) {
    // Starting at 1000 gives all the numbers four digits, so the order of creation is also the
    // sorted order in which names() is compared below.
    names.push_back("F" + std::to_string(1000 + i) + ".DAT");
    dir.write("WORK/" + names.back(), names.back());
  }
  RunOptions options;
  options.arguments = {"X"};
  options.keys = "1SAVE\r";
  options.working_directory = dir.file("WORK");
  RunResult result = run("kestro", dir, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names("SAVE"), names);
  // On a short list the second menu row stands three rows below the exclusion line (7 and 10).
  // Here those were rows 22 and 25, and scrolling by four left them at 18 and 21. The label still
  // goes to row 22, the window starts at 23, and the progress line stands on row 25.
  EXPECT_EQ(result.dump.row(18), "THERE WERE 0 [X.   ] FILES EXCLUDED");
  EXPECT_EQ(result.dump.row(21), kMenuRowTwo);
  EXPECT_EQ(result.dump.row(22), std::string(59, ' ') + " [ESC] to Quit");
  EXPECT_EQ(result.dump.window_top, 23);
  EXPECT_EQ(result.dump.row(25), " 250  FILES TRANSFERED");
}

// Runs the same checks for an empty command line and for "?", which must both lead to the help
// pages. The directory starts empty, so a single entry in it afterwards would mean the help had
// written something.
class KestroHelp : public testing::TestWithParam<std::vector<std::string>> {
 protected:
  RunResult help(std::string keys) {
    RunOptions options;
    options.arguments = GetParam();
    options.keys = std::move(keys);
    return run("kestro", dir_, options);
  }
  TempDir dir_;
};

TEST_P(KestroHelp, PageOneWaitsWithItsPromptBelowTheText) {
  RunResult result = help("");
  // Status 3 shows that page one stops for a key; with one key given, the next test stops in the
  // same way at the second prompt.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.dump.row(1), "");
  EXPECT_EQ(result.dump.row(7), "Note that KESTRO works only from the command line.  No menu is necessary.");
  // The prompt does not fit behind column 60 and starts the next row.
  EXPECT_EQ(result.dump.row(11), "");
  EXPECT_EQ(result.dump.row(12), "Any key to continue ...");
  EXPECT_TRUE(dir_.names().empty());
}

TEST_P(KestroHelp, PageTwoStartsOnTheClearedScreen) {
  RunResult result = help("x");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.dump.row(1), "Hence, the following will produce the desired result:");
  EXPECT_EQ(result.dump.row(2), std::string(29, ' ') + "KESTRO *.E*  B*.* TEMP?.*");
  EXPECT_EQ(result.dump.row(6), std::string(29, ' ') + "KESTRO *C*.EXE SALUTE.?Q?");
  EXPECT_EQ(result.dump.row(10), "KESTRO will automatically add a backslash prefix, assuming the destination");
  EXPECT_EQ(result.dump.row(13), "the version number (KESTRO02.EXE), you should rename it to KESTRO.EXE:");
  EXPECT_EQ(result.dump.row(14), "              C>REN KESTRO02.EXE KESTRO.EXE");
  EXPECT_EQ(result.dump.row(16), "Version 1.03.");
  EXPECT_EQ(result.dump.row(22), "");
  EXPECT_EQ(result.dump.row(23), "Any key to terminate ...");
}

TEST_P(KestroHelp, SecondKeyClearsTheScreenAndEndsWithNoFileTouched) {
  RunResult result = help("xy");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(matches_screen_file(result, "kestro_help_ended"));
  EXPECT_TRUE(dir_.names().empty());
}

// Two argument lists, none and "?"; the test names are made from the lists themselves.
INSTANTIATE_TEST_SUITE_P(Tails, KestroHelp,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"?"}),
    [](const auto& info) { return qx::case_names::listed(info.param); });

}  // namespace
}  // namespace qx::e2e
