// The terminal's character set judged by locale and character-set names.
#include "platform/terminal.h"

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

// Runs names_utf8 over a table of locale and character-set names, one test for each row, and
// compares its answer with the row's flag.
struct NameCase {
  const char* test_name;
  const char* name;
  bool utf8;
};

class LocaleName : public testing::TestWithParam<NameCase> {};

TEST_P(LocaleName, SaysWhetherItsCharacterSetIsUtf8) { EXPECT_EQ(names_utf8(GetParam().name), GetParam().utf8); }

// The codeset is recognised in either case, with or without its dash and with a modifier behind
// it; an empty or null name counts as not UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Names, LocaleName,
    testing::Values(NameCase{"LanguageAndUtf8", "de_DE.UTF-8", true}, NameCase{"LowerCaseWithoutDash", "C.utf8", true},
                    NameCase{"CodesetAlone", "UTF-8", true}, NameCase{"WithModifier", "sr_RS.UTF-8@latin", true},
                    NameCase{"Latin1", "en_US.ISO-8859-1", false}, NameCase{"Posix", "POSIX", false},
                    NameCase{"C", "C", false}, NameCase{"AsciiCodeset", "ANSI_X3.4-1968", false},
                    NameCase{"Empty", "", false}, NameCase{"None", nullptr, false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.test_name); });

}  // namespace
}  // namespace qx::platform
