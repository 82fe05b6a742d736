// ZORBEL replacing a file in place: private scratch, the file's owner, mode,
// ACL and attributes kept, and changes other programs make meanwhile kept.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/file_safety.h"

namespace qx::e2e {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// ZORBEL's file changed while it runs: caught in the middle of its
// copy, the file is swapped or saved over, and nothing is replaced.

// What becomes of the file: left as the other program made it (status 4),
// or repaired, the change being no change to what ZORBEL copied.
enum class Outcome { kLeftAsItWas, kRepaired };

struct ChangeCase {
  std::string name;
  std::function<void(const TempDir&)> change;
  Outcome outcome;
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
     Outcome::kLeftAsItWas},
    {"SavedOverByAnEditor",
     [](const TempDir& dir) {
       dir.write("U.NEW", "the editor's bytes\r\n");
       fs::rename(dir.file("U.NEW"), dir.file("U.TXT"));
     },
     Outcome::kLeftAsItWas},
    {"RewrittenInPlaceLonger",
     [](const TempDir& dir) {
       std::ofstream(dir.file("U.TXT"), std::ios::binary | std::ios::app) << "one line more\r\n";
     },
     Outcome::kLeftAsItWas},
    {"RewrittenInPlaceToTheSameSize",
     [](const TempDir& dir) {
       std::fstream(dir.file("U.TXT"), std::ios::binary | std::ios::in | std::ios::out) << "EDITED";
       set_modification_time(dir.file("U.TXT"), time(nullptr) - 3600);
     },
     Outcome::kLeftAsItWas},
    {"RewrittenToTheSameSizeWithItsTimesPutBack", [](const TempDir& dir) { rewrite_keeping_times(dir.file("U.TXT")); },
     Outcome::kLeftAsItWas},
    {"MadePrivate", [](const TempDir& dir) { chmod(dir.file("U.TXT").c_str(), 0600); }, Outcome::kLeftAsItWas},
    {"ScratchNameTakenByALink",
     [](const TempDir& dir) {
       fs::remove(dir.file("FIXED.EOF"));
       symlink("OTHER.TXT", dir.file("FIXED.EOF").c_str());
     },
     Outcome::kRepaired},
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
  if (c.outcome == Outcome::kRepaired) {
    expected["U.TXT"] = file_state(new_file_mode(), without_end_of_file_and_form_feed(large_text()));
  }
  program.send_signal(SIGCONT);
  RunResult result = program.finish();
  EXPECT_EQ(result.status, c.outcome == Outcome::kLeftAsItWas ? 4 : 0);
  if (c.outcome == Outcome::kLeftAsItWas) {
    EXPECT_TRUE(rows_hold(result.dump, std::string("U.TXT changed while ZORBEL ran; it is left as it was\n") +
                                           kZorbelBanner))
        << result.dump.text();
  }
  EXPECT_EQ(snapshot(dir), expected) << result.dump.text();
}

INSTANTIATE_TEST_SUITE_P(Changes, ZorbelFileChanges, testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// ZORBEL's scratch is private from its first byte.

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
// attributes; where it cannot keep the owner it refuses the file.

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
    if (std::string why = user_.why_missing(); !why.empty()) GTEST_SKIP() << why;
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

// What a case needs beyond the harness.
enum class Needs { kNothing, kSetfacl };

struct HeldCase {
  std::string name;
  std::string held_after;  // the call: "linkat" names the scratch, "renameat2" exchanges
  std::function<void(const TempDir&)> change;
  Needs needs = Needs::kNothing;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

const HeldCase kHeldCases[] = {
    {"RewrittenToTheSameSizeWithItsTimesPutBack", "linkat",
     [](const TempDir& dir) { rewrite_keeping_times(dir.file("U.TXT")); }},
    {"MadePrivate", "linkat", [](const TempDir& dir) { chmod(dir.file("U.TXT").c_str(), 0600); }},
    {"GivenAnAclEntry", "linkat", [](const TempDir& dir) { setfacl("-m u:1:r " + dir.file("U.TXT")); }, Needs::kSetfacl},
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
  if (!strace_can_trace()) GTEST_SKIP() << kNoStrace;
  if (c.needs == Needs::kSetfacl && !has_setfacl()) GTEST_SKIP() << "setfacl is missing (tools/bootstrap acl installs it)";
  // Longer than any rewrite of a case, which keeps the size.
  const std::string repaired = "the text of the file\r\n";
  TempDir dir;
  dir.write("U.TXT", "the text of the file\x1a\r\n");
  chmod(dir.file("U.TXT").c_str(), 0640);
  const std::string trace = dir.path() + ".strace";
  RunOptions options = with_arguments({"U.TXT"});
  if (runner == Runner::kAnotherUser) user.hand_over(dir);
  run_by(runner, user, options);
  options.wrapper = stopping_at({c.held_after}, trace);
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
// Who owns the file: root, or the runner with root's group.
enum class Owner { kRoot, kRunnerInRootsGroup };

struct ForeignOwnerCase {
  std::string name;
  Owner owner;
  mode_t mode;
};

void PrintTo(const ForeignOwnerCase& c, std::ostream* out) { *out << c.name; }

class ZorbelCannotKeepTheOwner : public testing::TestWithParam<ForeignOwnerCase> {};

TEST_P(ZorbelCannotKeepTheOwner, RefusesTheFileAndChangesNothing) {
  const ForeignOwnerCase& c = GetParam();
  TestUser user = TestUser::make();
  if (std::string why = user.why_missing(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  dir.write("F.TXT", "a\x1a" "b\r\n");
  user.hand_over(dir);
  if (c.owner == Owner::kRoot) {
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
                         testing::Values(ForeignOwnerCase{"RootsFileWritableByAll", Owner::kRoot, 0666},
                                         ForeignOwnerCase{"OwnFileOfRootsGroup", Owner::kRunnerInRootsGroup, 0664}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qx::e2e
