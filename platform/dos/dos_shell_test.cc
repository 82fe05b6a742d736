// The built-in command interpreter: DIR's layout, COPY and DEL and their outcomes.
#include "platform/dos/dos_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <thread>

#include "platform/dos/test_drive.h"

namespace qx::platform {
namespace {

// Runs DOS command lines against a temporary host drive and checks three things apart from each
// other: the lines shown, the outcome returned and what is then on the host's disk. A test fills
// the drive through host names, gives a command in DOS spelling, then looks at the host names
// again, so the mapping between the two is tested as well. The helper that runs a command
// overwrites the recorded lines and outcome, so they must be checked before the next command.
// Listing tests call the interpreter directly where they need other settings or the listing's
// error.
class DosShellTest : public testing::Test {
 protected:
  // Without a `shell` the command goes to the fixture's own interpreter, which lives for the whole
  // test and so remembers its earlier commands.
  bool run(const std::string& command, DosShell* shell = nullptr) {
    screen_.clear();
    outcome_ = (shell ? *shell : shell_).run(command, [this](std::string_view line) { screen_.emplace_back(line); });
    return outcome_.succeeded;
  }

  // The order of these members matters: the file system is built from the drive's settings, and
  // the interpreter keeps a reference to that file system.
  DriveDirectory drive_;
  DosFileSystem fs_{drive_.settings()};
  DosShell shell_{fs_};
  std::vector<std::string> screen_;
  CommandOutcome outcome_;
};

TEST_F(DosShellTest, ListingShowsTheBytesFreeOfTheDiskSetting) {
  drive_.write("A.TXT", "a");
  Settings settings = drive_.settings();
  // Free space is sectors per cluster times bytes per sector times available clusters: 4 * 512 *
  // 6000 = 12288000. The last number is the total of clusters and must not show in the listing.
  settings.dos_disk = DiskGeometry{4, 6000, 512, 16339};
  DosFileSystem fs(settings);
  // Starts as an error, so the check below passes only if the listing itself sets it to none.
  HostError error = HostError::cancelled;
  std::vector<std::string> lines = DosShell(fs).dir_listing("", error);
  ASSERT_FALSE(error);
  EXPECT_EQ(lines.back(), "        1 File(s)   12288000 bytes free");
}

TEST_F(DosShellTest, DirectoryListingHasTheDosLayout) {
  drive_.make_directory("SUB");
  drive_.write("SUB/foo.bak", "12345");
  drive_.make_directory("SUB/INNER");
  DosFileSystem fs(drive_.settings("SUB"));
  HostError error = HostError::cancelled;
  std::vector<std::string> lines = DosShell(fs).dir_listing("", error);
  ASSERT_FALSE(error);
  // Four heading lines, four entries and the count line.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " Volume in drive D has no label");
  EXPECT_EQ(lines[2], " Directory of  D:\\SUB");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4].substr(0, 12), ".           ");
  EXPECT_EQ(lines[5].substr(0, 12), "..          ");
  // The name is padded to 8 columns, a space and the extension follow, and the size ends in column
  // 22. The comparison stops there because the date behind it varies.
  EXPECT_EQ(lines[6].substr(0, 22), "FOO      BAK         5");
  EXPECT_EQ(lines[7].substr(0, 20), "INNER          <DIR>");
  // DOS counts every entry shown, "." and ".." too.
  EXPECT_EQ(lines[8].substr(0, 18), "        4 File(s) ");
}

TEST_F(DosShellTest, RedirectedListingNamesItsOwnFileAndTheRootHasNoDotLines) {
  drive_.write("a.txt", "");
  EXPECT_TRUE(run("DIR *.*>DIRFILE"));
  EXPECT_TRUE(screen_.empty());
  std::string listing = drive_.read("DIRFILE");
  // The leading CR LF ties the match to the start of a line and shows how redirected lines end.
  EXPECT_NE(listing.find("\r\nA        TXT"), std::string::npos);
  EXPECT_NE(listing.find("\r\nDIRFILE       "), std::string::npos);
  EXPECT_EQ(listing.find("\r\n.  "), std::string::npos);
}

