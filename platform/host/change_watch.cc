// The watch on a file and its name: inotify events, read without blocking
// when asked, and the file's stat against the one taken at its open.
#include "platform/host/change_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace qx::platform {
namespace {

// Reads are not watched: the program's own reading of the file is no change.
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kContentEvents = kFileEvents & ~IN_MOVE_SELF;
constexpr uint32_t kNameEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;
// The watch itself ended: the file system went, or the directory did.
constexpr uint32_t kWatchEnded = IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

// A FUSE file system's files may change without this kernel seeing it (on
// the server of a network mount, in the daemon itself): no event then.
bool on_fuse(int fd) {
  constexpr long kFuseMagic = 0x65735546;
  struct statfs info;
  return fstatfs(fd, &info) == 0 && info.f_type == kFuseMagic;
}

}  // namespace

void ChangeWatch::start(const OpenedFile& file, const HostDirectory& directory, std::string name, bool bytes_follow) {
  name_ = std::move(name);
  events_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (events_.valid()) {
    // The watched file and directory are reached through their descriptors, never a name.
    file_watch_ = inotify_add_watch(events_.get(), descriptor_path(file.fd.get()).c_str(), kFileEvents);
    directory_watch_ =
        inotify_add_watch(events_.get(), descriptor_path(directory.descriptor()).c_str(), kNameEvents | IN_ONLYDIR);
    // Half a watch would tell less than it seems to: stat alone tells then.
    if (file_watch_ < 0 || directory_watch_ < 0) events_.reset();
  }
  // The times are looked at first: where they keep fractions of a second
  // (ext4, xfs, btrfs, tmpfs), nothing more is asked or read.
  compares_bytes_ = bytes_follow && keeps_whole_seconds(file.info) && (!events_.valid() || on_fuse(file.fd.get()));
}

void ChangeWatch::read_bytes(std::string_view bytes) {
  if (compares_bytes_) bytes_read_.add(bytes);
}

bool ChangeWatch::counts(const inotify_event& event) const {
  if (event.mask & kWatchEnded) return true;
  if (event.wd == file_watch_) return event.mask & (renamed_by_us_ ? kContentEvents : kFileEvents);
  return event.wd == directory_watch_ && !renamed_by_us_ && event.len > 0 && name_ == event.name;
}

void ChangeWatch::read_events() {
  if (!events_.valid()) return;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t length = read(events_.get(), buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0 && errno != EAGAIN) changed_ = true;  // what was lost may have been a change
    if (length <= 0) return;
    for (const char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      changed_ = changed_ || counts(*event);
      at += sizeof(inotify_event) + event->len;
    }
  }
}

bool ChangeWatch::saw_change(const OpenedFile& file, Look look) {
  read_events();
  struct stat now;
  const struct stat& then = file.info;
  // The program's own rename changes the ctime and nothing else.
  bool same = fstat(file.fd.get(), &now) == 0 && (renamed_by_us_ ? as_written(then, now) : unchanged(then, now));
  changed_ = changed_ || !same;
  if (!changed_ && compares_bytes_ && look == Look::last) {
    changed_ = digest_of_file(file.fd.get()) != bytes_read_.value();
  }
  return changed_;
}

void ChangeWatch::own_rename_follows() { renamed_by_us_ = true; }

}  // namespace qx::platform
