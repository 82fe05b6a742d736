// Whether a file opened for reading is still, to the last detail the kernel
// can tell, the file it was when opened: the kernel's own account of every
// write, truncation, change of attributes, rename and deletion (inotify) on
// top of what stat shows, so that a change is seen whatever the clock's
// resolution and whatever times were put back afterwards. Where the kernel
// may not tell every change (a FUSE file system, changed from elsewhere
// too; no watch to be had) and the times cannot either, the bytes read are
// compared with the file's own at the last look.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/content_digest.h"
#include "platform/host/host_fs.h"

struct inotify_event;

namespace qx::platform {

class ChangeWatch {
 public:
  // Watches `file` and its entry `name` in `directory` from now on. Where
  // the kernel gives no watch (no inotify, its limits reached), only what
  // stat shows is told. With `bytes_follow`, read_bytes will be given what
  // the program reads of the file.
  void start(const OpenedFile& file, const HostDirectory& directory, std::string name, bool bytes_follow = false);
  // Every byte the program reads of the file, from its first, in order.
  void read_bytes(std::string_view bytes);
  // The look at the file just before the step that makes the program's
  // work take its place, and the looks before it.
  enum class Look { before, last };
  // Whether anything changed the file since it was opened: an event on it
  // or on its name since start, or an inode, size, modification or change
  // time other than at the open; at the last look, where the bytes read
  // are compared, bytes on disk other than those (or not all of them read).
  // Once true, it stays true.
  bool saw_change(const OpenedFile& file, Look look = Look::before);
  // From now on the program renames the file itself: renames and the change
  // time they set no longer count, writes, truncations, attribute changes
  // and deletion still do.
  void own_rename_follows();

 private:
  void read_events();
  bool counts(const inotify_event& event) const;

  Descriptor events_;
  int file_watch_ = -1;
  int directory_watch_ = -1;
  std::string name_;
  bool renamed_by_us_ = false;
  bool changed_ = false;
  bool compares_bytes_ = false;
  ContentDigest bytes_read_;
};

}  // namespace qx::platform
