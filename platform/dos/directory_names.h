// What the program knows of the names of the directories it works in: the
// upper-cased names of one directory, read once and kept current through the
// program's own changes to it, and those of the few directories worked in
// last. A loop over the files of a large directory reads it once, not once
// for each file.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/host_fs.h"

namespace qx::platform {

// One rule says when the names may stand for the directory: while it shows
// the times recorded when they were last brought up to date. Reading brings
// them up to date only when the directory's last change was more than a
// moment before the read (another change within the same tick of the file
// system's clock would leave its times as they were; names read sooner
// serve just the lookup that read them). The program's own change brings
// names that were as the directory showed them up to date as well: waiting
// out a tick after each would make a loop over a large directory read it
// once per file. So a change by another program within the tick of the
// program's own last change can go unseen until the directory changes again.
class DirectoryNames {
 public:
  // The entries under one upper-cased name: how many, and one's host name
  // ("" once that one was removed and others are left) and type (a dirent
  // DT_ value, DT_UNKNOWN where the directory does not tell).
  struct Named {
    int count = 0;
    std::string host_name;
    unsigned char type = DT_UNKNOWN;
  };

  static constexpr long long kSettledNanoseconds = 100'000'000;

  bool is_current(const struct stat& now) const { return trusted_ && same_state(state_, now); }
  // Whether they were read from that very directory.
  bool read_from(const struct stat& found) const { return opened_ && same_file(state_, found); }

  // `now` is the directory's state (of the opened directory itself) before
  // it is read: a change while it is read gives it other times, so that what
  // is read is never taken for newer. The directory stays open with them,
  // for the next walk through it.
  void read(const std::shared_ptr<const HostDirectory>& directory, const struct stat& now);

  const std::shared_ptr<const HostDirectory>& opened() const { return opened_; }

  const Named* find(std::string_view upper_name) const;

  // The program's own change from `before` to `after`; none of it is taken
  // unless the names were as the directory showed them just before. What
  // the program adds is a regular file.
  void note_added(std::string_view host_name, const struct stat& before, const struct stat& after);
  void note_removed(std::string_view host_name, const struct stat& before, const struct stat& after);
  // An entry renamed within the directory keeps its type; one that came from
  // another directory is of a type the names do not tell. A name given to
  // the entry that has it changes nothing, and brings nothing up to date.
  void note_renamed(std::string_view old_host_name, std::string_view new_host_name, const struct stat& before,
                    const struct stat& after);
  void note_moved_in(std::string_view host_name, const struct stat& before, const struct stat& after);

 private:
  bool shows(const struct stat& state) const { return opened_ && same_state(state_, state); }
  void brought_up_to(const struct stat& state) {
    state_ = state;
    trusted_ = true;
  }
  static bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && same_time(a.st_mtim, b.st_mtim) &&
           same_time(a.st_ctim, b.st_ctim);
  }
  void add(std::string_view host_name, unsigned char type);
  void remove(std::string_view host_name);
  unsigned char type_of(std::string_view host_name) const;

  bool trusted_ = false;
  struct stat state_ {};
  std::shared_ptr<const HostDirectory> opened_;
  std::unordered_map<std::string, Named> names_;
};

// The names of the few directories worked in last: a copy from one directory
// into another looks names up in both, one after the other.
// They are kept by the directory's path; what says whether they are current
// is always the state of the opened directory itself.
class KnownNames {
 public:
  static constexpr size_t kDirectoriesKept = 4;

  // The names kept for the directory, or nullptr: a change to a directory
  // whose names were never read leaves nothing to follow it.
  DirectoryNames* kept(const std::string& host_directory);
  // The directory at `host_directory` as its names were read from it, while
  // it is `found` (that very directory, as a look at its entry found it);
  // else nullptr.
  std::shared_ptr<const HostDirectory> held(const std::string& host_directory, const struct stat& found) const;
  // The names of the directory when they are current, else nullptr.
  // `state` is the directory's, when the caller has just looked at it.
  const DirectoryNames* current(const HostDirectory& directory, const struct stat* state);
  // The names of the directory, read again unless current; nullptr when it
  // cannot be looked at.
  const DirectoryNames* up_to_date(const std::shared_ptr<const HostDirectory>& directory, const struct stat* state);
  // How many entries of the directory have that upper-cased name in any case.
  int count_in_any_case(const std::shared_ptr<const HostDirectory>& directory, std::string_view upper_name,
                        const struct stat* state);

 private:
  DirectoryNames& of(const std::string& host_directory);
  static bool state_of(const HostDirectory& directory, const struct stat* state, struct stat& now);

  std::map<std::string, DirectoryNames> directories_;
};

// The host names of the entries of that upper-cased name, from the directory
// itself; the first one only when `first_only`.
std::vector<std::string> host_names_read_from(const HostDirectory& host_directory, const std::string& wanted,
                                              bool first_only);

}  // namespace qx::platform
