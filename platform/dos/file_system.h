// The file system of the emulated DOS over the host's: drive letters, the
// current drive and directory, and the resolution of a DOS path to a host
// path, case-insensitively and component by component, with "\" or "/" as
// separator.
//
// Drive C: is the host root "/"; QX_DRIVE_<L>=DIR maps drive letter L to a
// host directory; the current drive is the mapped drive that holds the host's
// current directory most closely.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/disk_geometry.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/host_listing.h"
#include "platform/dos/settings.h"
#include "platform/host/host_error.h"
#include "platform/host/host_fs.h"

namespace qx::platform {

class KnownNames;

// Whether a name's letter case says which host entry it means. A DOS name
// has none: DOS programs hold names upper-cased (the command tail, listings),
// so an upper-case spelling may be the program's, not the user's. A name
// typed by the user is taken as typed; a lower-case letter is someone's own
// spelling wherever it comes from.
enum class Spelling { dos, as_typed };

// What a lookup reads of the entry it finds.
enum class EntryDetails { all, name_only };

struct Resolution {
  HostError error;               // none, or why it cannot be resolved
  char drive = 'C';
  std::string parent_host;       // host directory that holds the final name
  // The last component as given ("" for a directory path); for a step on
  // the way refused as another user's link (foreign_owner), that step.
  std::string final_name;
  std::optional<std::string> host_path;  // the existing host entry, when there is one
  std::string host_name;         // that entry's name in parent_host; "" for none and for a directory path
  bool is_directory = false;     // the existing entry, or the path itself, is a directory
  struct stat info {};           // of the existing entry, as HostEntry's, when known
  bool info_is_known = false;    // for a name looked up with all details; for a directory path, when a step found it
  // The directory that holds the final name (for a directory path, that
  // directory), as the walk opened it; null when it could not, and then
  // `parent_error` says why.
  std::shared_ptr<const HostDirectory> parent;
  HostError parent_error;
  // For an ambiguous name: the host entries that answer to it.
  std::vector<std::string> alike;
};

// The drives, the current directory, and what the program has learnt of the
// names of the directories it works in. One for the run of a program, shared
// by the file services, the command interpreter and the interrupts.
class DosFileSystem {
 public:
  // C: is the host root "/" unless mapped; the current drive is the mapped
  // drive that holds the current directory most closely.
  explicit DosFileSystem(const Settings& settings);
  ~DosFileSystem();
  DosFileSystem(DosFileSystem&&) noexcept;
  DosFileSystem& operator=(DosFileSystem&&) noexcept;

  char current_drive() const { return current_drive_; }
  // The drive whose directories hold `host_directory`.
  char drive_of(const std::string& host_directory) const;
  // The directory of a drive as DIR shows it ("D:\SUB"); the root is "D:\".
  // A control character in a directory's name shows as the stand-in: the
  // heading stays one line, whatever the names on the way.
  std::string directory_text(const std::string& host_directory) const;
  bool is_drive_root(const std::string& host_directory) const;
  std::optional<std::string> drive_root(char drive) const;
  // The space of a drive: that of the file system holding the current
  // directory for the current drive, of the drive's root for another; the
  // setting's figures, when set, for every drive. nullopt for no such drive.
  std::optional<DiskSpace> disk_space(char drive) const;
  // The bytes free that a listing of the directory shows: its drive's.
  uint64_t listed_free_bytes(const std::string& host_directory) const;

  // Resolves a DOS path. Every directory on the way must exist; the final
  // component is looked up case-insensitively but need not exist. A
  // component that several host entries answer to is ambiguous, unless its
  // spelling says which (Spelling) and one of them is spelled so exactly:
  // never a guess. Wildcards are allowed in the final component only when
  // asked for. A caller that opens the entry at once, and learns its details
  // from that, may ask for its name only: `info` is not looked at then, and
  // `is_directory` only where the directory's listing does not tell.
  Resolution resolve(std::string_view dos_path, Wildcards wildcards = Wildcards::refused,
                     EntryDetails details = EntryDetails::all, Spelling spelling = Spelling::dos) const;

  // What a listing of `pattern` shows: the directory and the name pattern in
  // it. No name means every name ("*.*"), and a pattern that names a
  // directory lists that directory.
  struct ListingTarget {
    HostError error;
    char drive = 'C';
    std::string directory;
    // That directory, opened in the one that holds it; null when it could not be.
    std::shared_ptr<const HostDirectory> opened;
    std::string name_pattern;
    std::vector<std::string> alike;  // as Resolution's
  };
  ListingTarget resolve_listing(std::string_view pattern) const;