// A new copy gets the source's mode as a new file gets it (umask); the date
// stays the source's.
TEST_F(DosShellTest, CopyIntoADirectoryKeepsTheHostNameBytesAndDate) {
  drive_.write("data.txt", "payload");
  chmod(drive_.host("data.txt").c_str(), 0640);
  drive_.make_directory("SAVE");
  EXPECT_TRUE(run("COPY DATA.TXT \\SAVE"));
  EXPECT_EQ(screen_, std::vector<std::string>{"        1 File(s) copied"});
  // The command said DATA.TXT, but the copy is looked for under the source's lower-case host name.
  EXPECT_EQ(drive_.read("SAVE/data.txt"), "payload");
  struct stat source, copy;
  stat(drive_.host("data.txt").c_str(), &source);
  stat(drive_.host("SAVE/data.txt").c_str(), &copy);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 077, for
  // example, the expected mode is 0640 & ~077 = 0600.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(copy.st_mode & 0777, 0640 & ~mask);
  EXPECT_EQ(copy.st_mtime, source.st_mtime);
}

// The directories a copy keeps open with their names are never used once
// their names lead elsewhere.
TEST_F(DosShellTest, CopyFollowsDirectoriesReplacedBetweenCopies) {
  drive_.make_directory("src");
  drive_.make_directory("dst");
  drive_.write("src/a.txt", "first");
  drive_.write("src/b.txt", "second");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // names read now are trusted
  ASSERT_TRUE(run("COPY SRC\\A.TXT DST\\"));
  ASSERT_TRUE(run("COPY SRC\\B.TXT DST\\"));
  // A renamed directory stays the same inode, so a descriptor still open on it would go on working
  // and reach the old files.
  std::filesystem::rename(drive_.host("src"), drive_.host("old-src"));
  std::filesystem::rename(drive_.host("dst"), drive_.host("old-dst"));
  drive_.make_directory("src");
  drive_.make_directory("dst");
  drive_.write("src/a.txt", "replaced");
  ASSERT_TRUE(run("COPY SRC\\A.TXT DST\\"));
  // Reading through the old source would give "first", and writing through the old target would
  // change old-dst, which the next check rules out.
  EXPECT_EQ(drive_.read("dst/a.txt"), "replaced");
  EXPECT_EQ(drive_.read("old-dst/a.txt"), "first");
  EXPECT_FALSE(drive_.exists("dst/b.txt"));
}

TEST_F(DosShellTest, CopyReplacesAnExistingFileWholeAndLeavesNoScratch) {
  drive_.write("new.txt", "new content");
  drive_.make_directory("SAVE");
  drive_.write("SAVE/new.txt", "old");
  EXPECT_TRUE(run("COPY NEW.TXT \\SAVE\\"));
  EXPECT_EQ(drive_.read("SAVE/new.txt"), "new content");
  drive_.make_directory("SAVE/dir.txt");
  drive_.write("dir.txt", "d");
  // The target name belongs to a directory, which a copy must not replace.
  EXPECT_FALSE(run("COPY DIR.TXT \\SAVE\\"));
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(drive_.host("SAVE"))) entries += entry.exists();
  // Only new.txt and the directory dir.txt may remain; a scratch file left by either copy would
  // make it three.
  EXPECT_EQ(entries, 2);
}

TEST_F(DosShellTest, CopyFailuresSayWhyAndCopyNothing) {
  drive_.write("a.txt", "a");
  EXPECT_FALSE(run("COPY A.TXT A.TXT"));
  // The reason is the first line shown, while the count of copied files comes last.
  EXPECT_EQ(screen_.front(), "File cannot be copied onto itself");
  EXPECT_FALSE(run("COPY A.TXT \\NOSUCH\\"));
  EXPECT_EQ(screen_.front(), "Path not found");
  EXPECT_FALSE(run("COPY MISSING.TXT \\"));
  EXPECT_EQ(screen_.back(), "        0 File(s) copied");
  EXPECT_FALSE(drive_.exists("NOSUCH"));
}

