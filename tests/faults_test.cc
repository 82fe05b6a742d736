// Faults and bad input, provoked for real against the built programs: every
// user file is left as it was (bytes, name, permission bits), the message is
// the program's own and the run ends with the status it should.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Names and entries that are no file to work on: refused, nothing touched.

struct RefusedCase {
  std::string name;
  std::function<void(const TempDir&)> setup;
  std::string argument;
  std::string zorbel_screen_end;  // PLIMSO shows its usage screen for all of them
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

void some_user_files(const TempDir& dir) {
  dir.write("a.txt", "a\x1a\r\n\r\n");
  dir.write("B.TXT", "b\x1a\r\n\r\n");
}

const std::string kLongTail(100000, 'L');

const RefusedCase kRefusedCases[] = {
    {"LinkToADirectory",
     [](const TempDir& dir) {
       dir.make_directory("real");
       symlink("real", dir.file("DIRLINK").c_str());
     },
     "DIRLINK", zorbel_error(75, 100)},
    {"DanglingLink", [](const TempDir& dir) { symlink("gone.txt", dir.file("DANGLING.TXT").c_str()); },
     "DANGLING.TXT", zorbel_not_found("DANGLING.TXT")},
    // Opened, these would be read for ever or block the open itself.
    {"Fifo", [](const TempDir& dir) { mkfifo(dir.file("PIPE.TXT").c_str(), 0644); }, "PIPE.TXT",
     zorbel_error(75, 100)},
    {"DeviceByItsPath", [](const TempDir&) {}, "C:\\DEV\\ZERO", zorbel_error(75, 100)},
    {"DeviceByALink", [](const TempDir& dir) { symlink("/dev/zero", dir.file("ZERO.TXT").c_str()); }, "ZERO.TXT",
     zorbel_error(75, 100)},
    {"NameWithABlank", [](const TempDir& dir) { dir.write("my file.txt", "x\x1a"); }, "my file.txt",
     zorbel_error(64, 100)},
    {"NonAsciiName", [](const TempDir& dir) { dir.write("caf\xc3\xa9.txt", "x\x1a"); }, "caf\xc3\xa9.txt",
     zorbel_error(64, 100)},
    {"Wildcard", some_user_files, "*.txt", zorbel_error(64, 100)},
    {"ShellSpecials", [](const TempDir& dir) { dir.write("a;b", "x\x1a"); }, "a;b", zorbel_error(64, 100)},
    {"RedirectionInTheName", some_user_files, "X>B.TXT", zorbel_error(64, 100)},
    {"BaseNameLongerThanEight", [](const TempDir& dir) { dir.write("longfilename.txt", "x\x1a"); },
     "longfilename.txt", zorbel_error(64, 100)},
    {"ExtensionLongerThanThree", [](const TempDir& dir) { dir.write("notes.text", "x\x1a"); }, "notes.text",
     zorbel_error(64, 100)},
    // The command tail comes upper-cased: which of the two was meant is unknown.
    {"NamesDifferingOnlyInCase",
     [](const TempDir& dir) {
       dir.write("a.txt", "lower\x1a");
       dir.write("A.txt", "mixed\x1a");
     },
     "A.txt", zorbel_error(64, 100)},
    {"VeryLongCommandTail", some_user_files, kLongTail, zorbel_error(64, 100)},
};

class RefusedFile : public testing::TestWithParam<std::tuple<std::string, RefusedCase>> {};

TEST_P(RefusedFile, LeavesEveryEntryAsItWasWithTheProgramsOwnMessage) {
  const auto& [program, refused] = GetParam();
  TempDir dir;
  refused.setup(dir);
  Snapshot before = snapshot(dir);
  RunResult result = run(program, dir, {refused.argument});
  EXPECT_TRUE(ended_on_a_shown_failure(result, program)) << result.status << " " << result.errors;
  if (program == "zorbel") {
    EXPECT_TRUE(rows_hold(result.dump, "Lines of text scanned: " + refused.zorbel_screen_end))
        << result.dump.text();
  } else {
    EXPECT_TRUE(ends_with(result.dump.text(), kPlimsoUsage)) << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedFile,
                         testing::Combine(testing::Values("zorbel", "plimso"), testing::ValuesIn(kRefusedCases)),
                         [](const auto& info) { return std::get<0>(info.param) + std::get<1>(info.param).name; });

// ---------------------------------------------------------------------------
// Contents no text file has: copied byte for byte all the same.

std::string every_byte_value() {
  std::string bytes;
  unsigned state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    bytes += static_cast<char>(i < 256 ? i : static_cast<int>(state >> 16));
  }
  return bytes + "end";
}

struct ContentCase {
  std::string name;
  std::function<std::string()> content;
};

void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.name; }

