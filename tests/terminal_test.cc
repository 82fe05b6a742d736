// The programs in a real terminal: tmux at 80x25, the screen read back with
// capture-pane, and the terminal's settings the same after as before. Also
// what a terminal user does to a running program: Ctrl-Z and fg, a start in
// the background, a window made too small and large again or only larger,
// the shell's prompt after every kind of end, and the scrollback of a long
// listing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/e2e.h"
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
  session.send_keys("C-c", false);
  EXPECT_EQ(session.wait_for_status(), 130);
  EXPECT_TRUE(session.terminal_restored());
}

TEST_F(TerminalTest, MirvaShowsTheAdapterLineInItsColourAndWaitsForAKey) {
  TmuxSession session(dir_.path(), "QX_ADAPTER=vga " + program("mirva"));
  ASSERT_TRUE(session.wait_for("ANY KEY TO END ..."));
  std::string before_name = colours_before(session.capture(true), "VGA MONITOR");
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
  std::string box = colours_before(session.capture(true), " CAUTION: Renaming");
  bool light_grey = box.find("48;5;145m") != std::string::npos || box.find("[47m") != std::string::npos ||
                    box.find(";47m") != std::string::npos || box.find("48;2;170;170;170m") != std::string::npos;
  EXPECT_TRUE(light_grey) << box;
  session.send_keys("Enter", false);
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
  std::string marker = colours_before(session.capture(true), "_\x1b");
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
  std::vector<std::string> headless_rows(const TempDir& dir, const std::string& keys) const {
    RunOptions options;
    options.arguments = arguments;
    options.keys = keys;
    options.environment = settings(dir);
    RunResult result = run(program, dir, options);
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(result.dump.row(row));
    return rows;
  }
  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
};

std::vector<std::string> without_trailing_empty_rows(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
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
  TmuxSession session(dir_.path());
  std::string before = session.terminal_settings();
  session.type_line(c.command.shell_line(dir_));
  ASSERT_TRUE(session.wait_for(c.waits_for)) << session.capture();
  std::vector<std::string> drawing = without_trailing_empty_rows(session.rows());
  if (c.by_kill) {
    session.signal_program(SIGTSTP);
  } else {
    session.send_keys("C-z", false);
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
  expect_screen(session, c.command.headless_rows(dir_, c.keys));
  session.send_keys("C-c", false);
  EXPECT_EQ(session.wait_for_status(), 130);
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
  session.send_keys("Enter", false);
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
  session.send_keys("C-c", false);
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
  session.send_keys("C-c", false);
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
  if (*c.key) session.send_keys(c.key, false);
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
  std::vector<std::string> printed = without_trailing_empty_rows(lines_of(headless.output));
  ASSERT_GT(printed.size(), 60u);
  TmuxSession session(dir_.path(), kestro.shell_line(dir_));
  ASSERT_TRUE(session.wait_for("(4) Quit"));
  std::vector<std::string> final_rows;
  for (int row = 1; row <= 25; ++row) final_rows.push_back(headless.dump.row(row));
  expect_screen(session, final_rows);
  // Every row printed, in order, from the TOTAL line to the menu.
  std::vector<std::string> everything = lines_of(session.capture_with_scrollback());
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

}  // namespace
}  // namespace qx::e2e
