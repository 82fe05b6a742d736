// Key decoding: escape sequences, a lone Esc, Backspace and UTF-8 input.
#include "platform/pc/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace qx::platform {
namespace {

// Runs byte strings through a fresh decoder in its terminal mode and compares the keys that come
// out, in order. The time-out is optional, because a lone Esc and an unfinished sequence give
// nothing until it comes.
constexpr char kEsc[] = "\x1b";

std::vector<std::string> decode(const std::string& bytes, bool then_time_out = false) {
  KeyDecoder decoder;
  for (char byte : bytes) decoder.feed(static_cast<unsigned char>(byte));
  if (then_time_out) decoder.time_out();
  std::vector<std::string> keys;
  while (decoder.has_key()) keys.push_back(decoder.next_key());
  return keys;
}

TEST(KeyDecoder, LoneEscIsAKeyOnlyAfterTheTimeOut) {
  EXPECT_TRUE(decode(kEsc).empty());
  EXPECT_EQ(decode(kEsc, true), std::vector<std::string>{kEsc});
}

TEST(KeyDecoder, CursorAndFunctionKeysBecomeExtendedKeys) {
  EXPECT_EQ(decode("\x1b[A\x1b[B\x1bOP\x1b[21~"),
            (std::vector<std::string>{extended_key(72), extended_key(80), extended_key(59), extended_key(68)}));
}

TEST(KeyDecoder, EscFollowedByAnOrdinaryKeyGivesBoth) {
  // The x completes the pending Esc at once, so no time-out is needed. A second Esc is fed again
  // and becomes pending itself, so that pair does need one.
  EXPECT_EQ(decode("\x1bx"), (std::vector<std::string>{kEsc, "x"}));
  EXPECT_EQ(decode("\x1b\x1b", true), (std::vector<std::string>{kEsc, kEsc}));
}

TEST(KeyDecoder, DeleteByteIsBackspaceAndLineFeedIsEnter) {
  EXPECT_EQ(decode("a\x7f\n"), (std::vector<std::string>{"a", "\b", "\r"}));
}

TEST(KeyDecoder, Utf8CharactersBecomeTheirCodePageCodes) {
  // C3 A9 is U+00E9, code 130 (82 hex); E2 96 A0 is U+25A0, code 254.
  EXPECT_EQ(decode("\xc3\xa9\xe2\x96\xa0"), (std::vector<std::string>{"\x82", "\xfe"}));
}

TEST(KeyDecoder, BrokenUtf8IsDroppedWithoutTheKeysAfterIt) {
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(decode("\xc3" "A"), std::vector<std::string>{"A"});
  EXPECT_EQ(decode("\xa9z"), std::vector<std::string>{"z"});
  KeyDecoder decoder;
  decoder.feed(0xE2);
  decoder.time_out();
  decoder.feed('q');
  ASSERT_TRUE(decoder.has_key());
  EXPECT_EQ(decoder.next_key(), "q");
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  // The "~" ends the sequence; its body is not in the table and is longer than one byte, so no Esc
  // key comes out either.
  EXPECT_EQ(decode("\x1b[200~z"), std::vector<std::string>{"z"});
}

}  // namespace
}  // namespace qx::platform