const ContentCase kContentCases[] = {
    {"OnlyEndOfFileCharacters", [] { return std::string(1000, '\x1a'); }},
    {"Binary", every_byte_value},
    {"OneLineOf100Megabytes", [] { return std::string(100 << 20, 'x') + "\x1a"; }},
};

class OddContent : public testing::TestWithParam<std::tuple<std::string, ContentCase>> {};

TEST_P(OddContent, IsCopiedByteForByte) {
  const auto& [program, content_case] = GetParam();
  TempDir dir;
  const std::string content = content_case.content();
  dir.write("ODD.DAT", content);
  RunResult result = run(program, dir, {"ODD.DAT"});
  EXPECT_EQ(result.status, 0);
  if (program == "zorbel") {
    EXPECT_TRUE(dir.read("ODD.DAT") == without_end_of_file_and_form_feed(content));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ODD.DAT"});
  } else {
    EXPECT_TRUE(dir.read("ODD.DAT") == content);
    EXPECT_TRUE(dir.read("NODD.DAT") == without_empty_lines(content));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"NODD.DAT", "ODD.DAT"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Contents, OddContent,
                         testing::Combine(testing::Values("zorbel", "plimso"), testing::ValuesIn(kContentCases)),
                         [](const auto& info) { return std::get<0>(info.param) + std::get<1>(info.param).name; });

TEST(Zorbel, OnlyEndOfFileCharactersAreCountedAndTheFileLeftEmpty) {
  TempDir dir;
  dir.write("EOFS.TXT", std::string(1000, '\x1a'));
  RunResult result = run("zorbel", dir, {"EOFS.TXT"});
  EXPECT_EQ(result.dump.row(5), "Write complete         1000  EOFs found and eliminated");
  EXPECT_EQ(dir.read("EOFS.TXT"), "");
}

// ---------------------------------------------------------------------------
// The scratch names taken by the user's own entries.

struct ScratchCase {
  std::string program;
  std::string scratch;  // as the user named it
  std::string kind;
};

void PrintTo(const ScratchCase& c, std::ostream* out) { *out << c.program << " " << c.scratch << " " << c.kind; }

void make_entry(const TempDir& dir, const std::string& name, const std::string& kind) {
  if (kind == "File") dir.write(name, "mine");
  if (kind == "Directory") dir.make_directory(name);
  if (kind == "LinkToAFile") {
    dir.write("target.dat", "mine");
    symlink("target.dat", dir.file(name).c_str());
  }
  if (kind == "DanglingLink") symlink("nowhere", dir.file(name).c_str());
}

class ScratchNameTaken : public testing::TestWithParam<ScratchCase> {};

TEST_P(ScratchNameTaken, TheUsersEntryIsLeftAndTheRunGoesOn) {
  const ScratchCase& c = GetParam();
  TempDir dir;
  make_entry(dir, c.scratch, c.kind);
  Snapshot users = snapshot(dir);
  dir.write("IN.TXT", "a\r\n\r\nb\x1a\r\n");
  // KESTRO lists the directory with the scratch and quits at its menu.
  RunResult result = run(c.program, dir, {"IN.TXT"}, c.program == "kestro" ? "4" : "");
  EXPECT_EQ(result.status, 0);
  if (c.program == "zorbel") {
    EXPECT_EQ(dir.read("IN.TXT"), "a\r\n\r\nb\r\n");
  } else if (c.program == "plimso") {
    EXPECT_EQ(dir.read("NIN.TXT"), "a\r\nb\x1a\r\n");
    fs::remove(dir.file("NIN.TXT"));
  }
  fs::remove(dir.file("IN.TXT"));
  EXPECT_EQ(snapshot(dir), users);
}

std::vector<ScratchCase> scratch_cases() {
  std::vector<ScratchCase> cases;
  for (const auto& [program, scratch] : {std::pair{"zorbel", "FIXED.EOF"}, std::pair{"zorbel", "fixed.eof"},
                                         std::pair{"plimso", "FXX"}, std::pair{"plimso", "fxx"},
                                         std::pair{"kestro", "DIRFILE"}, std::pair{"kestro", "dirfile"}}) {
    for (const char* kind : {"File", "Directory", "LinkToAFile", "DanglingLink"}) {
      cases.push_back({program, scratch, kind});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScratchNameTaken, testing::ValuesIn(scratch_cases()), [](const auto& info) {
  std::string scratch = info.param.scratch;
  for (char& c : scratch) {
    if (c == '.') c = '_';
  }
  return info.param.program + "_" + scratch + "_" + info.param.kind;
});

TEST(Zorbel, RepairsAFileNamedLikeItsScratch) {
  TempDir dir;
  dir.write("FIXED.EOF", "a\x1a" "b");
  run("zorbel", dir, {"FIXED.EOF"});
  EXPECT_EQ(dir.read("FIXED.EOF"), "ab");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"FIXED.EOF"});
}

TEST(Zorbel, HardLinkedFileIsRepairedUnderItsNameAndTheOtherNameKeepsTheBytes) {
  TempDir dir;
  dir.write("A.TXT", "a\x1a" "b");
  link(dir.file("A.TXT").c_str(), dir.file("OTHER.TXT").c_str());
  run("zorbel", dir, {"A.TXT"});
  EXPECT_EQ(dir.read("A.TXT"), "ab");
  EXPECT_EQ(dir.read("OTHER.TXT"), "a\x1a" "b");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TXT", "OTHER.TXT"}));
}

// ---------------------------------------------------------------------------
// Read-only directories and files.

struct PermissionCase {
  std::string name;
  std::string program;
  std::string argument;
  mode_t directory_mode;  // of WORK, where the program runs
  std::string read_only_file;  // made mode 0444; "" for none
  std::string keys;
  int status;
  std::string screen_end;
  std::string deleted = "";  // the one file the action was free to delete
};

void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

const PermissionCase kPermissionCases[] = {
    {"ZorbelInAReadOnlyDirectory", "zorbel", "MY.TXT", 0555, "", "", 4, zorbel_error(70, 120)},
    {"ZorbelOnAReadOnlyFile", "zorbel", "MY.TXT", 0755, "MY.TXT", "", 4, zorbel_error_after_count(70, 190)},
    // A listing that cannot be created raises the creation error itself.
    {"PlimsoInAReadOnlyDirectory", "plimso", "MY.TXT", 0555, "", "", 1,
     "File creation error\nError 70: Permission denied - FXX\n"},
    {"PlimsoOverAReadOnlyCopy", "plimso", "MY.TXT", 0755, "NMY.TXT", "C", 4, kPlimsoUsage},
    {"KestroInAReadOnlyDirectory", "kestro", "X", 0555, "", "2Y", 1,
     "File creation error\nError 70: Permission denied - DIRFILE\n"},
    // DEL's "Access denied" stands where the count line then covers it.
    {"KestroDeletingAReadOnlyFile", "kestro", "X", 0755, "MY.TXT", "2Y", 4, " 1  FILES DELETED\n", "NMY.TXT"},
    {"KestroMovingIntoAReadOnlyDirectory", "kestro", "X", 0755, "", "3\\WORK\\RO\r", 4,
     " 0  OF  2  FILES TRANSFERED & DELETED\nAccess denied\n        0 File(s) copied\n"},
};

class ReadOnly : public testing::TestWithParam<PermissionCase> {};

TEST_P(ReadOnly, NothingIsChangedAndTheMessageIsTheProgramsOwn) {
  const PermissionCase& c = GetParam();
  TestUser user = TestUser::make();
  if (geteuid() == 0 && !user.is_other_than_the_test) GTEST_SKIP() << "no user 'nobody' to drop to";
  TempDir dir;
  dir.make_directory("WORK/RO");
  dir.write("WORK/MY.TXT", "a\r\n\r\nb\x1a\r\n");
  dir.write("WORK/NMY.TXT", "earlier copy");
  user.hand_over(dir);
  if (!c.read_only_file.empty()) chmod(dir.file("WORK/" + c.read_only_file).c_str(), 0444);
  chmod(dir.file("WORK").c_str(), c.directory_mode);
  chmod(dir.file("WORK/RO").c_str(), 0555);
  Snapshot before = snapshot(dir);
  RunOptions options;
  options.arguments = {c.argument};
  options.keys = c.keys;
  options.working_directory = dir.file("WORK");
  user.run_as(options);
  RunResult result = run(c.program, dir, options);
  EXPECT_EQ(result.status, c.status);
  if (c.status == 4) {
    EXPECT_TRUE(ended_on_a_shown_failure(result, c.program)) << result.errors;
  }
  EXPECT_TRUE(ends_with(result.dump.text(), c.screen_end)) << result.dump.text();
  if (!c.deleted.empty()) before.erase("WORK/" + c.deleted);
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Permissions, ReadOnly, testing::ValuesIn(kPermissionCases),
                         [](const auto& info) { return info.param.name; });

TEST(Plimso, ReadOnlyFileIsReadAndItsCopyWritten) {
  TestUser user = TestUser::make();
  TempDir dir;
  dir.write("MY.TXT", "a\r\n\r\nb\r\n");
  user.hand_over(dir);
  chmod(dir.file("MY.TXT").c_str(), 0444);
  RunOptions options;
  options.arguments = {"MY.TXT"};
  user.run_as(options);
  EXPECT_EQ(run("plimso", dir, options).status, 0);
  EXPECT_EQ(dir.read("NMY.TXT"), "a\r\nb\r\n");
  EXPECT_EQ(dir.read("MY.TXT"), "a\r\n\r\nb\r\n");
}

// ---------------------------------------------------------------------------
// A disk that fills up (a real one: a small tmpfs, where it can be mounted).

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  }
  TempDir dir_;
  SmallDisk disk_{dir_, 1 << 20};
};

