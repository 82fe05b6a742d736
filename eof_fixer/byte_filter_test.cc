// The block pass against the plain rule, byte by byte, on every shape of
// input: the same kept bytes and the same counts.
#include "eof_fixer/byte_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qx::zorbel {
namespace {

// Kept bytes and both counts in one value, so that a single comparison covers all that
// filter_block gives back.
struct Filtered {
  std::string kept;
  long long end_of_file_characters = 0;
  long long carriage_returns = 0;
  bool operator==(const Filtered&) const = default;
};

// Form feeds are dropped without being counted, while carriage returns are counted and still kept.
Filtered by_the_rule(const std::string& bytes) {
  Filtered result;
  for (char byte : bytes) {
    if (byte == kEndOfFile) ++result.end_of_file_characters;
    if (byte == kCarriageReturn) ++result.carriage_returns;
    if (byte != kEndOfFile && byte != kFormFeed) result.kept += byte;
  }
  return result;
}

// The slack is needed because whole vectors are stored, even when few of their bytes are kept.
// Only the returned number of bytes is read back; what lies behind them is leftover.
Filtered by_blocks(const std::string& bytes) {
  std::vector<char> out(bytes.size() + kFilterSlack);
  BlockCounts counts;
  size_t kept = filter_block(bytes, out.data(), counts);
  return {std::string(out.data(), kept), counts.end_of_file_characters, counts.carriage_returns};
}

// Sizes instead of contents, as some inputs are over 100,000 bytes long.
void PrintTo(const Filtered& filtered, std::ostream* out) {
  *out << filtered.kept.size() << " bytes kept, " << filtered.end_of_file_characters << " EOFs, "
       << filtered.carriage_returns << " CRs";
}

// Lengths 0 to 99 give up to six whole vectors with every tail of 0 to 15 bytes.
TEST(FilterBlock, KeepsAndCountsAsTheByteRuleOnEveryShapeAndLength) {
  std::mt19937 random(26);
  const std::string alphabet = std::string("\x1a\x0c\r\n") + "ab";
  for (size_t length = 0; length < 100; ++length) {
    for (int density = 0; density <= 4; ++density) {
      std::string bytes;
      for (size_t i = 0; i < length; ++i) {
        // Density 0 never forces a special byte and 4 always does; at 2 about half are forced,
        // from the first four of the alphabet.
        bool special = static_cast<int>(random() % 4) < density;
        bytes += special ? alphabet[random() % 4] : static_cast<char>(random() % 256);
      }
      EXPECT_EQ(by_blocks(bytes), by_the_rule(bytes)) << "length " << length << ", density " << density;
    }
  }
}

// The three-byte and seven-byte patterns do not divide sixteen, so the dropped bytes fall on
// different positions from vector to vector.
TEST(FilterBlock, DenseAndEmptyShapes) {
  const std::vector<std::string> shapes = {
      std::string(1 << 17, 'a'),
      std::string(1 << 17, '\x1a'),
      [] { std::string s; while (s.size() < (1 << 17)) s += "a\x1a"; return s; }(),
      [] { std::string s; while (s.size() < (1 << 17)) s += "ab\x0c"; return s; }(),
      [] { std::string s; while (s.size() < (1 << 17)) s += "line\r\n\x1a"; return s; }(),
  };
  for (const std::string& bytes : shapes) EXPECT_EQ(by_blocks(bytes), by_the_rule(bytes));
}

}  // namespace
}  // namespace qx::zorbel
