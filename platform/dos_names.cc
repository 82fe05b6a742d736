// DOS names and their resolution to host paths.
#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <set>

#include "platform/host_fs.h"

namespace qx::platform {

int dos_error::from_errno(int error_number) {
  switch (error_number) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EEXIST:
    case ENOTEMPTY: return kFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case EIO: return kDeviceIo;
    case ENAMETOOLONG: return kBadFileName;
    default: return kPathFileAccess;
  }
}

namespace {

bool is_name_character(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  static constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";
  return kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_valid_field(std::string_view field, size_t longest, Wildcards wildcards) {
  if (field.size() > longest) return false;
  for (char c : field) {
    bool wildcard = c == '*' || c == '?';
    if (wildcard ? wildcards == Wildcards::refused : !is_name_character(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

std::string field_pattern(std::string_view field, size_t width) {
  std::string out;
  for (char c : field) {
    if (out.size() == width) break;
    if (c == '*') {
      out.resize(width, '?');
      break;
    }
    out += c;
  }
  out.resize(width, ' ');
  return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool path_is_within(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string parent_of(const std::string& path, const std::string& root) {
  if (path == root) return root;
  size_t slash = path.rfind('/');
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  return path_is_within(parent, root) ? parent : root;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

long long nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

// The upper-cased names of a directory, kept while the directory's times
// show no change, so that a loop over the files of a large directory does
// not read the whole directory for each one. A count begun
// less than a moment after the directory's last change is never reused: a
// change within the same tick of the file system's clock would leave the
// directory's times as they were.
struct CaseCounts {
  static constexpr long long kSettledNanoseconds = 100'000'000;

  // The entries under one upper-cased name: how many, and one's host name
  // ("" once that one was removed and others are left).
  struct Named {
    int count = 0;
    std::string host_name;
  };

  std::string host_directory;
  struct stat counted_state {};
  bool settled = false;
  std::map<std::string, Named> counts;

  bool still_valid(const std::string& directory, const struct stat& now) const {
    return settled && counted_as(directory, now);
  }

  void recount(const std::string& directory, const struct stat& now) {
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    host_directory = directory;
    counted_state = now;
    long long last_change = std::max(nanoseconds(now.st_mtim), nanoseconds(now.st_ctim));
    settled = nanoseconds(started) - last_change > kSettledNanoseconds;
    counts.clear();
    DIR* listing = opendir(directory.c_str());
    if (!listing) {
      settled = false;
      return;
    }
    while (dirent* entry = readdir(listing)) {
      Named& named = counts[to_upper(entry->d_name)];
      if (named.count++ == 0) named.host_name = entry->d_name;
    }
    closedir(listing);
  }

  bool counted_as(const std::string& directory, const struct stat& state) const {
    return directory == host_directory && state.st_dev == counted_state.st_dev &&
           state.st_ino == counted_state.st_ino && same_time(state.st_mtim, counted_state.st_mtim) &&
           same_time(state.st_ctim, counted_state.st_ctim);
  }

  // The program removed an entry itself from the directory as it was counted:
  // the counts stay current without a recount, so that deleting the files of
  // a large directory one by one does not read the directory once for each.
  // (A change by another program within the same tick of the clock would go
  // unseen, as it would right after any count.)
  void forget(const std::string& directory, std::string_view host_name, const struct stat& before) {
    if (!counted_as(directory, before)) return;
    auto found = counts.find(to_upper(host_name));
    if (found != counts.end() && --found->second.count == 0) {
      counts.erase(found);
    } else if (found != counts.end() && found->second.host_name == host_name) {
      found->second.host_name.clear();
    }
    settled = stat(directory.c_str(), &counted_state) == 0;
  }

  // The program added an entry itself: the same, for copying many files
  // into one directory.
  void note_added(const std::string& directory, std::string_view host_name, const struct stat& before) {
    if (!counted_as(directory, before)) return;
    Named& named = counts[to_upper(host_name)];
    if (named.count++ == 0) named.host_name = std::string(host_name);
    settled = stat(directory.c_str(), &counted_state) == 0;
  }
};

// The counts of the few directories worked in last: a copy from one
// directory into another looks names up in both, one after the other.
CaseCounts& case_counts(const std::string& host_directory) {
  static constexpr size_t kDirectoriesKept = 4;
  static std::map<std::string, CaseCounts> counted;
  auto found = counted.find(host_directory);
  if (found != counted.end()) return found->second;
  if (counted.size() >= kDirectoriesKept) counted.clear();
  return counted[host_directory];
}

// What the counts of the directory, brought up to date, know of `name`.
const CaseCounts::Named* named_in_any_case(const std::string& host_directory, std::string_view name) {
  CaseCounts& counted = case_counts(host_directory);
  struct stat now;
  if (stat(host_directory.c_str(), &now) != 0) return nullptr;
  if (!counted.still_valid(host_directory, now)) counted.recount(host_directory, now);
  auto found = counted.counts.find(to_upper(name));
  return found == counted.counts.end() ? nullptr : &found->second;
}

int entries_named_in_any_case(const std::string& host_directory, std::string_view name) {
  const CaseCounts::Named* named = named_in_any_case(host_directory, name);
  return named ? named->count : 0;
}

// The host name of an entry of that upper-cased name, from the directory itself.
std::optional<std::string> host_name_read_from(const std::string& host_directory, const std::string& wanted) {
  std::optional<std::string> found;
  if (DIR* directory = opendir(host_directory.c_str())) {
    while (dirent* entry = readdir(directory)) {
      if (to_upper(entry->d_name) == wanted) {
        found = entry->d_name;
        break;
      }
    }
    closedir(directory);
  }
  return found;
}

}  // namespace

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool is_valid_dos_name(std::string_view name, Wildcards wildcards) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty()) return false;
  return is_valid_field(base, 8, wildcards) && is_valid_field(extension, 3, wildcards);
}

std::string blank_filled_name(std::string_view name) {
  size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension(dot == std::string_view::npos ? "" : name.substr(dot + 1));
  base.resize(std::max<size_t>(base.size(), 8), ' ');
  extension.resize(std::max<size_t>(extension.size(), 3), ' ');
  return base + "." + extension;
}

bool matches_pattern(std::string_view name, std::string_view pattern, std::string_view missing_extension) {
  size_t dot = pattern.find('.');
  std::string_view pattern_base = pattern.substr(0, dot);
  std::string_view pattern_extension = dot == std::string_view::npos ? missing_extension : pattern.substr(dot + 1);
  std::string wanted = field_pattern(to_upper(pattern_base), 8) + field_pattern(to_upper(pattern_extension), 3);
  std::string filled = blank_filled_name(to_upper(name));
  std::string actual = filled.substr(0, 8) + filled.substr(9, 3);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != actual[i]) return false;
  }
  return true;
}

std::string join_host_path(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

std::vector<HostEntry> list_host_directory(const std::string& host_directory) {
  std::vector<HostEntry> found;
  DIR* directory = opendir(host_directory.c_str());
  if (!directory) return {};
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !is_valid_dos_name(name)) continue;
    struct stat info;
    if (fstatat(dirfd(directory), name.c_str(), &info, 0) != 0) continue;
    std::string dos_name = to_upper(name);
    found.push_back(HostEntry{std::move(name), std::move(dos_name), S_ISDIR(info.st_mode), info});
  }
  closedir(directory);
  // Sorted by the blank-filled name, made once for each; the entries
  // themselves are moved only once, into their places.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) order.emplace_back(blank_filled_name(found[i].dos_name), i);
  std::sort(order.begin(), order.end());
  std::vector<HostEntry> entries;
  entries.reserve(found.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // Names alike but for case sort next to each other: DOS can name none of them.
    bool twin = (i > 0 && order[i - 1].first == order[i].first) ||
                (i + 1 < order.size() && order[i + 1].first == order[i].first);
    if (!twin) entries.push_back(std::move(found[order[i].second]));
  }
  return entries;
}

void note_new_entry(const HostDirectory& directory, std::string_view name, const struct stat& directory_before) {
  case_counts(directory.path()).note_added(directory.path(), name, directory_before);
}

int remove_host_entry(const HostDirectory& directory, std::string_view name) {
  struct stat before;
  bool known = fstat(directory.descriptor(), &before) == 0;
  if (int error = delete_entry(directory, name)) return error;
  if (known) case_counts(directory.path()).forget(directory.path(), name, before);
  return 0;
}

std::optional<HostEntry> find_host_entry(const std::string& host_directory, std::string_view name) {
  std::string given(name);
  std::string lower = given;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The same name is not looked for twice when it is already in one case.
  std::vector<std::string> candidates = {given};
  for (std::string other : {lower, to_upper(given)}) {
    if (std::find(candidates.begin(), candidates.end(), other) == candidates.end()) candidates.push_back(other);
  }
  for (const std::string& candidate : candidates) {
    std::string path = join_host_path(host_directory, candidate);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    struct stat target;
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &target) == 0) info = target;
    return HostEntry{candidate, to_upper(candidate), S_ISDIR(info.st_mode), info};
  }
  // Mixed case on the host: the directory's names, read once for many
  // lookups, tell which; only that entry's details are read.
  std::string wanted = to_upper(given);
  const CaseCounts::Named* named = named_in_any_case(host_directory, wanted);
  std::optional<std::string> found;
  if (named && !named->host_name.empty()) found = named->host_name;
  if (!found && named) found = host_name_read_from(host_directory, wanted);
  if (!found) return std::nullopt;
  std::string path = join_host_path(host_directory, *found);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0) return std::nullopt;
  return HostEntry{*found, wanted, S_ISDIR(info.st_mode), info};
}

