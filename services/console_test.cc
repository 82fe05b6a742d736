// Console operations on the 25x80 grid: printing rules, scrolling, the text
// window, colours, display modes and line input.
#include "services/console.h"

#include <gtest/gtest.h>

#include <deque>

#include "services/run_error.h"

namespace qx {
namespace {

// Keeps the text of scrolled-off rows so tests can check what left the screen and in which order;
// the drawing calls do nothing.
class RecordingSink : public ScreenSink {
 public:
  void row_scrolled_off(const platform::Row& row) override {
    std::string text;
    for (const platform::Cell& cell : row) text += static_cast<char>(cell.code);
    // A blank row makes the search return npos, which wraps to 0 when 1 is added, so the row is
    // recorded as an empty string.
    scrolled.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  void changed() override {}
  void present() override {}
  std::vector<std::string> scrolled;
};

class ScriptedKeys : public KeySource {
 public:
  std::string poll() override { return keys.empty() ? "" : take(); }
  // Throws instead of blocking, so a test that scripts too few keys ends rather than hangs.
  std::string wait() override {
    if (keys.empty()) throw ProgramEnd{exit_status::kInputExhausted};
    return take();
  }
  std::deque<std::string> keys;

 private:
  // Needs a key in the queue: both callers check for an empty one first.
  std::string take() {
    std::string key = keys.front();
    keys.pop_front();
    return key;
  }
};

class ConsoleTest : public testing::Test {
 protected:
  // Reads the cells back without their trailing blanks, so a blank row compares equal to "".
  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += static_cast<char>(console_.char_at(number, column));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // Queues one key per character, control characters such as \b and \r included.
  void type(const std::string& text) {
    for (char c : text) keys_.keys.push_back(std::string(1, c));
  }

  RecordingSink sink_;
  ScriptedKeys keys_;
  // Declared after the sink and the keys because it is built with references to them. Modes 9 and
  // 2 are the granted ones.
  Console console_{sink_, keys_, {9, 2}};
};

TEST_F(ConsoleTest, StartsBlankWithTheCursorHomeInLightGreyOnBlack) {
  EXPECT_EQ(console_.cursor_row(), 1);
  EXPECT_EQ(console_.cursor_column(), 1);
  EXPECT_EQ(console_.screen().at(25, 80).attribute, 0x07);
  EXPECT_EQ(console_.char_at(1, 1), ' ');
}

TEST_F(ConsoleTest, ItemThatDoesNotFitStartsTheNextRow) {
  // Columns 60 to 80 leave 21 cells for an item of 24 characters, so the whole item moves down.
  console_.locate(3, 60);
  console_.print({"Any key to continue ... ", line_end});
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), "Any key to continue ...");
  EXPECT_EQ(console_.cursor_row(), 5);
}

TEST_F(ConsoleTest, TextLongerThanARowWrapsAtTheRowsEnd) {
  console_.print({std::string(85, 'x')});
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(row(2), "xxxxx");
  EXPECT_EQ(console_.cursor_column(), 6);
}

TEST_F(ConsoleTest, ExactlyFullRowThenLineEndMovesDownOneRow) {
  // The full row leaves the cursor at column 81 with the wrap still pending, so the line end moves
  // down once, not twice.
  console_.print({std::string(80, '='), line_end, "next"});
  EXPECT_EQ(row(2), "next");
}

TEST_F(ConsoleTest, ZonesNumbersAndTabs) {
  // The first text ends at column 12 and the zone move goes to 15; the second ends at 26 and the
  // move goes to 29. The numbers print with a leading blank.
  console_.print({"AB      .X  ", zone, "CD      .Y  ", zone, int64_t{3}, zone, 7.5, line_end});
  EXPECT_EQ(row(1), "AB      .X    CD      .Y     3             7.5");
  console_.print({tab_to(10), "here", line_end});
  EXPECT_EQ(row(2), "         here");
}

TEST_F(ConsoleTest, ZoneMoveAfterTheLastZoneEndsTheRow) {
  // The "x" leaves the cursor at column 72, and the next zone would start at 85, past the row's
  // end.
  console_.locate(1, 71);
  console_.print({"x", zone, "y"});
  EXPECT_EQ(console_.cursor_row(), 2);
  EXPECT_EQ(row(2), "y");
}

TEST_F(ConsoleTest, LineEndOnTheLastRowScrollsAndHandsTheTopRowOn) {
  // The first 24 line ends bring the cursor to row 25; the last two each scroll one row off.
  for (int i = 1; i <= 26; ++i) console_.print({"row " + std::to_string(i), line_end});
  EXPECT_EQ(sink_.scrolled, (std::vector<std::string>{"row 1", "row 2"}));
  EXPECT_EQ(row(1), "row 3");
  EXPECT_EQ(row(24), "row 26");
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(console_.cursor_row(), 25);
}

TEST_F(ConsoleTest, TextWindowBoundsScrollingAndClearing) {
  console_.print({"kept above", line_end});
  console_.set_text_window(3, 5);
  console_.locate(5, 1);
  console_.print({"a", line_end, "b"});
  EXPECT_EQ(row(1), "kept above");
  EXPECT_EQ(row(4), "a");
  EXPECT_EQ(row(5), "b");
  // The window's top row leaves the screen; the rows above it stay.
  EXPECT_EQ(sink_.scrolled, std::vector<std::string>{""});
  console_.clear_screen();
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(1), "kept above");
  EXPECT_EQ(console_.cursor_row(), 3);
}

