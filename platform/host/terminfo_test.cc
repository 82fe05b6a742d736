// max_colors and cup from compiled terminfo entries.
#include "platform/host/terminfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qx::platform {
namespace {

// A compiled entry with the given names and max_colors, numbers 16- or
// 32-bit wide, and the first `strings` string capabilities, cup (the 11th)
// absent or not.
std::string entry_with_colors(int colors, bool long_numbers, const std::string& names = "test|odd", int strings = 0,
                              bool cup = false) {
  std::string bytes;
  // Low byte first, as read_short expects; -1 becomes FF FF.
  auto put_short = [&](int value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
  };
  put_short(long_numbers ? 01036 : 0432);
  // The count includes the zero byte that ends the names.
  put_short(static_cast<int>(names.size()) + 1);
  put_short(2);   // booleans
  put_short(15);  // numbers
  put_short(strings);
  put_short(strings > 0 ? 1 : 0);  // the string table: one empty string
  bytes += names + '\0';
  bytes += std::string(2, '\1');
  // Same padding as the reader assumes: test|odd gives 12 + 9 + 2 = 23 bytes, so one is added.
  if (bytes.size() % 2) bytes += '\0';
  for (int i = 0; i < 15; ++i) {
    // All other numbers are absent, so a read at a wrong index gives 0 and not the colours.
    int value = i == 13 ? colors : -1;
    for (int b = 0; b < (long_numbers ? 4 : 2); ++b) bytes += static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xFF);
  }
  // Offset 0 counts as present and points at the empty string in the table; -1 marks a string as
  // absent.
  for (int i = 0; i < strings; ++i) put_short(i == 10 && cup ? 0 : -1);
  if (strings > 0) bytes += '\0';
  return bytes;
}

TEST(Terminfo, ReadsMaxColorsInBothNumberWidths) {
  EXPECT_EQ(max_colors_of_entry(entry_with_colors(8, false)), 8);
  EXPECT_EQ(max_colors_of_entry(entry_with_colors(256, false, "odd-length")), 256);
  // This value is 1 << 24, which only the 4-byte format can hold.
  EXPECT_EQ(max_colors_of_entry(entry_with_colors(16777216, true)), 16777216);
}

TEST(Terminfo, AbsentCapabilityIsNoColourAndNoEntryGivesNothing) {
  EXPECT_EQ(max_colors_of_entry(entry_with_colors(-1, false)), 0);
  // These 20 bytes are long enough for a header, so it is the magic number that rejects them.
  EXPECT_FALSE(max_colors_of_entry("not a terminfo entry"));
  std::string cut = entry_with_colors(8, false);
  // The whole entry has 54 bytes. Cut to 48 it ends before max_colors, which takes bytes 50 and
  // 51.
  EXPECT_FALSE(max_colors_of_entry(cut.substr(0, cut.size() - 6)));
  // Refused for its slashes before any directory is searched.
  EXPECT_FALSE(terminfo_max_colors("../../etc/passwd"));
}

TEST(Terminfo, PlacesTheCursorOnlyWithCup) {
  EXPECT_EQ(entry_places_cursor(entry_with_colors(8, false, "test", 30, true)), true);
  EXPECT_EQ(entry_places_cursor(entry_with_colors(8, true, "test", 30, true)), true);
  EXPECT_EQ(entry_places_cursor(entry_with_colors(8, false, "test", 30, false)), false);
  // Ten strings end at index 9, one short of cup.
  EXPECT_EQ(entry_places_cursor(entry_with_colors(8, false, "test", 10, false)), false) << "too few strings for cup";
  EXPECT_EQ(entry_places_cursor(entry_with_colors(8, false, "test")), false);
  EXPECT_FALSE(entry_places_cursor("not a terminfo entry"));
  std::string cut = entry_with_colors(8, false, "test", 30, true);
  // Of 111 bytes 69 remain: the numbers, ending at 50, are whole, but cup's offset at 70 is gone.
  EXPECT_FALSE(entry_places_cursor(cut.substr(0, cut.size() - 42)));
}

TEST(Terminfo, InstalledEntriesWhereThereAreAny) {
  // This one entry decides for the rest: once it is found, xterm, vt100 and dumb must be installed
  // too.
  if (!terminfo_max_colors("xterm-256color")) GTEST_SKIP() << "no terminfo database here";
  EXPECT_EQ(terminfo_max_colors("xterm-256color"), 256);
  EXPECT_EQ(terminfo_max_colors("xterm"), 8);
  EXPECT_EQ(terminfo_max_colors("vt100"), 0);
  EXPECT_EQ(terminfo_places_cursor("xterm"), true);
  EXPECT_EQ(terminfo_places_cursor("dumb"), false);
  EXPECT_FALSE(terminfo_places_cursor("no-such-terminal"));
}

}  // namespace
}  // namespace qx::platform