DosFileSystem DosFileSystem::from_environment() {
  DosFileSystem fs;
  fs.drives_['C'] = "/";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("QX_DRIVE_") + letter;
    const char* directory = std::getenv(variable.c_str());
    if (!directory || !*directory) continue;
    char real[PATH_MAX];
    if (realpath(directory, real)) fs.drives_[letter] = real;
  }
  // Without a current directory nothing relative can be named: no fallback
  // to another directory, whose files the user never meant.
  std::optional<std::string> current = current_directory();
  fs.current_directory_error_ = current ? 0 : errno;
  fs.current_host_ = current.value_or("");
  fs.current_drive_ = fs.closest_drive(fs.current_host_);
  return fs;
}

char DosFileSystem::closest_drive(const std::string& host_directory) const {
  char best = 'C';
  size_t best_length = 0;
  for (const auto& [letter, root] : drives_) {
    size_t length = root == "/" ? 0 : root.size();
    if (path_is_within(host_directory, root) && (length > best_length || (length == best_length && letter == 'C'))) {
      best = letter;
      best_length = length;
    }
  }
  return best;
}

std::optional<std::string> DosFileSystem::drive_root(char drive) const {
  auto found = drives_.find(drive);
  if (found == drives_.end()) return std::nullopt;
  return found->second;
}

