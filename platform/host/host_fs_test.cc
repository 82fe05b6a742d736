// The file layer: new files stay private until they take a name, outputs
// never write through a link, replaces keep what the file had and are
// checked, renames never replace, read-only holds for root too.
#include "platform/host/host_fs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/host/change_watch.h"
#include "platform/host/test_directory.h"

namespace qx::platform {
namespace {

class HostFsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(directory_.open(drive_.path()), HostError::none); }

  NewFile new_file_holding(const std::string& bytes, mode_t mode_when_named = 0600) {
    NewFile file;
    EXPECT_EQ(file.create(directory_, mode_when_named), HostError::none);
    EXPECT_EQ(write(file.descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return file;
  }
  OpenedFile opened(const std::string& name) {
    OpenedFile file;
    EXPECT_EQ(open_for_reading(directory_, name, file), HostError::none);
    return file;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(drive_.path())) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  mode_t mode_of(const std::string& name) const {
    struct stat info;
    lstat(drive_.host(name).c_str(), &info);
    return info.st_mode & 07777;
  }

  TestDirectory drive_;
  HostDirectory directory_;
};

TEST_F(HostFsTest, NewFileHasNoNameUntilItTakesOneAndGoesWithoutIt) {
  {
    NewFile file = new_file_holding("never seen");
    EXPECT_TRUE(names().empty());
  }
  EXPECT_TRUE(names().empty());
  NewFile file = new_file_holding("complete");
  ASSERT_EQ(file.link_as("DONE.TXT"), HostError::none);
  file.close();
  EXPECT_EQ(drive_.read("DONE.TXT"), "complete");
  EXPECT_EQ(names(), std::vector<std::string>{"DONE.TXT"});
}

TEST_F(HostFsTest, LinkAsNeverReplaces) {
  drive_.write("TAKEN.TXT", "mine");
  symlink("TAKEN.TXT", drive_.host("LINK.TXT").c_str());
  NewFile file = new_file_holding("new");
  EXPECT_EQ(file.link_as("TAKEN.TXT"), HostError::exists);
  EXPECT_EQ(file.link_as("LINK.TXT"), HostError::exists);
  EXPECT_EQ(drive_.read("TAKEN.TXT"), "mine");
}

TEST_F(HostFsTest, PublishReplacesALinkItselfAndNeverWritesThroughIt) {
  drive_.write("TARGET.TXT", "target");
  symlink("TARGET.TXT", drive_.host("OUT.TXT").c_str());
  NewFile file = new_file_holding("output", 0640);
  ASSERT_EQ(file.publish("OUT.TXT"), HostError::none);
  EXPECT_EQ(drive_.read("TARGET.TXT"), "target");
  EXPECT_EQ(drive_.read("OUT.TXT"), "output");
  EXPECT_EQ(mode_of("OUT.TXT"), 0640u);
}

// A name is tried as free first; whatever turns out to stand there is
// handled as publish promises, and only a free name counts as taken anew.
TEST_F(HostFsTest, PublishTellsANewNameFromAReplacedOneAndRefusesADirectory) {
  NewFile fresh = new_file_holding("fresh", 0640);
  ASSERT_EQ(fresh.publish("NEW.TXT"), HostError::none);
  EXPECT_TRUE(fresh.took_a_new_name());

  drive_.write("OTHER.TXT", "other name's bytes");
  link(drive_.host("OTHER.TXT").c_str(), drive_.host("HARD.TXT").c_str());
  NewFile over_hard_link = new_file_holding("replaced");
  ASSERT_EQ(over_hard_link.publish("HARD.TXT"), HostError::none);
  EXPECT_FALSE(over_hard_link.took_a_new_name());
  EXPECT_EQ(drive_.read("HARD.TXT"), "replaced");
  EXPECT_EQ(drive_.read("OTHER.TXT"), "other name's bytes");

  drive_.make_directory("DIR.TXT");
  NewFile over_directory = new_file_holding("refused");
  EXPECT_EQ(over_directory.publish("DIR.TXT"), HostError::not_accessible);
  EXPECT_FALSE(over_directory.took_a_new_name());
  over_directory.close();

  symlink("OTHER.TXT", drive_.host("LINK.TXT").c_str());
  NewFile over_link = new_file_holding("refused");
  EXPECT_EQ(over_link.publish("LINK.TXT", NewFile::LinkThere::refused), HostError::not_accessible);
  over_link.close();
  EXPECT_EQ(drive_.read("OTHER.TXT"), "other name's bytes");
  EXPECT_EQ(names(), (std::vector<std::string>{"DIR.TXT", "HARD.TXT", "LINK.TXT", "NEW.TXT", "OTHER.TXT"}));
}

TEST_F(HostFsTest, PublishOverAFileKeepsItsModeAndAttributesOrRefusesAReadOnlyOne) {
  drive_.write("OLD.TXT", "old");
  chmod(drive_.host("OLD.TXT").c_str(), 0604);
  bool has_attributes = setxattr(drive_.host("OLD.TXT").c_str(), "user.kept", "v", 1, 0) == 0;
  NewFile file = new_file_holding("new");
  ASSERT_EQ(file.publish("OLD.TXT"), HostError::none);
  EXPECT_EQ(drive_.read("OLD.TXT"), "new");
  EXPECT_EQ(mode_of("OLD.TXT"), 0604u);
  char value[4] = {};
  if (has_attributes) {
    EXPECT_EQ(getxattr(drive_.host("OLD.TXT").c_str(), "user.kept", value, sizeof value), 1);
  }
  // The owner-write bit decides, for root as for anyone.
  chmod(drive_.host("OLD.TXT").c_str(), 0444);
  NewFile refused = new_file_holding("newer");
  EXPECT_EQ(refused.publish("OLD.TXT"), HostError::denied);
  refused.close();
  EXPECT_EQ(drive_.read("OLD.TXT"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"OLD.TXT"});
}

TEST_F(HostFsTest, ExchangeReplacesOnlyTheFileThatWasRead) {
  auto scratch_names = [](int attempt) { return attempt == 0 ? std::string("FIXED.EOF") : "FIXED1.EOF"; };
  drive_.write("FILE.TXT", "old");
  OpenedFile original = opened("FILE.TXT");
  ChangeWatch watch;
  watch.start(original, directory_, "FILE.TXT");
  NewFile file = new_file_holding("new");
  ASSERT_EQ(file.exchange_with("FILE.TXT", original, watch, scratch_names), HostError::none);
  EXPECT_EQ(drive_.read("FILE.TXT"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"FILE.TXT"});

  // Saved by another program meanwhile: a new file under the name ...
  OpenedFile read_before = opened("FILE.TXT");
  ChangeWatch watch_before;
  watch_before.start(read_before, directory_, "FILE.TXT");
  rename(drive_.host("FILE.TXT").c_str(), drive_.host("FILE.OLD").c_str());
  drive_.write("FILE.TXT", "saved by an editor");
  NewFile stale = new_file_holding("stale");
  EXPECT_EQ(stale.exchange_with("FILE.TXT", read_before, watch_before, scratch_names), HostError::changed_meanwhile);
  // ... or the same file written in place.
  OpenedFile read_again = opened("FILE.TXT");
  ChangeWatch watch_again;
  watch_again.start(read_again, directory_, "FILE.TXT");
  drive_.write("FILE.TXT", "written in place, longer");
  EXPECT_EQ(stale.exchange_with("FILE.TXT", read_again, watch_again, scratch_names), HostError::changed_meanwhile);
  stale.close();
  EXPECT_EQ(drive_.read("FILE.TXT"), "written in place, longer");
  EXPECT_EQ(names(), (std::vector<std::string>{"FILE.OLD", "FILE.TXT"}));
}

// Each change another program may make, some with every time put back as
// it was: the watch sees it however fine or coarse the clock.
struct WatchedChange {
  const char* name;
  std::function<void(const std::string& path)> change;
};

const WatchedChange kWatchedChanges[] = {
    {"SameSizeWriteWithTimesPutBack",
     [](const std::string& path) {
       struct stat before;
       stat(path.c_str(), &before);
       std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "EDIT";
       timespec times[2] = {before.st_atim, before.st_mtim};
       utimensat(AT_FDCWD, path.c_str(), times, 0);
     }},
    {"ModeChanged", [](const std::string& path) { chmod(path.c_str(), 0600); }},
    {"Truncated", [](const std::string& path) { truncate(path.c_str(), 0); }},
    {"AnotherName", [](const std::string& path) { link(path.c_str(), (path + ".LNK").c_str()); }},
    {"Removed", [](const std::string& path) { unlink(path.c_str()); }},
    {"RenamedAway", [](const std::string& path) { rename(path.c_str(), (path + ".OLD").c_str()); }},
};

TEST_F(HostFsTest, WatchSeesEveryChangeButReadsOthersAndItsOwnRename) {
  for (const WatchedChange& c : kWatchedChanges) {
    const std::string name = std::string(c.name) + ".TXT";
    drive_.write(name, "the file's bytes");
    OpenedFile file = opened(name);
    ChangeWatch watch;
    watch.start(file, directory_, name);
    char bytes[64];
    EXPECT_GT(pread(file.fd.get(), bytes, sizeof bytes, 0), 0);
    drive_.write("OTHER.TXT", "another file in the directory");
    EXPECT_FALSE(watch.saw_change(file)) << c.name;
    c.change(drive_.host(name));
    EXPECT_TRUE(watch.saw_change(file)) << c.name;
  }
  drive_.write("W.TXT", "the file's bytes");
  OpenedFile file = opened("W.TXT");
  ChangeWatch watch;
  watch.start(file, directory_, "W.TXT");
  watch.own_rename_follows();
  renameat2(directory_.descriptor(), "W.TXT", directory_.descriptor(), "OTHER.TXT", RENAME_EXCHANGE);
  EXPECT_FALSE(watch.saw_change(file));
  chmod(drive_.host("OTHER.TXT").c_str(), 0600);
  EXPECT_TRUE(watch.saw_change(file));
}

TEST_F(HostFsTest, CopyKeepsHolesAndStopsWhenAsked) {
  const off_t size = off_t{1} << 34;  // 16 GiB, nearly all hole
  {
    std::ofstream(drive_.host("SPARSE.DAT")) << "start";
    truncate(drive_.host("SPARSE.DAT").c_str(), size);
  }
  OpenedFile source = opened("SPARSE.DAT");
  NewFile copy;
  ASSERT_EQ(copy.create(directory_), HostError::none);
  ASSERT_EQ(copy.copy_from(source, {}), HostError::none);
  struct stat info;
  fstat(copy.descriptor(), &info);
  EXPECT_EQ(info.st_size, size);
  EXPECT_LT(info.st_blocks, 1024);

  drive_.write("DENSE.DAT", std::string(16 << 20, 'd'));
  OpenedFile dense = opened("DENSE.DAT");
  NewFile stopped;
  ASSERT_EQ(stopped.create(directory_), HostError::none);
  int checks = 0;
  EXPECT_EQ(stopped.copy_from(dense, [&] { return ++checks == 2; }), HostError::cancelled);
  EXPECT_EQ(checks, 2);
}

TEST_F(HostFsTest, RenameNeverReplacesAndRespellsOnlyAnEntryThere) {
  drive_.write("A.TXT", "a");
  drive_.write("DATA.TXT", "precious");
  symlink("DATA.TXT", drive_.host("DATA.BAK").c_str());
  drive_.write("Mixed.txt", "m");
  EXPECT_EQ(rename_entry(directory_, "A.TXT", directory_, "DATA.TXT"), HostError::exists);
  EXPECT_EQ(rename_entry(directory_, "DATA.BAK", directory_, "DATA.TXT"), HostError::exists);
  EXPECT_EQ(respell_entry(directory_, "Mixed.txt", "MIXED.TXT"), HostError::none);
  EXPECT_EQ(respell_entry(directory_, "Gone.txt", "GONE.TXT"), HostError::not_found);
  EXPECT_EQ(drive_.read("DATA.TXT"), "precious");
  EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "DATA.BAK", "DATA.TXT", "MIXED.TXT"}));
}

