// Small file systems of every kind a user's files may live on, each made
// fresh for a test process and mounted with the kernel's driver where this
// machine has one and the FUSE driver where it does not.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qx::e2e {

struct FileSystemKind {
  std::string name;  // as the test names show it: Ext4, Exfat, ...
  bool fuse = false;
  bool read_only = false;        // squashfs: made from a tree, never written
  bool owner_is_an_option = false;  // FAT, exFAT, NTFS: every file is the mount's uid= and gid=
  std::vector<std::string> tools;   // the commands that make and mount it
  // A read-only kind that only refuses other users (a directory of mode
  // 0555): root may write there all the same.
  bool refuses_only_others = false;
};

// Every kind, ext4 first.
const std::vector<FileSystemKind>& file_system_kinds();
const FileSystemKind& kind_named(const std::string& name);

// Why this machine lets no test mount anything (not root, no loop devices,
// no /dev/fuse for a FUSE kind), or why this kind's tools are missing; "" when it can.
std::string why_it_cannot_be_mounted(const FileSystemKind& kind);

// One file system of a kind, mounted on a directory of its own under the
// system's temporary directory until it is destroyed. Files on it belong to
// `owner` where ownership is a mount option; elsewhere the root directory
// is open to all (mode 1777). A read-only kind holds a copy of `tree` (a
// read-only bind mount: `tree` itself).
class MountedFileSystem {
 public:
  MountedFileSystem(const FileSystemKind& kind, uid_t owner, gid_t group, const std::string& tree = "");
  ~MountedFileSystem();
  MountedFileSystem(const MountedFileSystem&) = delete;
  MountedFileSystem& operator=(const MountedFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // What went wrong in making or mounting it, for the skip or failure line.
  const std::string& failure() const { return failure_; }
  const std::string& root() const { return mount_point_; }

 private:
  bool make_and_mount(const FileSystemKind& kind, uid_t owner, gid_t group, const std::string& tree);
  bool command(const std::vector<std::string>& words);

  std::string work_;  // the image, the overlay's layers and the mount point
  std::string mount_point_;
  std::string loop_device_;  // attached by hand for exfat-fuse, which wants a block device
  bool mounted_ = false;
  bool is_a_mount_ = true;  // false for a plain directory
  std::string failure_;
};

}  // namespace qx::e2e