bool DosFileSystem::is_drive_root(const std::string& host_directory) const {
  return drives_.at(closest_drive(host_directory)) == host_directory;
}

std::string DosFileSystem::directory_text(const std::string& host_directory) const {
  char letter = closest_drive(host_directory);
  const std::string& root = drives_.at(letter);
  std::string rest = host_directory.substr(root == "/" ? 1 : std::min(host_directory.size(), root.size() + 1));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, letter) + ":\\" + to_upper(rest);
}

DosFileSystem::ListingTarget DosFileSystem::resolve_listing(std::string_view pattern) const {
  Resolution where = resolve(pattern, Wildcards::allowed);
  ListingTarget target{where.error, where.drive, where.parent_host, where.final_name.empty() ? "*.*" : where.final_name};
  if (!where.error && where.is_directory && where.host_path && !where.final_name.empty()) {
    target.directory = *where.host_path;
    target.name_pattern = "*.*";
  }
  return target;
}

Resolution DosFileSystem::resolve(std::string_view dos_path, Wildcards wildcards) const {
  Resolution result;
  result.drive = current_drive_;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    result.drive = to_upper(dos_path.substr(0, 1))[0];
    dos_path.remove_prefix(2);
  }
  auto root = drive_root(result.drive);
  if (!root) {
    result.error = dos_error::kDeviceUnavailable;
    return result;
  }
  std::string directory = *root;
  if (dos_path.empty() || !is_separator(dos_path[0])) {
    if (result.drive == current_drive_) directory = current_host_;
  }
  std::vector<std::string> parts;
  std::string part;
  for (char c : dos_path) {
    if (is_separator(c)) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  std::string final_part = part;
  for (const std::string& step : parts) {
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      directory = parent_of(directory, *root);
      continue;
    }
    auto entry = is_valid_dos_name(step) ? find_host_entry(directory, step) : std::nullopt;
    if (!entry || !entry->is_directory) {
      result.error = is_valid_dos_name(step) ? dos_error::kPathNotFound : dos_error::kBadFileName;
      return result;
    }
    directory = join_host_path(directory, entry->host_name);
  }
  if (final_part == "." || final_part == "..") {
    if (final_part == "..") directory = parent_of(directory, *root);
    final_part.clear();
  }
  result.parent_host = directory;
  result.final_name = final_part;
  if (final_part.empty()) {
    result.host_path = directory;
    result.is_directory = true;
    return result;
  }
  if (!is_valid_dos_name(final_part, wildcards)) {
    result.error = dos_error::kBadFileName;
    return result;
  }
  if (has_wildcard(final_part)) return result;
  // "README." is README: a dot with nothing behind it gives no extension.
  if (final_part.back() == '.') final_part.pop_back();
  result.final_name = final_part;
  if (auto entry = find_host_entry(directory, final_part)) {
    // Entries that differ only in letter case, none of them named exactly:
    // DOS names them alike, and picking one would work on a file the user
    // may not have meant.
    if (entry->host_name != final_part && entries_named_in_any_case(directory, final_part) > 1) {
      result.error = dos_error::kBadFileName;
      return result;
    }
    result.host_path = join_host_path(directory, entry->host_name);
    result.is_directory = entry->is_directory;
  }
  return result;
}

}  // namespace qx::platform
