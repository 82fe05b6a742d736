// Making and mounting the small file systems of the file-system tests.
#include "tests/mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tests/e2e.h"

namespace qx::e2e {

namespace fs = std::filesystem;

// Makes small file systems for tests, mounts them under a temporary directory and takes them down
// again. The table below describes the kinds, and why_it_cannot_be_mounted tells whether this host
// can mount one. The MountedFileSystem constructor creates the work directory and hands over to
// make_and_mount, which picks its steps by the kind's name and runs the tools through command. A
// tool that fails does not throw: mounted_ stays false and failure_ holds the reason. The
// destructor undoes what was set up.
const std::vector<FileSystemKind>& file_system_kinds() {
  // Built once and kept until the program ends, so references from kind_named stay valid.
  static const std::vector<FileSystemKind> kinds = {
      {"Ext4", false, false, false, {"mkfs.ext4", "mount"}},
      {"Xfs", false, false, false, {"mkfs.xfs", "mount"}},
      {"Btrfs", false, false, false, {"mkfs.btrfs", "mount"}},
      {"Tmpfs", false, false, false, {"mount"}},
      {"Overlay", false, false, false, {"mount"}},
      {"Squashfs", false, true, false, {"mksquashfs", "mount"}},
      {"ReadOnlyBind", false, true, false, {"mount"}},
      {"Unwritable", false, true, false, {"cp"}, true},
      {"Fat32", true, false, true, {"mkfs.fat", "fusefat"}},
      {"Exfat", true, false, true, {"mkfs.exfat", "losetup", "mount.exfat-fuse"}},
      {"Ntfs", true, false, true, {"mkfs.ntfs", "ntfs-3g"}},
  };
  return kinds;
}

const FileSystemKind& kind_named(const std::string& name) {
  for (const FileSystemKind& kind : file_system_kinds()) {
    if (kind.name == name) return kind;
  }
  throw std::logic_error("no file system kind " + name);
}

namespace {

// Looks in these four directories and not in PATH; a tool installed elsewhere counts as missing.
bool found_in_path(const std::string& tool) {
  for (const char* directory : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (access((std::string(directory) + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs the command, its output kept in `output`; its exit status.
int run_command(const std::vector<std::string>& words, std::string& output) {
  // mkstemp writes the real name over the X's, so log names the file afterwards.
  std::string log = (fs::temp_directory_path() / "qx-mount-log-XXXXXX").string();
  int log_descriptor = mkstemp(log.data());
  if (log_descriptor < 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    dup2(log_descriptor, 1);
    dup2(log_descriptor, 2);
    // A tool that asks a question reads end of file instead of waiting at the terminal.
    int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // A pending alarm survives execvp, so SIGALRM (14) ends a tool that outlasts kRunBound, unless
    // it handles the signal; the caller then sees 128 + 14 = 142.
    alarm(static_cast<unsigned>(kRunBound.count()));
    execvp(argv[0], argv.data());
    // _exit keeps the child from flushing stdio buffers and running exit handlers copied from the
    // parent.
    _exit(127);
  }
  close(log_descriptor);
  int status = 0;
  waitpid(child, &status, 0);
  output = slurp(log);
  unlink(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A sparse image file of that many MiB, the least each tool accepts.
bool make_image(const std::string& path, long mebibytes) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Shifting by 20 turns MiB into bytes: 16 becomes 16,777,216. ftruncate sets the length without
  // writing data, which keeps the file sparse.
  bool made = descriptor >= 0 && ftruncate(descriptor, mebibytes << 20) == 0;
  if (descriptor >= 0) close(descriptor);
  return made;
}

std::string owner_options(uid_t owner, gid_t group) {
  return "uid=" + std::to_string(owner) + ",gid=" + std::to_string(group);
}

}  // namespace

// An empty string means nothing stands in the way; otherwise the first obstacle found is returned.
// The loop device is asked for whatever the kind, even for Tmpfs.
std::string why_it_cannot_be_mounted(const FileSystemKind& kind) {
  if (geteuid() != 0) return "mounting needs root";
  if (access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control)";
  if (kind.fuse && access("/dev/fuse", F_OK) != 0) return "no /dev/fuse";
  for (const std::string& tool : kind.tools) {
    if (!found_in_path(tool)) return tool + " is not installed (tools/bootstrap filesystems installs it)";
  }
  return "";
}

MountedFileSystem::MountedFileSystem(const FileSystemKind& kind, uid_t owner, gid_t group, const std::string& tree) {
  std::string pattern = (fs::temp_directory_path() / ("qx-fs-" + kind.name + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for a file system's work directory");
  work_ = pattern;
  mount_point_ = work_ + "/mount";
  // "nobody" must reach the mount point through its parent.
  chmod(work_.c_str(), 0755);
  fs::create_directory(mount_point_);
  mounted_ = make_and_mount(kind, owner, group, tree);
  // Must follow the mount, since it is the root of the new file system that needs the mode, not
  // the directory it covers. The sticky bit lets every user create files but remove only their
  // own.
  if (mounted_ && !kind.owner_is_an_option && !kind.read_only) chmod(mount_point_.c_str(), 01777);
}

bool MountedFileSystem::command(const std::vector<std::string>& words) {
  std::string output;
  int status = run_command(words, output);
  if (status == 0) return true;
  failure_ = words.front() + " failed (status " + std::to_string(status) + "): " + output;
  return false;
}

bool MountedFileSystem::make_and_mount(const FileSystemKind& kind, uid_t owner, gid_t group,
                                       const std::string& tree) {
  const std::string image = work_ + "/image", to = mount_point_;
  const std::string& name = kind.name;
  if (name == "Tmpfs") return command({"mount", "-t", "tmpfs", "-o", "size=16m", "qx-tmpfs", to});
  if (name == "Overlay") {
    for (const char* layer : {"/lower", "/upper", "/work"}) fs::create_directory(work_ + layer);
    return command({"mount", "-t", "overlay", "qx-overlay", "-o",
                    "lowerdir=" + work_ + "/lower,upperdir=" + work_ + "/upper,workdir=" + work_ + "/work", to});
  }
  if (name == "ReadOnlyBind") {
    // The first mount takes over the flags of the source, so read-only needs a remount of its own.
    return command({"mount", "--bind", tree, to}) && command({"mount", "-o", "remount,ro,bind", to});
  }
  if (name == "Unwritable") {
    // Only a copied directory, so the destructor must not try to unmount it.
    is_a_mount_ = false;
    if (!command({"cp", "-a", tree + "/.", to})) return false;
    chmod(to.c_str(), 0555);
    // Files keep the modes cp preserved; a directory without write permission already stops
    // ordinary users adding or removing entries.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(to)) {
      if (entry.is_directory()) chmod(entry.path().c_str(), 0555);
    }
    return true;
  }
  if (name == "Squashfs") {
    return command({"mksquashfs", tree, image, "-quiet", "-noappend", "-no-progress"}) &&
           command({"mount", "-t", "squashfs", "-o", "loop,ro", image, to});
  }
  // Each image is as small as its mkfs allows, or holds a large file three
  // times over (sparse: xfs's 300 MiB take a few on disk).
  struct Made {
    long mebibytes;
    std::vector<std::string> mkfs;
  };
  // The last branch takes every name not tested before it, here Ntfs; a new kind needs its own
  // branch.
  const Made made = name == "Ext4"    ? Made{16, {"mkfs.ext4", "-q", "-F", image}}
                    : name == "Xfs"   ? Made{300, {"mkfs.xfs", "-q", "-f", image}}
                    : name == "Btrfs" ? Made{114, {"mkfs.btrfs", "-q", "-f", image}}
                    : name == "Fat32" ? Made{34, {"mkfs.fat", "-F", "32", image}}
                    : name == "Exfat" ? Made{24, {"mkfs.exfat", image}}
                                      : Made{24, {"mkfs.ntfs", "-q", "-F", "-f", image}};
  if (!make_image(image, made.mebibytes)) {
    failure_ = "cannot make the image " + image;
    return false;
  }
  if (!command(made.mkfs)) return false;
  if (!kind.fuse) return command({"mount", "-o", "loop", image, to});
  // Without allow_other, FUSE admits only the user who mounted, here root.
  const std::string options = "allow_other," + owner_options(owner, group);
  if (name == "Fat32") return command({"fusefat", "-o", "rw+," + options + ",umask=022", image, to});
  if (name == "Ntfs") return command({"ntfs-3g", "-o", options, image, to});
  std::string device;
  if (run_command({"losetup", "--find", "--show", image}, device) != 0) {
    failure_ = "losetup failed: " + device;
    return false;
  }
  // losetup prints a line such as "/dev/loop3" and its newline is cut off. Stored before mounting,
  // so the destructor detaches the device even if the mount fails.
  loop_device_ = device.substr(0, device.find('\n'));
  return command({"mount.exfat-fuse", "-o", options, loop_device_, to});
}

// The order matters: unmount first, then detach the loop device beneath, then delete the image and
// directories.
MountedFileSystem::~MountedFileSystem() {
  // A FUSE daemon may still hold the mount for a moment after its last
  // file closed; a lazy unmount lets it go once it is done.
  if (mounted_ && is_a_mount_ && umount2(mount_point_.c_str(), 0) != 0) umount2(mount_point_.c_str(), MNT_DETACH);
  std::string ignored;
  if (!loop_device_.empty()) run_command({"losetup", "-d", loop_device_}, ignored);
  std::error_code not_needed;
  // The error_code overload reports failure without throwing, as a destructor must not let an
  // exception out.
  fs::remove_all(work_, not_needed);
}

}  // namespace qx::e2e
