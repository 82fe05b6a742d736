// A link, a hard link or a directory at a name a program writes, or the name in
// another letter case: nothing is written through a link, no file is replaced unasked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/file_safety.h"

namespace qx::e2e {
namespace {

const char kVantoRefusal[] = " ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED.";

// A case's name, with the other user's runs named so: the runs by the test's
// own user keep the case's name alone.
template <typename Case>
std::string case_and_runner_name(const std::tuple<Runner, Case>& run) {
  const auto& [runner, c] = run;
  return c.name + (runner == Runner::kRoot ? "" : runner_name(runner));
}

// ---------------------------------------------------------------------------
// VANTO: renames never replace; two names of one file are a clash.

struct RenameCase {
  std::string name;
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> arguments;
  std::string keys;
  std::string refused_as;  // the new name as VANTO shows it refused; "" when it renames
  std::map<std::string, std::string> renamed;  // old name -> new name
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }

void precious_data_and_a_link_to_it(const TempDir& dir) {
  dir.write("DATA.TXT", "precious\n");
  symlink("DATA.TXT", dir.file("DATA.BAK").c_str());
}

const RenameCase kRenameCases[] = {
    {"LinkOntoItsOwnTarget", precious_data_and_a_link_to_it, {"*.BAK", "*.TXT"}, "a", "DATA    .TXT", {}},
    {"LinkOntoItsOwnTargetNamedInFull", precious_data_and_a_link_to_it, {"DATA.BAK", "DATA.TXT"}, "a", "DATA.TXT",
     {}},
    {"LinkThroughALinkOntoItsTarget",
     [](const TempDir& dir) {
       dir.write("DATA.TXT", "precious\n");
       symlink("DATA.TXT", dir.file("MIDDLE.LNK").c_str());
       symlink("MIDDLE.LNK", dir.file("DATA.BAK").c_str());
     },
     {"DATA.BAK", "DATA.TXT"}, "a", "DATA.TXT", {}},
    {"TargetOntoALinkToIt",
     [](const TempDir& dir) {
       dir.write("DATA.TXT", "precious\n");
       symlink("DATA.TXT", dir.file("DATA.BAK").c_str());
     },
     {"DATA.TXT", "DATA.BAK"}, "a", "DATA.BAK", {}},
    {"HardLinkOntoTheOtherName",
     [](const TempDir& dir) {
       dir.write("A.TXT", "d\n");
       link(dir.file("A.TXT").c_str(), dir.file("B.TXT").c_str());
     },
     {"A.TXT", "B.TXT"}, "a", "B.TXT", {}},
    {"OntoADirectory",
     [](const TempDir& dir) {
       dir.write("DATA.TXT", "precious\n");
       dir.make_directory("DATA.BAK");
     },
     {"DATA.TXT", "DATA.BAK"}, "a", "DATA.BAK", {}},
    // One directory entry whose name changes only in case is no clash.
    {"CaseOnlyChangeOfOneEntry", [](const TempDir& dir) { dir.write("NOTES.TXT", "notes\n"); }, {},
     "*.TXT\r*.txt\ra", "", {{"NOTES.TXT", "NOTES.txt"}}},
};

// Each case by the test's own user, and by another user owning the files.
class VantoRename : public testing::TestWithParam<std::tuple<Runner, RenameCase>> {};

TEST_P(VantoRename, NeverReplacesAFile) {
  const auto& [runner, c] = GetParam();
  TestUser user = TestUser::make();
  if (runner == Runner::kAnotherUser) {
    if (std::string why = missing(runner, user); !why.empty()) GTEST_SKIP() << why;
  }
  TempDir dir;
  c.setup(dir);
  Snapshot expected = snapshot(dir);
  for (const auto& [old_name, new_name] : c.renamed) {
    expected[new_name] = expected[old_name];
    expected.erase(old_name);
  }
  RunOptions options = with_arguments(c.arguments);
  options.keys = c.keys;
  hand_over_to(runner, user, dir, options);
  RunResult result = run("vanto", dir, options);
  EXPECT_EQ(result.status, c.refused_as.empty() ? 0 : 4);
  if (!c.refused_as.empty()) {
    EXPECT_TRUE(rows_hold(result.dump, c.refused_as + "\n" + kVantoRefusal)) << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Clashes, VantoRename,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(kRenameCases)),
                         [](const auto& info) { return case_and_runner_name(info.param); });

// ---------------------------------------------------------------------------
// PLIMSO: an output that is its input is refused before anything is
// written.

struct SameFileCase {
  std::string name;
  std::function<void(const TempDir&)> make_output_name;
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

const SameFileCase kSameFileCases[] = {
    {"SymbolicLinkToTheInput", [](const TempDir& dir) { symlink("FOO.TXT", dir.file("NFOO.TXT").c_str()); }},
    {"HardLinkOfTheInput", [](const TempDir& dir) { link(dir.file("FOO.TXT").c_str(), dir.file("NFOO.TXT").c_str()); }},
    {"LinkToALinkToTheInput",
     [](const TempDir& dir) {
       symlink("FOO.TXT", dir.file("MIDDLE.LNK").c_str());
       symlink("MIDDLE.LNK", dir.file("NFOO.TXT").c_str());
     }},
    {"LinkToTheInputByItsFullPath",
     [](const TempDir& dir) { symlink(dir.file("FOO.TXT").c_str(), dir.file("NFOO.TXT").c_str()); }},
};

class PlimsoOutputIsItsInput : public testing::TestWithParam<SameFileCase> {};

TEST_P(PlimsoOutputIsItsInput, IsRefusedAndEveryFileKeepsItsBytes) {
  TempDir dir;
  dir.write("FOO.TXT", kPlimsoInput);
  GetParam().make_output_name(dir);
  Snapshot before = snapshot(dir);
  RunResult result = run("plimso", dir, {"FOO.TXT"}, "C");
  EXPECT_TRUE(ended_on_a_shown_failure(result, "plimso")) << result.status << " " << result.errors;
  EXPECT_TRUE(ends_with(result.dump.text(), kPlimsoUsage)) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Links, PlimsoOutputIsItsInput, testing::ValuesIn(kSameFileCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A link, a hard link or a directory at each name a program writes: nothing
// is written through a link, a file replaced keeps its mode, a new one gets
// a plain create's; ZORBEL's file is its input, so there a link stays a link
// and its target is repaired.

// How a run ends: its work done, or at a failure it shows (status 4).
enum class Ending { kDone, kFailureShown };

struct OutputCase {
  std::string name;
  std::string program;
  std::function<void(const TempDir&)> setup;  // on make_drive()'s drive
  std::vector<std::string> arguments;
  std::string keys;
  std::function<void(Snapshot&)> change;  // what the run changes in the snapshot before it
  std::string screen_end = "";
  Ending ending = Ending::kDone;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

void link_other_at(const TempDir& dir, const std::string& name) {
  symlink("../ELSE/OTHER.TXT", dir.file(name).c_str());
}

void hard_link_other_at(const TempDir& dir, const std::string& name) {
  link(dir.file("ELSE/OTHER.TXT").c_str(), dir.file(name).c_str());
}

// KESTRO's leftover moved to SAVE, the copy there with `mode`.
std::function<void(Snapshot&)> moved_to_save(mode_t mode) {
  return [mode](Snapshot& entries) {
    entries["SAVE/A.TXT"] = file_state(mode, "new bytes");
    entries.erase("WORK/A.TXT");
  };
}

// ZORBEL's file, ELSE/T.TXT, with an end-of-file character to remove.
void file_to_repair_elsewhere(const TempDir& dir) {
  dir.write("ELSE/T.TXT", "a\x1a" "b");
  chmod(dir.file("ELSE/T.TXT").c_str(), 0640);
}

// USR/BIN and BIN, a link to it, at D:'s root; WORK holds a file named BIN
// (a pattern of Z.Z leaves it over).
void link_to_usr_bin_and_a_leftover_named_bin(const TempDir& dir) {
  dir.make_directory("USR");
  dir.make_directory("USR/BIN");
  dir.write("USR/BIN/LS", "a program");
  symlink("USR/BIN", dir.file("BIN").c_str());
  dir.write("WORK/BIN", "a leftover");
}

std::vector<OutputCase> output_cases() {
  const mode_t plain = new_file_mode();
  std::vector<OutputCase> cases = {
      {"PlimsoCopyIsASymbolicLinkElsewhere", "plimso",
       [](const TempDir& dir) {
         plimso_input(dir);
         link_other_at(dir, "WORK/NFOO.TXT");
       },
       {"FOO.TXT"}, "C", sets("WORK/NFOO.TXT", plain, kPlimsoCopy)},
      {"PlimsoCopyIsAHardLinkElsewhere", "plimso",
       [](const TempDir& dir) {
         plimso_input(dir);
         hard_link_other_at(dir, "WORK/NFOO.TXT");
       },
       {"FOO.TXT"}, "C", sets("WORK/NFOO.TXT", 0640, kPlimsoCopy)},
      {"PlimsoCopyIsADirectory", "plimso",
       [](const TempDir& dir) {
         plimso_input(dir);
         dir.make_directory("WORK/NFOO.TXT");
       },
       {"FOO.TXT"}, "C", nothing_changes, kPlimsoUsage, Ending::kFailureShown},
      {"PlimsoOverwriteKeepsTheEarlierCopysMode", "plimso",
       [](const TempDir& dir) {
         plimso_input(dir);
         dir.write("WORK/NFOO.TXT", "earlier copy");
         chmod(dir.file("WORK/NFOO.TXT").c_str(), 0600);
       },
       {"FOO.TXT"}, "C", sets("WORK/NFOO.TXT", 0600, kPlimsoCopy)},
      {"CopyTargetIsASymbolicLink", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         link_other_at(dir, "SAVE/A.TXT");
       },
       {"X"}, "1SAVE\r", sets("SAVE/A.TXT", plain, "new bytes")},
      {"CopyTargetIsAHardLink", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         hard_link_other_at(dir, "SAVE/A.TXT");
       },
       {"X"}, "1SAVE\r", sets("SAVE/A.TXT", 0640, "new bytes")},
      {"CopyThenDeleteTargetIsADirectory", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         dir.make_directory("SAVE/A.TXT");
       },
       {"X"}, "3SAVE\r", nothing_changes, "", Ending::kFailureShown},
      {"CopyThenDeleteTargetIsASymbolicLink", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         link_other_at(dir, "SAVE/A.TXT");
       },
       {"X"}, "3SAVE\r", moved_to_save(plain)},
      {"CopyThenDeleteTargetIsAHardLink", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         hard_link_other_at(dir, "SAVE/A.TXT");
       },
       {"X"}, "3SAVE\r", moved_to_save(0640)},
      {"CopyReplacementKeepsTheTargetsMode", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         dir.write("SAVE/A.TXT", "old bytes");
         chmod(dir.file("SAVE/A.TXT").c_str(), 0600);
       },
       {"X"}, "1SAVE\r", sets("SAVE/A.TXT", 0600, "new bytes")},
      // A name that leads to a directory, through any link, stands for that
      // directory: /bin on a merged system, with C: the host's root.
      {"CopyTargetIsALinkToADirectory", "kestro", link_to_usr_bin_and_a_leftover_named_bin, {"Z.Z"}, "1\r",
       nothing_changes, "", Ending::kFailureShown},
      {"CopyThenDeleteTargetIsALinkToADirectory", "kestro", link_to_usr_bin_and_a_leftover_named_bin, {"Z.Z"},
       "3\\\r", nothing_changes, "", Ending::kFailureShown},
      {"CopyTargetIsALinkToALinkToADirectory", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         symlink("../ELSE", dir.file("SAVE/MIDDLE").c_str());
         symlink("MIDDLE", dir.file("SAVE/A.TXT").c_str());
       },
       {"X"}, "1SAVE\r", nothing_changes, "", Ending::kFailureShown},
      {"CopyTargetIsALinkToNowhere", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         symlink("../NOWHERE", dir.file("SAVE/A.TXT").c_str());
       },
       {"X"}, "1SAVE\r", sets("SAVE/A.TXT", plain, "new bytes")},
      {"CopyDestinationIsALinkToADirectory", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         symlink("SAVE", dir.file("LINKED").c_str());
       },
       {"X"}, "1LINKED\r", sets("SAVE/A.TXT", plain, "new bytes")},
      {"ZorbelFileIsASymbolicLink", "zorbel",
       [](const TempDir& dir) {
         file_to_repair_elsewhere(dir);
         symlink("../ELSE/T.TXT", dir.file("WORK/F.TXT").c_str());
       },
       {"F.TXT"}, "", sets("ELSE/T.TXT", 0640, "ab")},
      // Repaired under the name given; the other name keeps the old bytes.
      {"ZorbelFileIsAHardLink", "zorbel",
       [](const TempDir& dir) {
         file_to_repair_elsewhere(dir);
         link(dir.file("ELSE/T.TXT").c_str(), dir.file("WORK/F.TXT").c_str());
       },
       {"F.TXT"}, "", sets("WORK/F.TXT", 0640, "ab")},
      {"ZorbelFileIsADirectory", "zorbel", [](const TempDir& dir) { dir.make_directory("WORK/F.TXT"); }, {"F.TXT"},
       "", nothing_changes, zorbel_error(75, 100), Ending::kFailureShown},
      {"ZorbelFileIsALinkToALink", "zorbel",
       [](const TempDir& dir) {
         dir.write("ELSE/T.TXT", "a\x1a" "b");
         symlink("T.TXT", dir.file("ELSE/MIDDLE.LNK").c_str());
         symlink("../ELSE/MIDDLE.LNK", dir.file("WORK/F.TXT").c_str());
       },
       {"F.TXT"}, "", sets("ELSE/T.TXT", plain, "ab")},
  };
  // A new copy has the mode of its file as a create gives it, never more.
  for (mode_t mode : {0600, 0755, 0640}) {
    const mode_t copied = mode & 0777 & ~umask_of_the_test();
    std::string octal = std::to_string(mode >> 9) + std::to_string((mode >> 6) & 7) + std::to_string((mode >> 3) & 7) +
                        std::to_string(mode & 7);
    auto with_mode = [mode](std::function<void(const TempDir&)> setup, std::string file) {
      return [=](const TempDir& dir) {
        setup(dir);
        chmod(dir.file(file).c_str(), mode);
      };
    };
    cases.push_back({"PlimsoNewCopyOf" + octal, "plimso", with_mode(plimso_input, "WORK/FOO.TXT"), {"FOO.TXT"}, "",
                     sets("WORK/NFOO.TXT", copied, kPlimsoCopy)});
    cases.push_back({"CopyNewTargetOf" + octal, "kestro", with_mode(kestro_leftover, "WORK/A.TXT"), {"X"},
                     "1SAVE\r", sets("SAVE/A.TXT", copied, "new bytes")});
    cases.push_back({"CopyThenDeleteNewTargetOf" + octal, "kestro", with_mode(kestro_leftover, "WORK/A.TXT"), {"X"},
                     "3SAVE\r", moved_to_save(copied)});
  }
  // The programs' own files, the listings and ZORBEL's scratch: whatever
  // stands at their names stays as it was (the scratch takes a free name).
  const std::pair<std::string, OutputCase> own_files[] = {
      {"WORK/DIRFILE", {"Dirfile", "kestro", kestro_leftover, {"X"}, "4", nothing_changes}},
      {"WORK/FXX", {"Fxx", "plimso", plimso_input, {"FOO.TXT"}, "", sets("WORK/NFOO.TXT", plain, kPlimsoCopy)}},
      {"WORK/FIXED.EOF",
       {"ZorbelScratch", "zorbel", [](const TempDir& dir) { dir.write("WORK/F.TXT", "a\x1a" "b"); }, {"F.TXT"}, "",
        sets("WORK/F.TXT", plain, "ab")}},
  };
  const std::pair<std::string, std::function<void(const TempDir&, const std::string&)>> entries[] = {
      {"IsASymbolicLink", link_other_at},
      {"IsAHardLink", hard_link_other_at},
      {"IsADirectory", [](const TempDir& dir, const std::string& at) { dir.make_directory(at); }},
  };
  for (const auto& [at, own_file] : own_files) {
    for (const auto& [kind, put] : entries) {
      OutputCase c = own_file;
      c.name += kind;
      c.setup = [input = own_file.setup, put, at](const TempDir& dir) {
        input(dir);
        put(dir, at);
      };
      cases.push_back(c);
    }
  }
  return cases;
}