TEST_F(FullDisk, ZorbelLeavesTheFileAndRemovesItsScratch) {
  std::string content = lines_of(600 << 10) + "\x1a";
  dir_.write("BIG.TXT", content);
  RunResult result = run("zorbel", dir_, {"BIG.TXT"});
  EXPECT_TRUE(ended_on_a_shown_failure(result, "zorbel")) << result.status << " " << result.errors;
  EXPECT_TRUE(ends_with(result.dump.text(), zorbel_error_after_count(61, 180))) << result.dump.text();
  EXPECT_TRUE(dir_.read("BIG.TXT") == content);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"BIG.TXT"});
}

// The copy takes its name only when complete: a cut-short one leaves nothing.
TEST_F(FullDisk, PlimsoShowsItsUsageAndLeavesNoPartOfTheCopy) {
  std::string content = lines_of(800 << 10);
  dir_.write("BIG.TXT", content);
  RunResult result = run("plimso", dir_, {"BIG.TXT"});
  EXPECT_TRUE(ended_on_a_shown_failure(result, "plimso")) << result.status << " " << result.errors;
  EXPECT_TRUE(ends_with(result.dump.text(), kPlimsoUsage)) << result.dump.text();
  EXPECT_TRUE(dir_.read("BIG.TXT") == content);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"BIG.TXT"});
}

