// DOS names over the host file system: 8.3 names, drive letters, and the
// resolution of a DOS path to a host path, case-insensitively and component
// by component, with "\" or "/" as separator.
//
// Drive C: is the host root "/"; QX_DRIVE_<L>=DIR maps drive letter L to a
// host directory; the current drive is the mapped drive that holds the host's
// current directory most closely.
#pragma once

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::platform {

class HostDirectory;

// DOS error numbers as the run-time services report them.
namespace dos_error {
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadFileName = 64;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kDeviceIo = 57;
// The file was no longer what had been read: another program changed it.
inline constexpr int kChangedMeanwhile = 80;
// A stop check (an end signal, Esc) ended the work; no error of the host's.
inline constexpr int kCancelled = -1;
// The number for a failed host call, by its errno.
int from_errno(int error_number);
}  // namespace dos_error

std::string to_upper(std::string_view text);
bool has_wildcard(std::string_view text);

// A file name of up to 8 characters, optionally "." and up to 3 more, of the
// characters DOS allows, letters of either case. Wildcards only when allowed.
enum class Wildcards { refused, allowed };
bool is_valid_dos_name(std::string_view name, Wildcards wildcards = Wildcards::refused);

// The blank-filled 12-character form: base in 8 columns, ".", extension in 3.
std::string blank_filled_name(std::string_view name);

// DOS wildcard matching of a file name against a pattern, field by field:
// "*" fills the rest of its field with "?", "?" matches any one character
// (a blank too). A pattern without "." has the extension `missing_extension`.
bool matches_pattern(std::string_view name, std::string_view pattern,
                     std::string_view missing_extension);

struct HostEntry {
  std::string host_name;  // as on the host
  std::string dos_name;   // upper-cased
  bool is_directory = false;
  struct stat info {};    // of what a link points at; of the link when it points nowhere
};

// The entries of a host directory that DOS can name: valid 8.3 names that are
// unique when upper-cased, dot-files hidden, sorted by their blank-filled name.
std::vector<HostEntry> list_host_directory(const std::string& host_directory);

struct Resolution {
  int error = 0;                 // 0, or the DOS error number
  char drive = 'C';
  std::string parent_host;       // host directory that holds the final name
  std::string final_name;        // the last component as given ("" for a directory path)
  std::optional<std::string> host_path;  // the existing host entry, when there is one
  bool is_directory = false;     // the existing entry, or the path itself, is a directory
};

class DosFileSystem {
 public:
  // Drives from QX_DRIVE_<L>, the current drive from the host's current directory.
  static DosFileSystem from_environment();

  char current_drive() const { return current_drive_; }
  // 0, or the errno for which the host's current directory cannot be found.
  int current_directory_error() const { return current_directory_error_; }
  // The directory of a drive as DIR shows it ("D:\SUB"); the root is "D:\".
  std::string directory_text(const std::string& host_directory) const;
  bool is_drive_root(const std::string& host_directory) const;
  std::optional<std::string> drive_root(char drive) const;

  // Resolves a DOS path. Every directory on the way must exist; the final
  // component is looked up (exact host name first, then case-insensitively)
  // but need not exist. Wildcards are allowed in the final component only
  // when asked for.
  Resolution resolve(std::string_view dos_path, Wildcards wildcards = Wildcards::refused) const;

  // What a listing of `pattern` shows: the directory and the name pattern in
  // it. No name means every name ("*.*"), and a pattern that names a
  // directory lists that directory.
  struct ListingTarget {
    int error = 0;
    char drive = 'C';
    std::string directory;
    std::string name_pattern;
  };
  ListingTarget resolve_listing(std::string_view pattern) const;

 private:
  char closest_drive(const std::string& host_directory) const;

  std::map<char, std::string> drives_;  // letter -> host directory, no trailing "/"
  char current_drive_ = 'C';
  std::string current_host_;  // the host's current directory
  int current_directory_error_ = 0;
};

// Looks `name` up in a host directory: the exact host name, then its lower-
// and upper-case forms, then any entry whose name matches case-insensitively.
std::optional<HostEntry> find_host_entry(const std::string& host_directory, std::string_view name);

std::string join_host_path(const std::string& directory, std::string_view name);

// Removes a file (not a directory; a read-only file is refused) from the
// host, keeping what the name lookup knows of its directory current. 0 or a
// DOS error number.
int remove_host_entry(const HostDirectory& directory, std::string_view name);
// The program made the entry `name` in the directory, which was as
// `directory_before` just before: the name lookup's knowledge of it stays
// current without reading it again.
void note_new_entry(const HostDirectory& directory, std::string_view name, const struct stat& directory_before);

}  // namespace qx::platform
