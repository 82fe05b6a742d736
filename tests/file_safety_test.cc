// No link, race, root run, signal or crash makes a program lose or expose a
// user's file: each case provokes one for real against the built programs
// and compares every file's bytes before and after, with no scratch left.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

const char kVantoRefusal[] = " ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED.";
const char kPlimsoInput[] = "a\r\n\r\nb\r\n";
const char kPlimsoCopy[] = "a\r\nb\r\n";
const char kOthersBytes[] = "another file's bytes";

// A program caught at work is stopped once it has gone this far into a file.
constexpr long kCaughtAfter = 16 << 20;

mode_t test_umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The mode a plain create gives a new file.
mode_t new_file_mode() { return 0666 & ~test_umask(); }

// Large enough that the program is still at it when it is caught.
const std::string& large_text() {
  static const std::string text = [] {
    const std::string line = "a line of text\x1a\r\n";
    std::string lines;
    lines.reserve(128 << 20);
    while (lines.size() < (128 << 20)) lines += line;
    return lines;
  }();
  return text;
}

RunOptions with_arguments(std::vector<std::string> arguments) {
  RunOptions options;
  options.arguments = std::move(arguments);
  return options;
}

RunOptions in_work(std::vector<std::string> arguments, std::string keys, const TempDir& dir) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  options.working_directory = dir.file("WORK");
  return options;
}

// D:\ with WORK, where the program runs, SAVE, KESTRO's destination, and
// ELSE, another user's directory with a file the program has no business with.
void make_drive(const TempDir& dir) {
  dir.make_directory("WORK");
  dir.make_directory("SAVE");
  dir.make_directory("ELSE");
  dir.write("ELSE/OTHER.TXT", kOthersBytes);
  chmod(dir.file("ELSE/OTHER.TXT").c_str(), 0640);
}

// Who runs a case: root itself (the row is about root), or another user:
// "nobody" on files handed over to it where the test is root.
enum class Runner { kRoot, kAnotherUser };

std::string runner_name(Runner runner) { return runner == Runner::kRoot ? "AsRoot" : "AsAnotherUser"; }

// Why the runner cannot be had here; "" when it can.
std::string missing(Runner runner, const TestUser& user) {
  if (runner == Runner::kRoot) return geteuid() == 0 ? "" : "not run as root";
  return geteuid() == 0 && !user.is_other_than_the_test ? "no user 'nobody' to drop to" : "";
}

// ---------------------------------------------------------------------------
// VANTO: renames never replace; two names of one file are a clash (rows 1, 2).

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
    // One directory entry whose name changes only in case is no clash.
    {"CaseOnlyChangeOfOneEntry", [](const TempDir& dir) { dir.write("NOTES.TXT", "notes\n"); }, {},
     "*.TXT\r*.txt\ra", "", {{"NOTES.TXT", "NOTES.txt"}}},
};

class VantoRename : public testing::TestWithParam<RenameCase> {};

TEST_P(VantoRename, NeverReplacesAFile) {
  const RenameCase& c = GetParam();
  TempDir dir;
  c.setup(dir);
  Snapshot expected = snapshot(dir);
  for (const auto& [old_name, new_name] : c.renamed) {
    expected[new_name] = expected[old_name];
    expected.erase(old_name);
  }
  RunResult result = run("vanto", dir, c.arguments, c.keys);
  EXPECT_EQ(result.status, c.refused_as.empty() ? 0 : 4);
  if (!c.refused_as.empty()) {
    EXPECT_TRUE(rows_hold(result.dump, c.refused_as + "\n" + kVantoRefusal)) << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Clashes, VantoRename, testing::ValuesIn(kRenameCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// PLIMSO: an output that is its input is refused before anything is
// written (row 3).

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

struct OutputCase {
  std::string name;
  std::string program;
  std::function<void(const TempDir&)> setup;  // on make_drive()'s drive
  std::vector<std::string> arguments;
  std::string keys;
  std::function<void(Snapshot&)> change;  // what the run changes in the snapshot before it
  std::string screen_end = "";
  bool failure_shown = false;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

void plimso_input(const TempDir& dir) { dir.write("WORK/FOO.TXT", kPlimsoInput); }

void kestro_leftover(const TempDir& dir) { dir.write("WORK/A.TXT", "new bytes"); }

void link_other_at(const TempDir& dir, const std::string& name) {
  symlink("../ELSE/OTHER.TXT", dir.file(name).c_str());
}

void hard_link_other_at(const TempDir& dir, const std::string& name) {
  link(dir.file("ELSE/OTHER.TXT").c_str(), dir.file(name).c_str());
}

auto sets(const std::string& name, mode_t mode, const std::string& bytes) {
  return [=](Snapshot& entries) { entries[name] = file_state(mode, bytes); };
}

void nothing_changes(Snapshot&) {}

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
       {"FOO.TXT"}, "C", nothing_changes, kPlimsoUsage, true},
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
       {"X"}, "3SAVE\r", nothing_changes, "", true},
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
       nothing_changes, "", true},
      {"CopyThenDeleteTargetIsALinkToADirectory", "kestro", link_to_usr_bin_and_a_leftover_named_bin, {"Z.Z"},
       "3\\\r", nothing_changes, "", true},
      {"CopyTargetIsALinkToALinkToADirectory", "kestro",
       [](const TempDir& dir) {
         kestro_leftover(dir);
         symlink("../ELSE", dir.file("SAVE/MIDDLE").c_str());
         symlink("MIDDLE", dir.file("SAVE/A.TXT").c_str());
       },
       {"X"}, "1SAVE\r", nothing_changes, "", true},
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
         dir.write("ELSE/T.TXT", "a\x1a" "b");
         chmod(dir.file("ELSE/T.TXT").c_str(), 0640);
         symlink("../ELSE/T.TXT", dir.file("WORK/F.TXT").c_str());
       },
       {"F.TXT"}, "", sets("ELSE/T.TXT", 0640, "ab")},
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
    const mode_t copied = mode & 0777 & ~test_umask();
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
                     "3SAVE\r", [copied](Snapshot& entries) {
                       entries["SAVE/A.TXT"] = file_state(copied, "new bytes");
                       entries.erase("WORK/A.TXT");
                     }});
  }
  // The listings: whatever stands at their names stays as it was.
  for (const auto& [program, listing] : {std::pair{"kestro", "DIRFILE"}, std::pair{"plimso", "FXX"}}) {
    const bool is_kestro = std::string(program) == "kestro";
    const std::string at = std::string("WORK/") + listing;
    auto setup_with = [is_kestro, at](std::function<void(const TempDir&)> entry) {
      return [is_kestro, at, entry](const TempDir& dir) {
        is_kestro ? kestro_leftover(dir) : plimso_input(dir);
        entry(dir);
      };
    };
    std::function<void(Snapshot&)> change =
        is_kestro ? std::function<void(Snapshot&)>(nothing_changes) : sets("WORK/NFOO.TXT", plain, kPlimsoCopy);
    std::vector<std::string> arguments = {is_kestro ? "X" : "FOO.TXT"};
    std::string keys = is_kestro ? "4" : "";
    std::string title = is_kestro ? "Dirfile" : "Fxx";
    cases.push_back({title + "IsASymbolicLink", program, setup_with([at](const TempDir& dir) { link_other_at(dir, at); }),
                     arguments, keys, change});
    cases.push_back({title + "IsAHardLink", program,
                     setup_with([at](const TempDir& dir) { hard_link_other_at(dir, at); }), arguments, keys, change});
    cases.push_back({title + "IsADirectory", program,
                     setup_with([at](const TempDir& dir) { dir.make_directory(at); }), arguments, keys, change});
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
  if (runner == Runner::kAnotherUser) {
    user.hand_over(dir);
    user.run_as(options);
  }
  RunResult result = run(c.program, dir, options);
  EXPECT_EQ(result.status, c.failure_shown ? 4 : 0);
  EXPECT_TRUE(ends_with(result.dump.text(), c.screen_end)) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Entries, OutputNameTaken,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(output_cases())),
                         [](const auto& info) {
                           Runner runner = std::get<0>(info.param);
                           return std::get<1>(info.param).name + (runner == Runner::kRoot ? "" : runner_name(runner));
                         });

