// File services over real host files in a temporary directory (drive D:).
#include "services/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/dos/file_system.h"
#include "platform/dos/test_drive.h"

namespace qx {
namespace {

// Drives the file services by DOS names and checks what they leave on the host, on the emulated
// screen or in the noted outcome. The fixture joins a temporary drive, the DOS file system over
// it, a console without real screen or keyboard, and an Outcome into one Files object, built anew
// for each test. Host files are put in place directly through the drive, often in lower case, and
// then reached in upper case through the services. Expected failures go through error_of, which
// turns a thrown RunError into its number.
class QuietSink : public ScreenSink {
 public:
  void row_scrolled_off(const platform::Row&) override {}
  void changed() override {}
  void present() override {}
};

// Waiting for a key throws ProgramEnd, so a test that came to need input ends at once instead of
// hanging.
class NoKeys : public KeySource {
 public:
  std::string poll() override { return ""; }
  std::string wait() override { throw ProgramEnd{exit_status::kInputExhausted}; }
};

class FilesTest : public testing::Test {
 protected:
  // Only RunError is caught; an exception of another type escapes and fails the test. 0 means that
  // nothing was raised, so comparing with an error number also catches a failure that did not
  // come.
  int error_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const RunError& error) {
      return error.code();
    }
    return 0;
  }
  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += static_cast<char>(console_.char_at(number, column));
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // The order of these members matters: fs_ is built from drive_, console_ from the sink and the
  // keys, and files_ from the three before it. They are destroyed in reverse, so files_ goes
  // first.
  platform::DriveDirectory drive_;
  platform::DosFileSystem fs_{drive_.settings()};
  QuietSink sink_;
  NoKeys keys_;
  Console console_{sink_, keys_};
  Outcome outcome_;
  Files files_{fs_, console_, outcome_};
};

TEST_F(FilesTest, LinesEndAtCrLfAtLfAndAtTheEndOfTheFile) {
  // The third line is empty and must come back as one; the last has no line end and is long enough
  // to show a limit on line length.
  drive_.write("t.txt", "one\r\ntwo\n\r\n" + std::string(100000, 'x'));
  files_.open_input(1, "T.TXT");
  std::vector<std::string> lines;
  while (!files_.end_of_file(1)) lines.push_back(files_.read_file_line(1));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", std::string(100000, 'x')}));
  // An empty string here could not be told from an empty line, so reading on must raise an error.
  EXPECT_EQ(error_of([&] { files_.read_file_line(1); }), error_number::kInputPastEnd);
}

TEST_F(FilesTest, RecordBlocksHoldEveryByteAndAreEmptyPastTheEnd) {
  // The length is given because the literal begins with a zero byte; without it the string would
  // end there and be empty.
  std::string content = std::string("\0ab", 3) + std::string(300000, 'x');
  drive_.write("b.dat", content);
  files_.open_random(1, "B.DAT", 1);
  std::string read;
  for (std::string_view block = files_.read_record_block(1); !block.empty(); block = files_.read_record_block(1)) {
    read += block;
  }
  EXPECT_EQ(read, content);
  EXPECT_EQ(files_.read_record_block(1), "");
  files_.close_all();
  // Blocks are for one-byte records: the same file opened with records of 2 bytes is refused.
  files_.open_random(1, "B.DAT", 2);
  EXPECT_EQ(error_of([&] { files_.read_record_block(1); }), error_number::kBadFileMode);
}

TEST_F(FilesTest, OpeningFailuresHaveTheirNumbers) {
  drive_.make_directory("SUB");
  // Opening a FIFO for reading normally blocks until a writer comes, so it has to be refused
  // without hanging the test.
  mkfifo(drive_.host("pipe").c_str(), 0644);
  EXPECT_EQ(error_of([&] { files_.open_input(1, "NONE.TXT"); }), error_number::kFileNotFound);
  EXPECT_EQ(error_of([&] { files_.open_input(1, "SUB"); }), error_number::kPathFileAccess);
  EXPECT_EQ(error_of([&] { files_.open_input(1, "PIPE"); }), error_number::kPathFileAccess);
  EXPECT_EQ(error_of([&] { files_.open_output(1, "PIPE"); }), error_number::kPathFileAccess);
  EXPECT_EQ(error_of([&] { files_.open_output(1, "BAD*.TXT"); }), error_number::kBadFileName);
  EXPECT_EQ(error_of([&] { files_.open_output(1, "NO\\A.TXT"); }), error_number::kPathNotFound);
}

