// The programs in a real terminal: tmux at 80x25, the screen read back with
// capture-pane, and the terminal's settings the same after as before.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qx::e2e