  // Looks `name`, a host spelling, up in a host directory: the exact host
  // name, then the one entry whose name matches case-insensitively. Several
  // such and none spelled exactly so are none: `alike` gets their names.
  // `state` is the directory's, when the caller has just looked at it.
  std::optional<HostEntry> find_entry(const std::shared_ptr<const HostDirectory>& directory, std::string_view name,
                                      const struct stat* state = nullptr,
                                      std::vector<std::string>* alike = nullptr) const;
  // Removes a file (not a directory; a read-only file is refused), keeping
  // what the lookup knows of its directory current; with `expected`, only
  // while `still` finds it that file, and with `digest` its bytes those
  // (remove_if_still).
  HostError remove_entry(const HostDirectory& directory, std::string_view name, struct stat* expected = nullptr,
                         SameFileCheck still = unchanged, std::optional<uint64_t> digest = std::nullopt) const;
  // Renames without replacing another entry, keeping what the lookup knows
  // of both directories current: a loop renaming the files of a large
  // directory reads it once, not once for each file. `found_new` is the
  // entry the new name already finds in any letter case ("" for none): only
  // a change of letter case of that very entry is made then.
  HostError rename_entry(const HostDirectory& from, std::string_view old_name, const HostDirectory& to,
                         std::string_view new_name, std::string_view found_new) const;
  // Gives the complete new file `name` as NewFile::publish does; the lookup
  // learns of a name it takes anew without reading the directory again.
  // `state` is the directory's, when the caller has looked at it since its
  // last change there.
  HostError publish(NewFile& file, std::string_view name, const struct stat* state = nullptr) const;
  // The directory the resolved path names (an existing directory, or the
  // path itself), stepped into as the walk steps: the one its names were
  // read from while it is still that directory, else opened in the one that
  // holds it. One the user may only pass through is not refused. `state`
  // gets that directory's state, where the step or the walk found it.
  HostError directory_named(const Resolution& resolved, std::shared_ptr<const HostDirectory>& directory,
                            std::optional<struct stat>& state) const;

 private:
  // find_entry, and how many entries have that name in any case (1 for an
  // entry found under the very name given when `spelled`, its spelling
  // meaning that one).
  std::optional<HostEntry> look_up(const std::shared_ptr<const HostDirectory>& directory, std::string_view name,
                                   int& named_alike, const struct stat* state, EntryDetails details,
                                   bool spelled) const;
  // One component of a path looked up; an ambiguous one sets `result`'s error.
  std::optional<HostEntry> look_up_component(const std::shared_ptr<const HostDirectory>& directory,
                                             std::string_view name, const struct stat* state, EntryDetails details,
                                             Spelling spelling, Resolution& result) const;
  // A walk's steps. The directory it starts from (a drive's root, the
  // current directory, or one above it: ".." of `below`) is opened once for
  // the run.
  std::shared_ptr<const HostDirectory> start_directory(const std::string& path, HostError& error,
                                                       const HostDirectory* below = nullptr) const;
  // The one above `directory`, the bottom of a walk, which its path names
  // as the host does (a drive's root and the current directory are the
  // host's own paths); `directory` itself at the drive's root.
  std::shared_ptr<const HostDirectory> above(const std::shared_ptr<const HostDirectory>& directory,
                                             const std::string& root, HostError& error) const;
  // The directory `entry` of `directory`: the one its names were read from
  // while it is still that very directory, else opened in `directory`.
  // `state` gets the state of the directory stepped into.
  std::shared_ptr<const HostDirectory> step_into(const HostDirectory& directory, const HostEntry& entry,
                                                 struct stat& state, HostError& error) const;

  std::map<char, std::string> drives_;  // letter -> host directory, no trailing "/"
  char current_drive_ = 'C';
  std::string current_host_;  // the host's current directory
  std::optional<DiskGeometry> disk_setting_;
  std::unique_ptr<KnownNames> known_names_;
  mutable std::map<std::string, std::shared_ptr<const HostDirectory>> starts_;  // by path
};

// Whether the program may work in a directory a walk opened: not in one the
// user may only pass through, which an open of it for reading refuses.
HostError may_work_in(const HostDirectory& directory);
// The directory that holds the resolved name, to work in (may_work_in).
HostError parent_to_work_in(const Resolution& resolved, std::shared_ptr<const HostDirectory>& directory);

}  // namespace qx::platform
