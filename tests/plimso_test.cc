// PLIMSO end to end: the copy it writes, the numbers and screens it shows,
// and the overwrite dialogue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/e2e.h"
#include "tests/case_names.h"
#include "tests/screen_files.h"

namespace qx::e2e {
namespace {

const char kClosingLine[] = "You have been using PLIMSO.EXE";

// With no keys given, a run that reaches the overwrite dialogue ends there with status 3, so a
// test that expects a copy without passing keys also shows that no question was asked.
RunResult plimso(const TempDir& dir, std::vector<std::string> arguments, std::string keys = "") {
  return run("plimso", dir, std::move(arguments), std::move(keys));
}

// The empty lines are the third, seventh and eighth, so the screen lists 3, 7 and 8: the numbers
// count lines of the source, not of the shortened copy.
TEST(Plimso, DropsTheBlankLinesAndListsTheirNumbersOneToAZone) {
  TempDir dir;
  dir.write("MYFILE.DOC", "one\r\ntwo\r\n\r\nfour\r\nfive\r\nsix\r\n\r\n\r\nnine\r\n");
  RunResult result = plimso(dir, {"MYFILE.DOC"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("NMYFILE.DOC"), "one\r\ntwo\r\nfour\r\nfive\r\nsix\r\nnine\r\n");
  EXPECT_EQ(dir.read("MYFILE.DOC"), "one\r\ntwo\r\n\r\nfour\r\nfive\r\nsix\r\n\r\n\r\nnine\r\n");
  EXPECT_TRUE(matches_screen_file(result, "plimso_three_lines_dropped"));
  // The whole directory is compared, so a scratch file left behind fails the test as surely as a
  // missing copy.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"MYFILE.DOC", "NMYFILE.DOC"}));
}

TEST(Plimso, ZoneMoveAfterTheSixthNumberOfARowOpensTheNextRow) {
  TempDir dir;
  dir.write("GAPS.TXT", "a\r\n\r\n\r\n\r\n\r\n\r\n\r\nb\r\n");
  RunResult result = plimso(dir, {"GAPS.TXT"});
  EXPECT_EQ(result.dump.row(2), " 2             3             4             5             6             7");
  // The report's first line end ends the opened row, the second leaves one empty.
  EXPECT_EQ(result.dump.row(3), "");
  EXPECT_EQ(result.dump.row(4), "");
  EXPECT_EQ(result.dump.row(5), "         NGAPS.TXT with deleted lines has been written.");
}

TEST(Plimso, NumbersThatScrollOffTheTopGoToTheTranscript) {
  TempDir dir;
  std::string content = "a\r\n";
  for (int line = 2; line <= 301; ++line) content += "\r\n";
  dir.write("MANY.TXT", content);
  RunResult result = plimso(dir, {"MANY.TXT"});
  // The header, 50 rows of numbers, the report and the closing rows, and the
  // row the cursor is left on: 33 rows went by.
  EXPECT_TRUE(result.output.starts_with(
      "The following line(s) was(were) deleted:\n"
      " 2             3             4             5             6             7\n"
      " 8             9             10            11            12            13\n"))
      << result.output.substr(0, 200);
  // Row k of the numbers starts with 6k - 4, so 194 starts the 33rd. The header and 32 rows of
  // numbers have scrolled off, which makes the 33 rows.
  EXPECT_EQ(result.dump.row(1), " 194           195           196           197           198           199");
  EXPECT_EQ(result.dump.row(24), kClosingLine);
}

// The content and the copy are whole files as bytes, line ends included, since the line ends are
// part of what is tested.
struct CopyCase {
  std::string name;
  std::string content;
  std::string copy;
  bool any_dropped;
};

// GoogleTest finds this overload through the namespace of the type and prints the case's name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

class PlimsoCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(PlimsoCopy, KeepsEveryLineThatIsNotEmptyByteForByteEndedByCarriageReturnLineFeed) {
  TempDir dir;
  dir.write("IN.TXT", GetParam().content);
  RunResult result = plimso(dir, {"IN.TXT"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("NIN.TXT"), GetParam().copy);
  // Runs that drop nothing must all show one screen whatever their content, so they share a file.
  // Where lines were dropped the screen depends on their numbers, and only the copy is checked
  // here.
  if (!GetParam().any_dropped) {
    EXPECT_TRUE(matches_screen_file(result, "plimso_copy_without_a_line_dropped"));
  }
}

// Three MiB without a line end, 3 << 20 = 3145728 bytes, so a reader that splits lines at a fixed
// buffer size would put extra line ends into the copy.
const std::string kLongLine(3 << 20, 'x');

// An unended last line gains a line end, but an empty file stays empty rather than becoming one
// ended line. The byte case passes its length of 8 because it holds a zero byte, at which a plain
// literal would be cut; its leading 0x1a must not end the input either.
INSTANTIATE_TEST_SUITE_P(
    Lines, PlimsoCopy,
    testing::Values(CopyCase{"NoBlankLines", "a\r\nb\r\n", "a\r\nb\r\n", false},
                    CopyCase{"BlanksAndTabsAreNotEmpty", " \r\n\t\r\n \t \r\n", " \r\n\t\r\n \t \r\n", false},
                    CopyCase{"EmptyFile", "", "", false},
                    CopyCase{"LastLineWithoutLineEnd", "a\r\nb", "a\r\nb\r\n", false},
                    CopyCase{"LineFeedsOnly", "a\n\nb\n", "a\r\nb\r\n", true},
                    CopyCase{"BlankLastLine", "a\r\n\r\n", "a\r\n", true},
                    CopyCase{"BytesAsTheyAre", std::string("\x1a\0\xe9\r\n\x0c\r\n", 8),
                             std::string("\x1a\0\xe9\r\n\x0c\r\n", 8), false},
                    CopyCase{"LongerThanAnyBuffer", kLongLine + "\r\n\r\n" + kLongLine,
                             kLongLine + "\r\n" + kLongLine + "\r\n", true}),
    [](const testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// Names over the whole alphabet: every letter of a lower-case file's name
// stays lower case in its copy's.
class PlimsoLowerCase : public testing::TestWithParam<std::string> {};

TEST_P(PlimsoLowerCase, FileGivesALowerCaseCopy) {
  TempDir dir;
  dir.write(GetParam(), "a\r\n");
  plimso(dir, {GetParam()});
  // The added n can sort before or after the source: nmyfile.doc follows myfile.doc, but
  // nuvwxyz.zip precedes uvwxyz.zip. The expected list is therefore sorted before it is compared.
  std::vector<std::string> names = {GetParam(), "n" + GetParam()};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.names(), names);
}

INSTANTIATE_TEST_SUITE_P(Names, PlimsoLowerCase,
                         testing::Values("myfile.doc", "abcdefg.hij", "klmnopq.rst", "uvwxyz.zip"),
                         [](const auto& info) { return qx::case_names::spelt(info.param); });

// An empty failure stands for a run that succeeds: status 0 and nothing on stderr. Any other text
// expects status 4 and that text on stderr after the program's name.
struct ScreenCase {
  std::string argument;
  std::string screen;  // the name of its file
  std::string failure;  // what stderr names, when the screen shows a failure
};

// The quotes keep the case with the empty argument visible in a failure message.
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << '"' << c.argument << '"'; }

class PlimsoScreens : public testing::TestWithParam<ScreenCase> {};

TEST_P(PlimsoScreens, ShowTheScreenAndLeaveNoFile) {
  TempDir dir;
  RunResult result = plimso(dir, {GetParam().argument});
  EXPECT_EQ(result.status, GetParam().failure.empty() ? 0 : 4);
  EXPECT_EQ(result.errors, GetParam().failure.empty() ? "" : "plimso: " + GetParam().failure + "\n");
  EXPECT_TRUE(matches_screen_file(result, GetParam().screen));
  // A refused argument must not leave an empty copy or a scratch file either, and the directory
  // starts out empty, so any name in it is an error.
  EXPECT_TRUE(dir.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, PlimsoScreens,
                         testing::Values(ScreenCase{"", "plimso_usage", ""}, ScreenCase{"/H", "plimso_information", ""},
                                         ScreenCase{"/h", "plimso_information", ""},
                                         // Not the switch: a file name that names no file.
                                         ScreenCase{"/HELP", "plimso_usage", "/HELP not found"},
                                         ScreenCase{"MISSING.TXT", "plimso_usage", "MISSING.TXT not found"},
                                         ScreenCase{"NOSUCH\\X.TXT", "plimso_usage",
                                                    "the directory of NOSUCH\\X.TXT does not exist"},
                                         // Not a redirection of the listing.
                                         ScreenCase{"A>B\\X.TXT", "plimso_usage", "A>B\\X.TXT is not a DOS file name"}),
    [](const auto& info) { return qx::case_names::spelt(info.param.argument); });

class PlimsoRefusedInput : public testing::TestWithParam<std::string> {};

// All three kinds exist under the name given, so a check for existence alone would let them
// through to the copying.
TEST_P(PlimsoRefusedInput, IsTakenLikeAMissingFile) {
  TempDir dir;
  if (GetParam() == "directory") dir.make_directory("THING.TXT");
  // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a program
  // that simply opened it would hang.
  if (GetParam() == "fifo") mkfifo(dir.file("THING.TXT").c_str(), 0644);
  // The device is reached through a symbolic link, so the kind that counts is that of the link's
  // target. Reading /dev/zero never comes to an end.
  if (GetParam() == "device") symlink("/dev/zero", dir.file("THING.TXT").c_str());
  RunResult result = plimso(dir, {"THING.TXT"});
  EXPECT_TRUE(matches_screen_file(result, "plimso_usage"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"THING.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlimsoRefusedInput, testing::Values("directory", "fifo", "device"),
    [](const auto& info) { return qx::case_names::spelt(info.param); });

struct DialogueCase {
  std::string file_name;
  std::string existing;  // a file already in the directory
  std::string output_name;
};

void PrintTo(const DialogueCase& c, std::ostream* out) { *out << c.file_name << " beside " << c.existing; }

class PlimsoDialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(PlimsoDialogue, AsksBeforeWriting) {
  TempDir dir;
  dir.write(GetParam().file_name, "new\r\n");
  dir.write(GetParam().existing, "old");
  // No key to give: the run ends at the dialogue with it on the screen.
  RunResult result = plimso(dir, {GetParam().file_name});
  EXPECT_EQ(result.status, 3);
  // The screen file's name ends in the name the generator below gives the case, so changing a
  // case's file names calls for a screen file under the new name.
  EXPECT_TRUE(matches_screen_file(result, "plimso_dialogue_" + parameter_name()));
  EXPECT_EQ(dir.read(GetParam().existing), "old");
  EXPECT_FALSE(dir.exists("FXX"));
}

// Name part and extension are each matched as a beginning: NMYFILE begins NMYFILE2, DO begins DOC,
// and the missing extension of NNOTES begins BAK. In these cases the question comes up although no
// file has the copy's exact name.
INSTANTIATE_TEST_SUITE_P(
    Listings, PlimsoDialogue,
    testing::Values(DialogueCase{"MYFILE.DOC", "NMYFILE.DOC", "NMYFILE.DOC"},
                    // The listing is compared by beginnings only.
                    DialogueCase{"MYFILE.DOC", "NMYFILE2.DOC", "NMYFILE.DOC"},
                    DialogueCase{"MYFILE.DO", "NMYFILE.DOC", "NMYFILE.DO"},
                    DialogueCase{"NOTES", "NNOTES.BAK", "NNOTES"},
                    // Nine characters before the dot: DOS keeps eight.
                    DialogueCase{"ABCDEFGH.TXT", "NABCDEFG.TXT", "NABCDEFG.TXT"}),
    [](const auto& info) { return qx::case_names::joined({info.param.file_name, "Beside", info.param.existing}); });

// The counterpart of the table above: DOC does not begin TXT, so an equal name part alone raises
// no question and the copy is made at once.
TEST(Plimso, NoDialogueForAnotherExtension) {
  TempDir dir;
  dir.write("MYFILE.DOC", "a\r\n");
  dir.write("NMYFILE.TXT", "other");
  RunResult result = plimso(dir, {"MYFILE.DOC"});
  EXPECT_TRUE(matches_screen_file(result, "plimso_no_dialogue_for_another_extension"));
  EXPECT_EQ(dir.read("NMYFILE.TXT"), "other");
}

class PlimsoContinue : public testing::TestWithParam<std::string> {};

TEST_P(PlimsoContinue, CRewritesTheCopyOnACleanScreen) {
  TempDir dir;
  dir.write("ABCDEFGH.TXT", "one\r\n\r\ntwo\r\n");
  // N and ABCDEFGH make nine characters, cut to NABCDEFG. The old text is longer than the ten
  // bytes of the new copy, so writing over it without dropping its tail would show.
  dir.write("NABCDEFG.TXT", "an earlier copy, longer than the new one");
  RunResult result = plimso(dir, {"ABCDEFGH.TXT"}, GetParam());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("NABCDEFG.TXT"), "one\r\ntwo\r\n");
  EXPECT_TRUE(matches_screen_file(result, "plimso_continued_on_a_clean_screen"));
}

INSTANTIATE_TEST_SUITE_P(Keys, PlimsoContinue, testing::Values("C", "c"),
    [](const auto& info) { return "Key_" + qx::case_names::spelt(info.param); });

// Declining is a normal end with status 0, unlike status 3 when no key is left to read.
TEST(Plimso, AnyOtherKeyEndsWithTheClosingLinesAtTheTop) {
  TempDir dir;
  dir.write("MYFILE.DOC", "a\r\n\r\n");
  dir.write("NMYFILE.DOC", "old");
  RunResult result = plimso(dir, {"MYFILE.DOC"}, "x");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(matches_screen_file(result, "plimso_ended_at_the_dialogue"));
  EXPECT_EQ(dir.read("NMYFILE.DOC"), "old");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"MYFILE.DOC", "NMYFILE.DOC"}));
}

struct NoCopyCase {
  std::string file_name;
  std::string existing;  // the file the dialogue asks about
};

void PrintTo(const NoCopyCase& c, std::ostream* out) { *out << c.file_name; }

class PlimsoContinueWithoutCopy : public testing::TestWithParam<NoCopyCase> {};

// C is accepted at the dialogue, yet nothing can be copied. The existing file holds an empty line,
// so a run that did process or empty it would change its bytes.
TEST_P(PlimsoContinueWithoutCopy, EndsAtTheUsageScreenAndLeavesTheFileAsItWas) {
  TempDir dir;
  dir.write(GetParam().existing, "a\r\n\r\nb\r\n");
  RunResult result = plimso(dir, {GetParam().file_name}, "C");
  EXPECT_TRUE(matches_screen_file(result, "plimso_usage"));
  EXPECT_EQ(dir.read(GetParam().existing), "a\r\n\r\nb\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{GetParam().existing});
}

// N before NNNNNNNN makes nine characters, and the first eight are NNNNNNNN again: source and copy
// would be one file, and writing the copy would replace the source.
INSTANTIATE_TEST_SUITE_P(Cases, PlimsoContinueWithoutCopy,
                         testing::Values(
                             // The check comes before the file is opened.
                             NoCopyCase{"GONE.TXT", "NGONE.TXT"},
                             // Only a name part of eight N's names the file itself.
                             NoCopyCase{"NNNNNNNN.TXT", "NNNNNNNN.TXT"}),
    [](const auto& info) { return qx::case_names::joined({info.param.file_name, "Beside", info.param.existing}); });

// The directory must end with this file untouched beside the copy, so the program may neither
// overwrite nor remove a file of that name.
TEST(Plimso, UsersOwnFxxSurvives) {
  TempDir dir;
  dir.write("FXX", "mine");
  dir.write("MYFILE.DOC", "a\r\n");
  plimso(dir, {"MYFILE.DOC"});
  EXPECT_EQ(dir.read("FXX"), "mine");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"FXX", "MYFILE.DOC", "NMYFILE.DOC"}));
}

TEST(Plimso, CopyOfAFileInADirectoryGoesBesideIt) {
  TempDir dir;
  dir.make_directory("SUB");
  dir.write("SUB/MYFILE.DOC", "a\r\n\r\nb\r\n");
  // A copy of that name in the current directory is not the one to ask about.
  dir.write("NMYFILE.DOC", "mine");
  // No keys are passed, so a question about the file in the current directory would end the run
  // before SUB got its copy.
  RunResult result = plimso(dir, {"SUB\\MYFILE.DOC"});
  EXPECT_EQ(dir.read("SUB/NMYFILE.DOC"), "a\r\nb\r\n");
  EXPECT_EQ(dir.read("NMYFILE.DOC"), "mine");
  // One number leaves the cursor on row 2, so the report stands on row 4, a row higher than after
  // a full row of six.
  EXPECT_EQ(result.dump.row(4), "         SUB\\NMYFILE.DOC with deleted lines has been written.");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"NMYFILE.DOC", "SUB"}));
}