// Where letter case makes another name, the new spelling may be another
// entry's by the time it is taken: that entry stays, and so does the old.
TEST_F(HostFsTest, RespellLeavesAnotherEntryUnderTheNewSpelling) {
  drive_.write("Late.txt", "respelt");
  drive_.write("LATE.TXT", "made meanwhile");
  EXPECT_EQ(respell_entry(directory_, "Late.txt", "LATE.TXT"), HostError::exists);
  EXPECT_EQ(drive_.read("LATE.TXT"), "made meanwhile");
  EXPECT_EQ(drive_.read("Late.txt"), "respelt");
}

TEST_F(HostFsTest, DeleteRefusesReadOnlyFilesAndDirectoriesButTakesALinkItself) {
  drive_.write("RO.TXT", "kept");
  chmod(drive_.host("RO.TXT").c_str(), 0444);
  drive_.make_directory("SUB");
  symlink("RO.TXT", drive_.host("LINK.TXT").c_str());
  EXPECT_EQ(delete_entry(directory_, "RO.TXT"), HostError::denied);
  EXPECT_EQ(delete_entry(directory_, "SUB"), HostError::denied);
  EXPECT_EQ(delete_entry(directory_, "LINK.TXT"), HostError::none);
  EXPECT_EQ(delete_entry(directory_, "GONE.TXT"), HostError::not_found);
  EXPECT_EQ(names(), (std::vector<std::string>{"RO.TXT", "SUB"}));
}

