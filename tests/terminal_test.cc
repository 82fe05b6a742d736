// The programs in a real terminal: tmux at 80x25, the screen read back with
// capture-pane, and the terminal's settings the same after as before. Also
// what a terminal user does to a running program: Ctrl-Z and fg, a start in
// the background, a window made too small and large again or only larger,
// the shell's prompt after every kind of end, the scrollback of a long
// listing and of the output before a start, keys typed before the screen
// appears, a long copy's progress, output redirected with the keyboard a
// terminal, terminals that cannot place the cursor or report no size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/tmux.h"

namespace qx::e2e {
namespace {

std::string program(const std::string& name) { return bin_directory() + "/" + name; }

// The SGR text in force where `text` starts on the coloured screen.
std::string colours_before(const std::string& coloured, const std::string& text) {
  std::string before = coloured.substr(0, coloured.find(text));
  size_t line_start = before.rfind('\n');
  // Every sequence since the start of the line: tmux may split one into several.
  return before.substr(line_start == std::string::npos ? 0 : line_start + 1);
}

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
  TempDir dir_;
};

TEST_F(TerminalTest, ZorbelDrawsItsRowsAndLeavesTheTerminalSane) {
  dir_.write("notes.txt", "a\r\nb\x1a\r\n");
  TmuxSession session(dir_.path(), program("zorbel") + " notes.txt");
  EXPECT_EQ(session.wait_for_status(), 0);
  std::string screen = session.capture();
  EXPECT_NE(screen.find("\n                   Scanning NOTES.TXT for EOFs\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\n                   Lines of text scanned:  2\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Write complete        1 EOF found\n"), std::string::npos) << screen;
  EXPECT_TRUE(session.terminal_restored());
}

TEST_F(TerminalTest, CtrlCAtAPromptEndsWithStatus130AndRestoresTheTerminal) {
  TmuxSession session(dir_.path(), program("zorbel"));
  ASSERT_TRUE(session.wait_for("Filename:"));
  session.send_keys("abc");
  session.press("C-c");
  EXPECT_EQ(session.wait_for_status(), 130);
  EXPECT_TRUE(session.terminal_restored());
}

TEST_F(TerminalTest, MirvaShowsTheAdapterLineInItsColourAndWaitsForAKey) {
  TmuxSession session(dir_.path(), "QX_ADAPTER=vga " + program("mirva"));
  ASSERT_TRUE(session.wait_for("ANY KEY TO END ..."));
  std::string before_name = colours_before(session.capture_with_colours(), "VGA MONITOR");
  // Light red (PC colour 12) in whichever palette the terminal reports.
  bool light_red = before_name.find("38;5;203m") != std::string::npos || before_name.find("[91m") != std::string::npos ||
                   before_name.find("38;2;255;85;85m") != std::string::npos;
  EXPECT_TRUE(light_red) << before_name;
  session.send_keys("x");
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_TRUE(session.terminal_restored());
}

TEST_F(TerminalTest, VantoCautionBoxIsBlackOnLightGrey) {
  TmuxSession session(dir_.path(), program("vanto"));
  ASSERT_TRUE(session.wait_for("Change FROM ..."));
  std::string box = colours_before(session.capture_with_colours(), " CAUTION: Renaming");
  bool light_grey = box.find("48;5;145m") != std::string::npos || box.find("[47m") != std::string::npos ||
                    box.find(";47m") != std::string::npos || box.find("48;2;170;170;170m") != std::string::npos;
  EXPECT_TRUE(light_grey) << box;
  session.press("Enter");
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_TRUE(session.terminal_restored());
}

TEST_F(TerminalTest, KestroShowsCodePageGlyphsAndABlinkingMarker) {
  dir_.write("alpha.txt", "a");
  dir_.write("beta.bak", "b");
  TmuxSession session(dir_.path(), "QX_DRIVE_D=" + dir_.path() + " " + program("kestro") + " '*.BAK'");
  ASSERT_TRUE(session.wait_for("(4) Quit"));
  std::string screen = session.capture();
  std::string squares;
  for (int i = 0; i < 79; ++i) squares += "\u25a0";
  EXPECT_NE(screen.find("\n" + squares + "\n"), std::string::npos) << screen;
  std::string marker = colours_before(session.capture_with_colours(), "_\x1b");
  EXPECT_TRUE(marker.find("[5m") != std::string::npos || marker.find(";5m") != std::string::npos ||
              marker.find("[5;") != std::string::npos) << marker;
  session.send_keys("4");
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_TRUE(session.terminal_restored());
}

TEST_F(TerminalTest, PlimsoUsageScreenEndsCleanly) {
  TmuxSession session(dir_.path(), program("plimso"));
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_NE(session.capture().find("Make sure of presence and spelling of filename."), std::string::npos);
  EXPECT_TRUE(session.terminal_restored());
}

// A program's command line and settings, run the same way in tmux and
// headless in the same directory, so that the two screens can be compared.
struct Command {
  std::string program;
  std::vector<std::string> arguments;

