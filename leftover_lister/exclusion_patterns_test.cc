// Unit tests of KESTRO's parameters, patterns, exclusion rules, listing
// columns, command names and destination backslashes.
#include "leftover_lister/exclusion_patterns.h"

#include <gtest/gtest.h>

#include "tests/case_names.h"

namespace qx::kestro {
namespace {

using Texts = std::vector<std::string>;

// Checks each rule with tables of inputs and expected results, from cutting the tail to shaping
// the destination. The exclusion and summary tests go through this helper, so they start from a
// typed tail and also depend on cut_parameters and build_pattern; a fault there shows up in
// several suites at once. Fields in the tables are written with their filling blanks, which count
// in every comparison.
std::vector<ExclusionPattern> patterns_of(const std::string& command_tail) {
  std::vector<ExclusionPattern> patterns;
  for (const std::string& text : cut_parameters(command_tail).texts) patterns.push_back(build_pattern(text));
  return patterns;
}

// One command tail with the parameters and the flag expected from it.
struct CutCase {
  std::string tail;
  Texts texts;
  bool too_many;
};

class CutParameters : public testing::TestWithParam<CutCase> {};

TEST_P(CutParameters, EverySingleBlankSeparatesUpToTheFourth) {
  Parameters cut = cut_parameters(GetParam().tail);
  EXPECT_EQ(cut.texts, GetParam().texts);
  EXPECT_EQ(cut.too_many, GetParam().too_many);
}

// "*.E*  B*.* TEMP?.*" has three blanks, two of them adjacent, so its second parameter is empty
// and the count is four. "TEMP " has one blank and gives an empty second parameter. The last
// argument names the cases: googletest wants names that are unique within the suite and made of
// letters, digits and underscores, so no tail may appear twice.
INSTANTIATE_TEST_SUITE_P(
    Tails, CutParameters,
    testing::Values(CutCase{"?X", {"?X"}, false}, CutCase{"A B", {"A", "B"}, false},
                    CutCase{"A B C D", {"A", "B", "C", "D"}, false},
                    CutCase{"*.E*  B*.* TEMP?.*", {"*.E*", "", "B*.*", "TEMP?.*"}, false},
                    CutCase{"X1 X2 X3 X4 X5", {"X1", "X2", "X3"}, true},
                    CutCase{"A B C D E F G", {"A", "B", "C"}, true},
                    CutCase{"A    ", {"A", "", ""}, true},
                    CutCase{"TEMP ", {"TEMP", ""}, false}),
    [](const auto& info) { return qx::case_names::spelt(info.param.tail); });

// The expected fields carry their filling: at least 8 characters for the name and 3 for the
// extension.
struct PatternCase {
  std::string parameter;
  std::string name_part;
  std::string name_field;
  std::string ext_field;
};

class BuildPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(BuildPattern, SplitsAtTheFirstDotAndFillsShortFields) {
  ExclusionPattern pattern = build_pattern(GetParam().parameter);
  EXPECT_EQ(pattern.name_part, GetParam().name_part);
  EXPECT_EQ(pattern.name_field, GetParam().name_field);
  EXPECT_EQ(pattern.ext_field, GetParam().ext_field);
}

// "TEMP" and "TEMP." must give the same fields, since a missing extension and an empty one both
// become three blanks. "A.B.C" splits only at its first dot, leaving "B.C" as the extension. The
// last case shows that filling never shortens: both of its fields are longer than their columns
// and stay whole.
INSTANTIATE_TEST_SUITE_P(
    Parameters, BuildPattern,
    testing::Values(PatternCase{"*.E*", "*", "*       ", "E* "}, PatternCase{"B*.*", "B*", "B*      ", "*  "},
                    PatternCase{"TEMP?.*", "TEMP?", "TEMP?   ", "*  "},
                    PatternCase{"*C*.EXE", "*C*", "*C*     ", "EXE"},
                    PatternCase{"SALUTE.?Q?", "SALUTE", "SALUTE  ", "?Q?"},
                    PatternCase{"TEMP", "TEMP", "TEMP    ", "   "}, PatternCase{"TEMP.", "TEMP", "TEMP    ", "   "},
                    PatternCase{".BAK", "", "        ", "BAK"}, PatternCase{"", "", "        ", "   "},
                    PatternCase{"A.B.C", "A", "A       ", "B.C"},
                    PatternCase{"ABCDEFGHIJ.TEXT", "ABCDEFGHIJ", "ABCDEFGHIJ", "TEXT"}),
    [](const auto& info) { return qx::case_names::spelt(info.param.parameter); });

TEST(BuildExclusionSummary, LeavesOutEmptyLaterParametersAndOpensTheFourthWithABlank) {
  // The tail is cut twice, here and inside patterns_of; both cuts give the same count, so patterns
  // and parameters line up by index.
  auto summary_of = [](const std::string& tail) {
    Texts parameters = cut_parameters(tail).texts;
    return build_exclusion_summary(patterns_of(tail), parameters);
  };
  // The empty second parameter is left out, but "TEMP?.*" still counts as the fourth and opens
  // with "[ ".
  EXPECT_EQ(summary_of("*.E*  B*.* TEMP?.*"), "[*.E* ] [B*.*  ] [ TEMP?.*  ] ");
  // A fifth parameter drops the fourth as well, so no "[ " appears.
  EXPECT_EQ(summary_of("X1 X2 X3 X4 X5"), "[X1.   ] [X2.   ] [X3.   ] ");
  EXPECT_EQ(summary_of(".BAK"), "[.BAK] ");
  // The leading blank makes the first parameter empty, yet the first pattern is printed
  // regardless.
  EXPECT_EQ(summary_of(" A"), "[.   ] [A.   ] ");
  EXPECT_EQ(summary_of("A B C D"), "[A.   ] [B.   ] [C.   ] [ D.   ] ");
}

// A tail and one entry's two fields, given as the listing columns would hold them.
struct ExclusionCase {
  std::string tail;
  std::string name_field;
  std::string ext_field;
  bool excluded;
  // googletest finds this by argument-dependent lookup and uses it to print the case when a test
  // fails.
  friend void PrintTo(const ExclusionCase& c, std::ostream* out) {
    *out << "'" << c.tail << "' on '" << c.name_field << "." << c.ext_field << "'";
  }
};

class IsExcluded : public testing::TestWithParam<ExclusionCase> {};

TEST_P(IsExcluded, EitherFieldOfAnyPatternExcludesOnItsOwn) {
  // The tail may give several patterns; one match among them is enough.
  EXPECT_EQ(is_excluded(GetParam().name_field, GetParam().ext_field, patterns_of(GetParam().tail)),
            GetParam().excluded);
}

// Each case that expects false must fail all four tests of every pattern in its tail. "TEMP" on
// the short entry "FOO" does so because three blanks are not equal to an empty extension. ".TEXT"
// misses "TEX" as a whole text, while ".TE*T" needs only "TE" in front. "ABCDEFGHI*.X" asks for
// nine characters, more than an eight-column name can supply. Case names join the tail with both
// fields, because many tails come up more than once.
INSTANTIATE_TEST_SUITE_P(
    Rules, IsExcluded,
    testing::Values(
        // An exact field: either one is enough.
        ExclusionCase{"TEMP.BAK", "TEMP    ", "TXT", true}, ExclusionCase{"TEMP.BAK", "FOO     ", "BAK", true},
        ExclusionCase{"TEMP.BAK", "FOO     ", "TXT", false},
        // The literal characters in front of the first wildcard.
        ExclusionCase{"*.E*", "FOO     ", "EXE", true}, ExclusionCase{"*.E*", "EDIT    ", "TXT", false},
        ExclusionCase{"B*.*", "BAR     ", "TXT", true}, ExclusionCase{"B*.*", "ABC     ", "BAK", false},
        ExclusionCase{"TEMP?.*", "TEMP    ", "C  ", true}, ExclusionCase{"TEMP?.*", "TEMPEST ", "C  ", true},
        ExclusionCase{"TEMP?.*", "TEM     ", "C  ", false},
        // A leading wildcard gives no condition; a later wildcard is ignored.
        ExclusionCase{"*.*", "FOO     ", "TXT", false}, ExclusionCase{"*C*.EXE", "ABC     ", "EXE", true},
        ExclusionCase{"*C*.EXE", "CAT     ", "COM", false}, ExclusionCase{"SALUTE.?Q?", "SALUTE  ", "TXT", true},
        ExclusionCase{"SALUTE.?Q?", "SALUTE2 ", "AQB", false},
        // A "?" in front of the first "*" is compared literally.
        ExclusionCase{"A?C*.X", "ABCD    ", "Y  ", false},
        // No extension, or an empty parameter: the blank extension field.
        ExclusionCase{"TEMP", "FOO     ", "   ", true}, ExclusionCase{"TEMP", "FOO     ", "TXT", false},
        ExclusionCase{"A ", "README  ", "   ", true}, ExclusionCase{"A ", "README  ", "TXT", false},
        ExclusionCase{".BAK", "FOO     ", "BAK", true}, ExclusionCase{".BAK", "FOO     ", "TXT", false},
        // Fields too long for their columns never equal an entry's field.
        ExclusionCase{"ABCDEFGHI.X", "ABCDEFGH", "Y  ", false}, ExclusionCase{"ABCDEFGHI*.X", "ABCDEFGH", "Y  ", false},
        ExclusionCase{"ABCDEFGHI.X", "ABCDEFGH", "X  ", true}, ExclusionCase{".TEXT", "A       ", "TEX", false},
        ExclusionCase{".TE*T", "A       ", "TEX", true},
        // A short listing line gives short fields.
        ExclusionCase{"TEMP", "FOO", "", false},
        // The fourth pattern counts; a fifth is never looked at, nor the fourth then.
        ExclusionCase{"X1 X2 X3 X4", "X4      ", "TXT", true},
        ExclusionCase{"X1 X2 X3 X4 X5", "X4      ", "TXT", false},
        ExclusionCase{"X1 X2 X3 X4 X5", "X3      ", "TXT", true}),
    [](const auto& info) { return qx::case_names::joined({info.param.tail, "On", info.param.name_field, info.param.ext_field}); });

// Lines are cut by position alone, and missing columns are not filled: "AB" keeps a two-character
// name and has no extension.
TEST(CutCaptureLine, TakesTheNameAndExtensionColumns) {
  CaptureLine entry = cut_capture_line("FOO      BAK      1234  1-01-26  12:00p");
  EXPECT_EQ(entry.entry_name, "FOO     ");
  EXPECT_EQ(entry.entry_ext, "BAK");
  EXPECT_EQ(entry.text, "FOO      BAK      1234  1-01-26  12:00p");
  CaptureLine short_line = cut_capture_line("AB");
  EXPECT_EQ(short_line.entry_name, "AB");
  EXPECT_EQ(short_line.entry_ext, "");
  // "X" stands in column 10, the last of the line, so the extension is one character instead of
  // three.
  EXPECT_EQ(cut_capture_line("ABCDEFGH X").entry_ext, "X");
  EXPECT_EQ(cut_capture_line("").entry_name, "");
}

TEST(ShowsSubdirectory, ByTheMarkBehindTheNameColumns) {
  EXPECT_TRUE(shows_subdirectory("SUB      D     <DIR>     1-01-26  12:00p"));
  // A file named DIR must not count: the mark needs its angle brackets and a place behind column
  // 13.
  EXPECT_FALSE(shows_subdirectory("DIR      TXT      1234  1-01-26  12:00p"));
  EXPECT_FALSE(shows_subdirectory("SUB"));
}

// An entry is an 8-column name, a dot and a 3-column extension, blanks included.
struct NameCase {
  std::string entry;
  std::string name;
};

class CommandName : public testing::TestWithParam<NameCase> {};

TEST_P(CommandName, DropsTheNameFillingAndNeverRepeatsTheExtension) {
  EXPECT_EQ(command_name(GetParam().entry), GetParam().name);
}

// For short names the first blank lies in the name, so "SUB     .   " becomes "SUB" plus ".   ",
// keeping the blanks behind the dot. For eight-character names it lies in the extension:
// "ABCDEFGH.   " first becomes "ABCDEFGH..   " and is cut at the second dot. "ABCDEFGH.TXT" has no
// blank and passes through whole.
INSTANTIATE_TEST_SUITE_P(Entries, CommandName,
                         testing::Values(NameCase{"FOO     .BAK", "FOO.BAK"}, NameCase{"FOO     .H  ", "FOO.H  "},
                                         NameCase{"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
                                         NameCase{"ABCDEFGH.H  ", "ABCDEFGH.H"},
                                         NameCase{"ABCDEFGH.   ", "ABCDEFGH."}, NameCase{"SUB     .   ", "SUB.   "},
                                         NameCase{"A       .B  ", "A.B  "}),
    [](const auto& info) { return qx::case_names::spelt(info.param.entry); });

// One typed destination and its three shapes; the last two both start from the leading rule's
// result, not from each other.
struct DestinationCase {
  std::string typed;
  std::string for_copy;            // the leading rule
  std::string for_copy_and_delete;  // the leading, then the trailing rule
  std::string copy_target;         // what COPY gets after the leading rule
};

class Destination : public testing::TestWithParam<DestinationCase> {};

TEST_P(Destination, BackslashesGoInFrontAndBehindAsTheActionNeeds) {
  std::string leading = with_leading_backslash(GetParam().typed);
  EXPECT_EQ(leading, GetParam().for_copy);
  EXPECT_EQ(with_trailing_backslash(leading), GetParam().for_copy_and_delete);
  EXPECT_EQ(as_directory_target(leading), GetParam().copy_target);
}

// An empty destination becomes "\", which already ends in a backslash, so the other rules add
// nothing. "A" without a colon is a directory name and gets both backslashes. "A:" is the case
// where the two later rules part: the trailing rule gives "A:\", the copy target stays "A:". With
// "A:SUB" they agree again, because it does not end in a colon.
INSTANTIATE_TEST_SUITE_P(
    Typed, Destination,
    testing::Values(DestinationCase{"", "\\", "\\", "\\"}, DestinationCase{"SAVE", "\\SAVE", "\\SAVE\\", "\\SAVE\\"},
                    DestinationCase{"A", "\\A", "\\A\\", "\\A\\"},
                    DestinationCase{"\\SAVE", "\\SAVE", "\\SAVE\\", "\\SAVE\\"},
                    DestinationCase{"\\OLD\\", "\\OLD\\", "\\OLD\\", "\\OLD\\"},
                    DestinationCase{"A:", "A:", "A:\\", "A:"}, DestinationCase{"A:SUB", "A:SUB", "A:SUB\\", "A:SUB\\"},
                    DestinationCase{"D:\\X\\", "D:\\X\\", "D:\\X\\", "D:\\X\\"}),
    [](const auto& info) { return qx::case_names::spelt(info.param.typed); });

}  // namespace
}  // namespace qx::kestro