// Each case by the test's own user, and by another user (not root, whom no
// mode bit stops) owning everything in the directory.
class OutputNameTaken : public testing::TestWithParam<std::tuple<Runner, OutputCase>> {};

TEST_P(OutputNameTaken, NothingIsWrittenThroughItAndNoScratchIsLeft) {
  const auto& [runner, c] = GetParam();
  TestUser user = TestUser::make();
  if (runner == Runner::kAnotherUser) {
    if (std::string why = missing(runner, user); !why.empty()) GTEST_SKIP() << why;
  }
  TempDir dir;
  make_drive(dir);
  c.setup(dir);
  Snapshot expected = snapshot(dir);
  c.change(expected);
  RunOptions options = in_work(c.arguments, c.keys, dir);
  hand_over_to(runner, user, dir, options);
  RunResult result = run(c.program, dir, options);
  EXPECT_EQ(result.status, c.ending == Ending::kFailureShown ? 4 : 0);
  EXPECT_TRUE(ends_with(result.dump.text(), c.screen_end)) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Entries, OutputNameTaken,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(output_cases())),
                         [](const auto& info) { return case_and_runner_name(info.param); });

// ---------------------------------------------------------------------------
// COPY finds the destination file whatever its case.

class KestroDestinationCase : public testing::TestWithParam<std::string> {};

TEST_P(KestroDestinationCase, ReplacesTheFileOfThatNameUnderItsHostName) {
  const std::string& action = GetParam();
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/foo.bak", "new");
  dir.write("SAVE/FOO.BAK", "old");
  chmod(dir.file("SAVE/FOO.BAK").c_str(), 0640);
  Snapshot expected = snapshot(dir);
  expected["SAVE/FOO.BAK"] = file_state(0640, "new");
  if (action == "3") expected.erase("WORK/foo.bak");
  RunResult result = run("kestro", dir, in_work({"X"}, action + "SAVE\r", dir));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Actions, KestroDestinationCase, testing::Values("1", "3"),
                         [](const auto& info) { return info.param == "1" ? "Copy" : "CopyThenDelete"; });

}  // namespace
}  // namespace qx::e2e