TEST_F(FilesTest, NewNamesFollowTheHostStyleOfTheFileTheyAreMadeFrom) {
  drive_.write("myfile.doc", "");
  drive_.write("Mixed.doc", "");
  // The host spelling of the second file decides: myfile.doc is all lower case, so the new name
  // becomes nmyfile.doc, while the capital in Mixed.doc leaves NMIXED.DOC as given.
  files_.open_output(1, "NMYFILE.DOC", "MYFILE.DOC");
  files_.open_output(2, "NMIXED.DOC", "MIXED.DOC");
  files_.close_all();
  EXPECT_TRUE(drive_.exists("nmyfile.doc"));
  EXPECT_TRUE(drive_.exists("NMIXED.DOC"));
}

TEST_F(FilesTest, PrintToAFileEndsLinesWithCrLfAndPadsZones) {
  files_.open_output(1, "OUT.TXT");
  // "ab" fills columns 1 and 2, and the zone pads 12 blanks up to column 14. The 5 follows with a
  // blank for its sign and one after it. No line_end comes after "x", so the next print goes on in
  // the same line.
  files_.print(1, {"ab", zone, int64_t{5}, line_end, "x"});
  files_.print(1, {"y"});
  files_.close_file(1);
  EXPECT_EQ(drive_.read("OUT.TXT"), "ab" + std::string(12, ' ') + " 5 \r\nxy");
}

TEST_F(FilesTest, RenameDropsPaddingAndNeverReplacesAFile) {
  drive_.write("abc.txt", "a");
  drive_.write("other.bak", "o");
  files_.rename_file("ABC     .TXT", "ABC     .BAK");
  EXPECT_EQ(drive_.read("abc.bak"), "a");
  EXPECT_EQ(error_of([&] { files_.rename_file("ABC.BAK", "OTHER.BAK"); }), error_number::kFileAlreadyExists);
  // Neither spelling equals the host's other.bak, so a check for the exact host name would miss
  // the clash.
  EXPECT_EQ(error_of([&] { files_.rename_file("ABC.BAK", "other.BAK"); }), error_number::kFileAlreadyExists);
  EXPECT_EQ(error_of([&] { files_.rename_file("ABC.BAK", "NEW.B?K"); }), error_number::kBadFileName);
  EXPECT_EQ(error_of([&] { files_.rename_file("ABC.BAK", "TOOLONGNAME.BAK"); }), error_number::kBadFileName);
  EXPECT_EQ(error_of([&] { files_.rename_file("GONE.TXT", "NEW.TXT"); }), error_number::kFileNotFound);
  EXPECT_EQ(drive_.read("other.bak"), "o");
  EXPECT_EQ(drive_.read("abc.bak"), "a");
}

TEST_F(FilesTest, ANameInItsBlankFilledFormNamesTheFile) {
  drive_.write("readme", "r");
  drive_.write("a.c", "a");
  drive_.write("abcdefgh.txt", "x");
  drive_.make_directory("SUB");
  drive_.write("SUB/in.txt", "i");
  // The base name is filled to 8 characters and the extension to 3; a name without extension keeps
  // its dot.
  for (const char* name : {"README  .   ", "A       .C  ", "ABCDEFGH.TXT", "SUB\\IN      .TXT"}) {
    EXPECT_TRUE(files_.file_exists(name)) << name;
  }
  EXPECT_FALSE(files_.file_exists("SUB     .   "));
  EXPECT_FALSE(files_.file_exists("GONE    .TXT"));
}

TEST_F(FilesTest, RenameToItsOwnNameInOtherLettersChangesOnlyTheCase) {
  drive_.write("Readme.TXT", "r");
  // The old host name is not all lower case, so the new one is taken as given: README, now without
  // extension.
  files_.rename_file("README  .TXT", "README  .   ");
  EXPECT_TRUE(drive_.exists("Readme.TXT") == false);
  EXPECT_EQ(drive_.read("README"), "r");
  // Both are the same DOS name, so the file must not count as an obstacle to its own renaming.
  files_.rename_file("README", "ReadMe");
  EXPECT_EQ(drive_.read("ReadMe"), "r");
}

