// The one way host files are opened, made, replaced, copied, renamed and
// deleted: on descriptors of a directory and of the file, never on a path
// looked up twice. A new file is private (unnamed, or mode 0600) until it is
// complete and takes its name; no output is ever written through a link.
//
// Failures come back as a HostError, none for success.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host_error.h"

namespace qx::platform {

class ChangeWatch;

// An owned file descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);
  Descriptor duplicate() const;

 private:
  int fd_ = -1;
};

// The path that leads to the very file behind `fd` (through /proc), for the
// calls that take a path and not a descriptor.
std::string descriptor_path(int fd);

// What a file system can do, learnt from its answers rather than assumed:
// a step is tried until it is granted or refused as not supported there
// (EOPNOTSUPP, EINVAL, ENOSYS, or EPERM where nothing else can forbid it),
// and that answer then stands for every directory of the file system (by
// its device), so that the safest sequence it allows is taken at once.
struct FileSystemCapabilities {
  enum class Answer { untried, yes, no };
  Answer unnamed_files = Answer::untried;      // O_TMPFILE
  Answer no_replace_rename = Answer::untried;  // RENAME_NOREPLACE
  Answer exchange = Answer::untried;           // RENAME_EXCHANGE
  Answer hard_links = Answer::untried;
  Answer owners_and_modes = Answer::untried;   // fchown and fchmod
  // no once naming a file was seen to change its times; a file written just
  // now can never show that they are kept
  Answer rename_keeps_dates = Answer::untried;
  // Called, where set, once a free name is held (by an empty placeholder, or
  // by a hard link to the entry renamed) and before anything is renamed
  // over it or the old name goes: lets a test act in that moment.
  std::function<void()> after_reserving;
};

// A host directory, opened once; the operations act on names in it. A copy
// is another handle on the same opened directory, which closes with the last.
class HostDirectory {
 public:
  HostDirectory() = default;
  // Links on the way are followed: they are the
  // user's own layout of directories.
  HostError open(const std::string& path);
  // For a walk through directories by name: the directory at `path`, or
  // `name` in `parent` (a link to a directory followed, as the user laid it
  // out, unless another user's in a shared directory: may_act_on), known
  // afterwards by `path`. One the user may pass through but not
  // read is opened for the walk alone: names in it are looked up and opened,
  // its listing is not read (readable() is false).
  HostError open_to_walk(const std::string& path);
  HostError open_to_walk(const HostDirectory& parent, std::string_view name, std::string path);

  int descriptor() const { return fd_ ? fd_->get() : -1; }
  // The opened directory itself, shared by every copy of this handle.
  const std::shared_ptr<const Descriptor>& opening() const { return fd_; }
  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ && fd_->valid(); }
  bool readable() const { return readable_; }
  // The opened directory's own state; nullopt when it cannot be looked at.
  std::optional<struct stat> state() const;
  // The entry itself, a link not followed; nullopt when there is none.
  std::optional<struct stat> entry(std::string_view name) const { return stat_at(name, AT_SYMLINK_NOFOLLOW); }
  // Where the entry leads (a link followed); nullopt when nowhere.
  std::optional<struct stat> followed(std::string_view name) const { return stat_at(name, 0); }

  // What the directory's file system was found to do; shared by every
  // directory of that file system unless `use_capabilities` gave its own.
  FileSystemCapabilities& capabilities() const;
  // For tests: steps taken as these say, whatever the file system.
  void use_capabilities(std::shared_ptr<FileSystemCapabilities> capabilities) {
    capabilities_ = std::move(capabilities);
  }

 private:
  std::optional<struct stat> stat_at(std::string_view name, int flags) const;
  // `name` in `parent`, or the path `name` without one.
  HostError open_at(const HostDirectory* parent, const std::string& name, std::string path, bool walk);

  std::shared_ptr<const Descriptor> fd_;
  std::string path_;
  bool readable_ = true;
  mutable std::shared_ptr<FileSystemCapabilities> capabilities_;
};

// Whether the directory's listing holds `name`, spelled exactly so: in a
// directory that finds entries under other spellings too (FAT, exFAT,
// case-folding directories), the listing alone tells an entry's real name.
bool listed_as(const HostDirectory& directory, std::string_view name);

// The host path of `name` in `directory`.
std::string join_host_path(const std::string& directory, std::string_view name);

// The entries of a directory's listing, from its start, read through a
// descriptor of its own that goes with the reader. The opened directory
// shares its offset with that descriptor, and an earlier reading left it
// at the end.
class DirectoryReader {
 public:
  explicit DirectoryReader(const HostDirectory& directory);
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // False when no descriptor or no memory was left for the listing.
  bool is_open() const { return listing_ != nullptr; }
  // The next entry, or nullptr after the last.
  const dirent* next() { return listing_ ? readdir(listing_) : nullptr; }