// ---------------------------------------------------------------------------
// In a sticky directory that every user may write to (SHARED, owned by a
// third user), an entry that another user put there first is neither
// replaced, written nor followed, whoever runs the program; the directory
// owner's entries are.

constexpr uid_t kSharedDirectoryOwner = 54321;  // neither the runner nor the other user

struct SharedCase {
  std::string name;
  std::string program;
  std::function<void(const TempDir&)> setup;  // on make_drive()'s drive, SHARED made
  std::string planted;                        // the entry the other user (or the directory's owner) owns
  std::vector<std::string> arguments;
  std::string keys;
  std::string working;  // the program's directory on the drive
  std::string screen_holds;
  std::string refused;  // the name the failure line says belongs to another user; "" when it acts
  std::function<void(Snapshot&)> change = nothing_changes;
};

void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.name; }

void planted_file(const TempDir& dir, const std::string& name) {
  dir.write(name, "planted");
  chmod(dir.file(name).c_str(), 0666);
}

// A private file of the runner's outside SHARED, and a link to it planted in SHARED.
void planted_link_to_a_secret(const TempDir& dir, const std::string& name) {
  dir.write("ELSE/SECRET.TXT", "a\x1a" "secret");
  chmod(dir.file("ELSE/SECRET.TXT").c_str(), 0600);
  symlink("../ELSE/SECRET.TXT", dir.file(name).c_str());
}

void private_leftover(const TempDir& dir) {
  dir.write("WORK/A.TXT", "private");
  chmod(dir.file("WORK/A.TXT").c_str(), 0600);
}

const SharedCase kSharedCases[] = {
    {"CopyIntoItRefusesAPlantedFile", "kestro",
     [](const TempDir& dir) {
       private_leftover(dir);
       planted_file(dir, "SHARED/A.TXT");
     },
     "SHARED/A.TXT", {"X"}, "1SHARED\r", "WORK", "File(s) copied", "A.TXT"},
    {"CopyThenDeleteKeepsTheSourceOfAPlantedTarget", "kestro",
     [](const TempDir& dir) {
       private_leftover(dir);
       planted_file(dir, "SHARED/A.TXT");
     },
     "SHARED/A.TXT", {"X"}, "3SHARED\r", "WORK", "A.TXT belongs to another user", "A.TXT"},
    {"CopyFromItRefusesAPlantedLink", "kestro",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/A.TXT"); }, "SHARED/A.TXT", {"X"}, "1SAVE\r",
     "SHARED", "File(s) copied", "A.TXT"},
    {"PlimsoRefusesAPlantedCopy", "plimso",
     [](const TempDir& dir) {
       dir.write("SHARED/FOO.TXT", kPlimsoInput);
       planted_file(dir, "SHARED/NFOO.TXT");
     },
     "SHARED/NFOO.TXT", {"FOO.TXT"}, "C", "SHARED", kPlimsoUsage, "NFOO.TXT"},
    {"PlimsoRefusesAPlantedLinkAsItsFile", "plimso",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/FOO.TXT"); }, "SHARED/FOO.TXT", {"FOO.TXT"}, "",
     "SHARED", kPlimsoUsage, "FOO.TXT"},
    {"ZorbelRefusesAPlantedLink", "zorbel",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/F.TXT"); }, "SHARED/F.TXT", {"F.TXT"}, "",
     "SHARED", zorbel_error(81, 100), "F.TXT"},
    {"ZorbelRefusesAPlantedFile", "zorbel", [](const TempDir& dir) { planted_file(dir, "SHARED/F.TXT"); },
     "SHARED/F.TXT", {"F.TXT"}, "", "SHARED", zorbel_error(81, 120), "F.TXT"},
    // The directory's owner is trusted, as the kernel trusts it.
    {"ZorbelFollowsTheDirectoryOwnersLink", "zorbel",
     [](const TempDir& dir) { planted_link_to_a_secret(dir, "SHARED/F.TXT"); }, "", {"F.TXT"}, "", "SHARED",
     "Write complete", "", sets("ELSE/SECRET.TXT", 0600, "asecret")},
};

class SharedDirectory : public testing::TestWithParam<std::tuple<Runner, SharedCase>> {};

TEST_P(SharedDirectory, AnotherUsersEntryIsNeitherReplacedNorFollowed) {
  const auto& [runner, c] = GetParam();
  TestUser user = TestUser::make();
  if (geteuid() != 0) GTEST_SKIP() << "not run as root: no entry can be handed to another user";
  if (!user.is_other_than_the_test) GTEST_SKIP() << "no user 'nobody' to be the other user";
  TempDir dir;
  make_drive(dir);
  dir.make_directory("SHARED");
  c.setup(dir);
  RunOptions options = in_work(c.arguments, c.keys, dir);
  options.working_directory = dir.file(c.working);
  if (runner == Runner::kAnotherUser) {
    user.hand_over(dir);
    user.run_as(options);
  }
  lchown(dir.file("SHARED").c_str(), kSharedDirectoryOwner, kSharedDirectoryOwner);
  chmod(dir.file("SHARED").c_str(), 01777);
  const uid_t other = runner == Runner::kRoot ? user.user_id : 0;
  const std::string owned_by = c.planted.empty() ? "SHARED/F.TXT" : c.planted;
  lchown(dir.file(owned_by).c_str(), c.planted.empty() ? kSharedDirectoryOwner : other, -1);
  Snapshot expected = snapshot(dir);
  c.change(expected);
  RunResult result = run(c.program, dir, options);
  EXPECT_TRUE(rows_hold(result.dump, c.screen_holds)) << result.dump.text();
  if (c.refused.empty()) {
    EXPECT_EQ(result.status, 0) << result.errors;
  } else {
    EXPECT_EQ(result.status, 4);
    EXPECT_NE(result.errors.find(c.refused + " belongs to another user"), std::string::npos) << result.errors;
  }
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Entries, SharedDirectory,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(kSharedCases)),
                         [](const auto& info) {
                           Runner runner = std::get<0>(info.param);
                           return std::get<1>(info.param).name + (runner == Runner::kRoot ? "" : runner_name(runner));
                         });

// ---------------------------------------------------------------------------
// Read-only means read-only, for root too (rows 7, 8); renaming such a file
// stays allowed.

struct ReadOnlyCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  std::string read_only;  // the entry made mode 0444
  std::string screen_holds;
  std::function<void(Snapshot&)> change;
  int status = 4;  // the refusal is a failure shown
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

