// The block pass against the line rule applied to the whole file at once, on
// random text cut into blocks at every place.
#include "blank_line_remover/line_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qx::plimso {
namespace {

struct Result {
  std::string copy;
  std::vector<long long> dropped;
  bool operator==(const Result&) const = default;
};

void PrintTo(const Result& result, std::ostream* out) {
  *out << testing::PrintToString(result.copy) << ", dropped " << testing::PrintToString(result.dropped);
}

// Lines end at LF, a CR in front of it is not part of the line, and bytes
// after the last LF are a line of their own.
Result by_the_rule(std::string_view bytes) {
  Result result;
  long long number = 0;
  while (!bytes.empty()) {
    size_t line_feed = bytes.find('\n');
    std::string line(bytes.substr(0, line_feed));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    if (line.empty()) {
      result.dropped.push_back(number);
    } else {
      result.copy += line + "\r\n";
    }
    bytes.remove_prefix(line_feed == std::string_view::npos ? bytes.size() : line_feed + 1);
  }
  return result;
}

Result by_blocks(std::string_view bytes, const std::vector<size_t>& cuts) {
  Result result;
  LineScanner scanner([&](std::string_view kept) { result.copy += kept; },
                      [&](long long number) { result.dropped.push_back(number); });
  size_t from = 0;
  for (size_t cut : cuts) {
    scanner.scan(bytes.substr(from, cut - from));
    from = cut;
  }
  scanner.scan(bytes.substr(from));
  scanner.finish();
  return result;
}

TEST(LineScanner, GivesWhatTheLineRuleGivesWhereverTheBlocksEnd) {
  std::mt19937 random(4);
  const std::string alphabet = "\r\n\r\nab";
  for (int round = 0; round < 400; ++round) {
    std::string text;
    size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    Result expected = by_the_rule(text);
    EXPECT_EQ(by_blocks(text, {}), expected) << testing::PrintToString(text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(by_blocks(text, {cut}), expected) << testing::PrintToString(text) << " cut at " << cut;
    }
    std::vector<size_t> every_byte;
    for (size_t cut = 1; cut < text.size(); ++cut) every_byte.push_back(cut);
    EXPECT_EQ(by_blocks(text, every_byte), expected) << testing::PrintToString(text) << " byte by byte";
  }
}

TEST(LineScanner, KeepsRunsOfCrLfLinesInOnePiece) {
  int pieces = 0;
  LineScanner scanner([&](std::string_view) { ++pieces; }, [](long long) {});
  scanner.scan("one\r\ntwo\r\nthree\r\n\r\nfour\r\n");
  scanner.finish();
  EXPECT_EQ(pieces, 2);
}

}  // namespace
}  // namespace qx::plimso
