// The programs in a real terminal: tmux at 80x25, the screen read back with
// capture-pane, and the terminal's settings the same after as before.
#include <gtest/gtest.h>

#include "tests/e2e.h"
#include "tests/tmux.h"

namespace qx::e2e {
namespace {

std::string program(const std::string& name) { return bin_directory() + "/" + name; }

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
  std::string coloured = session.capture(true);
  std::string before_name = coloured.substr(0, coloured.find("VGA MONITOR"));
  // Light red (PC colour 12) in whichever palette the terminal reports.
  bool light_red = before_name.find("38;5;203m") != std::string::npos || before_name.find("[91m") != std::string::npos ||
                   before_name.find("38;2;255;85;85m") != std::string::npos;
  EXPECT_TRUE(light_red) << coloured;
  session.send_keys("x");
  EXPECT_EQ(session.wait_for_status(), 0);
  EXPECT_TRUE(session.terminal_restored());
}

}  // namespace
}  // namespace qx::e2e