// A listing cut short could miss the earlier copy, which would then be
// overwritten without the dialogue: PLIMSO ends before it asks.
TEST_F(FullDisk, PlimsoEndsBeforeItsDialogueWhenNoListingFits) {
  dir_.write("MY.TXT", "a\r\n\r\nb\r\n");
  dir_.write("NMY.TXT", "earlier copy");
  disk_.fill_with("FILLER");
  Snapshot before = snapshot(dir_);
  RunResult result = run("plimso", dir_, {"MY.TXT"}, "C");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "plimso: Error 61: Disk full - FXX\n");
  EXPECT_EQ(result.dump.text().find("NMY.TXT already exists"), std::string::npos) << result.dump.text();
  EXPECT_EQ(snapshot(dir_), before);
}

// ---------------------------------------------------------------------------
// Ctrl-C and SIGTERM while a program waits for a key.

struct WaitCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  std::string keys;
  std::string screen_shows;
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

const WaitCase kWaitCases[] = {
    {"ZorbelAtItsPrompt", "zorbel", {}, {}, "MY.T", "        Filename: MY.T"},
    {"PlimsoAtItsDialogue", "plimso", {"MY.TXT"}, {}, "", "Press C to continue"},
    {"MirvaAtItsLastKey", "mirva", {}, {{"QX_ADAPTER", "vga"}}, "", "ANY KEY TO END"},
    {"KestroAtItsMenu", "kestro", {"X"}, {}, "", "(4) Quit"},
    {"KestroAtItsDestination", "kestro", {"X"}, {}, "1SA", "DESTINATION: SA"},
    {"KestroAtItsDeleteQuestion", "kestro", {"X"}, {}, "2", "You're certain ...?    (Y/N)"},
    {"KestroAtItsHelp", "kestro", {}, {}, "", "KESTRO"},
    {"VantoAtItsFromPrompt", "vanto", {}, {}, "*.T", "Change FROM ... *.T"},
    {"VantoAtItsChoice", "vanto", {"*.TXT", "*.BAK"}, {}, "", "(A)ccept"},
};

