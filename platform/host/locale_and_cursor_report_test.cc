// The terminal's character set judged by locale and character-set names, and
// its answer to where the cursor is, found among keys typed meanwhile.
#include "platform/host/terminal.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace qx::platform {
namespace {

// Runs tables of names and byte strings through names_utf8 and take_cursor_report, then exercises
// ask_cursor_position over two pipes in place of a keyboard and a terminal. The pipe tests write
// the input before the call, so it is already waiting when the question goes out. What was asked
// is read back from the other pipe afterwards.
struct NameCase {
  const char* test_name;
  const char* name;
  bool utf8;
};

class LocaleName : public testing::TestWithParam<NameCase> {};

TEST_P(LocaleName, SaysWhetherItsCharacterSetIsUtf8) { EXPECT_EQ(names_utf8(GetParam().name), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(
    Names, LocaleName,
    testing::Values(NameCase{"LanguageAndUtf8", "de_DE.UTF-8", true}, NameCase{"LowerCaseWithoutDash", "C.utf8", true},
                    NameCase{"CodesetAlone", "UTF-8", true}, NameCase{"WithModifier", "sr_RS.UTF-8@latin", true},
                    NameCase{"Latin1", "en_US.ISO-8859-1", false}, NameCase{"Posix", "POSIX", false},
                    NameCase{"C", "C", false}, NameCase{"AsciiCodeset", "ANSI_X3.4-1968", false},
                    NameCase{"Empty", "", false}, NameCase{"None", nullptr, false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.test_name); });

struct ReportCase {
  const char* test_name;
  const char* bytes;
  int row, column;     // 0: no report
  const char* others;  // what is left for the keyboard
};

class CursorReport : public testing::TestWithParam<ReportCase> {};

TEST_P(CursorReport, IsTakenOutOfTheKeysAroundIt) {
  const ReportCase& c = GetParam();
  std::string bytes = c.bytes;
  std::optional<CursorPosition> position = take_cursor_report(bytes);
  // A row of 0 in the table means that no report is expected, so the position is compared only for
  // the other cases.
  ASSERT_EQ(position.has_value(), c.row != 0);
  if (position) {
    EXPECT_EQ(std::make_pair(position->row, position->column), std::make_pair(c.row, c.column));
  }
  // Checked without a report too: a sequence that is not whole must leave the bytes untouched.
  EXPECT_EQ(bytes, c.others);
}

// In AfterAnArrowAndAnEsc the arrow's ESC [ is followed by A, not a number, so the search moves
// on. The lone ESC is not followed by [ and stays with the keys; only ESC [25;80R is cut out.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CursorReport,
    testing::Values(ReportCase{"Alone", "\x1b[12;1R", 12, 1, ""},
                    ReportCase{"BetweenKeys", "4\x1b[5;17Rx", 5, 17, "4x"},
                    ReportCase{"AfterAnArrowAndAnEsc", "\x1b[A\x1b\x1b[25;80R", 25, 80, "\x1b[A\x1b"},
                    ReportCase{"WithoutItsEnd", "\x1b[1;2", 0, 0, "\x1b[1;2"},
                    ReportCase{"CutShort", "a\x1b[7;", 0, 0, "a\x1b[7;"},
                    ReportCase{"NoNumbers", "\x1b[;R", 0, 0, "\x1b[;R"},
                    ReportCase{"None", "keys", 0, 0, "keys"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.test_name); });

// Over pipes: the question goes out on one, keys and the answer come on the other.
class AskCursorPosition : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keys_), 0);
    ASSERT_EQ(pipe(terminal_), 0);
  }
  void TearDown() override {
    for (int descriptor : {keys_[0], keys_[1], terminal_[0], terminal_[1]}) close(descriptor);
  }
  std::string asked() {
    char bytes[16];
    // This blocks while the pipe is empty, because the test holds the write end open; call it only
    // after the question was sent.
    ssize_t count = read(terminal_[0], bytes, sizeof bytes);
    return std::string(bytes, count > 0 ? static_cast<size_t>(count) : 0);
  }
  int keys_[2];
  int terminal_[2];
};

TEST_F(AskCursorPosition, KeepsTheKeysTypedAroundTheAnswer) {
  ASSERT_TRUE(write_all(keys_[1], "4\x1b[9;1Rx"));
  std::string others;
  // The answer is already in the pipe, so the 120 seconds pass only if it is not recognised.
  std::optional<CursorPosition> position =
      ask_cursor_position(keys_[0], terminal_[1], std::chrono::seconds(120), others);
  EXPECT_EQ(asked(), "\x1b[6n");
  ASSERT_TRUE(position);
  EXPECT_EQ(position->row, 9);
  EXPECT_EQ(others, "4x");
}

TEST_F(AskCursorPosition, WithoutAnAnswerEveryByteReadIsKept) {
  // The report stops before its column. The write end stays open, so the wait sees no end of input
  // and runs its 20 ms before handing the bytes over.
  ASSERT_TRUE(write_all(keys_[1], "ab\x1b[3;"));
  std::string others;
  EXPECT_FALSE(ask_cursor_position(keys_[0], terminal_[1], std::chrono::milliseconds(20), others));
  EXPECT_EQ(others, "ab\x1b[3;");
}

}  // namespace
}  // namespace qx::platform
