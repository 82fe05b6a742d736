// The DOS file system: the resolution of DOS paths to host files, the names
// it knows of each directory, and the listing of a directory.
#include "platform/dos/file_system.h"
#include "platform/host/host_fs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/dos/test_drive.h"

namespace qx::platform {
namespace {

TEST(DosFileSystem, ResolvesCaseInsensitivelyComponentByComponent) {
  DriveDirectory drive;
  drive.make_directory("Sub");
  drive.write("Sub/notes.txt", "x");
  DosFileSystem fs(drive.settings());
  EXPECT_EQ(fs.current_drive(), 'D');
  Resolution found = fs.resolve("sub\\NOTES.TXT");
  ASSERT_FALSE(found.error);
  EXPECT_EQ(*found.host_path, drive.host("Sub/notes.txt"));
  EXPECT_EQ(*fs.resolve("D:/SUB/notes.txt").host_path, drive.host("Sub/notes.txt"));
  EXPECT_EQ(*fs.resolve("\\SUB\\..\\SUB\\NOTES.TXT").host_path, drive.host("Sub/notes.txt"));
  EXPECT_EQ(fs.directory_text(drive.host("Sub")), "D:\\SUB");
}

TEST(DosFileSystem, NameEndingInADotHasNoExtension) {
  DriveDirectory drive;
  drive.write("readme", "x");
  DosFileSystem fs(drive.settings());
  Resolution found = fs.resolve("README.");
  ASSERT_TRUE(found.host_path);
  EXPECT_EQ(*found.host_path, drive.host("readme"));
  EXPECT_EQ(fs.resolve("NEW.").final_name, "NEW");
}

TEST(DosFileSystem, ReportsMissingPathsAndBadNames) {
  DriveDirectory drive;
  DosFileSystem fs(drive.settings());
  EXPECT_EQ(fs.resolve("NOWHERE\\A.TXT").error, HostError::path_not_found);
  EXPECT_EQ(fs.resolve("LONGNAME123.TXT").error, HostError::bad_name);
  EXPECT_EQ(fs.resolve("Q:A.TXT").error, HostError::no_drive);
  Resolution missing = fs.resolve("NEW.TXT");
  EXPECT_FALSE(missing.error);
  EXPECT_FALSE(missing.host_path);
  EXPECT_EQ(missing.parent_host, drive.path());
}

// Entries alike but for letter case: a name means one of them only when its
// spelling is someone's (typed, or holding a lower-case letter) and one is
// spelled exactly so; otherwise it fails naming them all, on the way too.
TEST(DosFileSystem, NameThatSeveralEntriesAnswerToMeansOneOnlyWhenSpelledSo) {
  DriveDirectory drive;
  drive.make_directory("sub");
  drive.make_directory("SUB");
  for (const char* name : {"twin.txt", "Twin.txt", "TWIN.TXT", "pair.txt", "Pair.txt", "solo.txt", "sub/x.txt"}) {
    drive.write(name, "");
  }
  struct Case {
    const char* name;
    Spelling spelling;
    const char* host_name;  // "" for none: ambiguous
    std::vector<std::string> alike;
  } cases[] = {
      {"TWIN.TXT", Spelling::dos, "", {"TWIN.TXT", "Twin.txt", "twin.txt"}},
      {"TWIN.TXT", Spelling::as_typed, "TWIN.TXT", {}},
      {"twin.txt", Spelling::dos, "twin.txt", {}},
      {"Twin.txt", Spelling::dos, "Twin.txt", {}},
      {"PAIR.TXT", Spelling::as_typed, "", {"Pair.txt", "pair.txt"}},
      {"pAIR.txt", Spelling::dos, "", {"Pair.txt", "pair.txt"}},
      {"SOLO.TXT", Spelling::dos, "solo.txt", {}},
      {"SUB\\X.TXT", Spelling::dos, "", {"SUB", "sub"}},
      {"sub\\X.TXT", Spelling::dos, "sub/x.txt", {}},
  };
  for (const Case& c : cases) {
    Resolution found = DosFileSystem(drive.settings()).resolve(c.name, Wildcards::refused, EntryDetails::all, c.spelling);
    std::vector<std::string> alike = found.alike;
    std::sort(alike.begin(), alike.end());
    EXPECT_EQ(alike, c.alike) << c.name;
    if (*c.host_name) {
      EXPECT_FALSE(found.error) << c.name;
      EXPECT_EQ(found.host_path.value_or(""), drive.host(c.host_name)) << c.name;
    } else {
      EXPECT_EQ(found.error, HostError::ambiguous) << c.name;
      EXPECT_FALSE(found.host_path) << c.name;
    }
  }
  EXPECT_EQ(names_alike_text({"Twin.txt", "TWIN.TXT", "twin.txt"}),
            "twin.txt, Twin.txt, TWIN.TXT answer to the same DOS name; rename one");
}

// A directory's names are read once for many lookups; a twin made
// afterwards (a clock tick later, which even a coarse clock tells apart) is
// seen all the same.
TEST(DosFileSystem, CaseTwinMadeAfterEarlierLookupsIsRefused) {
  DriveDirectory drive;
  drive.write("notes.txt", "");
  drive.write("other.txt", "");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  DosFileSystem fs(drive.settings());
  EXPECT_EQ(*fs.resolve("NOTES.TXT").host_path, drive.host("notes.txt"));
  EXPECT_EQ(*fs.resolve("OTHER.TXT").host_path, drive.host("other.txt"));
  drive.write("Notes.txt", "");
  EXPECT_EQ(fs.resolve("NOTES.TXT").error, HostError::ambiguous);
  std::filesystem::remove(drive.host("Notes.txt"));
  EXPECT_EQ(*fs.resolve("NOTES.TXT").host_path, drive.host("notes.txt"));
}

// Every name resolves through `known` as it does on a first lookup, which
// asks the host alone; a lookup for the name only tells the same but for
// the details.
void expect_as_first_lookups(const DosFileSystem& known, const DriveDirectory& drive,
                             const std::vector<const char*>& names) {
  for (const char* name : names) {
    Resolution first = DosFileSystem(drive.settings()).resolve(name);
    for (EntryDetails details : {EntryDetails::all, EntryDetails::name_only}) {
      Resolution found = known.resolve(name, Wildcards::refused, details);
      EXPECT_EQ(found.error, first.error) << name;
      EXPECT_EQ(found.host_path, first.host_path) << name;
      EXPECT_EQ(found.is_directory, first.is_directory) << name;
      if (details == EntryDetails::all) {
        EXPECT_EQ(found.info.st_ino, first.info.st_ino) << name;
      }
    }
  }
}

// Once a directory's names are read (and settled), lookups answer from them
// as a first lookup does.
TEST(DosFileSystem, LookupsFromKnownNamesAgreeWithFirstLookups) {
  DriveDirectory drive;
  for (const char* name : {"lower.txt", "UPPER.TXT", "Mixed.Txt", "twin.txt", "TWIN.TXT", "tWiN.dat", "TwIn.dat"}) {
    drive.write(name, "");
  }
  drive.make_directory("sub");
  drive.write("sub/inner.txt", "");
  symlink("lower.txt", drive.host("link.txt").c_str());
  symlink("nowhere", drive.host("dangling").c_str());
  symlink("sub", drive.host("linked").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const std::vector<const char*> names = {
      "LOWER.TXT", "lower.txt", "UPPER.TXT", "upper.txt", "MIXED.TXT",  "TWIN.TXT",       "twin.txt",
      "Twin.Txt",  "TWIN.DAT",  "SUB",       "LINK.TXT",  "DANGLING",   "LINKED",         "ABSENT.TXT",
      "SUB\\INNER.TXT", "LINKED\\INNER.TXT", "SUB\\", "SUB\\ABSENT.TXT"};
  DosFileSystem reading(drive.settings());
  ASSERT_FALSE(reading.resolve("NOTHERE.TXT").host_path);  // a miss in every case reads the names
  ASSERT_FALSE(reading.resolve("SUB\\NOTHERE.TXT").host_path);
  expect_as_first_lookups(reading, drive, names);
}

// The program's own renames keep the names it has read current: every
// lookup afterwards agrees with a first lookup, in a directory renamed in as
// in the two an entry moved between, for a change of case, a case twin left
// alone and a link that keeps leading to a directory.
TEST(DosFileSystem, LookupsAfterTheProgramsRenamesAgreeWithFirstLookups) {
  DriveDirectory drive;
  for (const char* name : {"a.txt", "Mixed.Txt", "twin.txt", "TWIN.TXT", "out.txt"}) drive.write(name, "");
  drive.make_directory("sub");
  drive.write("sub/inner.txt", "");
  symlink("sub", drive.host("linked").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  DosFileSystem fs(drive.settings());
  ASSERT_FALSE(fs.resolve("NOTHERE.TXT").host_path);  // a miss in every case reads the names
  ASSERT_FALSE(fs.resolve("SUB\\NOTHERE.TXT").host_path);
  HostDirectory top, sub;
  ASSERT_EQ(top.open(drive.path()), HostError::none);
  ASSERT_EQ(sub.open(drive.host("sub")), HostError::none);
  EXPECT_EQ(fs.rename_entry(top, "a.txt", top, "b.txt", ""), HostError::none);
  EXPECT_EQ(fs.rename_entry(top, "Mixed.Txt", top, "MIXED.TXT", "Mixed.Txt"), HostError::none);
  EXPECT_EQ(fs.rename_entry(top, "twin.txt", top, "single.txt", ""), HostError::none);
  EXPECT_EQ(fs.rename_entry(top, "linked", top, "LINK2", ""), HostError::none);
  EXPECT_EQ(fs.rename_entry(sub, "inner.txt", top, "outer.txt", ""), HostError::none);
  EXPECT_EQ(fs.rename_entry(top, "out.txt", sub, "in.txt", ""), HostError::none);
  expect_as_first_lookups(fs, drive,
                          {"A.TXT", "B.TXT", "MIXED.TXT", "Mixed.Txt", "TWIN.TXT", "Twin.Txt", "SINGLE.TXT", "LINKED",
                           "LINK2", "LINK2\\IN.TXT", "OUTER.TXT", "OUT.TXT", "SUB\\INNER.TXT", "SUB\\IN.TXT",
                           "SUB\\OUTER.TXT"});
}

// A name that the new one already finds in any case is taken only for a
// change of letter case of that very entry: two names of one file, or a
// link and its target, are two entries, and so are case twins.
TEST(DosFileSystem, RenameChangesLetterCaseOnlyOfTheSameEntry) {
  DriveDirectory drive;
  drive.write("A.TXT", "a");
  link(drive.host("A.TXT").c_str(), drive.host("B.TXT").c_str());
  drive.write("DATA.TXT", "precious");
  symlink("DATA.TXT", drive.host("DATA.BAK").c_str());
  drive.write("Mixed.txt", "m");
  drive.write("twin.txt", "");
  drive.write("TWIN.TXT", "");
  DosFileSystem fs(drive.settings());
  HostDirectory top;
  ASSERT_EQ(top.open(drive.path()), HostError::none);
  EXPECT_EQ(fs.rename_entry(top, "A.TXT", top, "B.TXT", "B.TXT"), HostError::exists);
  EXPECT_EQ(fs.rename_entry(top, "DATA.BAK", top, "DATA.TXT", "DATA.TXT"), HostError::exists);
  EXPECT_EQ(fs.rename_entry(top, "A.TXT", top, "DATA.TXT", ""), HostError::exists);
  EXPECT_EQ(fs.rename_entry(top, "twin.txt", top, "Twin.txt", "TWIN.TXT"), HostError::exists);
  EXPECT_EQ(fs.rename_entry(top, "Mixed.txt", top, "MIXED.TXT", "Mixed.txt"), HostError::none);
  EXPECT_EQ(drive.read("DATA.TXT"), "precious");
  EXPECT_TRUE(drive.exists("MIXED.TXT"));
  EXPECT_FALSE(drive.exists("Mixed.txt"));
}

TEST(DosFileSystem, ListingHidesNamesDosCannotShowOrTellApart) {
  DriveDirectory drive;
  for (const char* name : {"b.txt", "A.TXT", ".hidden", "long file name.txt", "dup.txt", "DUP.TXT"}) {
    drive.write(name, "");
  }
  drive.make_directory("SUB");
  drive.make_directory("long directory");
  symlink("long directory", drive.host("link to it").c_str());
  HostListing listing = list_host_directory(DosFileSystem(drive.settings()).resolve_listing("*.*").opened, drive.path());
  std::vector<std::string> names;
  for (const HostEntry& entry : listing.entries) names.push_back(entry.dos_name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "SUB"}));
  // The others are left out, dot-files apart, which are hidden as DOS hides its hidden files.
  EXPECT_EQ(listing.left_out.directory, drive.path());
  std::vector<std::string> left_out;
  for (const LeftOutEntry& entry : listing.left_out.entries) {
    left_out.push_back(entry.host_name + (entry.reason == LeftOutBecause::case_twin ? " twin" : " long") +
                       (entry.is_directory ? " dir" : ""));
  }
  EXPECT_EQ(left_out, (std::vector<std::string>{"DUP.TXT twin", "dup.txt twin", "link to it long dir",
                                                "long directory long dir", "long file name.txt long"}));
}

// The directory a path names is stepped into as the walk steps into one on
// the way: named without a trailing backslash it is the very directory the
// walk holds with one, and the state it comes with is always its own, even
// where another directory took its name since the lookup.
TEST(DosFileSystem, DirectoryNamedIsSteppedIntoAsTheWalkStepsIntoIt) {
  DriveDirectory drive;
  drive.make_directory("out");
  drive.make_directory("other");
  DosFileSystem fs(drive.settings());
  Resolution looked_up = fs.resolve("OUT");
  ASSERT_TRUE(looked_up.is_directory);
  ASSERT_EQ(rename(drive.host("out").c_str(), drive.host("old").c_str()), 0);
  ASSERT_EQ(rename(drive.host("other").c_str(), drive.host("out").c_str()), 0);
  std::shared_ptr<const HostDirectory> opened;
  std::optional<struct stat> state;
  ASSERT_EQ(fs.directory_named(looked_up, opened, state), HostError::none);
  ASSERT_TRUE(state);
  EXPECT_TRUE(same_file(*state, *opened->state()));

  ASSERT_FALSE(fs.resolve("OUT\\NOTHERE.TXT").host_path);  // a miss in every case reads the names
  std::shared_ptr<const HostDirectory> held;
  ASSERT_EQ(fs.directory_named(fs.resolve("OUT"), held, state), HostError::none);
  EXPECT_EQ(held, fs.resolve("OUT\\").parent);
  ASSERT_TRUE(state);
  EXPECT_TRUE(same_file(*state, *held->state()));
}

// A listing of a directory that the walk found but could not open fails,
// saying why, rather than listing nothing.
TEST(DosFileSystem, ListingOfADirectoryThatCannotBeOpenedFails) {
  DriveDirectory drive;
  drive.make_directory("SUB");
  DosFileSystem fs(drive.settings());
  ASSERT_TRUE(fs.resolve("SUB").is_directory);  // the walk's start is opened once for the run
  // No descriptor left to open another with.
  int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit none_left = before;
  none_left.rlim_cur = lowest_free;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none_left), 0);
  DosFileSystem::ListingTarget target = fs.resolve_listing("SUB");
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(target.error, HostError::not_accessible);
  EXPECT_FALSE(target.opened);
}

TEST(DosFileSystem, RemovingOneOfTwoCaseTwinsLeavesTheOtherNamedAlone) {
  DriveDirectory drive;
  drive.write("ab.txt", "lower");
  drive.write("Ab.txt", "mixed");
  DosFileSystem fs(drive.settings());
  EXPECT_EQ(fs.resolve("AB.TXT").error, HostError::ambiguous);
  HostDirectory directory;
  ASSERT_EQ(directory.open(drive.path()), HostError::none);
  EXPECT_EQ(fs.remove_entry(directory, "Ab.txt"), HostError::none);
  Resolution found = fs.resolve("AB.TXT");
  ASSERT_FALSE(found.error);
  EXPECT_EQ(*found.host_path, drive.host("ab.txt"));
  EXPECT_EQ(fs.remove_entry(directory, "gone.txt"), HostError::not_found);
}

}  // namespace
}  // namespace qx::platform