  // Settings that would differ between the two runs otherwise: the adapter
  // (headless there is no terminal to judge it by) and the free space.
  static std::map<std::string, std::string> settings(const TempDir& dir) {
    return {{"QX_DRIVE_D", dir.path()}, {"QX_ADAPTER", "vga"}, {"QX_DOS_DISK", "4,6000,512,16339"}};
  }
  std::string shell_line(const TempDir& dir) const {
    std::string line;
    for (const auto& [name, value] : settings(dir)) line += name + "=" + quoted(value) + " ";
    // Found through PATH, not named by its path: the shell's job lines show
    // the command as typed, and a long build path would wrap them and scroll
    // a full screen's top row away.
    line += "PATH=" + quoted(bin_directory()) + ":\"$PATH\" " + program;
    for (const std::string& argument : arguments) line += " " + quoted(argument);
    return line;
  }
  // The rows a headless run shows after these keys, where it waits for more.
  // It runs on a copy of the directory's files, so that it leaves nothing
  // for a drawn run there; asked for before a drawn KESTRO starts, whose
  // listing file comes and goes while the copy is made.
  std::vector<std::string> headless_rows(const TempDir& dir, const std::string& keys) const {
    TempDir copy;
    std::filesystem::copy(dir.path(), copy.path(), std::filesystem::copy_options::recursive);
    RunOptions options;
    options.arguments = arguments;
    options.keys = keys;
    options.environment = settings(copy);
    RunResult result = run(program, copy, options);
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(result.dump.row(row));
    return rows;
  }
};

std::vector<std::string> without_trailing_empty_rows(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// The row (1-based) of the first visible row holding `text`; 0 for none.
int row_holding(const std::vector<std::string>& rows, const std::string& text) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The files every case starts with.
void write_files(const TempDir& dir) {
  dir.write("pear.txt", "p\r\n");
  dir.write("plum.txt", "q\r\n");
  dir.write("notes.txt", "n\r\n\x1a");
  dir.write("old.bak", "o");
}

class TerminalUseTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    write_files(dir_);
  }
  // Waits until the pane shows exactly `rows`, and says what it shows when it never does.
  void expect_screen(const TmuxSession& session, const std::vector<std::string>& rows) {
    std::vector<std::string> wanted = without_trailing_empty_rows(rows);
    bool same = session.wait_until(
        [&](const std::vector<std::string>& shown) { return without_trailing_empty_rows(shown) == wanted; });
    EXPECT_TRUE(same) << "wanted:\n" << joined(wanted) << "shown:\n" << session.capture();
  }
};

// Job control: a stop at each kind of wait, then fg.
struct StopCase {
  const char* name;
  Command command;
  const char* waits_for;  // on the screen once it waits
  const char* keys;       // typed after fg: they must act
  bool by_kill;           // kill -TSTP, not Ctrl-Z
};