 private:
  DIR* listing_ = nullptr;
};

bool same_file(const struct stat& a, const struct stat& b);
bool same_time(const timespec& a, const timespec& b);
// The same file, not changed in any way the kernel tells: inode, size,
// mtime and ctime.
bool unchanged(const struct stat& before, const struct stat& now);
// The same file with the bytes it was written with: inode, size and mtime.
// For a file of the program's own that no one else may write, whose ctime
// some file systems (ntfs-3g) move a moment after it took its name.
bool as_written(const struct stat& written, const struct stat& now);
using SameFileCheck = bool (*)(const struct stat& seen, const struct stat& now);

// In a sticky directory that every user may write to (/tmp), anyone can put
// an entry at a name before the program comes to it. As the kernel's
// protected_regular and protected_symlinks rules do, whatever the machine's
// setting of them: only entries of the running user or of the directory's
// owner are replaced, written or followed there; another user's entry is
// HostError::foreign_owner.
HostError may_act_on(const HostDirectory& directory, const struct stat& entry);

// A regular file opened for reading, and what it was when opened. An input
// may be a link, unless another user's in a shared directory (may_act_on);
// anything but a regular file is refused without blocking.
struct OpenedFile {
  Descriptor fd;
  struct stat info {};

  OpenedFile duplicate() const;
};
HostError open_for_reading(const HostDirectory& directory, std::string_view name, OpenedFile& file);

// Read-only as DOS's attribute is: the owner-write bit is clear, or the
// running user may not write the file (root included: the bit decides).
bool is_read_only(const OpenedFile& file);
// The same for an entry of a directory, a link followed.
bool is_read_only(const HostDirectory& directory, std::string_view name);

// The directory that really holds an opened file and its name there (a
// link's target's), checked to be that very file.
HostError locate(const OpenedFile& file, HostDirectory& directory, std::string& name);
// The same for a file opened as `name` in `opened_in`: that directory itself
// while the name there is the file (no link), without opening it again.
HostError locate(const OpenedFile& file, const HostDirectory& opened_in, std::string_view name,
                 HostDirectory& directory, std::string& real_name);

// The permission bits a new copy of `source` asks for: the source's, less
// setuid and setgid, so that with the umask or a directory's default ACL
// applied the copy is never more open than the file it copies.
mode_t copy_mode(const struct stat& source);

// Called between blocks of a long copy; true stops it.
using StopCheck = std::function<bool()>;

