// The TO parts, the derivation of new names, and the directory of a FROM
// pattern. In the names below a "_" stands for one blank.
#include "group_renamer/name_derivation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/case_names.h"

namespace qx::vanto {
namespace {

// Checks the derivation with tables of literal names and with a sweep over the alphabet. In the
// tables for new names, with_blanks turns underscores into blanks before the call and blanks_shown
// turns the blanks of the result into underscores, so that padding can be seen and counted in
// expected values and failure messages. TO patterns and host names go in as written. The
// splitting, directory and width tests use real blanks and call their functions directly.
std::string blanks_shown(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

std::string with_blanks(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

struct DerivationCase {
  // Twelve characters with the padding, because the derivation cuts the base and the extension at
  // fixed columns.
  const char* old_name;
  const char* to_pattern;
  const char* new_name;
};

class Derivation : public testing::TestWithParam<DerivationCase> {};

TEST_P(Derivation, NewNameFromOldNameAndToPattern) {
  const DerivationCase& c = GetParam();
  EXPECT_EQ(blanks_shown(new_name(with_blanks(c.old_name), to_parts(c.to_pattern))), c.new_name);
}

// A kept part brings its padding along and a literal part has none: A_______.C__ with NEW.* gives
// NEW.C__, seven characters instead of twelve. The test names join old name and pattern because
// GoogleTest needs them distinct and several cases share an old name.
INSTANTIATE_TEST_SUITE_P(
    Examples, Derivation,
    testing::Values(DerivationCase{"ABC_____.TXT", "*.BAK", "ABC_____.BAK"},
                    DerivationCase{"ABC_____.TXT", "NEW.*", "NEW.TXT"},
                    DerivationCase{"A_______.C__", "NEW.*", "NEW.C__"},
                    DerivationCase{"README__.___", "*.DOC", "README__.DOC"},
                    DerivationCase{"ABC_____.TXT", "X*.*", "ABC_____.TXT"},
                    DerivationCase{"ABC_____.TXT", "*.B?K", "ABC_____.B?K"},
                    DerivationCase{"ABC_____.TXT", "NEW.", "NEW."},
                    DerivationCase{"ABC_____.TXT", ".BAK", ".BAK"},
                    // A star anywhere in a part keeps the old part whole.
                    DerivationCase{"ABC_____.TXT", "*.T*X", "ABC_____.TXT"},
                    // Typed in lower case, used in lower case.
                    DerivationCase{"ABC_____.TXT", "*.txt", "ABC_____.txt"},
                    // Without a ".", the whole pattern is the base name.
                    DerivationCase{"ABC_____.TXT", "NEW", "NEW."},
                    DerivationCase{"ABC_____.TXT", "*", "ABC_____."},
                    // Only the first "." divides; blanks and dots behind it stay.
                    DerivationCase{"ABC_____.TXT", "A.B.C D", "A.B.C_D"}),
    [](const auto& info) { return qx::case_names::joined({info.param.old_name, info.param.to_pattern}); });

// The new name as the host spells it: what a "*" keeps in the host's case,
// what the TO pattern gives as given.
struct SpellingCase {
  const char* old_name;
  // Given without padding, so either part may be shorter than its columns in the old name.
  const char* host_name;
  const char* to_pattern;
  const char* spelled;
};

class HostSpelling : public testing::TestWithParam<SpellingCase> {};

TEST_P(HostSpelling, KeptCharactersAsOnTheHost) {
  const SpellingCase& c = GetParam();
  EXPECT_EQ(blanks_shown(host_spelling(with_blanks(c.old_name), c.host_name, to_parts(c.to_pattern))), c.spelled);
}

// For FILE2___ and File2 the first five characters are compared, and the three blanks lie beyond
// the host's base and stay. In NEW.* only the extension is respelled, TXT to Txt, since the base
// comes from the pattern.
INSTANTIATE_TEST_SUITE_P(
    Names, HostSpelling,
    testing::Values(SpellingCase{"FILE2___.TXT", "File2.Txt", "*.BAK", "File2___.BAK"},
                    SpellingCase{"BUDGET__.TXT", "budget.TXT", "*.bak", "budget__.bak"},
                    SpellingCase{"FILE2___.TXT", "File2.Txt", "NEW.*", "NEW.Txt"},
                    SpellingCase{"FILE2___.TXT", "File2.Txt", "*.*", "File2___.Txt"},
                    SpellingCase{"FILE2___.TXT", "File2.Txt", "new.bak", "new.bak"},
                    SpellingCase{"README__.___", "ReadMe", "*.DOC", "ReadMe__.DOC"},
                    SpellingCase{"A$B_1~__.X-_", "a$b_1~.x-", "*.*", "a$b_1~__.x-_"},
                    // No host name: the old name as listed.
                    SpellingCase{"FILE2___.TXT", "", "*.*", "FILE2___.TXT"}),
    [](const auto& info) { return qx::case_names::joined({info.param.host_name, info.param.to_pattern}); });

// Every letter, in either case and in every place of both parts, keeps the
// host's spelling where "*" keeps it; other characters stay as listed.
TEST(HostSpelling, EveryLetterInEitherCase) {
  // A star in both parts sends both through the respelling.
  const ToParts keep_both = to_parts("*.*");
  for (char upper = 'A'; upper <= 'Z'; ++upper) {
    const char lower = static_cast<char>(upper - 'A' + 'a');
    // For the letter A the bases are aaaaaaaa, AAAAAAAA and aAa; the short one leaves five columns
    // that must stay blank.
    for (const std::string& host_base : {std::string(8, lower), std::string(8, upper), std::string{lower, upper, lower}}) {
      const std::string host_extension{upper, lower, upper};
      // The listed form is all upper case and padded to the full width: the base aAa gives AAA,
      // five blanks, the dot and AAA.
      const std::string old_name = std::string(host_base.size(), upper) + std::string(8 - host_base.size(), ' ') +
                                   "." + std::string(3, upper);
      const std::string host_name = host_base + "." + host_extension;
      const std::string spelled = host_spelling(old_name, host_name, keep_both);
      EXPECT_EQ(spelled, host_base + std::string(8 - host_base.size(), ' ') + "." + host_extension) << host_name;
      // Replacing the extension must not alter how the base is spelled, so the first eight columns
      // have to agree with the result for *.*.
      EXPECT_EQ(host_spelling(old_name, host_name, to_parts("*.TXT")).substr(0, 8), spelled.substr(0, 8));
      EXPECT_EQ(host_spelling(old_name, host_name, to_parts("*.TXT")).substr(9), "TXT");
    }
  }
}

// A missing dot and a dot at the very end both leave the extension part empty, which is why NEW
// and NEW. lead to the same new name.
TEST(ToParts, DivideAtTheFirstDot) {
  EXPECT_EQ(to_parts("NEW.TXT").name_part, "NEW");
  EXPECT_EQ(to_parts("NEW.TXT").extension_part, "TXT");
  EXPECT_EQ(to_parts(".BAK").name_part, "");
  EXPECT_EQ(to_parts("NEW.").extension_part, "");
  EXPECT_EQ(to_parts("NAME").name_part, "NAME");
  EXPECT_EQ(to_parts("NAME").extension_part, "");
}

TEST(OldName, TakesTheDotsPlaceInTheField) {
  EXPECT_EQ(old_name_of_field("README  .   "), "README  .   ");
  // The x stands at index 8, the dot's place, and is replaced by a dot; the C behind it is still
  // read as the extension.
  EXPECT_EQ(old_name_of_field("A       xC  "), "A       .C  ");
}

struct DirectoryCase {
  const char* pattern;
  // Chosen by the caller, because the text SUB alone does not tell whether it is a file or a
  // directory.
  LastPart last_part;
  const char* directory;
};

class PatternDirectory : public testing::TestWithParam<DirectoryCase> {};

TEST_P(PatternDirectory, IsWhatPrecedesTheLastPart) {
  EXPECT_EQ(directory_of_pattern(GetParam().pattern, GetParam().last_part), GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternDirectory,
    testing::Values(DirectoryCase{"*.TXT", LastPart::names_files, ""},
                    DirectoryCase{"SUB\\*.TXT", LastPart::names_files, "SUB\\"},
                    DirectoryCase{"D:*.*", LastPart::names_files, "D:"},
                    DirectoryCase{"D:\\A\\B/*.C", LastPart::names_files, "D:\\A\\B/"},
                    DirectoryCase{"SUB\\", LastPart::names_files, "SUB\\"},
                    DirectoryCase{"SUB", LastPart::names_directory, "SUB\\"},
                    DirectoryCase{"..", LastPart::names_directory, "..\\"}),
    [](const auto& info) { return qx::case_names::spelt(info.param.pattern); });

TEST(NewName, ThatReachesIntoAnotherDirectoryIsTold) {
  // Padding blanks and a question mark are ordinary characters here; only a backslash, a slash or
  // a colon counts.
  EXPECT_FALSE(leaves_its_directory("ABC     .B?K"));
  EXPECT_TRUE(leaves_its_directory("..\\X.TXT"));
  EXPECT_TRUE(leaves_its_directory("SUB/X.TXT"));
  // The colon alone is enough, with no separator behind the drive.
  EXPECT_TRUE(leaves_its_directory("C:X.TXT"));
}

TEST(NewName, WidthIsTheSameForEveryOldName) {
  EXPECT_EQ(new_name_width("*.BAK"), new_name("A       .C  ", to_parts("*.BAK")).size());
  // Eight columns of kept base, the dot and 25 literal characters make 34; a literal part is not
  // cut to three.
  EXPECT_EQ(new_name_width("*." + std::string(25, 'X')), 34u);
  // Both parts kept: 8 + 1 + 3, with blanks counted as part of the width.
  EXPECT_EQ(new_name_width("*.*"), 12u);
}

}  // namespace
}  // namespace qx::vanto
