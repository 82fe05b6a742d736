// The read-back of a listing from a Console: the names taken, the preview
// items printed below the listing, the names left out when the preview
// would have made the screen scroll, and how many names a screen can take.
#include "group_renamer/read_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "group_renamer/name_derivation.h"

namespace qx::vanto {
namespace {

class CountingSink : public ScreenSink {
 public:
  void row_scrolled_off(const platform::Row&) override { ++rows_scrolled; }
  void changed() override {}
  void present() override {}
  int rows_scrolled = 0;
};

class NoKeys : public KeySource {
 public:
  std::string poll() override { return ""; }
  std::string wait() override { throw ProgramEnd{exit_status::kInputExhausted}; }
};

// "F01     .TXT", "F02     .TXT", ...
std::vector<std::string> numbered_names(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "     .TXT");
  return names;
}

class ReadBack : public testing::Test {
 protected:
  // A listing as the listing service prints it, then the separator and the
  // heading, leaving the cursor where the preview begins.
  void show_listing(const std::vector<std::string>& names) {
    console_.print({"D:\\", line_end});
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0 && i % 4 == 0) console_.print({line_end});
      console_.print({tab_to(1 + 18 * static_cast<int>(i % 4)), names[i]});
    }
    console_.print({line_end, " 1000000 Bytes free", line_end});
    console_.print({line_end, line_end, std::string(79, '='), line_end, line_end, "THESE ARE THE NEW NAMES:",
                    line_end, line_end});
  }

  void read_back(const std::string& to_pattern) { read_back_names(console_, to_pattern, lists_, steps_); }

  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
      text += static_cast<char>(console_.char_at(number, column));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  CountingSink sink_;
  NoKeys keys_;
  Console console_{sink_, keys_};
  Outcome outcome_;
  StepRunner steps_{outcome_};
  NameLists lists_;
};

TEST_F(ReadBack, LastRowPartFullEndsAtItsFirstBlankField) {
  std::vector<std::string> names = {"ABC     .TXT", "README  .   ", "A       .C  ", "B       .TXT", "Z       .TXT"};
  show_listing(names);
  read_back("*.BAK");
  EXPECT_EQ(lists_.old_names, names);
  EXPECT_EQ(lists_.new_names, (std::vector<std::string>{"ABC     .BAK", "README  .BAK", "A       .BAK",
                                                         "B       .BAK", "Z       .BAK"}));
  // Listing rows 2-3, closing row 4, separator 7, heading 9, preview from 11.
  EXPECT_EQ(row(11), "ABC     .BAK      README  .BAK      A       .BAK      B       .BAK");
  EXPECT_EQ(row(12), "Z       .BAK");
  EXPECT_EQ(console_.cursor_row(), 12);
  EXPECT_EQ(console_.cursor_column(), 19);
}

TEST_F(ReadBack, LastRowFullEndsAtTheClosingRow) {
  show_listing(numbered_names(8));
  read_back("NEW.*");
  EXPECT_EQ(lists_.name_count(), 8);
  EXPECT_EQ(lists_.new_names.back(), "NEW.TXT");
  EXPECT_EQ(row(11), "NEW.TXT      NEW.TXT      NEW.TXT      NEW.TXT      NEW.TXT      NEW.TXT");
  EXPECT_EQ(row(12), "NEW.TXT      NEW.TXT");
}

TEST_F(ReadBack, ThirtyTwoNamesAreReadWhileTheScreenStandsStill) {
  show_listing(numbered_names(32));
  read_back("*.*");
  EXPECT_EQ(lists_.old_names, numbered_names(32));
  EXPECT_EQ(lists_.new_names, numbered_names(32));
  EXPECT_EQ(sink_.rows_scrolled, 0);
  EXPECT_EQ(row(15), "THESE ARE THE NEW NAMES:");
  for (int r = 2; r <= 9; ++r) EXPECT_EQ(row(r + 15), row(r)) << "preview row " << r + 15;
  EXPECT_EQ(console_.cursor_row(), 24);
}

