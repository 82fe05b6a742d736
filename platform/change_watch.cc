// The watch on a file and its name: inotify events, read without blocking
// when asked, and the file's stat against the one taken at its open.
#include "platform/change_watch.h"

#include <sys/inotify.h>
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

// The watched file, reached through the descriptor, never a name.
std::string through_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void ChangeWatch::start(const OpenedFile& file, const HostDirectory& directory, std::string name) {
  name_ = std::move(name);
  events_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!events_.valid()) return;
  file_watch_ = inotify_add_watch(events_.get(), through_descriptor(file.fd.get()).c_str(), kFileEvents);
  directory_watch_ =
      inotify_add_watch(events_.get(), through_descriptor(directory.descriptor()).c_str(), kNameEvents | IN_ONLYDIR);
  // Half a watch would tell less than it seems to: stat alone tells then.
  if (file_watch_ < 0 || directory_watch_ < 0) events_.reset();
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

bool ChangeWatch::saw_change(const OpenedFile& file) {
  read_events();
  struct stat now;
  const struct stat& then = file.info;
  bool same = fstat(file.fd.get(), &now) == 0 && same_file(now, then) && now.st_size == then.st_size &&
              same_time(now.st_mtim, then.st_mtim) && (renamed_by_us_ || same_time(now.st_ctim, then.st_ctim));
  changed_ = changed_ || !same;
  return changed_;
}

void ChangeWatch::own_rename_follows() { renamed_by_us_ = true; }

}  // namespace qx::platform