// A file system as FAT is over FUSE: no unnamed files, no rename that
// refuses to replace, no exchange, no hard links, no owners or modes.
class WithoutAtomicStepsTest : public HostFsTest {
 protected:
  void SetUp() override {
    HostFsTest::SetUp();
    using Answer = FileSystemCapabilities::Answer;
    capabilities_->unnamed_files = capabilities_->no_replace_rename = capabilities_->exchange = Answer::no;
    capabilities_->hard_links = capabilities_->owners_and_modes = Answer::no;
    directory_.use_capabilities(capabilities_);
  }

  std::shared_ptr<FileSystemCapabilities> capabilities_ = std::make_shared<FileSystemCapabilities>();
};

TEST_F(WithoutAtomicStepsTest, ANameIsTakenOnlyWhereItWasFreeAndNothingIsLeftBehind) {
  drive_.write("TAKEN.TXT", "mine");
  drive_.write("OLD.TXT", "renamed");
  NewFile file = new_file_holding("complete");
  EXPECT_EQ(file.link_as("TAKEN.TXT"), HostError::exists);
  ASSERT_EQ(file.link_as("DONE.TXT"), HostError::none);
  file.close();
  EXPECT_EQ(rename_entry(directory_, "OLD.TXT", directory_, "TAKEN.TXT"), HostError::exists);
  ASSERT_EQ(rename_entry(directory_, "OLD.TXT", directory_, "NEW.TXT"), HostError::none);
  EXPECT_EQ(drive_.read("TAKEN.TXT"), "mine");
  EXPECT_EQ(drive_.read("DONE.TXT"), "complete");
  EXPECT_EQ(drive_.read("NEW.TXT"), "renamed");
  EXPECT_EQ(names(), (std::vector<std::string>{"DONE.TXT", "NEW.TXT", "TAKEN.TXT"}));
}