TEST_F(ConsoleTest, ColoursMakeTheAttributeByte) {
  // 30 is 16 + 14: the 16 sets the attribute's top bit (0x80) and 14 is the low digit E.
  console_.set_color(30, 0);
  console_.print({"_"});
  console_.set_color(0, 7);
  console_.print({"L"});
  // With the foreground alone given, background 7 stays in force.
  console_.set_color(12);
  console_.print({"V"});
  EXPECT_EQ(console_.screen().at(1, 1).attribute, 0x8E);
  EXPECT_EQ(console_.screen().at(1, 2).attribute, 0x70);
  EXPECT_EQ(console_.screen().at(1, 3).attribute, 0x7C);
  EXPECT_THROW(console_.set_color(32), RunError);
}

TEST_F(ConsoleTest, ScreenModesAreGrantedOnlyWhenTheAdapterHasThem) {
  EXPECT_THROW(console_.set_screen_mode(13), RunError);
  EXPECT_EQ(console_.screen_mode(), 0);
  console_.set_screen_mode(9);
  EXPECT_EQ(console_.screen_mode(), 9);
}

TEST_F(ConsoleTest, ReadLineEchoesEditsAndEndsTheRow) {
  console_.print({"Name: "});
  // The backspace takes back the x, and the carriage return ends the entry without becoming part
  // of it.
  type("abx\bc\r");
  EXPECT_EQ(console_.read_line("the test's prompt"), "abc");
  EXPECT_EQ(row(1), "Name: abc");
  EXPECT_EQ(console_.cursor_row(), 2);
  EXPECT_EQ(console_.cursor_column(), 1);
}

TEST_F(ConsoleTest, WaitKeyDoesNotShowTheKeyAndPollNeverWaits) {
  EXPECT_EQ(console_.poll_key(), "");
  type("q");
  EXPECT_EQ(console_.wait_key("the test's key"), "q");
  EXPECT_EQ(row(1), "");
  // The only key was taken above, so this wait finds the queue empty.
  EXPECT_THROW(console_.wait_key("the test's key"), ProgramEnd);
}

TEST_F(ConsoleTest, PositionsOffTheScreenAreRefused) {
  EXPECT_THROW(console_.locate(26, 1), RunError);
  EXPECT_THROW(console_.char_at(1, 81), RunError);
  EXPECT_THROW(console_.set_text_window(5, 3), RunError);
}

}  // namespace
}  // namespace qx
