// Host file operations on directory and file descriptors.
#include "platform/host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/host/change_watch.h"
#include "platform/host/content_digest.h"

namespace qx::platform {

namespace {

// The most one call copies, so that a stop check comes every few MiB.
constexpr size_t kCopyStepBytes = 4 << 20;
// What one read and one write move where the program copies the bytes
// itself: on ext4, which cannot share blocks, a large file went about a
// tenth faster so than through copy_file_range.
constexpr size_t kBufferBytes = 1 << 20;
constexpr long kExt4Magic = 0xEF53;

HostError last_error() { return HostError::from_errno(errno); }


// A name no DOS listing shows (dot-files are hidden) and no one can guess.
std::string hidden_scratch_name(int) {
  unsigned char random[6];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(::rand());
  }
  char name[32];
  std::snprintf(name, sizeof name, ".qx-%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2], random[3],
                random[4], random[5]);
  return name;
}

bool is_hidden_scratch_name(std::string_view name) {
  constexpr std::string_view prefix = ".qx-";
  return name.size() == prefix.size() + 12 && name.starts_with(prefix) &&
         name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string_view::npos;
}

// A lock on the whole file through its open file description: the kernel
// lets go of it when the last descriptor of that description closes, however
// the process ends. F_UNLCK lets go of it.
bool lock_whole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool is_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

using Answer = FileSystemCapabilities::Answer;

enum class Tried { done, missing, failed };

// Takes a step the file system may lack, unless it was found to lack it; a
// refusal as not supported is learnt only while the step is untried (once
// granted, EINVAL is the call's own failure). `refused_means_missing`: EPERM
// too, where nothing else can forbid the step. On failure errno tells why.
template <typename Step>
Tried try_step(Answer& answer, const Step& step, bool refused_means_missing = false) {
  if (answer == Answer::no) return Tried::missing;
  if (step() == 0) {
    answer = Answer::yes;
    return Tried::done;
  }
  bool missing = is_unsupported(errno) || (refused_means_missing && errno == EPERM);
  if (answer == Answer::untried && missing) {
    answer = Answer::no;
    return Tried::missing;
  }
  return Tried::failed;
}

// The capabilities of each file system worked on in this run, by device.
std::shared_ptr<FileSystemCapabilities> capabilities_of_device(dev_t device) {
  static std::map<dev_t, std::shared_ptr<FileSystemCapabilities>> known;
  std::shared_ptr<FileSystemCapabilities>& found = known[device];
  if (!found) found = std::make_shared<FileSystemCapabilities>();
  return found;
}

// Renames `old_name` to the free `new_name` where the file system can only
// rename by replacing. The name is first held by an empty placeholder made
// exclusively, so it was free, and the rename goes over that placeholder
// only while it still is the very one made, untouched. Between that look and
// the rename another program could still replace it: the two calls that no
// file system without the atomic step can close.
HostError rename_onto_placeholder(const HostDirectory& from, const std::string& old_name, const HostDirectory& to,
                                  const std::string& new_name) {
  int made_fd = openat(to.descriptor(), new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made_fd < 0) return last_error();
  struct stat made;
  bool known = fstat(made_fd, &made) == 0;
  ::close(made_fd);
  if (!known) return HostError::device_io;
  if (const std::function<void()>& hook = to.capabilities().after_reserving) hook();
  auto there = to.entry(new_name);
  if (!there || !same_file(*there, made) || there->st_size != 0 || !same_time(there->st_mtim, made.st_mtim)) {
    return HostError::changed_meanwhile;
  }
  if (renameat(from.descriptor(), old_name.c_str(), to.descriptor(), new_name.c_str()) == 0) return HostError::none;
  HostError error = last_error();
  auto left = to.entry(new_name);
  if (left && same_file(*left, made) && left->st_size == 0) unlinkat(to.descriptor(), new_name.c_str(), 0);
  return error;
}

// Takes the old name away from the entry `entry` once a hard link gave it
// the new one, while the two names still hold the same file. Another
// program may have renamed its own file onto the old name meanwhile, or its
// own onto the new: whatever it put there stays. The rename is done while
// the new name still holds the entry; the entry keeps a name either way.
HostError unlink_linked(const HostDirectory& from, const std::string& old_name, const HostDirectory& to,
                        const std::string& new_name, const struct stat& entry) {
  if (const std::function<void()>& hook = to.capabilities().after_reserving) hook();
  auto old_now = from.entry(old_name), new_now = to.entry(new_name);
  if (!new_now || !same_file(*new_now, entry)) return HostError::changed_meanwhile;
  if (!old_now || !same_file(*old_now, entry)) return HostError::none;
  return unlinkat(from.descriptor(), old_name.c_str(), 0) == 0 ? HostError::none : last_error();
}

// Renames the entry `entry` (as lstat saw it at `old_name`) in the safest
// way the file system allows that never replaces an entry: in one step,
// else by a hard link, else over a placeholder (never a directory, which
// the placeholder's type would not let in).
HostError rename_without_replacing(const HostDirectory& from, const std::string& old_name, const HostDirectory& to,
                                   const std::string& new_name, const struct stat& entry) {
  FileSystemCapabilities& can = to.capabilities();
  int old_at = from.descriptor(), new_at = to.descriptor();
  switch (try_step(can.no_replace_rename, [&] {
    return renameat2(old_at, old_name.c_str(), new_at, new_name.c_str(), RENAME_NOREPLACE);
  })) {
    case Tried::done: return HostError::none;
    case Tried::failed: return last_error();
    case Tried::missing: break;
  }
  if (S_ISDIR(entry.st_mode)) return HostError::not_accessible;
  // Where renames cannot refuse to replace, a hard link can.
  switch (try_step(can.hard_links, [&] { return linkat(old_at, old_name.c_str(), new_at, new_name.c_str(), 0); },
                   true)) {
    case Tried::done: return unlink_linked(from, old_name, to, new_name, entry);
    case Tried::failed: return last_error();
    case Tried::missing: break;
  }
  return rename_onto_placeholder(from, old_name, to, new_name);
}

// Whether the running user may write the file, by its mode bits: only where
// the file cannot be reopened to ask the kernel (no /proc).
bool mode_allows_writing(const struct stat& info) {
  if (geteuid() == 0) return true;
  if (info.st_uid == geteuid()) return info.st_mode & S_IWUSR;
  if (info.st_gid == getegid()) return info.st_mode & S_IWGRP;
  return info.st_mode & S_IWOTH;
}

// Copies [from, to) of `source` to the same offsets of `target`, a step at a
// time, asking `stop` every few MiB; in the kernel (copy_file_range) where
// `in_kernel` says so and the file systems allow, else through a buffer.
HostError copy_range(int source, int target, off_t from, off_t to, const StopCheck& stop, bool in_kernel) {
  std::vector<char> buffer;
  // After a step, not before the first: a file of one step is never cut.
  off_t next_check = from + static_cast<off_t>(kCopyStepBytes);
  while (from < to) {
    if (from >= next_check) {
      if (stop && stop()) return HostError::cancelled;
      next_check = from + static_cast<off_t>(kCopyStepBytes);
    }
    size_t step = static_cast<size_t>(std::min<off_t>(to - from, in_kernel ? kCopyStepBytes : kBufferBytes));
    ssize_t done = -1;
    if (in_kernel) {
      off_t in = from, out = from;
      done = copy_file_range(source, &in, target, &out, step, 0);
      if (done < 0 && (is_unsupported(errno) || errno == EXDEV)) in_kernel = false;
    }
    if (!in_kernel) {
      buffer.resize(step);
      done = pread(source, buffer.data(), step, from);
      if (done > 0) done = pwrite(target, buffer.data(), static_cast<size_t>(done), from);
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return last_error();
    if (done == 0) return HostError::none;  // the source became shorter
    from += done;
  }
  return HostError::none;
}

// Opens `name` in `directory` as `open` does with the flags it is given,
// where the name is a link only once the link's owner is known to be one to
// trust (may_act_on), which is then the error. Only that owner (or the
// directory's) can put another entry in its place in a sticky directory, so
// it cannot change before the open follows it. `fd` is -1, errno set, when
// the open failed.
HostError open_trusting_links(const HostDirectory& directory, const std::string& name,
                              const std::function<int(int flags)>& open, int& fd) {
  fd = open(O_NOFOLLOW);
  // With O_DIRECTORY a link is refused as no directory.
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return HostError::none;
  const int refusal = errno;
  auto link = directory.entry(name);
  if (!link) return HostError::not_found;
  if (!S_ISLNK(link->st_mode)) {
    errno = refusal;
    return HostError::none;
  }
  if (HostError error = may_act_on(directory, *link)) return error;
  fd = open(0);
  return HostError::none;
}

}  // namespace

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Descriptor Descriptor::duplicate() const { return Descriptor(fd_ < 0 ? -1 : fcntl(fd_, F_DUPFD_CLOEXEC, 0)); }

HostError HostDirectory::open(const std::string& path) { return open_at(nullptr, path, path, false); }

HostError HostDirectory::open_to_walk(const std::string& path) { return open_at(nullptr, path, path, true); }

HostError HostDirectory::open_to_walk(const HostDirectory& parent, std::string_view name, std::string path) {
  return open_at(&parent, std::string(name), std::move(path), true);
}

HostError HostDirectory::open_at(const HostDirectory* parent, const std::string& name, std::string path, bool walk) {
  const int at = parent ? parent->descriptor() : AT_FDCWD;
  auto opening = [&](int flags) {
    int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    readable_ = fd >= 0;
    // Passing through asks only for search permission, as a path looked up
    // through the directory would.
    if (fd < 0 && errno == EACCES && walk) fd = openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
    return fd;
  };
  int fd = -1;
  if (!parent) {
    fd = opening(0);
  } else if (HostError refused = open_trusting_links(*parent, name, opening, fd)) {
    return refused;
  }
  if (fd < 0) return errno == ENOTDIR ? HostError::path_not_found : last_error();
  fd_ = std::make_shared<const Descriptor>(fd);
  path_ = std::move(path);
  capabilities_.reset();
  return HostError::none;
}

std::optional<struct stat> HostDirectory::state() const {
  struct stat info;
  if (fstat(descriptor(), &info) != 0) return std::nullopt;
  return info;
}

FileSystemCapabilities& HostDirectory::capabilities() const {
  if (!capabilities_) {
    struct stat info;
    capabilities_ = fstat(descriptor(), &info) == 0 ? capabilities_of_device(info.st_dev)
                                                     : std::make_shared<FileSystemCapabilities>();
  }
  return *capabilities_;
}

std::string join_host_path(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

bool listed_as(const HostDirectory& directory, std::string_view name) {
  DirectoryReader listing(directory);
  bool found = false;
  while (const dirent* entry = listing.next()) found = found || name == entry->d_name;
  return found;
}

std::optional<struct stat> HostDirectory::stat_at(std::string_view name, int flags) const {
  struct stat info;
  if (fstatat(descriptor(), std::string(name).c_str(), &info, flags) != 0) return std::nullopt;
  return info;
}

DirectoryReader::DirectoryReader(const HostDirectory& directory) {
  Descriptor own = directory.is_open() ? directory.opening()->duplicate() : Descriptor();
  if (!own.valid()) return;
  listing_ = fdopendir(own.get());
  // The duplicate is the listing's to close only once it has one.
  if (!listing_) return;
  own.release();
  rewinddir(listing_);
}

DirectoryReader::~DirectoryReader() {
  if (listing_) closedir(listing_);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

HostError may_act_on(const HostDirectory& directory, const struct stat& entry) {
  if (entry.st_uid == geteuid()) return HostError::none;
  struct stat shared;
  if (fstat(directory.descriptor(), &shared) != 0) return last_error();
  bool open_to_all = (shared.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return open_to_all && entry.st_uid != shared.st_uid ? HostError::foreign_owner : HostError::none;
}

bool as_written(const struct stat& written, const struct stat& now) {
  return same_file(written, now) && written.st_size == now.st_size && same_time(written.st_mtim, now.st_mtim);
}

bool unchanged(const struct stat& before, const struct stat& now) {
  return as_written(before, now) && same_time(before.st_ctim, now.st_ctim);
}

HostError open_for_reading(const HostDirectory& directory, std::string_view name, OpenedFile& file) {
  // Non-blocking, so that a FIFO or a device cannot hold the open itself.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  const std::string text(name);
  int fd = -1;
  if (HostError refused = open_trusting_links(
          directory, text, [&](int more) { return openat(directory.descriptor(), text.c_str(), flags | more); }, fd)) {
    return refused;
  }
  if (fd < 0) return errno == ENXIO ? HostError::not_accessible : last_error();
  Descriptor opened(fd);
  // O_NONBLOCK may stay: it changes nothing for a regular file.
  if (fstat(fd, &file.info) != 0 || !S_ISREG(file.info.st_mode)) return HostError::not_accessible;
  file.fd = std::move(opened);
  return HostError::none;
}

OpenedFile OpenedFile::duplicate() const {
  OpenedFile copy;
  copy.fd = fd.duplicate();
  copy.info = info;
  return copy;
}

bool is_read_only(const OpenedFile& file) {
  if (!(file.info.st_mode & S_IWUSR)) return true;
  // Reopening the very file for writing asks the kernel itself (ACLs, a
  // read-only mount, a file being run), and changes nothing.
  int fd = ::open(descriptor_path(file.fd.get()).c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ENOENT ? !mode_allows_writing(file.info) : true;
}

bool is_read_only(const HostDirectory& directory, std::string_view name) {
  OpenedFile file;
  if (!open_for_reading(directory, name, file)) return is_read_only(file);
  auto info = directory.followed(name);
  return !info || !(info->st_mode & S_IWUSR) || !mode_allows_writing(*info);
}

HostError locate(const OpenedFile& file, HostDirectory& directory, std::string& name) {
  char target[PATH_MAX];
  ssize_t length = readlink(descriptor_path(file.fd.get()).c_str(), target, sizeof target - 1);
  if (length <= 0 || target[0] != '/') return HostError::not_accessible;
  std::string path(target, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  name = path.substr(slash + 1);
  if (HostError error = directory.open(slash == 0 ? "/" : path.substr(0, slash))) return error;
  auto there = directory.entry(name);
  return there && same_file(*there, file.info) ? HostError::none : HostError::changed_meanwhile;
}

HostError locate(const OpenedFile& file, const HostDirectory& opened_in, std::string_view name,
                 HostDirectory& directory, std::string& real_name) {
  auto there = opened_in.is_open() ? opened_in.entry(name) : std::nullopt;
  if (!there || S_ISLNK(there->st_mode) || !same_file(*there, file.info)) return locate(file, directory, real_name);
  directory = opened_in;
  real_name = std::string(name);
  return HostError::none;
}

namespace {

mode_t process_umask() {
  static const mode_t mask = [] {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
  }();
  return mask;
}

}  // namespace

mode_t copy_mode(const struct stat& source) { return source.st_mode & 0777; }

namespace {

// The POSIX ACL of a file as the kernel stores it in its extended attribute.
struct AclEntry {
  uint16_t tag;
  uint16_t permissions;
  uint32_t id;
};
constexpr uint16_t kAclOwner = 0x01, kAclGroup = 0x04, kAclMask = 0x10, kAclOthers = 0x20;

// The directory's default ACL as the kernel stores it, whatever its length;
// nullopt, errno set, when it cannot be read.
std::optional<std::vector<char>> default_acl(const HostDirectory& directory) {
  constexpr const char* kName = "system.posix_acl_default";
  std::vector<char> bytes;
  for (;;) {
    ssize_t size = fgetxattr(directory.descriptor(), kName, nullptr, 0);
    if (size < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(size));
    size = fgetxattr(directory.descriptor(), kName, bytes.data(), bytes.size());
    if (size >= 0) {
      bytes.resize(static_cast<size_t>(size));
      return bytes;
    }
    if (errno != ERANGE) return std::nullopt;  // else it grew meanwhile: ask again
  }
}

// The mode a file created with `mode` gets in the directory: that of its
// default ACL where it has one, else the umask's. Where the ACL cannot be
// read, the owner's bits alone: never more open than it may say.
mode_t mode_a_create_gives(const HostDirectory& directory, mode_t mode) {
  std::optional<std::vector<char>> bytes = default_acl(directory);
  if (!bytes && (errno == ENODATA || is_unsupported(errno))) return mode & ~process_umask();
  if (!bytes) return mode & ~process_umask() & S_IRWXU;
  if (bytes->size() < 4) return mode & ~process_umask();
  mode_t owner = 0, group = 0, mask = 0, others = 0;
  bool has_mask = false;
  for (size_t at = 4; at + sizeof(AclEntry) <= bytes->size(); at += sizeof(AclEntry)) {
    AclEntry entry;
    std::memcpy(&entry, bytes->data() + at, sizeof entry);
    if (entry.tag == kAclOwner) owner = entry.permissions;
    if (entry.tag == kAclGroup) group = entry.permissions;
    if (entry.tag == kAclOthers) others = entry.permissions;
    if (entry.tag == kAclMask) {
      mask = entry.permissions;
      has_mask = true;
    }
  }
  return mode & ((owner << 6) | ((has_mask ? mask : group) << 3) | others);
}

}  // namespace

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      directory_(std::move(other.directory_)),
      mode_when_named_(other.mode_when_named_),
      scratch_name_(std::move(other.scratch_name_)),
      took_a_new_name_(other.took_a_new_name_),
      locked_(other.locked_) {
  other.scratch_name_.clear();
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::move(other.fd_);
    directory_ = std::move(other.directory_);
    mode_when_named_ = other.mode_when_named_;
    scratch_name_ = std::move(other.scratch_name_);
    took_a_new_name_ = other.took_a_new_name_;
    locked_ = other.locked_;
    other.scratch_name_.clear();
  }
  return *this;
}

HostError NewFile::create(HostDirectory directory, mode_t mode) {
  close();
  directory_ = std::move(directory);
  mode_when_named_.reset();
  remove_stale_scratches(directory_);
  // Whatever its mode, no other user can open a file that has no name (only
  // this process's descriptors lead to it): it is made with the mode it will
  // have, the kernel applying the umask or the default ACL as to any file.
  int fd = -1;
  Answer& unnamed = directory_.capabilities().unnamed_files;
  if (unnamed != Answer::no) {
    fd = openat(directory_.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      unnamed = Answer::yes;
      fd_.reset(fd);
      return HostError::none;
    }
    if (!is_unsupported(errno) && errno != EISDIR && errno != ENOENT) return last_error();
    unnamed = Answer::no;
  }
  // No unnamed files here: a private name of its own, made exclusively. It
  // gets the mode that a create would have given only when it is complete;
  // a default ACL's entries come with it, held to nothing by its mask until then.
  mode_when_named_ = mode_a_create_gives(directory_, mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hidden_scratch_name(attempt);
    fd = openat(directory_.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return last_error();
    if (fd < 0) continue;
    fd_.reset(fd);
    // Another run sweeping the directory may have taken the new name for a
    // stale one in the moment before the lock: it holds the lock until the
    // name is gone, so a name kept is one locked while it is still this file.
    // Where the file system has no locks, no sweep removes anything.
    const bool locked = lock_whole(fd, F_WRLCK);
    const bool taken_by_a_sweep = locked ? !holds_this_file(name) : errno == EAGAIN || errno == EACCES;
    if (!taken_by_a_sweep) {
      locked_ = locked;
      scratch_name_ = name;
      return HostError::none;
    }
    fd_.reset();
  }
  return HostError::exists;
}

HostError NewFile::copy_from(const OpenedFile& source, const StopCheck& stop) {
  const off_t size = source.info.st_size;
  // A small file is copied whole: asking for its holes, or for a clone,
  // would cost more.
  if (size <= static_cast<off_t>(kCopyStepBytes)) return copy_range(source.fd.get(), fd_.get(), 0, size, stop, true);
  // A file system that can share the blocks (btrfs, XFS) copies at once, holes and all.
  if (ioctl(fd_.get(), FICLONE, source.fd.get()) == 0) return HostError::none;
  struct statfs where;
  bool in_kernel = fstatfs(fd_.get(), &where) != 0 || where.f_type != kExt4Magic;
  off_t position = 0;
  while (position < size) {
    off_t data = lseek(source.fd.get(), position, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    off_t hole = data < 0 ? size : lseek(source.fd.get(), data, SEEK_HOLE);
    if (data < 0) data = position;  // no map of holes: all of it is data
    if (hole < 0 || hole > size) hole = size;
    if (HostError error = copy_range(source.fd.get(), fd_.get(), data, hole, stop, in_kernel)) return error;
    position = hole;
  }
  // A hole at the end still counts to the size.
  if (position < size && ftruncate(fd_.get(), size) != 0) return last_error();
  return HostError::none;
}

Descriptor NewFile::take_descriptor() {
  // A file under its own name is locked by no one: its users may lock it.
  if (locked_) lock_whole(fd_.get(), F_UNLCK);
  locked_ = false;
  Descriptor taken = std::move(fd_);
  close();
  return taken;
}

HostError NewFile::flush() {
  while (fdatasync(fd_.get()) != 0) {
    if (errno != EINTR) return last_error();
  }
  return HostError::none;
}

// Where the file system sets no modes (FAT), a file has the one mode it
// gives every file: it is `mode` only if that is the one.
HostError NewFile::set_mode(mode_t mode) {
  int fd = fd_.get();
  Tried changed = try_step(directory_.capabilities().owners_and_modes, [&] { return fchmod(fd, mode); });
  if (changed == Tried::failed) return last_error();
  struct stat now;
  if (changed == Tried::missing && (fstat(fd, &now) != 0 || (now.st_mode & 07777) != mode)) return HostError::denied;
  mode_when_named_.reset();
  return HostError::none;
}

namespace {

// Gives the file the owner and group of `original`: where it may not, or
// the file system sets none (FAT: every file the mount's), only a file that
// already has them goes on.
HostError take_owner(int fd, const struct stat& original) {
  if (fchown(fd, original.st_uid, original.st_gid) == 0) return HostError::none;
  if (errno != EPERM && !is_unsupported(errno)) return last_error();
  struct stat now;
  bool has_them = fstat(fd, &now) == 0 && now.st_uid == original.st_uid && now.st_gid == original.st_gid;
  return has_them ? HostError::none : HostError::denied;
}

// The names of a file's extended attributes (none where the file system has
// none); nullopt, errno set, when they cannot be listed.
std::optional<std::vector<std::string>> attribute_names(int fd) {
  std::vector<char> list;
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0 && is_unsupported(errno)) return std::vector<std::string>{};
    if (size < 0) return std::nullopt;
    list.resize(static_cast<size_t>(size));
    size = flistxattr(fd, list.data(), list.size());
    if (size >= 0) break;
    if (errno != ERANGE) return std::nullopt;  // else more came meanwhile: ask again
  }
  std::vector<std::string> names;
  for (const char* name = list.data(); name < list.data() + list.size(); name += names.back().size() + 1) {
    names.emplace_back(name);
  }
  return names;
}

// An attribute the file system or the user may not set or remove.
HostError attribute_refused() {
  return errno == EPERM || errno == EACCES || is_unsupported(errno) ? HostError::denied : last_error();
}

}  // namespace

HostError NewFile::take_attributes_of(const OpenedFile& original) {
  // As the file is now, not as it was opened: a change made meanwhile is
  // its owner's, and not to be undone.
  struct stat info;
  if (fstat(original.fd.get(), &info) != 0) return last_error();
  if (HostError error = take_owner(fd_.get(), info)) return error;
  auto kept = attribute_names(original.fd.get());
  auto inherited = attribute_names(fd_.get());
  if (!kept || !inherited) return last_error();
  // Inherited first: a default ACL would make the result more open than the file.
  for (const std::string& name : *inherited) {
    if (std::find(kept->begin(), kept->end(), name) != kept->end()) continue;
    if (fremovexattr(fd_.get(), name.c_str()) != 0 && errno != ENODATA) return attribute_refused();
  }
  // After the owner: a change of owner clears setuid and setgid.
  if (HostError error = set_mode(info.st_mode & 07777)) return error;
  std::vector<char> value;
  for (const std::string& name : *kept) {
    ssize_t length = fgetxattr(original.fd.get(), name.c_str(), nullptr, 0);
    if (length < 0) return last_error();
    value.resize(static_cast<size_t>(length));
    length = fgetxattr(original.fd.get(), name.c_str(), value.data(), value.size());
    if (length < 0) return last_error();
    if (fsetxattr(fd_.get(), name.c_str(), value.data(), static_cast<size_t>(length), 0) != 0) {
      return attribute_refused();
    }
  }
  return HostError::none;
}

HostError NewFile::link_as(std::string_view name) {
  std::string wanted(name);
  int dir = directory_.descriptor();
  if (!scratch_name_.empty()) {
    struct stat own;
    if (fstat(fd_.get(), &own) != 0) return last_error();
    if (HostError error = rename_without_replacing(directory_, scratch_name_, directory_, wanted, own)) return error;
    scratch_name_.clear();
    return HostError::none;
  }
  // Through the descriptor itself where the user may (root), else through
  // its name in /proc, which costs a path lookup more.
  if (linkat(fd_.get(), "", dir, wanted.c_str(), AT_EMPTY_PATH) == 0) return HostError::none;
  if (errno != ENOENT) return last_error();
  return linkat(AT_FDCWD, descriptor_path(fd_.get()).c_str(), dir, wanted.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? HostError::none
             : last_error();
}

HostError NewFile::name_scratch(const std::function<std::string(int attempt)>& names, std::string& taken) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = names(attempt);
    HostError error = link_as(candidate);
    if (error == HostError::exists) continue;
    if (!error) taken = candidate;
    return error;
  }
  return HostError::exists;
}

HostError NewFile::replace(std::string_view name, const struct stat& seen) {
  if (scratch_name_.empty()) {
    locked_ = lock_whole(fd_.get(), F_WRLCK);
    if (HostError error = name_scratch(hidden_scratch_name, scratch_name_)) return error;
  }
  const std::string wanted(name);
  int dir = directory_.descriptor();
  Tried exchanged = try_step(directory_.capabilities().exchange, [&] {
    return renameat2(dir, scratch_name_.c_str(), dir, wanted.c_str(), RENAME_EXCHANGE);
  });
  if (exchanged == Tried::failed) return last_error();
  if (exchanged == Tried::missing) {
    // No exchange here: the entry is looked at a last time just before.
    auto there = directory_.entry(wanted);
    if (!there || !same_file(*there, seen)) return HostError::changed_meanwhile;
    if (renameat(dir, scratch_name_.c_str(), dir, wanted.c_str()) != 0) return last_error();
    scratch_name_.clear();
    return HostError::none;
  }
  return settle_exchange(wanted, seen, [] { return false; });
}

bool NewFile::holds_this_file(const std::string& name) const {
  // A look that fails (an I/O error) is taken again once: "not this file"
  // leaves another's file where it stands, and so would leave a stray copy.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat own;
    auto there = directory_.entry(name);
    if (there && fstat(fd_.get(), &own) == 0) return same_file(own, *there);
    if (errno == ENOENT) return false;
  }
  return false;
}

namespace {

// Whether `name` still holds `original`, unchanged as `watch` tells.
bool still_at(const HostDirectory& directory, const std::string& name, const OpenedFile& original, ChangeWatch& watch,
              ChangeWatch::Look look) {
  auto there = directory.entry(name);
  return there && same_file(*there, original.info) && !watch.saw_change(original, look);
}

}  // namespace

HostError NewFile::exchange_with(std::string_view name, const OpenedFile& original, ChangeWatch& watch,
                                 const std::function<std::string(int attempt)>& scratch_names) {
  std::string wanted(name);
  if (scratch_name_.empty()) {
    if (HostError error = name_scratch(scratch_names, scratch_name_)) return error;
  }
  // A look right before the exchange. A scratch name another program took
  // over meanwhile is its own: close() leaves it alone.
  if (!holds_this_file(scratch_name_)) return HostError::changed_meanwhile;
  if (!still_at(directory_, wanted, original, watch, ChangeWatch::Look::before)) return HostError::changed_meanwhile;
  int dir = directory_.descriptor();
  Tried exchanged = try_step(directory_.capabilities().exchange, [&] {
    return renameat2(dir, scratch_name_.c_str(), dir, wanted.c_str(), RENAME_EXCHANGE);
  });
  if (exchanged == Tried::failed) return last_error();
  if (exchanged == Tried::missing) {
    // No exchange here, and so no undo: the last look comes as late as it
    // can, after the try that found none.
    if (!still_at(directory_, wanted, original, watch, ChangeWatch::Look::last)) return HostError::changed_meanwhile;
    if (renameat(dir, scratch_name_.c_str(), dir, wanted.c_str()) != 0) return last_error();
    scratch_name_.clear();
    return HostError::none;
  }
  // The watch reads its events only when asked: those of the exchange come later.
  watch.own_rename_follows();
  return settle_exchange(wanted, original.info,
                         [&] { return watch.saw_change(original, ChangeWatch::Look::last); });
}

// What the exchange took away shows whether it was still the entry `seen`,
// or another program put a file at the name (or `changed` tells of a change
// to it) since the last look: then the names are swapped back.
HostError NewFile::settle_exchange(const std::string& name, const struct stat& seen,
                                   const std::function<bool()>& changed) {
  // Another program moved the names meanwhile: whatever stands where is
  // its doing, and stays (close() removes the scratch only if it is this file).
  if (!holds_this_file(name)) return HostError::changed_meanwhile;
  int dir = directory_.descriptor();
  auto taken_away = directory_.entry(scratch_name_);
  if (!taken_away || !same_file(*taken_away, seen) || changed()) {
    renameat2(dir, scratch_name_.c_str(), dir, name.c_str(), RENAME_EXCHANGE);
    return HostError::changed_meanwhile;
  }
  return remove_taken_away();
}

HostError NewFile::remove_taken_away() {
  // The old content goes; should its name not go (an I/O error), the
  // failure is told, not left as a stray copy of the old bytes.
  int dir = directory_.descriptor();
  bool gone = unlinkat(dir, scratch_name_.c_str(), 0) == 0 || unlinkat(dir, scratch_name_.c_str(), 0) == 0 ||
              errno == ENOENT;
  HostError error = gone ? HostError::none : last_error();
  scratch_name_.clear();
  return error;
}

HostError NewFile::publish(std::string_view name, LinkThere link) {
  // Some file systems give a file the time of its rename (fusefat): the
  // times it had are set again. Only a change tells: a file written just
  // now may have been given the very time it had, so that no naming can
  // show that its file system keeps them.
  // A file made unnamed takes its name by a link, which no file system
  // takes for a change of its content.
  Answer& keeps_dates = directory_.capabilities().rename_keeps_dates;
  struct stat before, after;
  if (scratch_name_.empty() || fstat(fd_.get(), &before) != 0) return take_name(name, link);
  if (HostError error = take_name(name, link)) return error;
  if (keeps_dates != Answer::no && fstat(fd_.get(), &after) == 0 && same_time(after.st_mtim, before.st_mtim)) {
    return HostError::none;
  }
  keeps_dates = Answer::no;
  // The file has its name: a date that cannot be set again is no reason to fail.
  timespec times[2] = {before.st_atim, before.st_mtim};
  futimens(fd_.get(), times);
  return HostError::none;
}

HostError NewFile::take_name(std::string_view name, LinkThere link) {
  // Most outputs are new: the link is tried first, and only a name that
  // turns out taken is looked at.
  if (mode_when_named_) {
    HostError error = set_mode(*mode_when_named_);
    // Where the file system sets no modes, every file has the one it gives.
    if (error && directory_.capabilities().owners_and_modes != Answer::no) return error;
  }
  HostError linked = link_as(name);
  took_a_new_name_ = !linked;
  if (linked != HostError::exists) return linked;
  auto existing = directory_.entry(name);
  if (!existing) return HostError::changed_meanwhile;
  if (HostError error = may_act_on(directory_, *existing)) return error;
  if (S_ISLNK(existing->st_mode)) {
    if (link == LinkThere::refused) return HostError::not_accessible;
    // A link that leads to a directory stands for it, as the directory
    // itself would: /bin on a merged system is not to become a file.
    auto target = directory_.followed(name);
    if (target && !S_ISREG(target->st_mode)) return HostError::not_accessible;
    return replace(name, *existing);
  }
  if (!S_ISREG(existing->st_mode)) return HostError::not_accessible;
  OpenedFile old;
  if (HostError error = open_for_reading(directory_, name, old)) {
    return error == HostError::not_found ? error : HostError::denied;
  }
  if (!same_file(old.info, *existing)) return HostError::changed_meanwhile;
  if (is_read_only(old)) return HostError::denied;
  if (HostError error = take_attributes_of(old)) return error;
  if (HostError error = flush()) return error;
  return replace(name, *existing);
}

void NewFile::close() {
  // Only this very file goes: another program may have put its own there.
  if (!scratch_name_.empty() && directory_.is_open() && holds_this_file(scratch_name_)) {
    unlinkat(directory_.descriptor(), scratch_name_.c_str(), 0);
  }
  scratch_name_.clear();
  fd_.reset();
  locked_ = false;
}

HostError make_unlisted_file(Descriptor& file) {
  const char* configured = std::getenv("TMPDIR");
  HostDirectory temporary;
  NewFile made;
  if (!temporary.open(configured && configured[0] == '/' ? configured : "/tmp") && !made.create(temporary)) {
    // Another descriptor keeps it once it is closed, which takes away a
    // hidden name it had: nothing of it is left to sweep.
    file.reset(fcntl(made.descriptor(), F_DUPFD_CLOEXEC, 0));
    made.close();
    if (file.valid()) return HostError::none;
  }
  file.reset(memfd_create("qx-unlisted", MFD_CLOEXEC));
  return file.valid() ? HostError::none : last_error();
}

HostError reopen_for_reading(const Descriptor& fd, OpenedFile& file) {
  Descriptor opened(::open(descriptor_path(fd.get()).c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened.valid()) return last_error();
  if (fstat(opened.get(), &file.info) != 0) return last_error();
  file.fd = std::move(opened);
  return HostError::none;
}

namespace {

// A regular file about to go under a hidden scratch name, opened and locked
// as a new file's scratch is, so that another run's sweep of stale scratches
// leaves it alone; nothing for any other entry, which the sweep never takes.
Descriptor locked_while_hidden(const HostDirectory& directory, const std::string& name, const struct stat& entry) {
  if (!S_ISREG(entry.st_mode)) return {};
  Descriptor opened(
      openat(directory.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info;
  if (!opened.valid() || fstat(opened.get(), &info) != 0 || !same_file(info, entry)) return {};
  lock_whole(opened.get(), F_RDLCK);
  return opened;
}

// Gives the entry another spelling of its name where a rename onto itself
// left the spelling as it was, as some case-folding file systems do: through
// a hidden name, and back to its own should the new spelling fail.
HostError respell_through_hidden_name(const HostDirectory& directory, const std::string& old_name,
                                      const std::string& new_name, const struct stat& entry) {
  std::string hidden = hidden_scratch_name(0);
  Descriptor lock = locked_while_hidden(directory, old_name, entry);
  if (HostError error = rename_without_replacing(directory, old_name, directory, hidden, entry)) return error;
  HostError error = rename_without_replacing(directory, hidden, directory, new_name, entry);
  if (error) rename_without_replacing(directory, hidden, directory, old_name, entry);
  return error;
}

}  // namespace

HostError rename_entry(const HostDirectory& from, std::string_view old_name, const HostDirectory& to,
                       std::string_view new_name) {
  std::string old_text(old_name), new_text(new_name);
  auto old_info = from.entry(old_text);
  if (!old_info) return HostError::not_found;
  return rename_without_replacing(from, old_text, to, new_text, *old_info);
}

HostError respell_entry(const HostDirectory& directory, std::string_view old_name, std::string_view new_name) {
  std::string old_text(old_name), new_text(new_name);
  auto old_info = directory.entry(old_text);
  if (!old_info) return HostError::not_found;
  if (old_text == new_text) return HostError::none;
  HostError renamed = rename_without_replacing(directory, old_text, directory, new_text, *old_info);
  if (renamed != HostError::exists) return renamed;
  // The new spelling is taken: by another entry, which stays, or by this
  // very one, found under it too where names are found in any letter case.
  // A FUSE file system may number an entry afresh under each spelling: one
  // found by a name its listing does not hold is the entry spelt otherwise.
  auto there = directory.entry(new_text);
  if (!there || (!same_file(*there, *old_info) && listed_as(directory, new_text))) return HostError::exists;
  if (renameat(directory.descriptor(), old_text.c_str(), directory.descriptor(), new_text.c_str()) != 0) {
    return last_error();
  }
  if (listed_as(directory, new_text)) return HostError::none;
  return respell_through_hidden_name(directory, old_text, new_text, *old_info);
}

HostError delete_entry(const HostDirectory& directory, std::string_view name) {
  std::string text(name);
  auto info = directory.entry(text);
  if (!info) return HostError::not_found;
  // Files only; a directory and what it holds are left alone.
  if (S_ISDIR(info->st_mode)) return HostError::denied;
  // Unlinking needs only the directory's permission: DOS leaves a read-only
  // file alone all the same. A link goes itself, whatever it points at.
  if (S_ISREG(info->st_mode) && is_read_only(directory, text)) return HostError::denied;
  return unlinkat(directory.descriptor(), text.c_str(), 0) == 0 ? HostError::none : last_error();
}

HostError remove_if_still(const HostDirectory& directory, std::string_view name, struct stat& expected,
                          SameFileCheck still_the_same, std::optional<uint64_t> digest) {
  std::string text(name);
  OpenedFile held;
  if (HostError error = open_for_reading(directory, text, held)) return error;
  auto same_bytes = [&] { return !digest || digest_of_file(held.fd.get()) == digest; };
  // A link goes itself, while it still leads to that file.
  auto there = directory.entry(text);
  bool is_link = there && S_ISLNK(there->st_mode);
  auto leads_to = is_link ? directory.followed(text) : there;
  if (!leads_to || !same_file(*leads_to, held.info) || !still_the_same(expected, held.info)) {
    return HostError::changed_meanwhile;
  }
  if (!is_link && is_read_only(held)) return HostError::denied;
  remove_stale_scratches(directory);
  // Locked while it is aside, so that another run's sweep of stale scratch
  // names leaves it alone.
  lock_whole(held.fd.get(), F_RDLCK);
  int dir = directory.descriptor();
  std::string aside;
  for (int attempt = 0; attempt < 100 && aside.empty(); ++attempt) {
    std::string candidate = hidden_scratch_name(attempt);
    Tried moved_aside = try_step(directory.capabilities().no_replace_rename, [&] {
      return renameat2(dir, text.c_str(), dir, candidate.c_str(), RENAME_NOREPLACE);
    });
    if (moved_aside == Tried::done) {
      aside = candidate;
    } else if (moved_aside == Tried::missing) {
      // No rename that never replaces: the checks made now must do, the
      // name looked at a last time just before it goes.
      if (!same_bytes()) return HostError::changed_meanwhile;
      auto last = directory.entry(text);
      if (!last || !same_file(*last, *there)) return HostError::changed_meanwhile;
      return unlinkat(dir, text.c_str(), 0) == 0 ? HostError::none : last_error();
    } else if (errno != EEXIST) {
      return last_error();
    }
  }
  if (aside.empty()) return HostError::exists;
  // The rename took whatever stood at the name at that moment; a change of
  // its ctime is the rename's own.
  auto moved = directory.entry(aside);
  bool still = moved && same_file(*moved, *there) &&
               (is_link || as_written(expected, *moved)) &&
               same_bytes();
  if (still && unlinkat(dir, aside.c_str(), 0) == 0) return HostError::none;
  HostError error = still ? last_error() : HostError::changed_meanwhile;
  bool back = renameat2(dir, aside.c_str(), dir, text.c_str(), RENAME_NOREPLACE) == 0;
  // Back unchanged but for the renames' ctime: a later try knows it so.
  auto now = back && still && !is_link ? directory.entry(text) : std::nullopt;
  if (now && as_written(expected, *now)) {
    expected.st_ctim = now->st_ctim;
  }
  return error;
}

namespace {

// A hidden scratch whose maker has gone, held locked until it is removed,
// so that a maker who has only just made the name finds it taken.
struct StaleScratch {
  std::string name;
  struct stat info;
  Descriptor locked;
};

// The hidden scratch `name` when it is the running user's own regular file
// and no process holds its lock.
std::optional<StaleScratch> stale_scratch(const HostDirectory& directory, const char* name) {
  auto entry = directory.entry(name);
  if (!entry || !S_ISREG(entry->st_mode) || entry->st_uid != geteuid()) return std::nullopt;
  Descriptor opened(openat(directory.descriptor(), name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info;
  if (!opened.valid() || fstat(opened.get(), &info) != 0 || !same_file(info, *entry)) return std::nullopt;
  if (!lock_whole(opened.get(), F_WRLCK)) return std::nullopt;
  return StaleScratch{name, info, std::move(opened)};
}

}  // namespace

void remove_stale_scratches(const HostDirectory& directory) {
  static std::set<std::pair<dev_t, ino_t>> swept;
  // A loop making or removing many files in a directory or two asks for
  // each opening of them once.
  static std::vector<std::weak_ptr<const Descriptor>> asked;
  std::erase_if(asked, [](const std::weak_ptr<const Descriptor>& one) { return one.expired(); });
  if (std::any_of(asked.begin(), asked.end(), [&](const auto& one) { return one.lock() == directory.opening(); })) {
    return;
  }
  asked.push_back(directory.opening());
  struct stat info;
  if (fstat(directory.descriptor(), &info) != 0 || !swept.insert({info.st_dev, info.st_ino}).second) return;
  std::vector<StaleScratch> stale;
  for (DirectoryReader listing(directory); const dirent* entry = listing.next();) {
    if (!is_hidden_scratch_name(entry->d_name)) continue;
    if (auto found = stale_scratch(directory, entry->d_name)) stale.push_back(std::move(*found));
  }
  for (StaleScratch& found : stale) remove_if_still(directory, found.name, found.info);
}

namespace {

// The files standard output and standard error are, taken once: the two
// descriptors stay what they are for the whole run. Terminals, pipes and
// devices are no entry a program could work on.
const std::vector<struct stat>& standard_output_files() {
  static const std::vector<struct stat> files = [] {
    std::vector<struct stat> found;
    for (int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
      struct stat info;
      if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) found.push_back(info);
    }
    return found;
  }();
  return files;
}

}  // namespace

bool standard_output_is_a_file() { return !standard_output_files().empty(); }

bool is_standard_output(const struct stat& file) {
  const std::vector<struct stat>& outputs = standard_output_files();
  return std::any_of(outputs.begin(), outputs.end(), [&](const struct stat& output) { return same_file(output, file); });
}

std::optional<HostSpace> host_space(const std::string& host_directory) {
  struct statvfs info;
  if (statvfs(host_directory.c_str(), &info) != 0) return std::nullopt;
  return HostSpace{uint64_t{info.f_bavail} * info.f_frsize, uint64_t{info.f_blocks} * info.f_frsize};
}

std::optional<std::string> current_directory() {
  char path[PATH_MAX];
  if (!getcwd(path, sizeof path) || path[0] != '/') return std::nullopt;
  return std::string(path);
}

}  // namespace qx::platform
