// What the fault suites of tests/fault_suites.h check, whichever program
// runs them: every user file is left as it was (bytes, name, permission
// bits), the message is the program's own and the run ends with the status
// it should. Each program's cases are in its faults_<program>_test.cc.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fault_suites.h"
#include "tests/fault_support.h"
#include "tests/tmux.h"

namespace qx::e2e {

namespace fs = std::filesystem;

namespace {

// Two files that a mishandled argument would damage: a shell would expand "*.txt" to a.txt, and
// "X>B.TXT" taken as a redirection would empty B.TXT. Both hold an end-of-file character and an
// empty line, so a program that rewrote or copied them would show up in the snapshot.
void some_user_files(const TempDir& dir) {
  dir.write("a.txt", "a\x1a\r\n\r\n");
  dir.write("B.TXT", "b\x1a\r\n\r\n");
}

}  // namespace

// Stays below the 128 KiB that Linux with 4 KiB pages allows a single argument; a longer one would
// fail at exec, before the program could refuse it. refused_cases() copies this string, so its
// first call has to come after this global is constructed.
const std::string kLongTail(100000, 'L');

// Built on the first call and shared from then on. Each setup runs in a fresh TempDir before the
// snapshot is taken, so whatever it makes counts as the user's. The last field is compared for
// zorbel alone; the other program is held to kPlimsoUsage.
const std::vector<RefusedCase>& refused_cases() {
  static const std::vector<RefusedCase> cases = {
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
      // Typed as neither is spelled: which of the two was meant is unknown.
      {"NamesDifferingOnlyInCase",
       [](const TempDir& dir) {
         // The bytes differ so that a snapshot can tell the two files apart. The case needs a file
         // system that distinguishes case, or the second write would replace the first file.
         dir.write("a.txt", "lower\x1a");
         dir.write("A.txt", "mixed\x1a");
       },
       "A.TXT", zorbel_error(82, 100)},
      {"VeryLongCommandTail", some_user_files, kLongTail, zorbel_error(64, 100)},
  };
  return cases;
}

namespace {

// The fixed seed and the wrapping unsigned arithmetic give the same 200,003 bytes on every run, so
// a failure can be repeated.
std::string every_byte_value() {
  std::string bytes;
  unsigned state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    // The first 256 bytes are 0 to 255 in order, which guarantees that every value occurs; after
    // them the cast keeps bits 16 to 23 of the state.
    bytes += static_cast<char>(i < 256 ? i : static_cast<int>(state >> 16));
  }
  return bytes + "end";
}

}  // namespace

// The contents are functions, not strings, so the 100 MiB line is built when its test runs and not
// when the cases are listed.
const std::vector<ContentCase>& odd_contents() {
  static const std::vector<ContentCase> cases = {
      {"OnlyEndOfFileCharacters", [] { return std::string(1000, '\x1a'); }},
      {"Binary", every_byte_value},
      {"OneLineOf100Megabytes", [] { return std::string(100 << 20, 'x') + "\x1a"; }},
  };
  return cases;
}

// Crosses names with kinds: two names give eight cases. The kinds must be spelt as make_entry()
// compares them, since it creates nothing for a word it does not know.
std::vector<ScratchCase> scratch_cases(const std::string& program, const std::vector<std::string>& scratch_names) {
  std::vector<ScratchCase> cases;
  for (const std::string& scratch : scratch_names) {
    for (const char* kind : {"File", "Directory", "LinkToAFile", "DanglingLink"}) {
      cases.push_back({program, scratch, kind});
    }
  }
  return cases;
}

// GoogleTest accepts only letters, digits and underscores in a case name, hence the replaced dots.
// Letter case is kept, so FXX_File and fxx_File stay distinct.
std::string scratch_case_name(const ScratchCase& c) {
  std::string scratch = c.scratch;
  for (char& letter : scratch) {
    if (letter == '.') letter = '_';
  }
  return scratch + "_" + c.kind;
}

// Every signal but SIGINT is called Terminate, so a third signal in the suites would produce
// duplicate test names, which GoogleTest rejects.
std::string signal_name(int signal_number) { return signal_number == SIGINT ? "Interrupt" : "Terminate"; }

std::string wait_case_name(const testing::TestParamInfo<SignalWhileWaiting::ParamType>& info) {
  return signal_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
}

// The program is not part of the name, so an instantiation can hold one program only.
std::string copy_case_name(const testing::TestParamInfo<SignalDuringCopy::ParamType>& info) {
  return signal_name(std::get<0>(info.param));
}

namespace {

// A write that followed either link would show in the snapshot: it would change target.dat, or
// create the missing "nowhere".
void make_entry(const TempDir& dir, const std::string& name, const std::string& kind) {
  if (kind == "File") dir.write(name, "mine");
  if (kind == "Directory") dir.make_directory(name);
  if (kind == "LinkToAFile") {
    dir.write("target.dat", "mine");
    symlink("target.dat", dir.file(name).c_str());
  }
  if (kind == "DanglingLink") symlink("nowhere", dir.file(name).c_str());
}

}  // namespace