// Another program at the name while it is held: whatever it made there, or
// wrote into the placeholder, stays, and so does the entry being renamed.
TEST_F(WithoutAtomicStepsTest, APlaceholderThatIsNoLongerTheOneMadeIsNeitherReplacedNorRemoved) {
  struct Meanwhile {
    const char* what;
    std::function<void(const TestDirectory&)> act;
  };
  const std::vector<Meanwhile> cases = {
      {"replaced", [](const TestDirectory& drive) {
         unlink(drive.host("NEW.TXT").c_str());
         drive.write("NEW.TXT", "another program's");
       }},
      {"written into", [](const TestDirectory& drive) { drive.write("NEW.TXT", "another program's"); }},
  };
  drive_.write("OLD.TXT", "renamed");
  for (const Meanwhile& meanwhile : cases) {
    SCOPED_TRACE(meanwhile.what);
    capabilities_->after_reserving = [&] { meanwhile.act(drive_); };
    EXPECT_EQ(rename_entry(directory_, "OLD.TXT", directory_, "NEW.TXT"), HostError::changed_meanwhile);
    EXPECT_EQ(drive_.read("NEW.TXT"), "another program's");
    std::filesystem::remove(drive_.host("NEW.TXT"));
    NewFile file = new_file_holding("complete");
    EXPECT_EQ(file.link_as("NEW.TXT"), HostError::changed_meanwhile);
    file.close();
    EXPECT_EQ(drive_.read("NEW.TXT"), "another program's");
    std::filesystem::remove(drive_.host("NEW.TXT"));
    EXPECT_EQ(names(), std::vector<std::string>{"OLD.TXT"});
  }
  EXPECT_EQ(drive_.read("OLD.TXT"), "renamed");
}

