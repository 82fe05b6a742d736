// Host file operations on directory and file descriptors.
#include "platform/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/change_watch.h"
#include "platform/dos_names.h"

namespace qx::platform {

HostError HostError::from_errno(int error_number) {
  switch (error_number) {
    case ENOENT: return not_found;
    case ENOTDIR: return path_not_found;
    case EEXIST:
    case ENOTEMPTY: return exists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return disk_full;
    case EACCES:
    case EPERM:
    case EROFS: return denied;
    case EIO: return device_io;
    case ENAMETOOLONG: return bad_name;
    default: return not_accessible;
  }
}
namespace {

// The most one call copies, so that a stop check comes every few MiB.
constexpr size_t kCopyStepBytes = 4 << 20;

HostError last_error() { return HostError::from_errno(errno); }

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }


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

bool is_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Whether the running user may write the file, by its mode bits: only where
// the file cannot be reopened to ask the kernel (no /proc).
bool mode_allows_writing(const struct stat& info) {
  if (geteuid() == 0) return true;
  if (info.st_uid == geteuid()) return info.st_mode & S_IWUSR;
  if (info.st_gid == getegid()) return info.st_mode & S_IWGRP;
  return info.st_mode & S_IWOTH;
}

// Copies [from, to) of `source` to the same offsets of `target`, a step at a
// time, asking `stop` between steps.
HostError copy_range(int source, int target, off_t from, off_t to, const StopCheck& stop) {
  bool in_kernel = true;
  std::vector<char> buffer;
  for (bool first = true; from < to; first = false) {
    // After a step, not before the first: a file of one step is never cut.
    if (!first && stop && stop()) return HostError::cancelled;
    size_t step = static_cast<size_t>(std::min<off_t>(to - from, kCopyStepBytes));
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

}  // namespace

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Descriptor Descriptor::duplicate() const { return Descriptor(fd_ < 0 ? -1 : fcntl(fd_, F_DUPFD_CLOEXEC, 0)); }

HostError HostDirectory::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? HostError::path_not_found : last_error();
  fd_ = std::make_shared<const Descriptor>(fd);
  path_ = path;
  return HostError::none;
}

std::optional<struct stat> HostDirectory::stat_at(std::string_view name, int flags) const {
  struct stat info;
  if (fstatat(descriptor(), std::string(name).c_str(), &info, flags) != 0) return std::nullopt;
  return info;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

HostError open_for_reading(const HostDirectory& directory, std::string_view name, OpenedFile& file) {
  // Non-blocking, so that a FIFO or a device cannot hold the open itself.
  int fd = openat(directory.descriptor(), std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

mode_t plain_create_mode() { return 0666 & ~process_umask(); }

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      directory_(std::move(other.directory_)),
      mode_(other.mode_),
      mode_when_named_(other.mode_when_named_),
      scratch_name_(std::move(other.scratch_name_)),
      took_a_new_name_(other.took_a_new_name_) {
  other.scratch_name_.clear();
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::move(other.fd_);
    directory_ = std::move(other.directory_);
    mode_ = other.mode_;
    mode_when_named_ = other.mode_when_named_;
    scratch_name_ = std::move(other.scratch_name_);
    took_a_new_name_ = other.took_a_new_name_;
    other.scratch_name_.clear();
  }
  return *this;
}

HostError NewFile::create(HostDirectory directory, mode_t mode_when_named) {
  close();
  directory_ = std::move(directory);
  mode_when_named_ = mode_when_named;
  // Whatever its mode, no other user can open a file that has no name (only
  // this process's descriptors lead to it): it is made with the mode it will
  // have, which saves setting it when it is named.
  int fd = openat(directory_.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_when_named);
  if (fd >= 0) {
    fd_.reset(fd);
    mode_ = mode_when_named & ~process_umask();
    return HostError::none;
  }
  mode_ = 0600 & ~process_umask();
  if (!is_unsupported(errno) && errno != EISDIR && errno != ENOENT) return last_error();
  // No unnamed files here: a private name of its own, made exclusively.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hidden_scratch_name(attempt);
    fd = openat(directory_.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_.reset(fd);
      scratch_name_ = name;
      return HostError::none;
    }
    if (errno != EEXIST) return last_error();
  }
  return HostError::exists;
}

HostError NewFile::copy_from(const OpenedFile& source, const StopCheck& stop) {
  const off_t size = source.info.st_size;
  // A small file is copied whole: asking for its holes would cost more.
  if (size <= static_cast<off_t>(kCopyStepBytes)) return copy_range(source.fd.get(), fd_.get(), 0, size, stop);
  off_t position = 0;
  while (position < size) {
    off_t data = lseek(source.fd.get(), position, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    off_t hole = data < 0 ? size : lseek(source.fd.get(), data, SEEK_HOLE);
    if (data < 0) data = position;  // no map of holes: all of it is data
    if (hole < 0 || hole > size) hole = size;
    if (HostError error = copy_range(source.fd.get(), fd_.get(), data, hole, stop)) return error;
    position = hole;
  }
  // A hole at the end still counts to the size.
  if (position < size && ftruncate(fd_.get(), size) != 0) return last_error();
  return HostError::none;
}

Descriptor NewFile::take_descriptor() {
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

HostError NewFile::set_mode(mode_t mode) {
  if (fchmod(fd_.get(), mode) != 0) return last_error();
  mode_ = mode;
  return HostError::none;
}

namespace {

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
  if (fchown(fd_.get(), info.st_uid, info.st_gid) != 0) {
    return errno == EPERM ? HostError::denied : last_error();
  }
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
    if (renameat2(dir, scratch_name_.c_str(), dir, wanted.c_str(), RENAME_NOREPLACE) != 0) {
      if (!is_unsupported(errno)) return last_error();
      // Where renames cannot refuse to replace, a hard link can.
      if (linkat(dir, scratch_name_.c_str(), dir, wanted.c_str(), 0) != 0) return last_error();
      unlinkat(dir, scratch_name_.c_str(), 0);
    }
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

HostError NewFile::replace(std::string_view name) {
  if (scratch_name_.empty()) {
    if (HostError error = name_scratch(hidden_scratch_name, scratch_name_)) return error;
  }
  int dir = directory_.descriptor();
  if (renameat(dir, scratch_name_.c_str(), dir, std::string(name).c_str()) != 0) return last_error();
  scratch_name_.clear();
  return HostError::none;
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

HostError NewFile::exchange_with(std::string_view name, const OpenedFile& original, ChangeWatch& watch,
                                 const std::function<std::string(int attempt)>& scratch_names) {
  std::string wanted(name);
  if (scratch_name_.empty()) {
    if (HostError error = name_scratch(scratch_names, scratch_name_)) return error;
  }
  // The last look, right before the exchange. A scratch name another
  // program took over meanwhile is its own: close() leaves it alone.
  if (!holds_this_file(scratch_name_)) return HostError::changed_meanwhile;
  auto there = directory_.entry(wanted);
  if (!there || !same_file(*there, original.info) || watch.saw_change(original)) return HostError::changed_meanwhile;
  watch.own_rename_follows();
  int dir = directory_.descriptor();
  if (renameat2(dir, scratch_name_.c_str(), dir, wanted.c_str(), RENAME_EXCHANGE) != 0) {
    if (!is_unsupported(errno)) return last_error();
    if (renameat(dir, scratch_name_.c_str(), dir, wanted.c_str()) != 0) return last_error();
    scratch_name_.clear();
    return HostError::none;
  }
  return settle_exchange(wanted, original, watch);
}

// What the exchange took away shows whether another program put a file at
// the name, or changed the original, since the last look.
HostError NewFile::settle_exchange(const std::string& name, const OpenedFile& original, ChangeWatch& watch) {
  // Another program moved the names meanwhile: whatever stands where is
  // its doing, and stays (close() removes the scratch only if it is this file).
  if (!holds_this_file(name)) return HostError::changed_meanwhile;
  int dir = directory_.descriptor();
  auto taken_away = directory_.entry(scratch_name_);
  if (!taken_away || !same_file(*taken_away, original.info) || watch.saw_change(original)) {
    renameat2(dir, scratch_name_.c_str(), dir, name.c_str(), RENAME_EXCHANGE);
    return HostError::changed_meanwhile;
  }
  // The old content goes; should its name not go (an I/O error), the
  // failure is told, not left as a stray copy of the old bytes.
  if (unlinkat(dir, scratch_name_.c_str(), 0) != 0 && unlinkat(dir, scratch_name_.c_str(), 0) != 0 &&
      errno != ENOENT) {
    HostError error = last_error();
    scratch_name_.clear();
    return error;
  }
  scratch_name_.clear();
  return HostError::none;
}

HostError NewFile::publish(std::string_view name) {
  // Most outputs are new: the link is tried first, and only a name that
  // turns out taken is looked at.
  if (mode_ != mode_when_named_) {
    if (HostError error = set_mode(mode_when_named_)) return error;
  }
  HostError linked = link_as(name);
  took_a_new_name_ = !linked;
  if (linked != HostError::exists) return linked;
  auto existing = directory_.entry(name);
  if (!existing) return HostError::changed_meanwhile;
  if (S_ISLNK(existing->st_mode)) return replace(name);
  if (!S_ISREG(existing->st_mode)) return HostError::not_accessible;
  OpenedFile old;
  if (HostError error = open_for_reading(directory_, name, old)) {
    return error == HostError::not_found ? error : HostError::denied;
  }
  if (!same_file(old.info, *existing)) return HostError::changed_meanwhile;
  if (is_read_only(old)) return HostError::denied;
  if (HostError error = take_attributes_of(old)) return error;
  if (HostError error = flush()) return error;
  return replace(name);
}

void NewFile::close() {
  // Only this very file goes: another program may have put its own there.
  if (!scratch_name_.empty() && directory_.is_open() && holds_this_file(scratch_name_)) {
    unlinkat(directory_.descriptor(), scratch_name_.c_str(), 0);
  }
  scratch_name_.clear();
  fd_.reset();
}

namespace {

// How many entries of the directory carry `name` in any letter case.
int entries_in_any_case(const HostDirectory& directory, std::string_view name) {
  DIR* listing = fdopendir(fcntl(directory.descriptor(), F_DUPFD_CLOEXEC, 0));
  if (!listing) return 0;
  rewinddir(listing);
  std::string wanted = to_upper(name);
  int count = 0;
  while (dirent* entry = readdir(listing)) count += to_upper(entry->d_name) == wanted;
  closedir(listing);
  return count;
}

}  // namespace

HostError rename_entry(const HostDirectory& from, std::string_view old_name, const HostDirectory& to,
                 std::string_view new_name, std::string_view found_new) {
  std::string old_text(old_name), new_text(new_name);
  auto old_info = from.entry(old_text);
  if (!old_info) return HostError::not_found;
  if (!found_new.empty()) {
    // Only one entry under other letters may be renamed onto itself: two
    // names of one file, or a link and its target, are two entries.
    auto found_info = to.entry(found_new);
    auto from_info = to.entry(".");
    auto to_info = from.entry(".");
    bool same_directory = from_info && to_info && same_file(*from_info, *to_info);
    bool same_entry = same_directory && found_info && same_file(*found_info, *old_info) &&
                      to_upper(found_new) == to_upper(old_name) &&
                      (found_new == old_name || entries_in_any_case(from, old_name) == 1);
    if (!same_entry) return HostError::exists;
    if (old_text == new_text) return HostError::none;
    return renameat(from.descriptor(), old_text.c_str(), to.descriptor(), new_text.c_str()) == 0 ? HostError::none : last_error();
  }
  if (renameat2(from.descriptor(), old_text.c_str(), to.descriptor(), new_text.c_str(), RENAME_NOREPLACE) == 0) {
    return HostError::none;
  }
  if (!is_unsupported(errno)) return last_error();
  if (S_ISDIR(old_info->st_mode)) return HostError::not_accessible;
  if (linkat(from.descriptor(), old_text.c_str(), to.descriptor(), new_text.c_str(), 0) != 0) return last_error();
  return unlinkat(from.descriptor(), old_text.c_str(), 0) == 0 ? HostError::none : last_error();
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

void remove_if_unchanged(const HostDirectory& directory, std::string_view name, const struct stat& made) {
  auto there = directory.entry(name);
  if (there && same_file(*there, made)) unlinkat(directory.descriptor(), std::string(name).c_str(), 0);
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