TEST_P(RefusedFile, LeavesEveryEntryAsItWasWithTheProgramsOwnMessage) {
  const auto& [program, refused] = GetParam();
  TempDir dir;
  refused.setup(dir);
  Snapshot before = snapshot(dir);
  RunResult result = run(program, dir, {refused.argument});
  EXPECT_TRUE(ended_on_a_shown_failure(result, program)) << result.status << " " << result.errors;
  if (program == "zorbel") {
    // Looked for by rows, not at the end of the text, because a long name may fill the rows around
    // the message.
    EXPECT_TRUE(rows_hold(result.dump, "Lines of text scanned: " + refused.zorbel_screen_end)) << result.dump.text();
  } else {
    EXPECT_TRUE(ends_with(result.dump.text(), kPlimsoUsage)) << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), before);
}

TEST_P(OddContent, IsCopiedByteForByte) {
  const auto& [program, content_case] = GetParam();
  TempDir dir;
  const std::string content = content_case.content();
  dir.write("ODD.DAT", content);
  RunResult result = run(program, dir, {"ODD.DAT"});
  EXPECT_EQ(result.status, 0);
  if (program == "zorbel") {
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, up to 100
    // MiB each.
    EXPECT_TRUE(dir.read("ODD.DAT") == without_end_of_file_and_form_feed(content));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ODD.DAT"});
  } else {
    EXPECT_TRUE(dir.read("ODD.DAT") == content);
    EXPECT_TRUE(dir.read("NODD.DAT") == without_empty_lines(content));
    // The outer parentheses keep the macro from splitting its arguments at the comma between the
    // names.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"NODD.DAT", "ODD.DAT"}));
  }
}

TEST_P(ScratchNameTaken, TheUsersEntryIsLeftAndTheRunGoesOn) {
  const ScratchCase& c = GetParam();
  TempDir dir;
  make_entry(dir, c.scratch, c.kind);
  // Taken before IN.TXT exists, so it holds the user's entry alone. The input and PLIMSO's copy
  // are removed again before the final comparison, and a scratch file left behind would then stand
  // out as an extra entry.
  Snapshot users = snapshot(dir);
  // One input serves both filters: ZORBEL drops the \x1a and keeps the empty line, PLIMSO drops
  // the empty line and keeps the \x1a.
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

TEST_P(ReadOnly, NothingIsChangedAndTheMessageIsTheProgramsOwn) {
  const PermissionCase& c = GetParam();
  TestUser user = TestUser::make();
  if (geteuid() == 0 && !user.is_other_than_the_test) GTEST_SKIP() << "no user 'nobody' to be the other user";
  TempDir dir;
  dir.make_directory("WORK/RO");
  dir.write("WORK/MY.TXT", "a\r\n\r\nb\x1a\r\n");
  dir.write("WORK/NMY.TXT", "earlier copy");
  // The order matters from here: the files are created while the directories are still writable,
  // and the snapshot follows the last chmod because it records permission bits.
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
  // For a case in which part of the work succeeds: with MY.TXT read-only, KESTRO still deletes
  // NMY.TXT, so that entry alone leaves the expected state.
  if (!c.deleted.empty()) before.erase("WORK/" + c.deleted);
  EXPECT_EQ(snapshot(dir), before);
}

TEST_P(SignalWhileWaiting, EndsWithTheSignalsStatusAndTouchesNothing) {
  const auto& [signal_number, c] = GetParam();
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.write("MY.TXT", "a\r\n\r\nb\x1a\r\n");
  dir.write("NMY.TXT", "earlier copy");
  Snapshot before = snapshot(dir);
  RunOptions options;
  options.arguments = c.arguments;
  options.environment = c.environment;
  options.keys = c.keys;
  ProgramOnTerminal program(c.program, dir, options);
  // The signal may go out only once the prompt is on the screen; sent earlier, it would hit the
  // program's start-up and not its wait.
  ASSERT_TRUE(program.wait_for(c.screen_shows));
  program.send_signal(signal_number);
  RunResult result = program.finish();
  // 130 for SIGINT (2) and 143 for SIGTERM (15).
  EXPECT_EQ(result.status, 128 + signal_number);
  EXPECT_NE(result.dump.text().find(c.screen_shows), std::string::npos) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before);
}

TEST_P(SignalDuringCopy, LeavesTheFileAndRemovesTheScratchAndThePartCopy) {
  const auto& [signal_number, program_name] = GetParam();
  TempDir dir;
  // 64 MiB against a stop just past 1 MiB leaves most of the copy still to do when the program is
  // caught.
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
  // A shell also reports 128 plus the number for a process the signal killed outright, so the
  // status alone does not prove that the program ran its own ending; the dump does.
  EXPECT_FALSE(result.raw_dump.empty()) << "not ended its own way: no screen dump";
  EXPECT_TRUE(dir.read("BIG.TXT") == content);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"BIG.TXT"});
}

TEST_P(LongCommandTail, EndsSanelyAndTouchesNothing) {
  const auto& [program, arguments, keys] = GetParam();
  TempDir dir;
  // At the root KESTRO passes over the first two entries; C.TXT is tested
  // against the long patterns.
  for (const char* name : {"A.TXT", "B.BAK", "C.TXT"}) dir.write(name, name);
  // Each file holds its own name as its content, so a snapshot would also reveal one copied over
  // another.
  Snapshot before = snapshot(dir);
  RunResult result = run(program, dir, arguments, keys);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(snapshot(dir), before);
}

}  // namespace qx::e2e