class StopAndContinue : public TerminalUseTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopAndContinue, LeavesTheTerminalAsAnEndDoesAndComesBackWholeWithItsKeys) {
  const StopCase& c = GetParam();
  // Reckoned before the program starts: it may write in its directory (KESTRO's listing).
  const std::vector<std::string> after_keys = c.command.headless_rows(dir_, c.keys);
  TmuxSession session(dir_.path());
  std::string before = session.terminal_settings();
  session.type_line(c.command.shell_line(dir_));
  ASSERT_TRUE(session.wait_for(c.waits_for)) << session.capture();
  std::vector<std::string> drawing = without_trailing_empty_rows(session.rows());
  if (c.by_kill) {
    session.signal_program(SIGTSTP);
  } else {
    session.press("C-z");
  }
  ASSERT_TRUE(session.wait_for("Stopped")) << session.capture();
  std::vector<std::string> stopped = session.rows();
  // The shell's lines come below the drawing, which stays as it was.
  int stopped_row = row_holding(stopped, "Stopped");
  std::vector<std::string> above(stopped.begin(), stopped.begin() + stopped_row - 1);
  EXPECT_EQ(without_trailing_empty_rows(above), drawing) << session.capture();
  EXPECT_EQ(session.terminal_settings(), before);

  session.type_line("fg");
  expect_screen(session, drawing);
  session.send_keys(c.keys);
  expect_screen(session, after_keys);
  session.press("C-c");
  EXPECT_EQ(session.wait_for_status(), 130) << session.capture();
  EXPECT_EQ(session.terminal_settings(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StopAndContinue,
    testing::Values(StopCase{"VantoReadLine", {"vanto", {}}, "Change FROM ...", "*.TXY\x7fT", false},
                    StopCase{"VantoReadLineByKill", {"vanto", {}}, "Change FROM ...", "*.TXT", true},
                    StopCase{"KestroMenu", {"kestro", {"*.BAK"}}, "(4) Quit", "1", false},
                    StopCase{"VantoWaitKey", {"vanto", {"*.TXT", "*.BAK"}}, "(Q)uit", "R", false},
                    StopCase{"ZorbelReadLine", {"zorbel", {}}, "Filename:", "nosuch.txt", false}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(TerminalUseTest, AProgramStartedInTheBackgroundStopsAndDrawsItselfWholeInTheForeground) {
  Command vanto{"vanto", {}};
  TmuxSession session(dir_.path());
  std::string before = session.terminal_settings();
  session.type_line(vanto.shell_line(dir_) + " &");
  // The job stops once it reaches the terminal, which a slow start (the
  // sanitizer build, a loaded machine) may not have done by the first look.
  // (The word is split in the typed line, so that only the job list shows it.)
  const std::string jobs = dir_.path() + ".jobs";
  session.type_line("until jobs > '" + jobs + "' && grep -q Stop''ped '" + jobs + "'; do sleep 0.1; done; cat '" + jobs +
                    "'; rm -f '" + jobs + "'");
  ASSERT_TRUE(session.wait_for("Stopped")) << session.capture();
  EXPECT_EQ(session.capture().find("Change FROM"), std::string::npos) << "nothing drawn from the background";
  session.type_line("fg");
  expect_screen(session, vanto.headless_rows(dir_, ""));
  session.press("Enter");
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_EQ(session.terminal_settings(), before);
}

// A window too small while a program waits, then large again.
struct ShrinkCase {
  const char* name;
  Command command;
  const char* waits_for;
  int columns, rows;             // the window made too small
  const char* keys_while_small;  // typed meanwhile: kept, in order
};

class ShrinkAndGrow : public TerminalUseTest, public testing::WithParamInterface<ShrinkCase> {};

TEST_P(ShrinkAndGrow, ShowsOneCentredLineThenRedrawsTheScreen) {
  const ShrinkCase& c = GetParam();
  TmuxSession session(dir_.path(), c.command.shell_line(dir_));
  ASSERT_TRUE(session.wait_for(c.waits_for));
  session.resize(c.columns, c.rows);
  std::string line = "this window is " + std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                     "; it needs at least 80x25";
  ASSERT_TRUE(session.wait_for(line)) << session.capture();
  std::vector<std::string> small = session.rows();
  int row = (c.rows + 1) / 2;
  ASSERT_EQ(row_holding(small, line), row) << session.capture();
  EXPECT_EQ(small[row - 1], std::string((c.columns - line.size()) / 2, ' ') + line);
  EXPECT_EQ(without_trailing_empty_rows(small).size(), static_cast<size_t>(row)) << "nothing else shown";
  session.send_keys(c.keys_while_small);
  session.resize(80, 25);
  expect_screen(session, c.command.headless_rows(dir_, c.keys_while_small));
  session.press("C-c");
  EXPECT_EQ(session.wait_for_status(), 130);
  EXPECT_TRUE(session.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ShrinkAndGrow,
    testing::Values(ShrinkCase{"MirvaWaitingForAKey", {"mirva", {}}, "ANY KEY TO END", 70, 20, ""},
                    ShrinkCase{"OneColumnShort", {"vanto", {}}, "Change FROM ...", 79, 25, ""},
                    ShrinkCase{"OneRowShort", {"vanto", {}}, "Change FROM ...", 80, 24, ""},
                    ShrinkCase{"KeysTypedMeanwhile", {"vanto", {}}, "Change FROM ...", 60, 15, "*.TXY\x7fT"}),
    [](const testing::TestParamInfo<ShrinkCase>& info) { return std::string(info.param.name); });

// A terminal made taller brings rows of its scrollback in above the drawing
// (tmux does): only a redraw of every cell puts the screen back in place.
TEST_F(TerminalUseTest, AWindowMadeLargerShowsTheWholeScreenFromItsTopLeft) {
  Command vanto{"vanto", {}};
  TmuxSession session(dir_.path(), vanto.shell_line(dir_));
  ASSERT_TRUE(session.wait_for("Change FROM ..."));
  session.resize(100, 30);
  expect_screen(session, vanto.headless_rows(dir_, ""));
  session.press("C-c");
  EXPECT_EQ(session.wait_for_status(), 130);
}

TEST_F(TerminalUseTest, WorkGoesOnInATooSmallWindowAndItsEndShowsTheLastScreenAsLines) {
  TempDir headless_dir;
  write_files(headless_dir);
  for (const TempDir* dir : {&dir_, &headless_dir}) dir->make_directory("SAVE");
  Command kestro{"kestro", {"*.BAK"}};
  RunOptions options;
  options.arguments = kestro.arguments;
  options.keys = "1D:\\SAVE\r";
  options.environment = Command::settings(headless_dir);
  ASSERT_EQ(run("kestro", headless_dir, options).status, 0);
  ASSERT_FALSE(headless_dir.names("SAVE").empty());
  TmuxSession session(dir_.path(), kestro.shell_line(dir_));
  ASSERT_TRUE(session.wait_for("(4) Quit"));
  session.resize(70, 20);
  ASSERT_TRUE(session.wait_for("this window is 70x20"));
  session.send_keys("1D:\\SAVE\r");
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_EQ(dir_.names("SAVE"), headless_dir.names("SAVE"));
  EXPECT_NE(session.capture().find("FILES TRANSFERED"), std::string::npos) << session.capture();
}

// Where the shell's prompt comes after each kind of end: the row below the
// drawing or the cursor's, whichever is lower, the drawing left whole.
struct EndCase {
  const char* name;
  Command command;
  const char* waits_for;
  const char* key;         // a tmux key name; nothing for a program that ends by itself
  const char* key_byte;    // the same key on a headless run's stdin
  int status;              // -1: as headless
  const char* first_after; // what the terminal shows first after the end
  int prompt_row;
  int more_files = 0;      // for a listing that reaches the last row
};

class PromptAfterTheEnd : public TerminalUseTest, public testing::WithParamInterface<EndCase> {};

TEST_P(PromptAfterTheEnd, ComesBelowTheDrawingWithoutABlankRow) {
  const EndCase& c = GetParam();
  // Headless in a directory of its own, since the end may rename files.
  TempDir headless_dir;
  for (const TempDir* dir : {&dir_, &headless_dir}) {
    write_files(*dir);
    for (int i = 0; i < c.more_files; ++i) dir->write("more" + std::to_string(i) + ".txt", "m");
  }
  RunOptions options;
  options.arguments = c.command.arguments;
  options.keys = c.key_byte;
  options.environment = Command::settings(headless_dir);
  RunResult headless = run(c.command.program, headless_dir, options);
  TmuxSession session(dir_.path(), c.command.shell_line(dir_));
  ASSERT_TRUE(session.wait_for(c.waits_for));
  if (*c.key) session.press(c.key);
  ASSERT_EQ(session.wait_for_status(), c.status >= 0 ? c.status : headless.status);
  std::vector<std::string> shown = session.rows();
  int after_row = row_holding(shown, c.first_after);
  EXPECT_EQ(after_row, c.prompt_row) << session.capture();
  for (int row = 1; row < after_row; ++row) {
    EXPECT_EQ(shown[row - 1], headless.dump.row(row)) << "row " << row << "\n" << session.capture();
  }
  EXPECT_TRUE(session.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PromptAfterTheEnd,
    testing::Values(
        EndCase{"NormalEndWithTheCursorInsideTheDrawing", {"vanto", {}}, "Change FROM ...", "Enter", "\r", 0, "status", 24},
        EndCase{"NormalEndWithTheCursorBelowTheText", {"vanto", {"*.TXT", "*.BAK"}}, "(Q)uit", "A", "A", 0, "status", 4},
        EndCase{"CtrlCAtAPrompt", {"vanto", {}}, "Change FROM ...", "C-c", "", 130, "status", 24},
        EndCase{"TrappedErrorWithItsLineOnStderr", {"zorbel", {"nosuch.txt"}}, "status", "", "", -1,
                "zorbel: NOSUCH.TXT not found", 6},
        EndCase{"CursorOnTheLastRowBelowAScrolledListing", {"kestro", {"*.BAK"}}, "(4) Quit", "4", "4", 0, "status", 25,
                100}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(TerminalUseTest, PromptAfterKeysRanOutIsBelowTheDrawing) {
  Command vanto{"vanto", {}};
  std::vector<std::string> drawing = vanto.headless_rows(dir_, "");
  TmuxSession session(dir_.path(), "printf '' | " + vanto.shell_line(dir_));
  ASSERT_EQ(session.wait_for_status(), 3);
  std::vector<std::string> shown = session.rows();
  ASSERT_EQ(row_holding(shown, "vanto: no more keys at the FROM prompt"), 24) << session.capture();
  ASSERT_EQ(row_holding(shown, "status "), 25) << session.capture();
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 23),
            std::vector<std::string>(drawing.begin(), drawing.begin() + 23));
}

// Rows that scroll off the whole screen reach the terminal's scrollback.
TEST_F(TerminalUseTest, ALongListingLeavesEveryRowInTheScrollbackAndTheScreenAsHeadless) {
  for (int i = 1; i <= 300; ++i) dir_.write("f" + std::to_string(i) + ".txt", "x");
  Command kestro{"kestro", {"*.C"}};
  RunOptions options;
  options.arguments = kestro.arguments;
  options.environment = Command::settings(dir_);
  RunResult headless = run("kestro", dir_, options);
  std::vector<std::string> printed = without_trailing_empty_rows(lines_in(headless.output));
  ASSERT_GT(printed.size(), 60u);
  TmuxSession session(dir_.path(), kestro.shell_line(dir_));
  ASSERT_TRUE(session.wait_for("(4) Quit"));
  std::vector<std::string> final_rows;
  for (int row = 1; row <= 25; ++row) final_rows.push_back(headless.dump.row(row));
  expect_screen(session, final_rows);
  // Every row printed, in order, from the TOTAL line to the menu.
  std::vector<std::string> everything = lines_in(session.capture_with_scrollback());
  auto first = std::find(everything.begin(), everything.end(), printed.front());
  ASSERT_NE(first, everything.end()) << printed.front();
  EXPECT_EQ(std::vector<std::string>(first, first + std::min<long>(everything.end() - first, printed.size())), printed);
  session.send_keys("4");
  EXPECT_EQ(session.wait_for_status(), 0);
}

TEST_F(TerminalUseTest, WithoutAUtf8LocaleTheGlyphsAreAsciiStandIns) {
  Command kestro{"kestro", {"*.BAK"}};
  TmuxSession session(dir_.path(), "LC_ALL=C " + kestro.shell_line(dir_));
  ASSERT_TRUE(session.wait_for("(4) Quit"));
  std::string screen = session.capture();
  EXPECT_NE(screen.find("\n" + std::string(79, '#') + "\n"), std::string::npos) << screen;
  EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  session.send_keys("4");
  EXPECT_EQ(session.wait_for_status(), 0);
}

// Keys typed before a program draws count, as the PC's keyboard buffer kept
// them. The program is held back at a gate (a FIFO) until the terminal has
// echoed the keys, so that they are certain to be typed before it starts.
struct TypeAheadCase {
  const char* name;
  Command command;
  const char* keys;
  const char* echoed;  // how the terminal shows them before the program starts
};

// Lets through the command waiting to read the FIFO at `path`.
bool open_gate(const std::string& path) {
  for (Deadline deadline; !deadline.passed(); std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    int gate = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO until the reader is there
    if (gate >= 0) return close(gate) == 0;
    if (errno != ENXIO) return false;
  }
  return false;
}

class TypeAhead : public TerminalUseTest, public testing::WithParamInterface<TypeAheadCase> {};

TEST_P(TypeAhead, KeysTypedBeforeTheScreenAppearsCount) {
  const TypeAheadCase& c = GetParam();
  TempDir headless_dir, gate_dir;
  write_files(headless_dir);
  RunOptions options;
  options.arguments = c.command.arguments;
  options.keys = c.keys;
  options.environment = Command::settings(headless_dir);
  ASSERT_EQ(run(c.command.program, headless_dir, options).status, 0);
  const std::string gate = gate_dir.file("gate");
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  TmuxSession session(dir_.path(), "cat '" + gate + "' > /dev/null; " + c.command.shell_line(dir_));
  session.send_keys(c.keys);
  ASSERT_TRUE(session.wait_for(c.echoed)) << session.capture();
  ASSERT_TRUE(open_gate(gate));
  EXPECT_EQ(session.wait_for_status(), 0) << session.capture();
  EXPECT_EQ(snapshot(dir_), snapshot(headless_dir));
  EXPECT_TRUE(session.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, TypeAhead,
    testing::Values(TypeAheadCase{"KestroMenu", {"kestro", {"*.BAK"}}, "4", "4"},
                    TypeAheadCase{"VantoFromToAndChoice", {"vanto", {}}, "*.TXT\r*.BAK\rA", "*.BAK\nA"},
                    TypeAheadCase{"ZorbelFilename", {"zorbel", {}}, "notes.txt\r", "notes.txt"},
                    TypeAheadCase{"MirvaKey", {"mirva", {}}, "x", "x"}),
    [](const testing::TestParamInfo<TypeAheadCase>& info) { return std::string(info.param.name); });

// A copy that takes long shows its label and progress row while it goes on.
// strace makes it certain: the seeks that come before the copy's first block
// take longer than any drawing waits, and the copy is stopped (SIGSTOP) past
// its first 4 MiB, where it looks for Esc, until the test has seen the screen.
TEST_F(TerminalTest, ALongCopyShowsItsProgressWhileItGoesOn) {
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  dir_.make_directory("WORK");
  dir_.make_directory("SAVE");
  const std::string bytes = lines_of((4 << 20) + 1);  // more than one block of the copy
  dir_.write("WORK/AA.DAT", bytes);
  // The leak checker of a sanitizer build cannot work under a tracer.
  // The blocks go by copy_file_range or, where the program copies them
  // itself (ext4), by pwrite in four times as many steps.
  Command kestro{"LSAN_OPTIONS=detect_leaks=0 strace -o /dev/null -e trace=lseek,copy_file_range,pwrite64 "
                 "-e inject=lseek:delay_exit=100000 -e inject=copy_file_range:signal=STOP:when=2 "
                 "-e inject=pwrite64:signal=STOP:when=5 kestro",
                 {"*.BAK"}};
  TmuxSession session(dir_.file("WORK"), kestro.shell_line(dir_));
  ASSERT_TRUE(session.wait_for("(4) Quit")) << session.capture();
  session.send_keys("1D:\\SAVE\r");
  bool shown = session.wait_until([](const std::vector<std::string>& rows) {
    // (The label's trailing blank is trimmed in what tmux shows.)
    return row_holding(rows, " [ESC] to Quit") != 0 && row_holding(rows, " 1  TRANSFERING:  AA.DAT") != 0;
  });
  EXPECT_TRUE(shown) << session.capture();
  session.signal_processes(SIGCONT);
  EXPECT_EQ(session.wait_for_status(), 0) << session.capture();
  EXPECT_EQ(dir_.read("SAVE/AA.DAT"), bytes);
}

// With stdout redirected and the keyboard a terminal, the screen is drawn on
// the controlling terminal (the pane) with raw keys, and stdout gets the
// transcript a headless run writes.
TEST_F(TerminalUseTest, OutputPipedFromATerminalDrawsThereAndPipesTheTranscript) {
  Command kestro{"kestro", {"*.BAK"}};
  TempDir headless_dir, scratch;
  write_files(headless_dir);
  RunOptions options;
  options.arguments = kestro.arguments;
  options.keys = "4";
  options.environment = Command::settings(headless_dir);
  RunResult headless = run("kestro", headless_dir, options);
  const std::vector<std::string> drawing = kestro.headless_rows(dir_, "");
  const std::string transcript = scratch.file("transcript"), status = scratch.file("status");
  TmuxSession session(dir_.path(), "{ " + kestro.shell_line(dir_) + "; echo $? > '" + status + "'; } | cat > '" +
                                       transcript + "'");
  expect_screen(session, drawing);
  session.send_keys("4");  // taken at once: no Enter
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_EQ(slurp(status), "0\n");
  EXPECT_EQ(slurp(transcript), headless.output);
  EXPECT_TRUE(session.terminal_restored());
}

// A terminal that cannot place the cursor is refused with one line before
// anything is touched.
struct CursorlessCase {
  const char* name;
  const char* setting;  // shell words in front of the command
  const char* term;     // as the line names it
};

class CursorlessTerminal : public TerminalUseTest, public testing::WithParamInterface<CursorlessCase> {};

// A compiled terminfo entry of that name with no capability at all.
void write_bare_terminfo_entry(const TempDir& dir, const std::string& name) {
  std::string entry;
  for (int value : {0432, static_cast<int>(name.size()) + 1, 0, 0, 0, 0}) {
    entry += static_cast<char>(value & 0xFF);
    entry += static_cast<char>(value >> 8);
  }
  dir.make_directory(name.substr(0, 1));
  dir.write(name.substr(0, 1) + "/" + name, entry + name + '\0');
}

TEST_P(CursorlessTerminal, IsRefusedWithOneLineAndStatus2) {
  const CursorlessCase& c = GetParam();
  TempDir terminfo;
  write_bare_terminfo_entry(terminfo, "nocup");
  Command vanto{"vanto", {}};
  TmuxSession session(dir_.path(), "TERMINFO='" + terminfo.path() + "'; export TERMINFO; " + c.setting + " " +
                                       vanto.shell_line(dir_));
  EXPECT_EQ(session.wait_for_status(), 2);
  // The line as the window wraps it, each row without its trailing blanks.
  const std::string line = "vanto: this terminal (" + std::string(c.term) +
                           ") cannot show the screen; redirect the output for a transcript";
  std::vector<std::string> wanted;
  for (size_t start = 0; start < line.size(); start += 80) {
    std::string row = line.substr(start, 80);
    wanted.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  }
  wanted.push_back("status 2");
  EXPECT_EQ(without_trailing_empty_rows(session.rows()), wanted) << session.capture();
  EXPECT_TRUE(session.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(
    Terms, CursorlessTerminal,
    testing::Values(CursorlessCase{"Dumb", "TERM=dumb", "TERM=dumb"},
                    CursorlessCase{"Unset", "unset TERM;", "TERM not set"},
                    CursorlessCase{"EntryWithoutCup", "TERM=nocup", "TERM=nocup"}),
    [](const testing::TestParamInfo<CursorlessCase>& info) { return std::string(info.param.name); });

// Only the rows that hold the user's earlier output go to the scrollback:
// the terminal is asked where its cursor is.
TEST_F(TerminalUseTest, TheScrollbackGetsTheEarlierOutputAndNoBlankRows) {
  Command vanto{"vanto", {}};
  std::vector<std::string> drawing = vanto.headless_rows(dir_, "");
  TmuxSession session(dir_.path(), "printf 'one\\ntwo\\nthree\\nfour\\n'; " + vanto.shell_line(dir_));
  expect_screen(session, drawing);
  std::vector<std::string> everything = lines_in(session.capture_with_scrollback());
  ASSERT_GE(everything.size(), 25u);
  std::vector<std::string> scrollback(everything.begin(), everything.end() - 25);
  EXPECT_EQ(scrollback, (std::vector<std::string>{"one", "two", "three", "four"})) << joined(everything);
  session.press("Enter");
  EXPECT_EQ(session.wait_for_status(), 0);
}

// A pty that reports 0x0 (script(1) with its stdin no terminal makes one):
// LINES and COLUMNS give the size.
struct NoSizeCase {
  const char* name;
  const char* lines;    // nullptr: not set
  const char* columns;
  int status;
  const char* refusal;  // the line on the terminal; nullptr for none
};

class TerminalReportingNoSize : public testing::TestWithParam<NoSizeCase> {};

TEST_P(TerminalReportingNoSize, TakesItsSizeFromLinesAndColumns) {
  const NoSizeCase& c = GetParam();
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script is not installed";
  TempDir dir;
  dir.write("NOTES.TXT", "a\r\nb\x1a\r\n");
  RunOptions options;
  options.arguments = {"NOTES.TXT"};
  options.wrapper = {"sh", "-c", "exec script -qefc \"$0 $*\" /dev/null"};
  options.environment = {{"TERM", "xterm"}};
  if (c.lines) options.environment["LINES"] = c.lines;
  if (c.columns) options.environment["COLUMNS"] = c.columns;
  RunResult result = run("zorbel", dir, options);
  EXPECT_EQ(result.status, c.status) << result.output;
  if (c.refusal) {
    EXPECT_NE(result.output.find(std::string("zorbel: ") + c.refusal), std::string::npos) << result.output;
    EXPECT_EQ(dir.read("NOTES.TXT"), "a\r\nb\x1a\r\n");
  } else {
    EXPECT_NE(result.output.find("Write complete"), std::string::npos) << result.output;
    EXPECT_EQ(dir.read("NOTES.TXT"), "a\r\nb\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TerminalReportingNoSize,
    testing::Values(NoSizeCase{"Neither", nullptr, nullptr, 2,
                               "this terminal is 0x0; it needs at least 80 columns and 25 rows"},
                    NoSizeCase{"Both", "25", "80", 0, nullptr},
                    NoSizeCase{"Larger", "40", "132", 0, nullptr},
                    NoSizeCase{"OneRowShort", "24", "80", 2, "this terminal is 80x24"},
                    NoSizeCase{"NotANumber", "25", "wide", 2, "this terminal is 0x25"}),
    [](const testing::TestParamInfo<NoSizeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::e2e
