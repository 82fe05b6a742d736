// The number form and the print zones.
#include "services/print_list.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(NumberToText, WholeValuesInFullWithTheSignPlace) {
  EXPECT_EQ(number_to_text(int64_t{0}), " 0");
  EXPECT_EQ(number_to_text(int64_t{12}), " 12");
  EXPECT_EQ(number_to_text(int64_t{-2}), "-2");
  // Counters never stop counting where single precision would.
  EXPECT_EQ(number_to_text(int64_t{16777217}), " 16777217");
  // A whole double below 1e15 goes through the integer overload, so it gets neither a fraction nor
  // an exponent.
  EXPECT_EQ(number_to_text(3.0), " 3");
}

// Widening a float product to double exposes digits past single precision; "%.7G" rounds them off,
// so 33.462272 shows as 33.46227. 1.5e20 is whole but not below 1e15, so it takes the E form.
TEST(NumberToText, FractionsShowAtMostSevenSignificantDigits) {
  EXPECT_EQ(number_to_text(static_cast<double>(12288000.0f * 1E-06f)), " 12.288");
  EXPECT_EQ(number_to_text(static_cast<double>(33462272.0f * 1E-06f)), " 33.46227");
  EXPECT_EQ(number_to_text(static_cast<double>(1213952.0f * 1E-06f)), " 1.213952");
  EXPECT_EQ(number_to_text(0.5), " 0.5");
  EXPECT_EQ(number_to_text(-0.25), "-0.25");
  EXPECT_EQ(number_to_text(1.5e20), " 1.5E+20");
}

TEST(PrintItem, NumberItemsCarryOneBlankBehind) {
  PrintItem item(int64_t{7});
  EXPECT_EQ(item.text(), " 7 ");
  // Copying points the text at the copy's own array; a view into the source's would dangle once
  // that item is gone.
  PrintItem copy = item;
  EXPECT_EQ(copy.text(), " 7 ");
}

TEST(PrintZones, ZonesStartEveryFourteenColumns) {
  EXPECT_EQ(next_zone_column(1), 15);
  EXPECT_EQ(next_zone_column(14), 15);
  EXPECT_EQ(next_zone_column(15), 29);
  EXPECT_EQ(next_zone_column(70), 71);
  // The next start, 85, is past the loop's limit of 71, so 0 asks for a new row.
  EXPECT_EQ(next_zone_column(71), 0);
}

}  // namespace
}  // namespace qx