TEST_F(DosShellTest, DelRemovesFilesButNeverADirectory) {
  drive_.write("x.bak", "");
  drive_.make_directory("KEEP");
  drive_.write("KEEP/inside.txt", "");
  EXPECT_TRUE(run("DEL X.BAK"));
  EXPECT_FALSE(drive_.exists("x.bak"));
  EXPECT_FALSE(run("DEL KEEP"));
  // The file inside shows that the directory was neither removed nor emptied.
  EXPECT_TRUE(drive_.exists("KEEP/inside.txt"));
  EXPECT_FALSE(run("DEL GONE.TXT"));
  EXPECT_EQ(screen_, std::vector<std::string>{"File not found"});
}

// Read-only by its mode, for root too.
TEST_F(DosShellTest, DelLeavesAReadOnlyFile) {
  drive_.write("keep.txt", "kept");
  // POSIX lets a file be deleted by whoever may write its directory, whatever the file's own mode,
  // so the refusal has to come from a check of the mode before the delete.
  chmod(drive_.host("keep.txt").c_str(), 0444);
  EXPECT_FALSE(run("DEL KEEP.TXT"));
  EXPECT_EQ(screen_, std::vector<std::string>{"Access denied"});
  EXPECT_TRUE(drive_.exists("keep.txt"));
}

// The interpreter tells what failed in words of its own, apart from the
// lines it shows: a count line is never a reason, and a listing that found
// nothing says so whether or not its heading came first.
TEST_F(DosShellTest, EachCommandTellsItsOutcomeAsValues) {
  drive_.write("a.txt", "a");
  struct Case {
    const char* command;
    bool succeeded;
    const char* failure;
  };
  // The cases share one drive and run in order: the first makes the B.TXT that a later one
  // deletes, and a.txt must remain for the listing of *.TXT.
  for (const Case& c : std::initializer_list<Case>{
           {"COPY A.TXT B.TXT", true, ""},
           {"COPY A.TXT A.TXT", false, "File cannot be copied onto itself"},
           {"COPY MISSING.TXT \\", false, "File not found - MISSING.TXT"},
           {"COPY", false, "Required parameter missing"},
           {"DEL B.TXT", true, ""},
           {"DEL GONE.TXT", false, "File not found"},
           {"DIR *.TXT", true, ""},
           {"DIR *.ZZZ", false, "File not found"},
           {"DIR *.ZZZ>NONE.LST", false, ""},
           {"FORMAT C:", false, "Bad command or file name"},
       }) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(run(c.command), c.succeeded);
    EXPECT_EQ(outcome_.failure, c.failure);
    // This holds for the redirected listing that finds nothing too: the command fails, but its
    // output file was made.
    EXPECT_FALSE(outcome_.output_error);
  }
}

TEST_F(DosShellTest, ARedirectionThatCannotBeMadeNamesItsTargetAsGiven) {
  EXPECT_FALSE(run("DIR *.*>  \\NOSUCH\\OUT.LST"));
  EXPECT_EQ(outcome_.output_error, HostError::path_not_found);
  // The blanks after ">" are not part of the name; the rest is kept as typed, not as a host path.
  EXPECT_EQ(outcome_.output_name, "\\NOSUCH\\OUT.LST");
  EXPECT_EQ(outcome_.failure, "File creation error");
}

// Stopped by the user, a copy shows only its count: it failed, but says no reason.
TEST_F(DosShellTest, AStoppedCopyFailsWithoutAReason) {
  // 16 MiB, so that the copy is long enough to ask whether to stop before it is done.
  drive_.write("big.dat", std::string(16 << 20, 'b'));
  DosShell stopping(fs_, [] { return true; });
  EXPECT_FALSE(run("COPY BIG.DAT COPY.DAT", &stopping));
  EXPECT_EQ(outcome_.failure, "");
  EXPECT_EQ(screen_, std::vector<std::string>{"        0 File(s) copied"});
  // The part already copied must not appear under the target's name.
  EXPECT_FALSE(drive_.exists("COPY.DAT"));
}

TEST_F(DosShellTest, UnknownCommandsAreRefused) {
  EXPECT_FALSE(run("FORMAT C:"));
  EXPECT_EQ(screen_, std::vector<std::string>{"Bad command or file name"});
}

}  // namespace
}  // namespace qx::platform