// The rename over the placeholder fails (the entry went meanwhile): the
// placeholder goes, and no empty file is left under the name.
TEST_F(WithoutAtomicStepsTest, AFailedRenameTakesItsPlaceholderAway) {
  drive_.write("OLD.TXT", "renamed");
  capabilities_->after_reserving = [&] { unlink(drive_.host("OLD.TXT").c_str()); };
  EXPECT_EQ(rename_entry(directory_, "OLD.TXT", directory_, "NEW.TXT"), HostError::not_found);
  EXPECT_TRUE(names().empty());
}

// Renamed by a hard link: another program renames its own file onto the old
// name, or onto the new one, before the old name goes. Its file stays where
// it put it, and so does the renamed one, under the name it holds.
TEST_F(WithoutAtomicStepsTest, AFileRenamedOntoEitherNameBeforeTheOldNameGoesIsKept) {
  struct Meanwhile {
    const char* onto;
    HostError result;
    const char* old_holds;
    const char* new_holds;
  };
  const Meanwhile cases[] = {
      {"OLD.TXT", HostError::none, "another program's", "renamed"},
      {"NEW.TXT", HostError::changed_meanwhile, "renamed", "another program's"},
  };
  capabilities_->hard_links = FileSystemCapabilities::Answer::yes;
  for (const Meanwhile& meanwhile : cases) {
    SCOPED_TRACE(meanwhile.onto);
    drive_.write("OLD.TXT", "renamed");
    capabilities_->after_reserving = [&] {
      drive_.write("SAVED.TMP", "another program's");
      rename(drive_.host("SAVED.TMP").c_str(), drive_.host(meanwhile.onto).c_str());
    };
    EXPECT_EQ(rename_entry(directory_, "OLD.TXT", directory_, "NEW.TXT"), meanwhile.result);
    EXPECT_EQ(drive_.read("OLD.TXT"), meanwhile.old_holds);
    EXPECT_EQ(drive_.read("NEW.TXT"), meanwhile.new_holds);
    EXPECT_EQ(names(), (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
    std::filesystem::remove(drive_.host("OLD.TXT"));
    std::filesystem::remove(drive_.host("NEW.TXT"));
  }
}

// Where modes cannot be set, a replacement goes on only with the mode the
// file had already; a new name takes the one the file system gives.
TEST_F(WithoutAtomicStepsTest, AModeThatCannotBeSetMustBeTheOneTheFileHas) {
  drive_.write("SAME.TXT", "same mode");
  chmod(drive_.host("SAME.TXT").c_str(), 0600);
  drive_.write("OTHER.TXT", "another mode");
  chmod(drive_.host("OTHER.TXT").c_str(), 0640);
  NewFile same = new_file_holding("new");
  EXPECT_EQ(same.publish("SAME.TXT"), HostError::none);
  NewFile other = new_file_holding("new");
  EXPECT_EQ(other.publish("OTHER.TXT"), HostError::denied);
  other.close();
  NewFile fresh = new_file_holding("fresh", 0644);
  EXPECT_EQ(fresh.publish("FRESH.TXT"), HostError::none);
  EXPECT_EQ(mode_of("FRESH.TXT"), 0600u);
  EXPECT_EQ(drive_.read("SAME.TXT"), "new");
  EXPECT_EQ(drive_.read("OTHER.TXT"), "another mode");
  EXPECT_EQ(names(), (std::vector<std::string>{"FRESH.TXT", "OTHER.TXT", "SAME.TXT"}));
}

// Made under a hidden name where there are no unnamed files, a new file
// gets the mode the directory's default ACL gives a create only once it is
// named: a long ACL as much as a short one.
TEST_F(WithoutAtomicStepsTest, ANamedFileHasTheModeALongDefaultAclGives) {
  if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "setfacl is missing (tools/bootstrap acl installs it)";
  std::string entries = "u::rw,g::-,o::-";
  for (int user = 1; user <= 40; ++user) entries += ",u:" + std::to_string(user) + ":r";
  const std::string command = "setfacl -d -m " + entries + " " + drive_.path() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no POSIX ACLs on " << drive_.path();
  capabilities_->owners_and_modes = FileSystemCapabilities::Answer::untried;
  close(open(drive_.host("CREATED.TXT").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
  NewFile file = new_file_holding("named", 0666);
  ASSERT_EQ(file.publish("NAMED.TXT"), HostError::none);
  EXPECT_EQ(mode_of("NAMED.TXT"), mode_of("CREATED.TXT"));
  EXPECT_EQ(mode_of("CREATED.TXT"), 0640u);
}

// Learnt once: a step found missing is not asked for again.
TEST_F(HostFsTest, AFileSystemsAnswersAreLearntOnceForAllItsDirectories) {
  using Answer = FileSystemCapabilities::Answer;
  drive_.make_directory("SUB");
  HostDirectory sub;
  ASSERT_EQ(sub.open(drive_.host("SUB")), HostError::none);
  EXPECT_EQ(&sub.capabilities(), &directory_.capabilities());
  NewFile file = new_file_holding("complete");
  ASSERT_EQ(file.publish("DONE.TXT"), HostError::none);
  EXPECT_NE(directory_.capabilities().unnamed_files, Answer::untried);
}

TEST_F(HostFsTest, LocateFindsTheDirectoryThatReallyHoldsALinkedFile) {
  drive_.make_directory("REAL");
  drive_.write("REAL/target.txt", "t");
  symlink("REAL/target.txt", drive_.host("LINK.TXT").c_str());
  OpenedFile file = opened("LINK.TXT");
  HostDirectory where;
  std::string name;
  ASSERT_EQ(locate(file, where, name), HostError::none);
  EXPECT_EQ(where.path(), drive_.host("REAL"));
  EXPECT_EQ(name, "target.txt");
}

}  // namespace
}  // namespace qx::platform