std::vector<ReadOnlyCase> read_only_cases() {
  const mode_t plain = new_file_mode();
  return {
      {"ZorbelRefusesIt", "zorbel", {"MY.TXT"}, "", "WORK/MY.TXT", zorbel_error_after_count(70, 190),
       nothing_changes},
      {"DelRefusesIt", "kestro", {"X"}, "2Y", "WORK/MY.TXT", "FILES DELETED",
       [](Snapshot& entries) { entries.erase("WORK/NMY.TXT"); }},
      {"CopyRefusesToReplaceIt", "kestro", {"X"}, "1SAVE\r", "SAVE/MY.TXT", "File(s) copied",
       sets("SAVE/NMY.TXT", plain, "earlier copy")},
      // The next file's count line covers the refusal.
      {"CopyThenDeleteKeepsTheSourceOfWhatItRefused", "kestro", {"X"}, "3SAVE\r", "SAVE/MY.TXT", "File(s) copied",
       [plain](Snapshot& entries) {
         entries["SAVE/NMY.TXT"] = file_state(plain, "earlier copy");
         entries.erase("WORK/NMY.TXT");
       }},
      {"PlimsoRefusesToOverwriteIt", "plimso", {"MY.TXT"}, "C", "WORK/NMY.TXT", kPlimsoUsage, nothing_changes},
      {"VantoRenamesIt", "vanto", {"MY.TXT", "RO.TXT"}, "a", "WORK/MY.TXT", "DONE",
       [](Snapshot& entries) {
         entries["WORK/RO.TXT"] = entries["WORK/MY.TXT"];
         entries.erase("WORK/MY.TXT");
       },
       0},
  };
}

class ReadOnlyFile : public testing::TestWithParam<std::tuple<Runner, ReadOnlyCase>> {};

TEST_P(ReadOnlyFile, IsNeitherRewrittenNorReplacedNorDeleted) {
  const auto& [runner, c] = GetParam();
  TestUser user = TestUser::make();
  if (std::string why = missing(runner, user); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/MY.TXT", "a\r\n\r\nb\x1a\r\n");
  dir.write("WORK/NMY.TXT", "earlier copy");
  dir.write("SAVE/MY.TXT", "saved earlier");
  RunOptions options = in_work(c.arguments, c.keys, dir);
  if (runner == Runner::kAnotherUser) {
    user.hand_over(dir);
    user.run_as(options);
  }
  chmod(dir.file(c.read_only).c_str(), 0444);
  Snapshot expected = snapshot(dir);
  c.change(expected);
  RunResult result = run(c.program, dir, options);
  EXPECT_EQ(result.status, c.status);
  EXPECT_TRUE(rows_hold(result.dump, c.screen_holds)) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFile,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(read_only_cases())),
                         [](const auto& info) {
                           return std::get<1>(info.param).name + runner_name(std::get<0>(info.param));
                         });

