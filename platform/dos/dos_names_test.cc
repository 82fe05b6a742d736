// The 8.3 rules: validity, the blank-filled form and wildcard matching.
#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

namespace qx::platform {
namespace {

// Pins the name rules with tables of cases, one row for each rule or edge, such as a field one
// character too long, a second dot or bytes outside ASCII. Names are checked for validity, then
// for their padded form, then against patterns.
TEST(DosNames, ValidityFollowsTheEightDotThreeRules) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"A", true},          {"ABCDEFGH.TXT", true}, {"abc.txt", true},     {"A$#!.{}~", true},
               {"ABCDEFGHI.TXT", false}, {"A.TEXT", false},  {".BAK", false},       {"A B.TXT", false},
               {"A.B.C", false},     {"A*.TXT", false},      {"A+B", false},        {"caf\xc3\xa9", false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(is_valid_dos_name(c.name), c.valid) << c.name;
  // The same characters are refused without the flag, as the "A*.TXT" row shows.
  EXPECT_TRUE(is_valid_dos_name("*.T?T", Wildcards::allowed));
}

TEST(DosNames, BlankFilledFormKeepsBothFieldsWide) {
  EXPECT_EQ(blank_filled_name("AB.X"), "AB      .X  ");
  // The dot and three blanks stay even without an extension, so the columns do not shift.
  EXPECT_EQ(blank_filled_name("README"), "README  .   ");
  EXPECT_EQ(blank_filled_name("ABCDEFGH.TXT"), "ABCDEFGH.TXT");
}

TEST(DosNames, PatternsMatchFieldByField) {
  struct Case {
    const char* name;
    const char* pattern;
    // Used only when the pattern has no dot: "FOO" matches FOO.BAK with "*" here, while "*" does
    // not with "", which asks for a blank extension.
    const char* missing_extension;
    bool matches;
  } cases[] = {{"FOO.BAK", "*.*", "*", true},    {"README", "*.*", "*", true},   {"FOO.BAK", "*.BAK", "", true},
               {"FOO.BAK", "F?O.*", "", true},  {"FO.BAK", "FO?.*", "", true},  {"FOO.BAK", "*", "", false},
               {"README", "*", "", true},       {"FOO.BAK", "FOO", "*", true},  {"foo.bak", "F*.B*", "", true},
               {"FOOL.BAK", "FOO.*", "", false}, {"AB", "A*B", "", true},
               // Host names beyond 8.3: would a listing of the pattern have shown them?
               {"CMakeLists.txt", "*.TXT", "", true}, {"CMakeLists.txt", "C*.*", "", true},
               {"CMakeLists.txt", "CMAKELIS.TXT", "", false}, {"notes.text", "*.TXT", "", false},
               {"notes.text", "*.TEX", "", false}, {"blank_line_remover", "*.*", "*", true},
               {"blank_line_remover", "*.C", "", false}};
  for (const Case& c : cases) {
    // The name and pattern are printed on failure to tell which row broke.
    EXPECT_EQ(matches_pattern(c.name, c.pattern, c.missing_extension), c.matches) << c.name << " " << c.pattern;
  }
}

}  // namespace
}  // namespace qx::platform
