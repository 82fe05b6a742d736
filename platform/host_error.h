// How a host operation failed, in the file layer's own terms. The file
// services turn each kind into their error number and the command
// interpreter into its message; none of those numbers or words live here.
#pragma once

#include <cerrno>

namespace qx::platform {

class HostError {
 public:
  enum Kind {
    none,
    not_found,          // no such file
    path_not_found,     // a directory on the way is missing
    exists,             // the name is taken
    disk_full,          // no room, or over the size or quota limit
    bad_name,           // a name that cannot be taken
    no_drive,           // no such drive
    denied,             // read-only, or not the user's to change
    not_accessible,     // not a regular file, or cannot be done on this one
    device_io,          // the device failed
    changed_meanwhile,  // no longer the file that was read: another program changed it
    foreign_owner,      // another user's entry in a directory every user may write to
    cancelled,          // a stop check ended the work; no failure of the host's
    ambiguous,          // several host entries, alike but for letter case, answer to the name
  };

  constexpr HostError(Kind kind = none) : kind_(kind) {}
  // The kind of failure a host call's errno means.
  static HostError from_errno(int error_number);

  constexpr Kind kind() const { return kind_; }
  constexpr explicit operator bool() const { return kind_ != none; }
  constexpr bool operator==(const HostError&) const = default;

 private:
  Kind kind_;
};

inline HostError HostError::from_errno(int error_number) {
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

}  // namespace qx::platform