TEST_F(FilesTest, ScratchAvoidsUsersFilesAndReplacesAtomicallyKeepingMode) {
  drive_.write("FIXED.EOF", "mine");
  drive_.write("data.txt", "old");
  chmod(drive_.host("data.txt").c_str(), 0600);
  std::string scratch = files_.open_scratch_beside(2, "DATA.TXT", "FIXED.EOF");
  files_.print(2, {"new"});
  // The scratch is closed before the exchange; replace_file finds it by the returned string, not
  // by file number 2.
  files_.close_all();
  // Until it takes the file's place, the scratch has no name anyone could open.
  EXPECT_FALSE(drive_.exists("FIXED1.EOF"));
  files_.replace_file(scratch, "DATA.TXT");
  EXPECT_EQ(drive_.read("data.txt"), "new");
  EXPECT_EQ(drive_.read("FIXED.EOF"), "mine");
  EXPECT_FALSE(drive_.exists("FIXED1.EOF"));
  struct stat info;
  stat(drive_.host("data.txt").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Read-only by its mode, for root too.
TEST_F(FilesTest, ReadOnlyFileIsNotReplaced) {
  drive_.write("data.txt", "old");
  chmod(drive_.host("data.txt").c_str(), 0444);
  // Opening the scratch succeeds even beside a read-only file; the refusal comes at replace_file.
  std::string scratch = files_.open_scratch_beside(2, "DATA.TXT", "FIXED.EOF");
  files_.close_all();
  EXPECT_EQ(error_of([&] { files_.replace_file(scratch, "DATA.TXT"); }), error_number::kPermissionDenied);
  EXPECT_EQ(drive_.read("data.txt"), "old");
}

TEST_F(FilesTest, ScratchLeftOpenAtTheEndIsRemoved) {
  drive_.write("a.txt", "a");
  files_.open_scratch_beside(2, "A.TXT", "FIXED.EOF");
  files_.print(2, {"x"});
  files_.close_at_end();
  EXPECT_FALSE(drive_.exists("FIXED.EOF"));
}

TEST_F(FilesTest, AWriteBeyondTheFileSizeLimitIsADiskFullError) {
  // A write past the limit sends SIGXFSZ, which by default ends the process; when ignored, the
  // write fails with an error instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  files_.open_output(1, "BIG.TXT");
  int error = error_of([&] {
    for (int i = 0; i < 3000; ++i) files_.print(1, {std::string(1000, 'x')});
    // Closing belongs to the action, because buffered bytes may reach the host only then.
    files_.close_file(1);
  });
  // Restored before the check, so that neither its report nor later tests run under the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error, error_number::kDiskFull);
}

TEST_F(FilesTest, FreeNameSkipsTakenNames) {
  EXPECT_EQ(files_.free_name("DIRFILE"), "DIRFILE");
  // Lower case takes the name too: dirfile blocks DIRFILE, and DIRFILE1 is taken, which leaves
  // DIRFILE2.
  drive_.write("dirfile", "");
  drive_.write("DIRFILE1", "");
  EXPECT_EQ(files_.free_name("DIRFILE"), "DIRFILE2");
}

TEST_F(FilesTest, ListFilesPrintsNamesFourToARowInEighteenColumnFields) {
  // Five files fill one row of four and begin a second; the directory must not appear among them.
  for (const char* name : {"a.txt", "b.c", "readme", "d.txt", "e.txt"}) drive_.write(name, "");
  drive_.make_directory("SUBDIR");
  files_.list_files("*.*");
  EXPECT_EQ(row(1), "D:\\");
  EXPECT_EQ(row(2), "A       .TXT      B       .C        D       .TXT      E       .TXT");
  EXPECT_EQ(row(3), "README  .");
  EXPECT_EQ(row(4).substr(0, 1), " ");
  EXPECT_NE(row(4).find("Bytes free"), std::string::npos);
  EXPECT_EQ(console_.cursor_row(), 5);
  EXPECT_EQ(error_of([&] { files_.list_files("*.ZZZ"); }), error_number::kFileNotFound);
}

// The failure noted is what the interpreter said failed, never a line of
// the listing before it.
TEST_F(FilesTest, RunCommandShowsTheInterpretersLinesAndItsOutcome) {
  drive_.write("a.txt", "a");
  files_.run_command("COPY A.TXT \\NOWHERE\\");
  EXPECT_FALSE(files_.last_command_succeeded());
  EXPECT_EQ(row(1), "Path not found");
  EXPECT_EQ(outcome_.first_failure_shown(), "COPY A.TXT \\NOWHERE\\: Path not found");
  files_.run_command("DEL A.TXT");
  EXPECT_TRUE(files_.last_command_succeeded());

  // A separate Outcome is needed, as outcome_ still holds the COPY failure as its first.
  Outcome listing;
  Files listing_files(fs_, console_, listing);
  listing_files.run_command("DIR *.ZZZ");
  EXPECT_FALSE(listing_files.last_command_succeeded());
  EXPECT_EQ(listing.first_failure_shown(), "DIR *.ZZZ: File not found");
}

}  // namespace
}  // namespace qx