class SignalWhileWaiting : public testing::TestWithParam<std::tuple<int, WaitCase>> {};

TEST_P(SignalWhileWaiting, EndsWithTheSignalsStatusAndTouchesNothing) {
  const auto& [signal_number, c] = GetParam();
  TempDir dir;
  dir.write("MY.TXT", "a\r\n\r\nb\x1a\r\n");
  dir.write("NMY.TXT", "earlier copy");
  Snapshot before = snapshot(dir);
  RunOptions options;
  options.arguments = c.arguments;
  options.environment = c.environment;
  options.keys = c.keys;
  RunningProgram program(c.program, dir, options);
  ASSERT_TRUE(program.wait_until_waiting_for_keys());
  program.send_signal(signal_number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + signal_number);
  EXPECT_NE(result.dump.text().find(c.screen_shows), std::string::npos) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Waits, SignalWhileWaiting,
                         testing::Combine(testing::Values(SIGINT, SIGTERM), testing::ValuesIn(kWaitCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == SIGINT ? "Interrupt" : "Terminate") +
                                  std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------------------
// Keyboard input that ends while KESTRO asks: status 3 and nothing done.

class KestroInputEnds : public testing::TestWithParam<std::string> {};

TEST_P(KestroInputEnds, EndsWithStatusThreeAndTouchesNothing) {
  TempDir dir;
  dir.write("MY.TXT", "mine");
  dir.write("NMY.TXT", "mine too");
  Snapshot before = snapshot(dir);
  RunResult result = run("kestro", dir, {"X"}, GetParam());
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Prompts, KestroInputEnds, testing::Values("1SAVE", "2", "3"));

// ---------------------------------------------------------------------------
// Ctrl-C and SIGTERM in the middle of a long copy.

class SignalDuringCopy : public testing::TestWithParam<std::tuple<int, std::string>> {};

TEST_P(SignalDuringCopy, LeavesTheFileAndRemovesTheScratchAndThePartCopy) {
  const auto& [signal_number, program_name] = GetParam();
  TempDir dir;
  const std::string content = lines_of(64 << 20) + "\x1a";
  dir.write("BIG.TXT", content);
  RunOptions options;
  options.arguments = {"BIG.TXT"};
  RunningProgram program(program_name, dir, options);
  ASSERT_TRUE(stop_once_past(child_running(program_name), dir.file("BIG.TXT"), 1 << 20))
      << "the copy ended before it was caught";
  program.send_signal(signal_number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + signal_number);
  EXPECT_FALSE(result.raw_dump.empty()) << "not ended its own way: no screen dump";
  EXPECT_TRUE(dir.read("BIG.TXT") == content);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"BIG.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Copies, SignalDuringCopy,
                         testing::Combine(testing::Values(SIGINT, SIGTERM), testing::Values("zorbel", "plimso")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == SIGINT ? "Interrupt" : "Terminate") +
                                  std::get<1>(info.param);
                         });

// ---------------------------------------------------------------------------
// KESTRO's copies that cannot be made: the file stays where it was, an
// earlier file of its name at the destination stays whole, and no part copy
// is left behind; copy-then-delete deletes nothing.

struct KestroCopyCase {
  std::string name;
  std::string destination;
  long file_size_limit;  // 0: none
  bool on_small_disk;
  bool as_other_user;  // with SAVE read-only
  std::string message;  // COPY's
};

void PrintTo(const KestroCopyCase& c, std::ostream* out) { *out << c.name; }

const KestroCopyCase kKestroCopyCases[] = {
    {"DiskFills", "SAVE", 0, true, false, "Insufficient disk space"},
    {"FileSizeLimit", "SAVE", 100 << 10, false, false, "Insufficient disk space"},
    {"ReadOnlyDestination", "SAVE", 0, false, true, "Access denied"},
    {"DestinationIsAFile", "NOTES.TXT", 0, false, false, "Path not found"},
    {"DestinationIsADanglingLink", "GONE", 0, false, false, "Path not found"},
    {"DestinationOnAnUnmappedDrive", "Q:", 0, false, false, "Invalid drive"},
};

class KestroCopyFails : public testing::TestWithParam<std::tuple<std::string, KestroCopyCase>> {};

TEST_P(KestroCopyFails, NothingIsLostOrLeftHalfWritten) {
  const auto& [action, c] = GetParam();
  TestUser user = TestUser::make();
  if (c.as_other_user && geteuid() == 0 && !user.is_other_than_the_test) GTEST_SKIP() << "no user 'nobody'";
  TempDir dir;
  SmallDisk disk(dir, 1 << 20);
  if (c.on_small_disk && !disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.write("WORK/BIG.DAT", std::string(600 << 10, 'b'));
  dir.write("SAVE/BIG.DAT", "an earlier BIG.DAT");
  dir.write("NOTES.TXT", "the user's notes");
  symlink("nowhere", dir.file("GONE").c_str());
  RunOptions options;
  options.arguments = {"X"};
  options.keys = action + c.destination + "\r";
  options.working_directory = dir.file("WORK");
  options.file_size_limit = c.file_size_limit;
  if (c.as_other_user) {
    user.hand_over(dir);
    chmod(dir.file("SAVE").c_str(), 0555);
    user.run_as(options);
  }
  Snapshot before = snapshot(dir);
  RunResult result = run("kestro", dir, options);
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  // Copy's count line covers the message on its row; copy-then-delete
  // leaves it on a row of its own.
  if (action == "3") {
    EXPECT_NE(result.dump.text().find(c.message), std::string::npos) << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Destinations, KestroCopyFails,
                         testing::Combine(testing::Values("1", "3"), testing::ValuesIn(kKestroCopyCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == "1" ? "Copy" : "CopyThenDelete") +
                                  std::get<1>(info.param).name;
                         });

// A leftover entry that goes, or becomes a directory, while KESTRO waits at
// its menu: the action skips it with DOS's message and does the rest.
struct VanishCase {
  std::string name;
  std::string keys;
  std::function<void(const TempDir&)> change;
};

void PrintTo(const VanishCase& c, std::ostream* out) { *out << c.name; }

const VanishCase kVanishCases[] = {
    {"GoneBeforeTheCopy", "3\\SAVE\r", [](const TempDir& dir) { fs::remove(dir.file("WORK/ALPHA.TXT")); }},
    {"GoneBeforeTheDelete", "2Y", [](const TempDir& dir) { fs::remove(dir.file("WORK/ALPHA.TXT")); }},
    {"DirectoryBeforeTheCopy", "3\\SAVE\r",
     [](const TempDir& dir) {
       fs::remove(dir.file("WORK/ALPHA.TXT"));
       dir.make_directory("WORK/ALPHA.TXT");
       dir.write("WORK/ALPHA.TXT/INSIDE.TXT", "inside");
     }},
    {"DirectoryBeforeTheDelete", "2Y",
     [](const TempDir& dir) {
       fs::remove(dir.file("WORK/ALPHA.TXT"));
       dir.make_directory("WORK/ALPHA.TXT");
       dir.write("WORK/ALPHA.TXT/INSIDE.TXT", "inside");
     }},
};

class KestroEntryChanges : public testing::TestWithParam<VanishCase> {};

TEST_P(KestroEntryChanges, TheOtherEntriesAreStillDoneAndNothingElseIsTouched) {
  const VanishCase& c = GetParam();
  TempDir dir;
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.write("WORK/ALPHA.TXT", "alpha");
  dir.write("WORK/BETA.TXT", "beta");
  RunOptions options;
  options.arguments = {"X"};
  options.working_directory = dir.file("WORK");
  RunningProgram program("kestro", dir, options);
  ASSERT_TRUE(program.wait_until_waiting_for_keys());
  c.change(dir);
  Snapshot changed = snapshot(dir);
  program.send_keys(c.keys);
  RunResult result = program.finish();
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  // BETA.TXT was moved or deleted, and that is the only change.
  Snapshot expected = changed;
  expected.erase("WORK/BETA.TXT");
  if (c.keys[0] == '3') expected["SAVE/BETA.TXT"] = changed["WORK/BETA.TXT"];
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Changes, KestroEntryChanges, testing::ValuesIn(kVanishCases),
                         [](const auto& info) { return info.param.name; });

// Entries DOS cannot name are never listed, so never copied or deleted; a
// link is copied as its file's bytes and deleted as a link.
TEST(Kestro, CopyThenDeleteMovesOnlyWhatDosCanNameAndALinkNotItsTarget) {
  TempDir dir;
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.make_directory("ELSEWHERE");
  dir.write("ELSEWHERE/TARGET.TXT", "target");
  dir.write("WORK/ALPHA.TXT", "alpha");
  for (const char* name : {"my file.txt", "caf\xc3\xa9.txt", "longfilename.txt", "notes.text", "a;b", "case.txt",
                           "CASE.txt"}) {
    dir.write(std::string("WORK/") + name, name);
  }
  symlink("../ELSEWHERE", dir.file("WORK/DIRLINK.D").c_str());
  symlink("nowhere", dir.file("WORK/DANGLING.TXT").c_str());
  symlink("../ELSEWHERE/TARGET.TXT", dir.file("WORK/LINK.TXT").c_str());
  Snapshot before = snapshot(dir);
  RunOptions options;
  options.arguments = {"X"};
  options.keys = "3\\SAVE\r";
  options.working_directory = dir.file("WORK");
  RunResult result = run("kestro", dir, options);
  EXPECT_EQ(result.status, 0);
  Snapshot expected = before;
  expected.erase("WORK/ALPHA.TXT");
  expected.erase("WORK/LINK.TXT");
  expected["SAVE/ALPHA.TXT"] = before["WORK/ALPHA.TXT"];
  expected["SAVE/LINK.TXT"] = before["ELSEWHERE/TARGET.TXT"];
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

// ---------------------------------------------------------------------------
// VANTO renaming A.TXT to B.TXT where that cannot or must not be done as
// asked: nothing but the link itself ever changes its name.

struct VantoCase {
  std::string name;
  std::function<void(const TempDir&)> setup;
  bool read_only_directory;
  int status;
  std::string screen_shows;
  std::map<std::string, std::string> renamed;  // old name -> new name
};

void PrintTo(const VantoCase& c, std::ostream* out) { *out << c.name; }

const char kVantoRefusal[] = "ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED.";

const VantoCase kVantoCases[] = {
    {"NewNameIsADanglingLink", [](const TempDir& dir) { symlink("nowhere", dir.file("B.TXT").c_str()); }, false, 4,
     kVantoRefusal, {}},
    {"NewNameIsADirectory", [](const TempDir& dir) { dir.make_directory("B.TXT"); }, false, 4, kVantoRefusal, {}},
    {"NewNameIsALinkToAFile",
     [](const TempDir& dir) {
       dir.write("OTHER.DAT", "other");
       symlink("OTHER.DAT", dir.file("B.TXT").c_str());
     },
     false, 4, kVantoRefusal, {}},
    {"ReadOnlyDirectory", [](const TempDir&) {}, true, 4, kVantoRefusal, {}},
    {"FileIsALink",
     [](const TempDir& dir) {
       fs::remove(dir.file("A.TXT"));
       dir.make_directory("ELSEWHERE");
       dir.write("ELSEWHERE/T.TXT", "target");
       symlink("ELSEWHERE/T.TXT", dir.file("A.TXT").c_str());
     },
     false, 0, "DONE", {{"A.TXT", "B.TXT"}}},
    {"FileHasAHardLink", [](const TempDir& dir) { link(dir.file("A.TXT").c_str(), dir.file("C.TXT").c_str()); },
     false, 0, "DONE", {{"A.TXT", "B.TXT"}}},
};

class VantoRenames : public testing::TestWithParam<VantoCase> {};

TEST_P(VantoRenames, OnlyWhatMayBeRenamedIs) {
  const VantoCase& c = GetParam();
  TestUser user = TestUser::make();
  if (c.read_only_directory && geteuid() == 0 && !user.is_other_than_the_test) GTEST_SKIP() << "no user 'nobody'";
  TempDir dir;
  dir.write("A.TXT", "a");
  c.setup(dir);
  RunOptions options;
  options.arguments = {"A.TXT", "B.TXT"};
  options.keys = "a";
  if (c.read_only_directory) {
    user.hand_over(dir);
    chmod(dir.path().c_str(), 0555);
    user.run_as(options);
  }
  Snapshot expected = snapshot(dir);
  for (const auto& [old_name, new_name] : c.renamed) {
    expected[new_name] = expected[old_name];
    expected.erase(old_name);
  }
  RunResult result = run("vanto", dir, options);
  EXPECT_EQ(result.status, c.status);
  if (c.status == 4) {
    EXPECT_TRUE(ended_on_a_shown_failure(result, "vanto")) << result.errors;
  }
  EXPECT_NE(result.dump.text().find(c.screen_shows), std::string::npos) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Renames, VantoRenames, testing::ValuesIn(kVantoCases),
                         [](const auto& info) { return info.param.name; });

TEST(Vanto, NamesDifferingOnlyInCaseAreNeitherListedNorRenamed) {
  TempDir dir;
  dir.write("a.txt", "lower");
  dir.write("A.txt", "mixed");
  Snapshot before = snapshot(dir);
  RunResult result = run("vanto", dir, {"A.TXT", "B.TXT"}, "a");
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

// A command tail far longer than DOS's 127 characters: cut and used like
// any other, with nothing touched.
class LongCommandTail : public testing::TestWithParam<std::tuple<std::string, std::vector<std::string>, std::string>> {
};

TEST_P(LongCommandTail, EndsSanelyAndTouchesNothing) {
  const auto& [program, arguments, keys] = GetParam();
  TempDir dir;
  // At the root KESTRO passes over the first two entries; C.TXT is tested
  // against the long patterns.
  for (const char* name : {"A.TXT", "B.BAK", "C.TXT"}) dir.write(name, name);
  Snapshot before = snapshot(dir);
  RunResult result = run(program, dir, arguments, keys);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LongCommandTail,
    testing::Values(std::tuple{std::string("kestro"), std::vector<std::string>{kLongTail, "B", kLongTail}, "4"},
                    std::tuple{std::string("vanto"), std::vector<std::string>{"A.TXT", kLongTail}, "a"}),
    [](const auto& info) { return std::get<0>(info.param); });

}  // namespace
}  // namespace qx::e2e