// A file that only its owner may write is read-only to everyone else, in a
// directory that every user may write to too: another user's DEL leaves it.
TEST(ReadOnlyFile, OfAnotherUserIsNotDeletedWhereEveryUserMayWriteTheDirectory) {
  TestUser user = TestUser::make();
  if (!user.is_other_than_the_test) GTEST_SKIP() << "not run as root with a user 'nobody': no file can be another's";
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/MY.TXT", "the owner's bytes");
  chmod(dir.file("WORK/MY.TXT").c_str(), 0644);
  dir.write("WORK/NMY.TXT", "the runner's own");
  lchown(dir.file("WORK/NMY.TXT").c_str(), user.user_id, user.group_id);
  chmod(dir.file("WORK").c_str(), 0777);
  chmod(dir.path().c_str(), 0755);
  RunOptions options = in_work({"X"}, "2Y", dir);
  user.run_as(options);
  Snapshot expected = snapshot(dir);
  expected.erase("WORK/NMY.TXT");
  RunResult result = run("kestro", dir, options);
  EXPECT_TRUE(ended_on_a_shown_failure(result, "kestro")) << result.status << " " << result.errors;
  EXPECT_NE(result.errors.find("Access denied"), std::string::npos) << result.errors;
  EXPECT_TRUE(rows_hold(result.dump, "FILES DELETED")) << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

// ---------------------------------------------------------------------------
// ZORBEL's file changed while it runs (row 4): caught in the middle of its
// copy, the file is swapped or saved over, and nothing is replaced.

struct ChangeCase {
  std::string name;
  std::function<void(const TempDir&)> change;
  bool left_as_it_was;  // else repaired, the change being no change to it
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

void set_modification_time(const std::string& path, time_t seconds) {
  timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Rewrites the start of the file to the same size, then puts both its times
// back as they were, as touch -r, cp -p or tar x do.
void rewrite_keeping_times(const std::string& path) {
  struct stat before;
  stat(path.c_str(), &before);
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "EDITED";
  timespec times[2] = {before.st_atim, before.st_mtim};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

const ChangeCase kChangeCases[] = {
    {"RenamedAndALinkPutInItsPlace",
     [](const TempDir& dir) {
       fs::rename(dir.file("U.TXT"), dir.file("U.OLD"));
       symlink("OTHER.TXT", dir.file("U.TXT").c_str());
     },
     true},
    {"SavedOverByAnEditor",
     [](const TempDir& dir) {
       dir.write("U.NEW", "the editor's bytes\r\n");
       fs::rename(dir.file("U.NEW"), dir.file("U.TXT"));
     },
     true},
    {"RewrittenInPlaceLonger",
     [](const TempDir& dir) {
       std::ofstream(dir.file("U.TXT"), std::ios::binary | std::ios::app) << "one line more\r\n";
     },
     true},
    {"RewrittenInPlaceToTheSameSize",
     [](const TempDir& dir) {
       std::fstream(dir.file("U.TXT"), std::ios::binary | std::ios::in | std::ios::out) << "EDITED";
       set_modification_time(dir.file("U.TXT"), time(nullptr) - 3600);
     },
     true},
    {"RewrittenToTheSameSizeWithItsTimesPutBack", [](const TempDir& dir) { rewrite_keeping_times(dir.file("U.TXT")); },
     true},
    {"MadePrivate", [](const TempDir& dir) { chmod(dir.file("U.TXT").c_str(), 0600); }, true},
    {"ScratchNameTakenByALink",
     [](const TempDir& dir) {
       fs::remove(dir.file("FIXED.EOF"));
       symlink("OTHER.TXT", dir.file("FIXED.EOF").c_str());
     },
     false},
};

class ZorbelFileChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(ZorbelFileChanges, DuringTheCopyNothingIsReplaced) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  dir.write("U.TXT", large_text());
  dir.write("OTHER.TXT", kOthersBytes);
  RunningProgram program("zorbel", dir, with_arguments({"U.TXT"}));
  ASSERT_TRUE(stop_once_past(child_running("zorbel"), dir.file("U.TXT"), kCaughtAfter))
      << "the copy ended before it was caught";
  c.change(dir);
  Snapshot expected = snapshot(dir);
  // The program's own scratch, where it has a name while the program runs.
  std::erase_if(expected, [](const auto& entry) {
    return entry.first.starts_with("FIXED") && entry.second.find(" file ") != std::string::npos;
  });
  if (!c.left_as_it_was) {
    expected["U.TXT"] = file_state(new_file_mode(), without_end_of_file_and_form_feed(large_text()));
  }
  program.send_signal(SIGCONT);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, c.left_as_it_was ? 4 : 0);
  if (c.left_as_it_was) {
    EXPECT_TRUE(rows_hold(result.dump, std::string("U.TXT changed while ZORBEL ran; it is left as it was\n") +
                                           kZorbelBanner))
        << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Changes, ZorbelFileChanges, testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// ZORBEL's scratch is private from its first byte (row 5).

TEST(ZorbelScratch, NoOtherUserCanReadItWhileZorbelRuns) {
  TempDir dir;
  dir.write("SECRET.TXT", large_text());
  chmod(dir.file("SECRET.TXT").c_str(), 0600);
  RunningProgram program("zorbel", dir, with_arguments({"SECRET.TXT"}));
  pid_t zorbel = child_running("zorbel");
  ASSERT_TRUE(stop_once_past(zorbel, dir.file("SECRET.TXT"), kCaughtAfter)) << "the copy ended before it was caught";
  std::vector<std::string> scratches = descriptors_writing_in(zorbel, dir.path());
  EXPECT_EQ(scratches.size(), 1u) << "no scratch open for writing beside the file";
  for (const std::string& scratch : scratches) {
    struct stat info;
    ASSERT_EQ(stat(scratch.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << scratch;
  }
  for (const std::string& name : dir.names()) {
    struct stat info;
    lstat(dir.file(name).c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
  program.send_signal(SIGCONT);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 0);
  Snapshot expected = {{"SECRET.TXT", file_state(0600, without_end_of_file_and_form_feed(large_text()))}};
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

// ---------------------------------------------------------------------------
// ZORBEL keeps what the file had: owner, group, mode, ACL, extended
// attributes (row 6); where it cannot keep the owner it refuses the file.

// The extended attributes of a file (the ACL among them), name -> value.
std::map<std::string, std::string> extended_attributes(const std::string& path) {
  std::map<std::string, std::string> values;
  std::string names(65536, '\0');
  ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
  for (size_t start = 0; length > 0 && start < static_cast<size_t>(length);) {
    std::string name(names.c_str() + start);
    std::string value(65536, '\0');
    ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    values[name] = value.substr(0, size < 0 ? 0 : static_cast<size_t>(size));
    start += name.size() + 1;
  }
  return values;
}

// A POSIX access ACL in the kernel's form: version 2, then tag, permissions
// and id of each entry, little-endian, in the order of their tags.
std::string acl_entry(uint16_t tag, uint16_t permissions, uint32_t id = 0xffffffff) {
  std::string bytes;
  for (int i = 0; i < 2; ++i) bytes += static_cast<char>(tag >> (8 * i));
  for (int i = 0; i < 2; ++i) bytes += static_cast<char>(permissions >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(id >> (8 * i));
  return bytes;
}

std::string access_acl(uid_t named_user) {
  const uint32_t undefined = 0xffffffff;
  std::string acl = {2, 0, 0, 0};
  acl += acl_entry(0x01, 6, undefined);   // the owner: read, write
  acl += acl_entry(0x02, 4, named_user);  // one more user: read
  acl += acl_entry(0x04, 4, undefined);   // the group: read
  acl += acl_entry(0x10, 4, undefined);   // the mask: read
  acl += acl_entry(0x20, 0, undefined);   // others: nothing
  return acl;
}

struct Ownership {
  uid_t user;
  gid_t group;
  mode_t mode;
  std::map<std::string, std::string> attributes;
  bool operator==(const Ownership&) const = default;
};

void PrintTo(const Ownership& o, std::ostream* out) {
  *out << o.user << ":" << o.group << " " << std::oct << o.mode << std::dec;
  for (const auto& [name, value] : o.attributes) *out << " " << name << "(" << value.size() << " bytes)";
}

Ownership ownership_of(const std::string& path) {
  struct stat info;
  lstat(path.c_str(), &info);
  return {info.st_uid, info.st_gid, info.st_mode & 07777, extended_attributes(path)};
}

class ZorbelKeeps : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: no file can be handed to another user";
    if (!user_.is_other_than_the_test) GTEST_SKIP() << "no user 'nobody' to own the file";
    dir_.write("F.TXT", "a\x1a" "b\r\n");
  }
  std::string file() const { return dir_.file("F.TXT"); }
  // Runs ZORBEL as root and checks the repair.
  void expect_repaired_with(const Ownership& before) {
    RunResult result = run("zorbel", dir_, {"F.TXT"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ownership_of(file()), before) << result.dump.text();
    EXPECT_EQ(snapshot(dir_), (Snapshot{{"F.TXT", file_state(before.mode, "ab\r\n")}}));
  }
  TestUser user_ = TestUser::make();
  TempDir dir_;
};

TEST_F(ZorbelKeeps, OwnerGroupModeAclAndExtendedAttributesOfAnotherUsersFile) {
  chown(file().c_str(), user_.user_id, user_.group_id);
  chmod(file().c_str(), 0640);
  if (setxattr(file().c_str(), "user.qx-note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  }
  std::string acl = access_acl(1);
  if (setxattr(file().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no POSIX ACLs here: " << std::strerror(errno);
  }
  expect_repaired_with(ownership_of(file()));
}

TEST_F(ZorbelKeeps, SetuidBitOfAnotherUsersFileWithItsOwner) {
  chown(file().c_str(), user_.user_id, user_.group_id);
  chmod(file().c_str(), 04755);
  expect_repaired_with(ownership_of(file()));
}

// A new copy asks for its file's mode and lets the directory's default ACL
// decide, as cp does: the group keeps the write that the umask would take.
TEST(KestroCopy, NewCopyGetsTheModeTheDirectorysDefaultAclGives) {
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/A.TXT", "team work");
  chmod(dir.file("WORK/A.TXT").c_str(), 0660);
  std::string acl = std::string{2, 0, 0, 0} + acl_entry(0x01, 6) + acl_entry(0x04, 6) + acl_entry(0x10, 6) +
                    acl_entry(0x20, 4);
  if (setxattr(dir.file("SAVE").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no POSIX ACLs here: " << std::strerror(errno);
  }
  RunResult result = run("kestro", dir, in_work({"X"}, "1SAVE\r", dir));
  EXPECT_EQ(result.status, 0) << result.errors;
  struct stat copy;
  ASSERT_EQ(stat(dir.file("SAVE/A.TXT").c_str(), &copy), 0) << result.dump.text();
  EXPECT_EQ(copy.st_mode & 0777, 0660u);
}

bool has_setfacl() { return access("/usr/bin/setfacl", X_OK) == 0; }

// setfacl with its arguments, quietly; whether it did it.
bool setfacl(const std::string& arguments) {
  return std::system(("setfacl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A directory's default ACL is for files made there: the repaired file has
// exactly the ACL the file had, or none, whatever its copy inherited.
struct InheritedAclCase {
  std::string name;
  std::string file_acl;  // setfacl -m's entries for the file; "" for no ACL
};

void PrintTo(const InheritedAclCase& c, std::ostream* out) { *out << c.name; }

class ZorbelUnderADefaultAcl : public testing::TestWithParam<InheritedAclCase> {};

TEST_P(ZorbelUnderADefaultAcl, TheFileKeepsExactlyItsOwnAcl) {
  const InheritedAclCase& c = GetParam();
  if (!has_setfacl()) GTEST_SKIP() << "setfacl is missing (tools/bootstrap acl installs it)";
  TempDir dir;
  dir.write("F.TXT", "a\x1a" "b\r\n");
  chmod(dir.file("F.TXT").c_str(), 0660);
  if (!c.file_acl.empty()) {
    ASSERT_TRUE(setfacl("-m " + c.file_acl + " " + dir.file("F.TXT")));
  }
  if (!setfacl("-d -m u:1:rw " + dir.path())) GTEST_SKIP() << "no POSIX ACLs on " << dir.path();
  Ownership before = ownership_of(dir.file("F.TXT"));
  RunResult result = run("zorbel", dir, {"F.TXT"});
  EXPECT_EQ(result.status, 0) << result.dump.text();
  EXPECT_EQ(ownership_of(dir.file("F.TXT")), before);
  EXPECT_EQ(dir.read("F.TXT"), "ab\r\n");
}

INSTANTIATE_TEST_SUITE_P(Acls, ZorbelUnderADefaultAcl,
                         testing::Values(InheritedAclCase{"FileWithoutAnAcl", ""},
                                         InheritedAclCase{"FileWithAnAclOfItsOwn", "u:2:r"}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// ZORBEL held by strace at the last moment, right after its scratch took its
// name (before the exchange) or right after the exchange, while another
// program changes the file or moves the names: no change is undone, nothing
// another program put anywhere is removed or moved, and ZORBEL says so.

struct HeldCase {
  std::string name;
  std::string held_after;  // the call: "linkat" names the scratch, "renameat2" exchanges
  std::function<void(const TempDir&)> change;
  bool uses_setfacl = false;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

const HeldCase kHeldCases[] = {
    {"RewrittenToTheSameSizeWithItsTimesPutBack", "linkat",
     [](const TempDir& dir) { rewrite_keeping_times(dir.file("U.TXT")); }},
    {"MadePrivate", "linkat", [](const TempDir& dir) { chmod(dir.file("U.TXT").c_str(), 0600); }},
    {"GivenAnAclEntry", "linkat", [](const TempDir& dir) { setfacl("-m u:1:r " + dir.file("U.TXT")); }, true},
    {"NamesSwappedBackAfterTheExchange", "renameat2",
     [](const TempDir& dir) {
       renameat2(AT_FDCWD, dir.file("U.TXT").c_str(), AT_FDCWD, dir.file("FIXED.EOF").c_str(), RENAME_EXCHANGE);
     }},
    {"SavedOverByAnEditorAfterTheExchange", "renameat2",
     [](const TempDir& dir) {
       dir.write("U.NEW", "the editor's bytes\r\n");
       fs::rename(dir.file("U.NEW"), dir.file("U.TXT"));
     }},
};

class ZorbelHeld : public testing::TestWithParam<std::tuple<Runner, HeldCase>> {};

TEST_P(ZorbelHeld, AnotherProgramsChangeStandsAndIsReported) {
  const auto& [runner, c] = GetParam();
  TestUser user = TestUser::make();
  if (std::string why = missing(runner, user); !why.empty()) GTEST_SKIP() << why;
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (tools/bootstrap strace installs it)";
  if (c.uses_setfacl && !has_setfacl()) GTEST_SKIP() << "setfacl is missing (tools/bootstrap acl installs it)";
  // Longer than any rewrite of a case, which keeps the size.
  const std::string repaired = "the text of the file\r\n";
  TempDir dir;
  dir.write("U.TXT", "the text of the file\x1a\r\n");
  chmod(dir.file("U.TXT").c_str(), 0640);
  const std::string trace = dir.path() + ".strace";
  RunOptions options = with_arguments({"U.TXT"});
  if (runner == Runner::kAnotherUser) {
    user.hand_over(dir);
    user.run_as(options);
  }
  options.wrapper = stopping_at({c.held_after}, trace);
  // The leak checker cannot work under a tracer, and would end the run with 1.
  options.environment["LSAN_OPTIONS"] = "detect_leaks=0";
  RunningProgram program("zorbel", dir, options);
  pid_t zorbel = wait_until_stopped(trace);
  std::string traced = slurp(trace);
  unlink(trace.c_str());
  if (zorbel <= 0) {
    RunResult result = program.finish();
    FAIL() << "ZORBEL was not held after its " << c.held_after << "; strace says:\n" << traced << result.dump.text();
  }
  c.change(dir);
  Snapshot expected = snapshot(dir);
  std::map<std::string, std::string> attributes = extended_attributes(dir.file("U.TXT"));
  // ZORBEL's own scratch goes; anything else at its name stays.
  if (dir.exists("FIXED.EOF") && dir.read("FIXED.EOF") == repaired) expected.erase("FIXED.EOF");
  kill(zorbel, SIGCONT);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 4);
  EXPECT_TRUE(rows_hold(result.dump, std::string("U.TXT changed while ZORBEL ran; it is left as it was\n") +
                                         kZorbelBanner))
      << result.dump.text();
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
  EXPECT_EQ(extended_attributes(dir.file("U.TXT")), attributes);
}

INSTANTIATE_TEST_SUITE_P(Moments, ZorbelHeld,
                         testing::Combine(testing::Values(Runner::kRoot, Runner::kAnotherUser),
                                          testing::ValuesIn(kHeldCases)),
                         [](const auto& info) {
                           return std::get<1>(info.param).name + runner_name(std::get<0>(info.param));
                         });

// A user who may write another user's file cannot give a new file that
// owner: ZORBEL refuses the file rather than take it over.
struct ForeignOwnerCase {
  std::string name;
  bool owned_by_root;  // else owned by the runner, its group root's
  mode_t mode;
};

void PrintTo(const ForeignOwnerCase& c, std::ostream* out) { *out << c.name; }

class ZorbelCannotKeepTheOwner : public testing::TestWithParam<ForeignOwnerCase> {};

TEST_P(ZorbelCannotKeepTheOwner, RefusesTheFileAndChangesNothing) {
  const ForeignOwnerCase& c = GetParam();
  TestUser user = TestUser::make();
  if (geteuid() != 0) GTEST_SKIP() << "not run as root: no file can be handed to another user";
  if (!user.is_other_than_the_test) GTEST_SKIP() << "no user 'nobody' to run as";
  TempDir dir;
  dir.write("F.TXT", "a\x1a" "b\r\n");
  user.hand_over(dir);
  if (c.owned_by_root) {
    chown(dir.file("F.TXT").c_str(), 0, user.group_id);
  } else {
    chown(dir.file("F.TXT").c_str(), user.user_id, 0);
  }
  chmod(dir.file("F.TXT").c_str(), c.mode);
  Ownership owner_before = ownership_of(dir.file("F.TXT"));
  Snapshot before = snapshot(dir);
  RunOptions options = with_arguments({"F.TXT"});
  user.run_as(options);
  RunResult result = run("zorbel", dir, options);
  EXPECT_TRUE(ended_on_a_shown_failure(result, "zorbel")) << result.status << " " << result.errors;
  EXPECT_TRUE(ends_with(result.dump.text(), zorbel_error_after_count(70, 190))) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_EQ(ownership_of(dir.file("F.TXT")), owner_before);
}

INSTANTIATE_TEST_SUITE_P(Owners, ZorbelCannotKeepTheOwner,
                         testing::Values(ForeignOwnerCase{"RootsFileWritableByAll", true, 0666},
                                         ForeignOwnerCase{"OwnFileOfRootsGroup", false, 0664}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// COPY finds the destination file whatever its case (row 9).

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

// ---------------------------------------------------------------------------
// A link planted at a listing's name while the program starts (row 10):
// the file it points to never changes.

struct PlantCase {
  std::string program;
  std::string listing;
  std::vector<std::string> arguments;
  std::string keys;
};

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.program; }

// Keeps planting and removing links to `victim` at the listing's names.
class Planter {
 public:
  Planter(const TempDir& dir, const std::string& listing, const std::string& victim) {
    for (const char* suffix : {"", "1", "2", "3"}) paths_.push_back(dir.file("WORK/" + listing + suffix));
    thread_ = std::thread([this, victim] {
      while (!stop_) {
        for (const std::string& path : paths_) symlink(victim.c_str(), path.c_str());
        for (const std::string& path : paths_) unlink(path.c_str());
      }
    });
  }
  ~Planter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::vector<std::string> paths_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

class ListingLinkRace : public testing::TestWithParam<PlantCase> {};

TEST_P(ListingLinkRace, NeverWritesThroughAPlantedLink) {
  const PlantCase& c = GetParam();
  TempDir dir;
  make_drive(dir);
  plimso_input(dir);
  Snapshot before = snapshot(dir);
  {
    Planter planter(dir, c.listing, dir.file("ELSE/OTHER.TXT"));
    for (int run_number = 0; run_number < 100; ++run_number) {
      run(c.program, dir, in_work(c.arguments, c.keys, dir));
      fs::remove(dir.file("WORK/NFOO.TXT"));
    }
  }
  // A delete moves its entry aside before it looks at it: a planted link it
  // moved so cannot go back once the planter took the name again, and stays
  // under a hidden name, the planter's own link, never written through.
  Snapshot after = snapshot(dir);
  std::erase_if(after, [&](const auto& entry) {
    return entry.first.starts_with("WORK/.qx-") && entry.second.ends_with("link to " + dir.file("ELSE/OTHER.TXT"));
  });
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Listings, ListingLinkRace,
                         testing::Values(PlantCase{"kestro", "DIRFILE", {"X"}, "4"},
                                         PlantCase{"plimso", "FXX", {"FOO.TXT"}, ""}),
                         [](const auto& info) { return info.param.program; });

// ---------------------------------------------------------------------------
// A start directory that cannot be found (row 11): every program refuses to
// start; nothing falls back to "/". Their command lines touch nothing there
// even if they did.

// A directory chain deeper than the host's path limit below a TempDir.
class DeepDirectory {
 public:
  explicit DeepDirectory(const TempDir& dir) : base_(dir.path()) {
    int parent = open(base_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < kLevels && parent >= 0; ++level) {
      mkdirat(parent, kPart.c_str(), 0755);
      int child = openat(parent, kPart.c_str(), O_RDONLY | O_DIRECTORY);
      close(parent);
      parent = child;
    }
    if (parent >= 0) close(parent);
  }
  // The TempDir cannot remove what its paths cannot name.
  ~DeepDirectory() {
    std::vector<int> levels = {open(base_.c_str(), O_RDONLY | O_DIRECTORY)};
    while (levels.back() >= 0 && static_cast<int>(levels.size()) <= kLevels) {
      levels.push_back(openat(levels.back(), kPart.c_str(), O_RDONLY | O_DIRECTORY));
    }
    for (size_t level = levels.size() - 1; level > 0; --level) {
      if (levels[level] >= 0) close(levels[level]);
      if (levels[level - 1] >= 0) unlinkat(levels[level - 1], kPart.c_str(), AT_REMOVEDIR);
    }
    if (levels[0] >= 0) close(levels[0]);
  }
  bool enter() const {
    if (chdir(base_.c_str()) != 0) return false;
    for (int level = 0; level < kLevels; ++level) {
      if (chdir(kPart.c_str()) != 0) return false;
    }
    return true;
  }

 private:
  static constexpr int kLevels = 25;
  inline static const std::string kPart = std::string(200, 'd');
  std::string base_;
};

struct HarmlessRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
};

void PrintTo(const HarmlessRun& c, std::ostream* out) { *out << c.program; }

const HarmlessRun kHarmlessRuns[] = {
    {"zorbel", {"QXNONE.TXT"}, ""},
    {"plimso", {"QXNONE.TXT"}, ""},
    {"kestro", {"X"}, "4"},
    {"vanto", {"QXNONE.*", "*.QQQ"}, "a"},
    {"mirva", {}, "x"},
};

class LostStartDirectory : public testing::TestWithParam<std::tuple<bool, HarmlessRun>> {};

TEST_P(LostStartDirectory, RefusesToStartWithOneLine) {
  const auto& [too_deep, c] = GetParam();
  TempDir dir;
  const std::string gone = dir.file("GONE");
  dir.make_directory("GONE");
  DeepDirectory deep(dir);
  BareStart start;
  start.arguments = c.arguments;
  start.keys = c.keys;
  if (too_deep) {
    start.enter_directory = [&deep] { return deep.enter(); };
  } else {
    start.enter_directory = [gone] { return chdir(gone.c_str()) == 0 && rmdir(gone.c_str()) == 0; };
  }
  BareResult result = run_bare(c.program, start);
  EXPECT_EQ(result.status, 1);
  const std::string refusal = c.program + ": the current directory cannot be found: ";
  if (too_deep) {
    EXPECT_TRUE(result.errors.starts_with(refusal)) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  } else {
    EXPECT_EQ(result.errors, refusal + std::strerror(ENOENT) + "\n");
  }
  EXPECT_EQ(result.output, "") << "it listed or drew something";
}

INSTANTIATE_TEST_SUITE_P(Programs, LostStartDirectory,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kHarmlessRuns)),
                         [](const auto& info) {
                           return std::get<1>(info.param).program + (std::get<0>(info.param) ? "TooDeep" : "Deleted");
                         });

// ---------------------------------------------------------------------------
// Started with standard descriptors closed (row 12): no screen text lands in
// a file the program opens.

struct ClosedCase {
  std::string name;
  std::string program;
  std::vector<int> closed;
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

const ClosedCase kClosedCases[] = {
    {"PlimsoWithoutStdinAndStdout", "plimso", {0, 1}},
    {"PlimsoWithoutStdout", "plimso", {1}},
    {"PlimsoWithoutAnyStandardDescriptor", "plimso", {0, 1, 2}},
    {"ZorbelWithoutStdinAndStdout", "zorbel", {0, 1}},
};

class ClosedDescriptors : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, TheFilesWrittenHoldOnlyTheirBytes) {
  const ClosedCase& c = GetParam();
  TempDir dir;
  // So many lines that the rows scrolled off the screen reach stdout while
  // the copy is being written.
  std::string content;
  for (int line = 0; line < 100000; ++line) content += "a\x1a\r\n\r\n";
  dir.write("IN.TXT", content);
  Snapshot expected = snapshot(dir);
  if (c.program == "plimso") {
    expected["NIN.TXT"] = file_state(new_file_mode(), without_empty_lines(content));
  } else {
    expected["IN.TXT"] = file_state(new_file_mode(), without_end_of_file_and_form_feed(content));
  }
  const std::string path = dir.path();
  BareStart start;
  start.arguments = {"IN.TXT"};
  start.closed = c.closed;
  start.enter_directory = [path] { return chdir(path.c_str()) == 0; };
  BareResult result = run_bare(c.program, start);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(snapshot(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptors, testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Every signal that ends a program (row 13): the status says which, and no
// scratch, listing or part copy is left.

struct EndSignal {
  int number;
  std::string name;
};

void PrintTo(const EndSignal& s, std::ostream* out) { *out << s.name; }

const EndSignal kEndSignals[] = {
    {SIGHUP, "Hangup"},           {SIGINT, "Interrupt"},     {SIGQUIT, "Quit"},
    {SIGTERM, "Terminate"},       {SIGUSR1, "User1"},        {SIGUSR2, "User2"},
    {SIGALRM, "Alarm"},           {SIGXCPU, "CpuTimeLimit"}, {SIGVTALRM, "VirtualAlarm"},
    {SIGPROF, "ProfilingAlarm"},
};

class EndSignalDuringZorbelsCopy : public testing::TestWithParam<EndSignal> {};

TEST_P(EndSignalDuringZorbelsCopy, LeavesTheFileAndNoScratch) {
  TempDir dir;
  dir.write("BIG.TXT", large_text());
  Snapshot before = snapshot(dir);
  RunningProgram program("zorbel", dir, with_arguments({"BIG.TXT"}));
  ASSERT_TRUE(stop_once_past(child_running("zorbel"), dir.file("BIG.TXT"), kCaughtAfter))
      << "the copy ended before it was caught";
  program.send_signal(GetParam().number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + GetParam().number);
  EXPECT_FALSE(result.raw_dump.empty()) << "not ended its own way: no screen dump";
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalDuringZorbelsCopy, testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return info.param.name; });

class EndSignalAtKestrosMenu : public testing::TestWithParam<EndSignal> {};

TEST_P(EndSignalAtKestrosMenu, LeavesNoListing) {
  TempDir dir;
  make_drive(dir);
  kestro_leftover(dir);
  Snapshot before = snapshot(dir);
  RunningProgram program("kestro", dir, in_work({"X"}, "", dir));
  ASSERT_TRUE(program.wait_until_waiting_for_keys());
  program.send_signal(GetParam().number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + GetParam().number);
  EXPECT_TRUE(rows_hold(result.dump, "(4) Quit")) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalAtKestrosMenu, testing::ValuesIn(kEndSignals),
                         [](const auto& info) { return info.param.name; });

// A listing of 50,000 entries is caught while it is being written.
class EndSignalWhileListing : public testing::TestWithParam<std::tuple<std::string, EndSignal>> {};

TEST_P(EndSignalWhileListing, LeavesNoListing) {
  const auto& [program_name, signal] = GetParam();
  TempDir dir;
  make_drive(dir);
  plimso_input(dir);
  // Names of one empty file: as many entries to list, made and removed at a
  // fraction of the cost of as many files.
  const std::string first = dir.file("WORK/F0.DAT");
  close(open(first.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  for (int i = 1; i < 50000; ++i) link(first.c_str(), dir.file("WORK/F" + std::to_string(i) + ".DAT").c_str());
  Snapshot before = snapshot(dir);
  RunningProgram program(program_name, dir, in_work({program_name == "kestro" ? "X" : "FOO.TXT"}, "", dir));
  ASSERT_TRUE(stop_once_writing_in(child_running(program_name), dir.file("WORK")))
      << "the listing was written before it was caught";
  program.send_signal(signal.number);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + signal.number);
  EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Listings, EndSignalWhileListing,
                         testing::Combine(testing::Values("kestro", "plimso"),
                                          testing::Values(EndSignal{SIGINT, "Interrupt"}, EndSignal{SIGQUIT, "Quit"})),
                         [](const auto& info) { return std::get<0>(info.param) + std::get<1>(info.param).name; });

// ---------------------------------------------------------------------------
// A copy is flushed before it replaces the file or its source goes (row 14),
// as strace shows the calls.

struct FlushCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  std::function<bool(const std::string&)> is_the_step;  // a traced call's line
};

void PrintTo(const FlushCase& c, std::ostream* out) { *out << c.name; }

bool is_a_rename(const std::string& line) {
  return line.find("rename(") != std::string::npos || line.find("renameat(") != std::string::npos ||
         line.find("renameat2(") != std::string::npos;
}

// The source leaves its name: removed, or moved aside to be removed.
bool deletes_the_source(const std::string& line) {
  return (line.find("unlink") != std::string::npos || is_a_rename(line)) &&
         (line.find("\"A.TXT\"") != std::string::npos || line.find("WORK/A.TXT\"") != std::string::npos);
}

bool is_a_flush(const std::string& line) {
  return line.find("fdatasync(") != std::string::npos || line.find("fsync(") != std::string::npos;
}

const FlushCase kFlushCases[] = {
    {"ZorbelBeforeItsReplace", "zorbel", {"A.TXT"}, "", is_a_rename},
    {"KestroBeforeItDeletesTheSource", "kestro", {"X"}, "3SAVE\r", deletes_the_source},
};

class FlushedCopy : public testing::TestWithParam<FlushCase> {};

TEST_P(FlushedCopy, TheDataIsFlushedFirst) {
  const FlushCase& c = GetParam();
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (apt-get install strace)";
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/A.TXT", "a\x1a" "b\r\n");
  const std::string trace = dir.path() + ".strace";
  RunOptions options = in_work(c.arguments, c.keys, dir);
  options.wrapper = {"strace", "-f", "-qq", "-o", trace, "-e",
                     "trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat"};
  // The leak checker cannot work under a tracer, and would end the run with 1.
  options.environment["LSAN_OPTIONS"] = "detect_leaks=0";
  RunResult result = run(c.program, dir, options);
  std::ifstream lines(trace);
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  unlink(trace.c_str());
  if (calls.empty()) GTEST_SKIP() << "strace may not trace here: " << result.errors;
  EXPECT_EQ(result.status, 0);
  auto step = std::find_if(calls.begin(), calls.end(), c.is_the_step);
  ASSERT_NE(step, calls.end()) << "the step was not made";
  EXPECT_NE(std::find_if(calls.begin(), step, is_a_flush), step) << "no flush before: " << *step;
}

INSTANTIATE_TEST_SUITE_P(Steps, FlushedCopy, testing::ValuesIn(kFlushCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Long copies (rows 13, 15): holes stay holes; a copy stopped by Ctrl-C, an
// end signal, Esc or kill -9 leaves no part of itself under a real name.

TEST(KestroCopy, KeepsTheHolesOfATwentyGibibyteSparseFile) {
  TempDir dir;
  make_drive(dir);
  const off_t size = off_t{20} << 30;
  const std::map<off_t, std::string> data = {{0, "head"}, {size / 2, "middle"}, {size - 4, "tail"}};
  {
    int file = open(dir.file("WORK/S.TXT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(ftruncate(file, size), 0);
    for (const auto& [offset, bytes] : data) pwrite(file, bytes.data(), bytes.size(), offset);
    close(file);
  }
  RunResult result = run("kestro", dir, in_work({"X"}, "1SAVE\r", dir));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.names("SAVE"), std::vector<std::string>{"S.TXT"}) << result.dump.text();
  struct stat copy;
  ASSERT_EQ(stat(dir.file("SAVE/S.TXT").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_size, size);
  EXPECT_LE(copy.st_blocks * 512, 1 << 20) << "the holes were filled";
  int file = open(dir.file("SAVE/S.TXT").c_str(), O_RDONLY | O_CLOEXEC);
  for (const auto& [offset, bytes] : data) {
    std::string read_back(bytes.size(), '\0');
    EXPECT_EQ(pread(file, read_back.data(), read_back.size(), offset), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(read_back, bytes) << "at " << offset;
  }
  close(file);
  EXPECT_EQ(dir.names("WORK"), std::vector<std::string>{"S.TXT"});
}

struct StopCase {
  std::string name;
  std::string action;
  int signal_number;  // 0: Esc is pressed instead
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase kStopCases[] = {
    {"CtrlCDuringCopy", "1", SIGINT},
    {"CtrlCDuringCopyThenDelete", "3", SIGINT},
    {"TerminateDuringCopyThenDelete", "3", SIGTERM},
    {"HangupDuringCopy", "1", SIGHUP},
    {"EscDuringCopy", "1", 0},
    {"EscDuringCopyThenDelete", "3", 0},
};

class KestroCopyStopped : public testing::TestWithParam<StopCase> {};

TEST_P(KestroCopyStopped, LeavesNoPartCopyAndKeepsTheSource) {
  const StopCase& c = GetParam();
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/BIG.DAT", large_text());
  Snapshot before = snapshot(dir);
  RunningProgram program("kestro", dir, in_work({"X"}, c.action + "SAVE\r", dir));
  ASSERT_TRUE(stop_once_past(child_running("kestro"), dir.file("WORK/BIG.DAT"), kCaughtAfter))
      << "the copy ended before it was caught";
  if (c.signal_number == 0) {
    program.send_keys("\x1b");
    program.send_signal(SIGCONT);
  } else {
    program.send_signal(c.signal_number);
  }
  RunResult result = program.finish();
  EXPECT_EQ(result.status, c.signal_number == 0 ? 0 : 128 + c.signal_number);
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Stops, KestroCopyStopped, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return info.param.name; });

// What stands at the target's name is looked at again when the copy is
// complete: an entry put there while KESTRO copied is never replaced by it.
struct PlantedMidCopy {
  std::string name;
  std::function<void(const TempDir&, const TestUser&)> plant;  // at SAVE/BIG.DAT
};

void PrintTo(const PlantedMidCopy& c, std::ostream* out) { *out << c.name; }

const PlantedMidCopy kPlantedMidCopy[] = {
    {"LinkToADirectory", [](const TempDir& dir, const TestUser&) {
       symlink("../ELSE", dir.file("SAVE/BIG.DAT").c_str());
     }},
    {"AnotherUsersFileInASharedDirectory", [](const TempDir& dir, const TestUser& user) {
       planted_file(dir, "SAVE/BIG.DAT");
       lchown(dir.file("SAVE/BIG.DAT").c_str(), user.user_id, user.group_id);
     }},
};

class KestroTargetPlanted : public testing::TestWithParam<PlantedMidCopy> {};

TEST_P(KestroTargetPlanted, WhileItCopiesIsKeptAndTheSourceToo) {
  TestUser user = TestUser::make();
  if (!user.is_other_than_the_test) GTEST_SKIP() << "not run as root with a user 'nobody' to plant the file";
  TempDir dir;
  make_drive(dir);
  chmod(dir.file("SAVE").c_str(), 01777);
  dir.write("WORK/BIG.DAT", large_text());
  RunningProgram program("kestro", dir, in_work({"X"}, "3SAVE\r", dir));
  ASSERT_TRUE(stop_once_past(child_running("kestro"), dir.file("WORK/BIG.DAT"), kCaughtAfter))
      << "the copy ended before it was caught";
  GetParam().plant(dir, user);
  Snapshot expected = snapshot(dir);
  program.send_signal(SIGCONT);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Entries, KestroTargetPlanted, testing::ValuesIn(kPlantedMidCopy),
                         [](const auto& info) { return info.param.name; });

// kill -9 cannot be cleaned up after: at most a private scratch may stay,
// never a part copy under the file's name.
TEST(KestroCopy, KilledMidwayLeavesNoPartCopyUnderTheFilesName) {
  TempDir dir;
  make_drive(dir);
  dir.write("WORK/BIG.DAT", large_text());
  Snapshot work_before = snapshot(dir);
  RunningProgram program("kestro", dir, in_work({"X"}, "3SAVE\r", dir));
  ASSERT_TRUE(stop_once_past(child_running("kestro"), dir.file("WORK/BIG.DAT"), kCaughtAfter))
      << "the copy ended before it was caught";
  program.send_signal(SIGKILL);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, 128 + SIGKILL);
  for (const std::string& name : dir.names("SAVE")) {
    struct stat info;
    lstat(dir.file("SAVE/" + name).c_str(), &info);
    EXPECT_TRUE(name.starts_with(".") && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600)
        << "SAVE/" << name << " is no private scratch";
  }
  Snapshot after = snapshot(dir);
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("SAVE/"); });
  EXPECT_EQ(after, work_before);
}

// ---------------------------------------------------------------------------
// A full disk (row 16, on a real small tmpfs): a listing that cannot be
// written whole is never read as the directory, and a failed copy leaves
// the earlier one as it was.

struct FullDiskCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::string keys;
  bool filled;  // else the copy is what fills it
  int status;
  std::string errors;
  std::string screen_holds;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

const FullDiskCase kFullDiskCases[] = {
    {"KestroActsOnNothing", "kestro", {"X"}, "2Y", true, 1, "kestro: Error 61: Disk full - DIRFILE\n",
     "Error 61: Disk full - DIRFILE"},
    {"PlimsoWritesNoCopy", "plimso", {"MY.TXT"}, "", true, 1, "plimso: Error 61: Disk full - FXX\n",
     "Error 61: Disk full - FXX"},
    {"PlimsoOverwriteKeepsTheEarlierCopy", "plimso", {"BIG.TXT"}, "C", false, 4,
     "plimso: NBIG.TXT: Disk full (error 61)\n", kPlimsoUsage},
};

class FullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, NothingIsActedOnOrLeftHalfWritten) {
  const FullDiskCase& c = GetParam();
  TempDir dir;
  SmallDisk disk(dir, 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  dir.make_directory("WORK");
  for (int i = 10; i <= 50; ++i) dir.write("WORK/F" + std::to_string(i) + ".TXT", "file " + std::to_string(i));
  dir.write("WORK/MY.TXT", kPlimsoInput);
  dir.write("WORK/BIG.TXT", lines_of(600 << 10));
  dir.write("WORK/NBIG.TXT", "earlier copy");
  if (c.filled) disk.fill_with("FILLER");
  Snapshot before = snapshot(dir);
  RunResult result = run(c.program, dir, in_work(c.arguments, c.keys, dir));
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_TRUE(rows_hold(result.dump, c.screen_holds)) << result.dump.text();
  EXPECT_EQ(snapshot(dir), before) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk, testing::ValuesIn(kFullDiskCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qx::e2e
