// ZORBEL end to end: the file it leaves and the screen it shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/e2e.h"
#include "tests/case_names.h"
#include "tests/screen_files.h"

namespace qx::e2e {
namespace {

// Runs the zorbel program on small files and checks what it leaves on disk and on the screen. A
// test builds its own TempDir, so no state passes from one test to the next, then puts the input
// there and starts the program through zorbel() or directly through run(). The RunResult that
// comes back holds the exit status, the error text and the screen dump, whose rows are compared by
// number and with exact spacing. Listings of the directory show that no scratch file stays behind.
// Two parameterized suites repeat one body over a table of contents and expected rows.
const char kBanner[] = "ZORBEL.EXE -- A program to eliminate unwanted END OF FILE characters";

// Keys are what is typed at the prompt. They stay empty where the file name comes as an argument.
RunResult zorbel(const TempDir& dir, std::vector<std::string> arguments, std::string keys = "") {
  return run("zorbel", dir, std::move(arguments), std::move(keys));
}

TEST(Zorbel, RemovesEveryEndOfFileAndFormFeedAndCountsCarriageReturns) {
  TempDir dir;
  // The explicit length must match the bytes, here 21. Of these, three are 0x1a and one is 0x0c.
  // All four are removed, but only the three 0x1a enter the EOF count on row 6.
  dir.write("notes.txt", std::string("one\r\n\x1a" "two\r\n\x0c" "three\x1a\r\n\x1a", 21));
  RunResult result = zorbel(dir, {"notes.txt"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("notes.txt"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.txt"});
  // A name given as an argument is shown in capitals, while the file on disk keeps its lower case.
  EXPECT_EQ(result.dump.row(2), "                   Scanning NOTES.TXT for EOFs");
  EXPECT_EQ(result.dump.row(4), "                   Lines of text scanned:  3");
  EXPECT_EQ(result.dump.row(6), "Write complete         3  EOFs found and eliminated");
  EXPECT_EQ(result.dump.row(7), kBanner);
}

// The banner is expected on the row after completion_row_number, so a case needs only that one
// number to place both lines.
struct CompletionCase {
  std::string content;
  std::string completion_row;
  int completion_row_number;
  // googletest finds this by argument-dependent lookup and prints the content with its control
  // characters escaped, instead of dumping the bytes of the struct.
  friend void PrintTo(const CompletionCase& c, std::ostream* out) { *out << testing::PrintToString(c.content); }
};

class ZorbelCompletion : public testing::TestWithParam<CompletionCase> {};

TEST_P(ZorbelCompletion, CompletionLineFollowsTheCount) {
  TempDir dir;
  dir.write("F.TXT", GetParam().content);
  RunResult result = zorbel(dir, {"F.TXT"});
  EXPECT_EQ(result.dump.row(GetParam().completion_row_number), GetParam().completion_row);
  EXPECT_EQ(result.dump.row(GetParam().completion_row_number + 1), kBanner);
}

// The content is turned into the test's name, so two cases must not be spelt alike: googletest
// wants unique names of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Counts, ZorbelCompletion,
    testing::Values(CompletionCase{"a\r\nb\r\n", "Write complete", 6},
                    CompletionCase{"a\r\nb\x1a", "Write complete        1 EOF found", 6},
                    // Without carriage returns the empty line ends row 4 itself.
                    CompletionCase{"a\nb\n", "Write complete", 5},
                    CompletionCase{"", "Write complete", 5}),
    [](const auto& info) { return qx::case_names::spelt(info.param.content); });

// Every thousandth line, 300 in all, holds a form feed instead of "ab". The first run must shrink
// the file by exactly 300 bytes, and the second counts the carriage returns of the cleaned file,
// so a return lost in the copy would show as well.
TEST(Zorbel, CountsEveryCarriageReturnOfALargeFile) {
  TempDir dir;
  std::string content;
  for (int line = 0; line < 300000; ++line) content += line % 1000 == 0 ? "\x0c\r\n" : "ab\r\n";
  dir.write("LARGE.TXT", content);
  zorbel(dir, {"LARGE.TXT"});
  EXPECT_EQ(dir.read("LARGE.TXT").size(), content.size() - 300);
  RunResult result = zorbel(dir, {"LARGE.TXT"});
  EXPECT_EQ(result.dump.row(4), "                   Lines of text scanned:  300000");
}

TEST(Zorbel, CodeZeroInsideTheFileIsCopiedAndDoesNotEndTheScan) {
  TempDir dir;
  // The length keeps the bytes after the zero, where a plain C string would stop. The literal is
  // split before "c" because c is a hex digit and would otherwise join the \x1a escape.
  dir.write("BIN.DAT", std::string("a\0b\x1a" "c", 5));
  zorbel(dir, {"BIN.DAT"});
  EXPECT_EQ(dir.read("BIN.DAT"), std::string("a\0bc", 4));
}

TEST(Zorbel, MissingFileIsReportedAndNoScratchIsMade) {
  TempDir dir;
  RunResult result = zorbel(dir, {"NOSUCH.TXT"});
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.errors, "zorbel: NOSUCH.TXT not found\n");
  // The message follows the count label on its row, where the cursor stands.
  EXPECT_EQ(result.dump.row(4), "                   Lines of text scanned: NOSUCH.TXT not found");
  EXPECT_EQ(result.dump.row(5), kBanner);
  EXPECT_TRUE(dir.names().empty());
}

// The program's disk error names its scratch FIXED.EOF, so a user's file of that name in the same
// directory must be neither overwritten nor deleted.
TEST(Zorbel, UsersOwnFixedEofSurvives) {
  TempDir dir;
  dir.write("FIXED.EOF", "mine");
  dir.write("A.TXT", "x\x1ay");
  zorbel(dir, {"A.TXT"});
  EXPECT_EQ(dir.read("FIXED.EOF"), "mine");
  EXPECT_EQ(dir.read("A.TXT"), "xy");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TXT", "FIXED.EOF"}));
}

TEST(Zorbel, KeepsPermissionBitsAndRepairsALinksTarget) {
  TempDir dir;
  dir.make_directory("real");
  dir.write("real/t.txt", "a\x1a");
  chmod(dir.file("real/t.txt").c_str(), 0640);
  // The target is relative to the directory of the link, not to the working directory of the test.
  symlink("real/t.txt", dir.file("link.txt").c_str());
  zorbel(dir, {"link.txt"});
  struct stat info;
  // lstat looks at the link itself, which shows that it was not replaced by a regular file; the
  // stat below follows through to the target's mode. Both are asserted because info is not filled
  // when they fail.
  ASSERT_EQ(lstat(dir.file("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.read("real/t.txt"), "a");
  ASSERT_EQ(stat(dir.file("real/t.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // No scratch may remain beside the target either.
  EXPECT_EQ(dir.names("real"), std::vector<std::string>{"t.txt"});
}

// A full disk leaves the file untouched and removes the scratch. The
// copy's write that fails shows at 180, also when it is the last bytes,
// held until the copy is complete: a file smaller than a buffer, with lines
// or without. The limit on a file's size, which makes the disk full, holds
// for the screen dump too: it is larger than any dump.
struct FullDiskCase {
  const char* name;
  std::string content;
  // In bytes, and smaller than the content, so that the copy cannot be completed. Large has 300001
  // bytes against a limit of 100000.
  long file_size_limit;
  // Where the message lands depends on whether a count was printed first, so both rows are given
  // together.
  std::vector<std::string> rows_4_and_5;
};

class ZorbelFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(ZorbelFullDisk, LeavesTheFileUntouchedAndShowsTheFailureAt180) {
  TempDir dir;
  dir.write("big.txt", GetParam().content);
  RunOptions options;
  options.arguments = {"big.txt"};
  options.file_size_limit = GetParam().file_size_limit;
  // Calls run() directly because zorbel() has no way to pass a file size limit.
  RunResult result = run("zorbel", dir, options);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.errors, "zorbel: FIXED.EOF: Disk full (error 61)\n");
  EXPECT_EQ(dir.read("big.txt"), GetParam().content);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"big.txt"});
  EXPECT_EQ((std::vector<std::string>{result.dump.row(4), result.dump.row(5)}), GetParam().rows_4_and_5);
  EXPECT_EQ(result.dump.row(6), kBanner);
}

// With no carriage return there is no count, and the message continues the label's row. That row
// is then 69 characters long and the 180 falls on the next one. In SmallLines the count 2 ends row
// 4, so the message starts row 5 and the 180 fits beside it.
const char kNoCountThenError[] = "                   Lines of text scanned: An error has occurred.   61";

INSTANTIATE_TEST_SUITE_P(
    Files, ZorbelFullDisk,
    testing::Values(FullDiskCase{"Large", std::string(300000, 'x') + "\x1a", 100000, {kNoCountThenError, " 180"}},
                    FullDiskCase{"SmallNoLines", std::string(100000, 'x') + "\x1a", 50000, {kNoCountThenError, " 180"}},
                    FullDiskCase{"SmallLines", std::string(100000, 'x') + "\r\n\r\n", 50000,
                                 {"                   Lines of text scanned:  2",
                                  "An error has occurred.   61                180"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error shows on the screen as two numbers, 75 on the label's row and 100 below it, and the
// directory is left as the only entry.
TEST(Zorbel, DirectoryIsRefusedThroughTheTrap) {
  TempDir dir;
  dir.make_directory("SUB");
  RunResult result = zorbel(dir, {"SUB"});
  EXPECT_EQ(result.dump.row(4), "                   Lines of text scanned: An error has occurred.   75");
  EXPECT_EQ(result.dump.row(5), " 100");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"SUB"});
}

// Without arguments the name is read from the keys, up to the carriage return. Row 2 then keeps
// its lower case, unlike a name given as an argument.
TEST(Zorbel, InformationScreenTakesTheNameAsTyped) {
  TempDir dir;
  dir.write("doc.txt", "a\x1a\x1a");
  RunResult result = zorbel(dir, {}, "doc.txt\r");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("doc.txt"), "a");
  EXPECT_EQ(result.dump.row(2), "                   Scanning doc.txt for EOFs");
}

TEST(Zorbel, EmptyEntryAtThePromptShowsOnlyTheBanner) {
  TempDir dir;
  RunResult result = zorbel(dir, {}, "\r");
  // Compares the screen with a stored screen file instead of single rows.
  EXPECT_TRUE(matches_screen_file(result, "zorbel_empty_entry_at_the_prompt"));
}

TEST(Zorbel, InputEndingAtThePromptEndsWithStatusThree) {
  TempDir dir;
  // The keys stop without a carriage return, so the entry is never finished.
  RunResult result = zorbel(dir, {}, "doc");
  EXPECT_EQ(result.status, 3);
}

}  // namespace
}  // namespace qx::e2e