struct OverflowCase {
  int listed;
  std::string to_pattern;
  int taken;
  std::string last_new_name;
};

class ReadBackOverflow : public ReadBack, public testing::WithParamInterface<OverflowCase> {};

// The preview stops before an item that would scroll the listing; the lists
// hold exactly the names the preview shows.
TEST_P(ReadBackOverflow, StopsBeforeThePreviewScrollsAndTakesOnlyWhatItShows) {
  const OverflowCase& c = GetParam();
  std::vector<std::string> listed = numbered_names(c.listed);
  show_listing(listed);
  read_back(c.to_pattern);
  EXPECT_EQ(sink_.rows_scrolled, 0);
  ASSERT_EQ(lists_.name_count(), c.taken);
  EXPECT_EQ(lists_.new_names.size(), lists_.old_names.size());
  EXPECT_EQ(lists_.old_names, std::vector<std::string>(listed.begin(), listed.begin() + c.taken));
  EXPECT_EQ(lists_.new_names.back(), c.last_new_name);
  EXPECT_GE(console_.cursor_row(), 24);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, ReadBackOverflow,
    testing::Values(
        // Listing rows 2-10, preview rows 18-25.
        OverflowCase{36, "*.*", 32, "F32     .TXT"},
        // Listing rows 2-11, preview rows 19-25.
        OverflowCase{40, "*.BAK", 28, "F28     .BAK"},
        // 26-column items, three to a row: preview rows 17-25.
        OverflowCase{32, "LONGBASENAME.LONGEXT", 27, "LONGBASENAME.LONGEXT"},
        // 107-column items, each on two rows of its own: preview rows 11-24.
        OverflowCase{8, std::string(100, 'X'), 7, std::string(100, 'X') + "."}),
    [](const auto& info) { return std::to_string(info.param.listed) + "Listed_" + std::to_string(info.param.taken) + "Taken"; });

// A screen lists no more names than its preview shows whole: the preview
// begins eight rows below the last row of names, as on VANTO's screen.
struct ScreenCase {
  std::string name;
  std::string to_pattern;
  int names;
};

class NamesPerScreen : public ReadBack, public testing::WithParamInterface<ScreenCase> {};

TEST_P(NamesPerScreen, ThatManyArePreviewedWholeWithTheScreenStill) {
  const ScreenCase& c = GetParam();
  ASSERT_EQ(names_per_screen(new_name_width(c.to_pattern), 8), c.names);
  show_listing(numbered_names(c.names));
  read_back(c.to_pattern);
  EXPECT_EQ(lists_.name_count(), c.names);
  EXPECT_EQ(sink_.rows_scrolled, 0);
}

TEST_P(NamesPerScreen, OneMoreWouldNotFit) {
  const ScreenCase& c = GetParam();
  show_listing(numbered_names(c.names + 1));
  read_back(c.to_pattern);
  EXPECT_LE(lists_.name_count(), c.names);
}

INSTANTIATE_TEST_SUITE_P(
    ToPatterns, NamesPerScreen,
    testing::Values(ScreenCase{"TwelveCharacterNames", "*.BAK", 32},
                    // 26-column items, three to a row.
                    ScreenCase{"TwentyCharacterNames", "LONGBASENAME.LONGEXT", 28},
                    // A TO answer of 27 characters: 40-column items, two to a row.
                    ScreenCase{"WidestPromptAnswer", "*." + std::string(25, 'X'), 22},
                    // 107-column items, each on two rows of its own.
                    ScreenCase{"NamesWiderThanARow", std::string(100, 'X'), 7}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

TEST_F(ReadBack, EmptyListsAfterClearing) {
  show_listing(numbered_names(3));
  read_back("*.*");
  clear_name_lists(lists_);
  EXPECT_EQ(lists_.name_count(), 0);
  EXPECT_TRUE(lists_.new_names.empty());
}

}  // namespace
}  // namespace qx::vanto