TEST(Plimso, ExistingCopyInTheFilesDirectoryGetsTheDialogue) {
  TempDir dir;
  dir.make_directory("SUB");
  dir.write("SUB/MYFILE.DOC", "a\r\n");
  dir.write("SUB/NMYFILE.DOC", "old");
  RunResult result = plimso(dir, {"SUB\\MYFILE.DOC"});
  EXPECT_TRUE(matches_screen_file(result, "plimso_dialogue_in_a_subdirectory"));
}

// Writes past a file-size limit fail as a full disk does.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered, since an unprivileged process cannot raise a lowered hard
  // limit again. SIGXFSZ would by default kill the writer; ignored, it lets the write fail with an
  // error. The limit and the ignored signal both pass to child processes through fork and exec.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
  }
  // The limit is lifted before the signal's old action returns, so that action is never back while
  // the small limit still holds.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t saved_handler_;
};

// A copy that cannot be written whole never takes the name: no part copy
// appears, and an earlier copy stays as it was.
TEST(Plimso, WriteFailureLeadsToTheUsageScreenAndLeavesNoPartCopy) {
  std::string lines;
  while (lines.size() < (3 << 20)) lines += "a line of text that fills the disk\r\n";
  // The second round needs C to get past the dialogue that the earlier copy raises; the first has
  // no dialogue and needs no key.
  for (bool earlier_copy : {false, true}) {
    TempDir dir;
    dir.write("BIG.TXT", lines);
    if (earlier_copy) dir.write("NBIG.TXT", "earlier copy");
    // The limit lives only inside the lambda. BIG.TXT, at over 3 MiB, must be written before the 1
    // MiB limit starts, and the limit must be gone before the next round writes it again.
    RunResult result = [&] {
      FileSizeLimit limit(1 << 20);
      return plimso(dir, {"BIG.TXT"}, earlier_copy ? "C" : "");
    }();
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.errors, "plimso: NBIG.TXT: Disk full (error 61)\n");
    EXPECT_TRUE(matches_screen_file(result, "plimso_usage"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts of 3 MiB.
    EXPECT_TRUE(dir.read("BIG.TXT") == lines);
    if (earlier_copy) {
      EXPECT_EQ(dir.read("NBIG.TXT"), "earlier copy");
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"BIG.TXT", "NBIG.TXT"}));
    } else {
      // The listing must hold the source alone, so a part copy under any other name in the
      // directory fails too.
      EXPECT_EQ(dir.names(), std::vector<std::string>{"BIG.TXT"});
    }
  }
}

}  // namespace
}  // namespace qx::e2e