// A new file: unnamed where the file system allows (O_TMPFILE), else under a
// private (0600) hidden name. It takes a name only when complete; until then
// it goes with the object (or with the process). While it has a hidden name
// it holds a lock on it: a hidden name that a process killed on the way left
// is known by its lock being free, and the first new file the next run makes
// in that directory removes those of its user (remove_stale_scratches).
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { close(); }
  NewFile(NewFile&&) noexcept;
  NewFile& operator=(NewFile&&) noexcept;

  // In `directory`, which it keeps. `mode` is asked for as of any new file:
  // the kernel takes off the umask or applies the directory's default ACL,
  // and it has that mode when it takes a name that was free.
  HostError create(HostDirectory directory, mode_t mode = 0600);
  int descriptor() const { return fd_.get(); }
  bool is_open() const { return fd_.valid(); }
  const HostDirectory& directory() const { return directory_; }

  // The bytes of `source`, holes kept as holes. Stops, with kCancelled,
  // when `stop` says so between blocks.
  HostError copy_from(const OpenedFile& source, const StopCheck& stop);
  HostError flush();  // fdatasync
  HostError set_mode(mode_t mode);
  // What `original` has now: owner and group, then mode (setuid and setgid
  // only with them), extended attributes and the ACL, and no more: what the
  // new file inherited from its directory (a default ACL) and `original`
  // lacks is removed. kPermissionDenied when they cannot be kept. Where the
  // file system sets no owners or modes (FAT: every file the same), it goes
  // on only when the new file already has the original's.
  HostError take_attributes_of(const OpenedFile& original);

  // Gives it `name`, which must be free: never replaces anything. Where the
  // file system can neither rename without replacing nor link, the name is
  // first held by an empty placeholder made exclusively, and only that,
  // checked to be the placeholder, is renamed over.
  HostError link_as(std::string_view name);
  // What an output does with a link at its name.
  enum class LinkThere { replaced, refused };
  // Gives the complete file `name` as an output takes it: a free name is
  // linked, the file having the mode it was made for; a link there that
  // leads to a file or nowhere is replaced itself (never written through),
  // or refused as not_accessible; a regular file there is replaced in one
  // step when it is not read-only, the new file keeping its owner, group,
  // mode and attributes and flushed first. Anything else (a directory, also
  // through a link) is refused, and so is another user's entry where
  // may_act_on says so. The times the file had are set again where naming
  // it changed them.
  HostError publish(std::string_view name, LinkThere link = LinkThere::replaced);
  // Whether publish gave it a name that was free, rather than replacing an entry.
  bool took_a_new_name() const { return took_a_new_name_; }
  // Takes the place of the entry `name` in one step, when that is still the
  // entry `seen` (as lstat saw it); a link there is replaced itself, never
  // written through.
  HostError replace(std::string_view name, const struct stat& seen);
  // Takes the place of the file `name`, which must still be `original` and
  // unchanged as `watch` tells, looked at after the new file is named by
  // `scratch_names` (the first free of them) for the exchange. The two names
  // are exchanged; the old content then goes. When the exchange took away
  // another file, or the original changed meanwhile, the names are swapped
  // back, only while the name still holds this file; whatever is not this
  // file is never removed nor moved, and changed_meanwhile tells it.
  HostError exchange_with(std::string_view name, const OpenedFile& original, ChangeWatch& watch,
                          const std::function<std::string(int attempt)>& scratch_names);
  // Closes it; a named scratch is removed while the name still holds this
  // file, a file that took its name stays.
  void close();
  // The descriptor of a file that took its name, for the caller to keep.
  Descriptor take_descriptor();

 private:
  HostError name_scratch(const std::function<std::string(int attempt)>& names, std::string& taken);
  // What publish does but for the times.
  HostError take_name(std::string_view name, LinkThere link);
  // Removes the entry an exchange gave the scratch name: the old content.
  HostError remove_taken_away();
  bool holds_this_file(const std::string& name) const;
  HostError settle_exchange(const std::string& name, const struct stat& seen, const std::function<bool()>& changed);

  Descriptor fd_;
  HostDirectory directory_;
  // The mode it is to get with a free name, where it was made under a
  // private hidden name rather than with that mode.
  std::optional<mode_t> mode_when_named_;
  std::string scratch_name_;  // "" while unnamed, or once it took its name
  bool took_a_new_name_ = false;
  bool locked_ = false;  // while under a hidden name
};

// A file of the program's own for bytes it writes and reads back itself,
// where the directory they belong to may not be written: outside every
// directory it works in, in the temporary directory ($TMPDIR, else /tmp) as
// a NewFile is made there (unnamed, else under a private hidden name that
// goes at once), else in memory. Open for writing.
HostError make_unlisted_file(Descriptor& file);
// The file behind `fd` opened afresh for reading, at its start: each reading
// of it keeps its own offset.
HostError reopen_for_reading(const Descriptor& fd, OpenedFile& file);

// Renames in one step that never replaces another entry (where the file
// system has no such step, over an empty placeholder as link_as does; the
// entry is never lost).
HostError rename_entry(const HostDirectory& from, std::string_view old_name, const HostDirectory& to,
                       std::string_view new_name);
// Gives the entry `old_name` the spelling `new_name`, which a directory that
// finds names under other spellings already finds it by: through a hidden
// name where a plain rename onto itself leaves the spelling as it was.
HostError respell_entry(const HostDirectory& directory, std::string_view old_name, std::string_view new_name);
// Removes a file (not a directory); a read-only file is refused.
HostError delete_entry(const HostDirectory& directory, std::string_view name);
// Removes the file `name` only while it still is `expected`, unchanged:
// it is moved aside under a hidden name in one step, checked there and
// removed, or put back. kChangedMeanwhile when it is another file or changed;
// a read-only file is refused as delete_entry refuses it. A file put back
// unchanged leaves `expected` with the ctime the renames gave it. With
// `digest`, its bytes must still have that digest (digest_of_file) at the
// moment it goes.
HostError remove_if_still(const HostDirectory& directory, std::string_view name, struct stat& expected,
                          SameFileCheck still = unchanged, std::optional<uint64_t> digest = std::nullopt);
// Removes the hidden scratch names of the running user in the directory
// whose makers have gone (no lock held on them); once a run for each directory.
void remove_stale_scratches(const HostDirectory& directory);

// Whether the file `file` (as stat sees it, a link followed) is where the
// program's standard output or standard error goes.
bool is_standard_output(const struct stat& file);
// Whether either of them is a file at all: when not, no name needs a look.
bool standard_output_is_a_file();

// The bytes free to the user and in all on the file system holding the
// directory; nullopt when it cannot be asked.
struct HostSpace {
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
};
std::optional<HostSpace> host_space(const std::string& host_directory);

// The host's current directory; nullopt (errno set) when it cannot be found.
std::optional<std::string> current_directory();

}  // namespace qx::platform
