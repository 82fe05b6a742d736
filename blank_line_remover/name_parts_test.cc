// The name parts, the output name and the listing-line match.
#include "blank_line_remover/name_parts.h"

#include <gtest/gtest.h>

#include "tests/case_names.h"

namespace qx::plimso {
namespace {

// A file name and the four strings expected from it. MYFILE and "MYFILE." expect the same four;
// what tells them apart in NameParts is has_dot.
struct SplitCase {
  const char* file_name;
  const char* directory;
  const char* name_part;
  const char* extension_part;
  const char* listing_stem;
};

class SplitFileName : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFileName, GivesTheParts) {
  NameParts parts = split_file_name(GetParam().file_name);
  EXPECT_EQ(parts.directory, GetParam().directory);
  EXPECT_EQ(parts.name_part, GetParam().name_part);
  EXPECT_EQ(parts.extension_part, GetParam().extension_part);
  EXPECT_EQ(parts.listing_stem, GetParam().listing_stem);
}

// The directory ends at the last separator of any of the three kinds, and the dot is looked for
// only behind it, so the dots of "..\" do not divide UP.TXT. The lone "." is the one name with an
// empty stem; .DOC still has "N". The names made by the lambda must differ from case to case, as
// the framework refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Names, SplitFileName,
                         testing::Values(SplitCase{"MYFILE.DOC", "", "MYFILE", "DOC", "NMYFILE"},
                                         SplitCase{"MYFILE", "", "MYFILE", "", "NMYFILE"},
                                         SplitCase{"MYFILE.", "", "MYFILE", "", "NMYFILE"},
                                         SplitCase{".DOC", "", "", "DOC", "N"},
                                         SplitCase{".", "", "", "", ""},
                                         SplitCase{"A.B.C", "", "A", "B.C", "NA"},
                                         SplitCase{"SUB\\MYFILE.DOC", "SUB\\", "MYFILE", "DOC", "NMYFILE"},
                                         SplitCase{"..\\UP.TXT", "..\\", "UP", "TXT", "NUP"},
                                         SplitCase{"D:NOTES", "D:", "NOTES", "", "NNOTES"},
                                         SplitCase{"A/B/C.TXT", "A/B/", "C", "TXT", "NC"}),
    [](const auto& info) { return qx::case_names::spelt(info.param.file_name); });

TEST(OutputName, PutsTheNInFrontOfTheFilesOwnName) {
  EXPECT_EQ(output_name_for("MYFILE.DOC"), "NMYFILE.DOC");
  EXPECT_EQ(output_name_for("MYFILE"), "NMYFILE");
  EXPECT_EQ(output_name_for("SUB\\MYFILE.DOC"), "SUB\\NMYFILE.DOC");
  EXPECT_EQ(output_name_for("D:\\SUB\\X.TXT"), "D:\\SUB\\NX.TXT");
}

// ABCDEFG with its N is exactly eight long and loses nothing; ABCDEFGH makes nine and loses the H,
// with or without an extension. In the last case the dot of SUB.DIR must not be taken for the end
// of the name part, so the cut is made on the own name alone.
TEST(OutputName, KeepsEightCharactersOfTheNamePartAsDosDoes) {
  EXPECT_EQ(output_name_for("ABCDEFG.TXT"), "NABCDEFG.TXT");
  EXPECT_EQ(output_name_for("ABCDEFGH.TXT"), "NABCDEFG.TXT");
  EXPECT_EQ(output_name_for("ABCDEFGH"), "NABCDEFG");
  EXPECT_EQ(output_name_for("SUB.DIR\\ABCDEFGH.TXT"), "SUB.DIR\\NABCDEFG.TXT");
}

// Only the text of the command is checked; nothing is run. The directory part goes in with its
// separator, so D:X lists "D:", and "A>B\" is left out because of its ">".
TEST(ListingCommand, ListsTheFilesDirectory) {
  EXPECT_EQ(listing_command(split_file_name("MYFILE.DOC"), "FXX"), "DIR > FXX");
  EXPECT_EQ(listing_command(split_file_name("SUB\\MYFILE.DOC"), "FXX1"), "DIR SUB\\ > FXX1");
  EXPECT_EQ(listing_command(split_file_name("D:X"), "FXX"), "DIR D: > FXX");
  EXPECT_EQ(listing_command(split_file_name("A>B\\X.TXT"), "FXX"), "DIR > FXX");
}

// A typed file name, one listing line and whether that line counts as the output file. The name
// goes through split_file_name first, so these cases depend on the split as well.
struct MatchCase {
  const char* file_name;
  const char* line;
  bool shows;
};

class ShowsOutputFile : public testing::TestWithParam<MatchCase> {};

TEST_P(ShowsOutputFile, ComparesBeginnings) {
  EXPECT_EQ(shows_output_file(GetParam().line, split_file_name(GetParam().file_name)), GetParam().shows)
      << GetParam().file_name << " / \"" << GetParam().line << "\"";
}

// In "NMYFILE  DOC" the stem fills seven columns and two blanks follow, which puts DOC at index 9,
// where the extension is compared. MYFILE without a dot matches whatever the extension; NMYFIL
// fails because it is shorter than the stem. The first twelve characters of a line, name and
// extension columns together, go into the test name, which keeps the several MYFILE.DOC cases
// apart.
INSTANTIATE_TEST_SUITE_P(
    Lines, ShowsOutputFile,
    testing::Values(MatchCase{"MYFILE.DOC", "NMYFILE  DOC       12   1-02-27   9:05a", true},
                    MatchCase{"MYFILE.DOC", "NMYFILE2 DOC       12   1-02-27   9:05a", true},
                    MatchCase{"MYFILE.DO", "NMYFILE  DOC       12   1-02-27   9:05a", true},
                    MatchCase{"MYFILE.DOC", "NMYFILE  TXT       12   1-02-27   9:05a", false},
                    MatchCase{"MYFILE.DOC", "MYFILE   DOC       12   1-02-27   9:05a", false},
                    MatchCase{"MYFILE.DOC", "NMYFILE", false},
                    MatchCase{"MYFILE.", "NMYFILE", true},
                    MatchCase{"MYFILE", "NMYFILE  DOC       12   1-02-27   9:05a", true},
                    MatchCase{"MYFILE", "NMYFIL", false},
                    MatchCase{"SUB\\MYFILE.DOC", "NMYFILE  DOC       12   1-02-27   9:05a", true},
                    // Nine characters before the dot never fit the eight columns.
                    MatchCase{"ABCDEFGH.TXT", "NABCDEFG TXT       12   1-02-27   9:05a", false},
                    MatchCase{".", "", true}),
    [](const auto& info) { return qx::case_names::joined({info.param.file_name, std::string_view(info.param.line).substr(0, 12)}); });

}  // namespace
}  // namespace qx::plimso
