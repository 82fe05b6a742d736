// DOS names and their resolution to host paths.
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

#include "platform/cp437.h"
#include "platform/host_fs.h"

namespace qx::platform {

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

// The upper-cased names of one directory, read once and kept current through
// the program's own changes to it, so that a loop over the files of a large
// directory does not read the whole directory for each.
//
// One rule says when they may stand for the directory: while it shows the
// times recorded when they were last brought up to date. Reading brings them
// up to date only when the directory's last change was more than a moment
// before the read (another change within the same tick of the file system's
// clock would leave its times as they were; names read sooner serve just the
// lookup that read them). The program's own change brings names that were as
// the directory showed them up to date as well: waiting out a tick after each
// would make a loop over a large directory read it once per file. So a change
// by another program within the tick of the program's own last change can go
// unseen until the directory changes again.
class DirectoryNames {
 public:
  // The entries under one upper-cased name: how many, and one's host name
  // ("" once that one was removed and others are left) and type (a dirent
  // DT_ value, DT_UNKNOWN where the directory does not tell).
  struct Named {
    int count = 0;
    std::string host_name;
    unsigned char type = DT_UNKNOWN;
  };

  static constexpr long long kSettledNanoseconds = 100'000'000;

  bool is_current(const struct stat& now) const { return trusted_ && same_state(state_, now); }

  // `now` is the directory's state before it is read: a change while it is
  // read gives it other times, so that what is read is never taken for newer.
  // The directory itself stays open with them, for the program's next
  // operations in it.
  void read(const std::string& directory, const struct stat& now) {
    timespec started{};
    clock_gettime(CLOCK_REALTIME, &started);
    names_.clear();
    trusted_ = false;
    opened_.reset();
    auto opened = std::make_shared<HostDirectory>();
    struct stat info;
    if (opened->open(directory) || fstat(opened->descriptor(), &info) != 0 || !same_file(info, now)) return;
    // Learnt once on the handle itself, every copy that the program's
    // operations in the directory make shares what its file system can do.
    opened->capabilities();
    DIR* listing = fdopendir(fcntl(opened->descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!listing) return;
    while (dirent* entry = readdir(listing)) add(entry->d_name, entry->d_type);
    closedir(listing);
    opened_ = std::move(opened);
    state_ = now;
    long long last_change = std::max(nanoseconds(now.st_mtim), nanoseconds(now.st_ctim));
    trusted_ = nanoseconds(started) - last_change > kSettledNanoseconds;
  }

  const std::shared_ptr<const HostDirectory>& opened() const { return opened_; }

  const Named* find(std::string_view upper_name) const {
    auto found = names_.find(std::string(upper_name));
    return found == names_.end() ? nullptr : &found->second;
  }

  // The program's own change from `before` to `after`; none of it is taken
  // unless the names were as the directory showed them just before. What
  // the program adds is a regular file.
  void note_added(std::string_view host_name, const struct stat& before, const struct stat& after) {
    if (!shows(before)) return;
    add(host_name, DT_REG);
    brought_up_to(after);
  }
  void note_removed(std::string_view host_name, const struct stat& before, const struct stat& after) {
    if (!shows(before)) return;
    remove(host_name);
    brought_up_to(after);
  }
  // An entry renamed within the directory keeps its type; one that came from
  // another directory is of a type the names do not tell. A name given to
  // the entry that has it changes nothing, and brings nothing up to date.
  void note_renamed(std::string_view old_host_name, std::string_view new_host_name, const struct stat& before,
                    const struct stat& after) {
    if (!shows(before) || old_host_name == new_host_name) return;
    unsigned char type = type_of(old_host_name);
    remove(old_host_name);
    add(new_host_name, type);
    brought_up_to(after);
  }
  void note_moved_in(std::string_view host_name, const struct stat& before, const struct stat& after) {
    if (!shows(before)) return;
    add(host_name, DT_UNKNOWN);
    brought_up_to(after);
  }

 private:
  bool shows(const struct stat& state) const { return opened_ && same_state(state_, state); }

  void brought_up_to(const struct stat& state) {
    state_ = state;
    trusted_ = true;
  }

  static bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && same_time(a.st_mtim, b.st_mtim) &&
           same_time(a.st_ctim, b.st_ctim);
  }

  void add(std::string_view host_name, unsigned char type) {
    Named& named = names_[to_upper(host_name)];
    if (named.count++ == 0) {
      named.host_name = std::string(host_name);
      named.type = type;
    }
  }

  void remove(std::string_view host_name) {
    auto found = names_.find(to_upper(host_name));
    if (found != names_.end() && --found->second.count == 0) {
      names_.erase(found);
    } else if (found != names_.end() && found->second.host_name == host_name) {
      found->second.host_name.clear();
    }
  }

  unsigned char type_of(std::string_view host_name) const {
    const Named* named = find(to_upper(host_name));
    return named && named->host_name == host_name ? named->type : static_cast<unsigned char>(DT_UNKNOWN);
  }

  static long long nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

  bool trusted_ = false;
  struct stat state_ {};
  std::shared_ptr<const HostDirectory> opened_;
  std::unordered_map<std::string, Named> names_;
};

// The host names of the entries of that upper-cased name, from the directory
// itself; the first one only when `first_only`.
std::vector<std::string> host_names_read_from(const HostDirectory& host_directory, const std::string& wanted,
                                              bool first_only) {
  std::vector<std::string> found;
  if (DIR* directory = fdopendir(fcntl(host_directory.descriptor(), F_DUPFD_CLOEXEC, 0))) {
    rewinddir(directory);
    while (dirent* entry = readdir(directory)) {
      if (to_upper(entry->d_name) != wanted) continue;
      found.emplace_back(entry->d_name);
      if (first_only) break;
    }
    closedir(directory);
  }
  return found;
}

bool has_lower_case(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The fields of a name or pattern: the text before the first ".", and after it.
std::pair<std::string_view, std::string_view> fields_of(std::string_view name, std::string_view missing_extension) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, missing_extension};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
  auto [pattern_base, pattern_extension] = fields_of(pattern, missing_extension);
  std::string upper = to_upper(name);
  auto [base, extension] = fields_of(upper, "");
  size_t base_width = std::max<size_t>(8, base.size());
  size_t extension_width = std::max<size_t>(3, extension.size());
  std::string wanted = field_pattern(to_upper(pattern_base), base_width) +
                       field_pattern(to_upper(pattern_extension), extension_width);
  std::string actual = std::string(base) + std::string(base_width - base.size(), ' ') + std::string(extension) +
                       std::string(extension_width - extension.size(), ' ');
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != actual[i]) return false;
  }
  return true;
}

std::string join_host_path(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

namespace {

// Whether a directory entry is a directory, a link followed.
bool leads_to_directory(DIR* directory, const dirent& entry) {
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info;
  return fstatat(dirfd(directory), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

HostListing list_host_directory(const std::string& host_directory) {
  HostListing listing;
  listing.left_out.directory = host_directory;
  std::vector<LeftOutEntry>& left_out = listing.left_out.entries;
  DIR* directory = opendir(host_directory.c_str());
  if (!directory) return listing;
  // The names first: the entries, large with their details, are then made
  // once each, in place, rather than moved every time the vector grows.
  std::vector<std::string> names;
  while (dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (is_valid_dos_name(name)) {
      names.emplace_back(name);
    } else {
      left_out.push_back({std::string(name), LeftOutBecause::not_a_dos_name, leads_to_directory(directory, *entry)});
    }
  }
  std::vector<HostEntry> found;
  found.reserve(names.size());
  for (std::string& name : names) {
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
  std::vector<HostEntry>& entries = listing.entries;
  entries.reserve(found.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // Names alike but for case sort next to each other: DOS can name none of them.
    bool twin = (i > 0 && order[i - 1].first == order[i].first) ||
                (i + 1 < order.size() && order[i + 1].first == order[i].first);
    HostEntry& entry = found[order[i].second];
    if (twin) {
      left_out.push_back({std::move(entry.host_name), LeftOutBecause::case_twin, entry.is_directory});
    } else {
      entries.push_back(std::move(entry));
    }
  }
  std::sort(left_out.begin(), left_out.end(),
            [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.host_name < b.host_name; });
  return listing;
}

std::string names_alike_text(std::vector<std::string> host_names) {
  // They differ only in letter case, so that the reverse of byte order puts
  // the lower-case spelling, the host's usual one, first.
  std::sort(host_names.begin(), host_names.end(), std::greater<>());
  std::string text;
  for (const std::string& name : host_names) text += (text.empty() ? "" : ", ") + with_control_stand_ins(name);
  return text + " answer to the same DOS name; rename one";
}


namespace {

constexpr uint64_t kMostClusters = 65535;
constexpr uint64_t kMostSectorsPerCluster = 65534;  // FFFFh in AX means an invalid drive
constexpr uint64_t kMostBytesPerSector = 65535;
constexpr uint64_t kSectorBytes = 512;

uint64_t divide_rounding_up(uint64_t dividend, uint64_t divisor) { return (dividend + divisor - 1) / divisor; }

}  // namespace

DiskGeometry encode_disk_space(uint64_t free_bytes, uint64_t total_bytes) {
  constexpr uint64_t kLargestDisk = kMostSectorsPerCluster * kMostBytesPerSector * kMostClusters;
  total_bytes = std::min(total_bytes, kLargestDisk);
  free_bytes = std::min(free_bytes, total_bytes);
  uint64_t smallest_cluster = divide_rounding_up(total_bytes, kMostClusters);
  // Sectors stay at 512 bytes until the sectors per cluster run out.
  uint64_t bytes_per_sector = std::max(kSectorBytes, divide_rounding_up(smallest_cluster, kMostSectorsPerCluster));
  uint64_t sectors_per_cluster = std::max<uint64_t>(1, divide_rounding_up(smallest_cluster, bytes_per_sector));
  uint64_t cluster = sectors_per_cluster * bytes_per_sector;
  return DiskGeometry{static_cast<uint16_t>(sectors_per_cluster), static_cast<uint16_t>(free_bytes / cluster),
                      static_cast<uint16_t>(bytes_per_sector), static_cast<uint16_t>(total_bytes / cluster)};
}

// The names of the few directories worked in last: a copy from one directory
// into another looks names up in both, one after the other.
struct DosFileSystem::KnownNames {
  static constexpr size_t kDirectoriesKept = 4;
  std::map<std::string, DirectoryNames> directories;

  DirectoryNames& of(const std::string& host_directory) {
    auto found = directories.find(host_directory);
    if (found != directories.end()) return found->second;
    if (directories.size() >= kDirectoriesKept) directories.clear();
    return directories[host_directory];
  }

  // The names kept for the directory, or nullptr: a change to a directory
  // whose names were never read leaves nothing to follow it.
  DirectoryNames* kept(const std::string& host_directory) {
    auto found = directories.find(host_directory);
    return found == directories.end() ? nullptr : &found->second;
  }

  // The names of the directory when they are current, else nullptr.
  // `state` is the directory's, when the caller has just looked at it.
  const DirectoryNames* current(const std::string& host_directory, const struct stat* state) {
    auto found = directories.find(host_directory);
    struct stat now;
    if (found == directories.end() || !state_of(host_directory, state, now)) return nullptr;
    return found->second.is_current(now) ? &found->second : nullptr;
  }

  // The names of the directory, read again unless current; nullptr when it
  // cannot be looked at.
  const DirectoryNames* up_to_date(const std::string& host_directory, const struct stat* state) {
    DirectoryNames& names = of(host_directory);
    struct stat now;
    if (!state_of(host_directory, state, now)) return nullptr;
    if (!names.is_current(now)) names.read(host_directory, now);
    return &names;
  }

  static bool state_of(const std::string& host_directory, const struct stat* state, struct stat& now) {
    if (state) {
      now = *state;
      return true;
    }
    return stat(host_directory.c_str(), &now) == 0;
  }

  int count_in_any_case(const std::string& host_directory, std::string_view upper_name, const struct stat* state) {
    const DirectoryNames* names = up_to_date(host_directory, state);
    const DirectoryNames::Named* named = names ? names->find(upper_name) : nullptr;
    return named ? named->count : 0;
  }
};

DosFileSystem::DosFileSystem(const Settings& settings)
    : current_host_(settings.current_directory.value_or("")),
      disk_setting_(settings.dos_disk),
      known_names_(std::make_unique<KnownNames>()) {
  drives_['C'] = "/";
  for (const auto& [letter, directory] : settings.drives) {
    char real[PATH_MAX];
    if (realpath(directory.c_str(), real)) drives_[letter] = real;
  }
  current_drive_ = drive_of(current_host_);
}

DosFileSystem::~DosFileSystem() = default;
DosFileSystem::DosFileSystem(DosFileSystem&&) noexcept = default;
DosFileSystem& DosFileSystem::operator=(DosFileSystem&&) noexcept = default;

HostError DosFileSystem::publish(NewFile& file, std::string_view name, const struct stat* state) const {
  const HostDirectory& directory = file.directory();
  DirectoryNames* names = known_names_->kept(directory.path());
  struct stat before;
  if (names && state) before = *state;
  bool known = names && (state || fstat(directory.descriptor(), &before) == 0);
  if (HostError error = file.publish(name)) return error;
  struct stat after;
  if (known && file.took_a_new_name() && fstat(directory.descriptor(), &after) == 0) {
    names->note_added(name, before, after);
  }
  return HostError::none;
}

HostError DosFileSystem::remove_entry(const HostDirectory& directory, std::string_view name,
                                      struct stat* expected, SameFileCheck still,
                                      std::optional<uint64_t> digest) const {
  DirectoryNames* names = known_names_->kept(directory.path());
  struct stat before;
  bool known = names && fstat(directory.descriptor(), &before) == 0;
  HostError removed =
      expected ? remove_if_still(directory, name, *expected, still, digest) : delete_entry(directory, name);
  if (removed) return removed;
  struct stat after;
  if (known && fstat(directory.descriptor(), &after) == 0) names->note_removed(name, before, after);
  return HostError::none;
}

HostError DosFileSystem::rename_entry(const HostDirectory& from, std::string_view old_name, const HostDirectory& to,
                                      std::string_view new_name, std::string_view found_new) const {
  DirectoryNames* from_names = known_names_->kept(from.path());
  DirectoryNames* to_names = known_names_->kept(to.path());
  struct stat from_before, to_before;
  bool known = (from_names || to_names) && fstat(from.descriptor(), &from_before) == 0 &&
               fstat(to.descriptor(), &to_before) == 0;
  if (HostError error = platform::rename_entry(from, old_name, to, new_name, found_new)) return error;
  struct stat from_after, to_after;
  if (!known || fstat(from.descriptor(), &from_after) != 0 || fstat(to.descriptor(), &to_after) != 0) {
    return HostError::none;
  }
  // One directory under two paths has its names kept under each.
  if (same_file(from_before, to_before)) {
    for (DirectoryNames* names : {from_names, to_names == from_names ? nullptr : to_names}) {
      if (names) names->note_renamed(old_name, new_name, from_before, from_after);
    }
    return HostError::none;
  }
  if (from_names) from_names->note_removed(old_name, from_before, from_after);
  if (to_names) to_names->note_moved_in(new_name, to_before, to_after);
  return HostError::none;
}

std::optional<HostEntry> DosFileSystem::find_entry(const std::string& host_directory, std::string_view name,
                                                   std::shared_ptr<const HostDirectory>* opened,
                                                   const struct stat* state, std::vector<std::string>* alike) const {
  Resolution found;
  std::optional<HostEntry> entry =
      look_up_component(host_directory, name, opened, state, EntryDetails::all, Spelling::as_typed, found);
  if (alike) *alike = std::move(found.alike);
  return entry;
}

namespace {

// The entry `host_name` of the directory, a link followed where it leads somewhere.
std::optional<HostEntry> entry_named(const HostDirectory& directory, const std::string& host_name) {
  std::optional<struct stat> info = directory.followed(host_name);
  if (!info) info = directory.entry(host_name);
  if (!info) return std::nullopt;
  return HostEntry{host_name, to_upper(host_name), S_ISDIR(info->st_mode), *info};
}

// The name as given, then in lower and in upper case, each once.
std::vector<std::string> case_candidates(std::string_view name) {
  std::string given(name);
  std::vector<std::string> candidates = {given};
  for (std::string other : {to_lower(given), to_upper(given)}) {
    if (std::find(candidates.begin(), candidates.end(), other) == candidates.end()) candidates.push_back(other);
  }
  return candidates;
}

}  // namespace

std::optional<HostEntry> DosFileSystem::look_up(const std::string& host_directory, std::string_view name,
                                                int& named_alike, std::shared_ptr<const HostDirectory>* opened,
                                                const struct stat* state, EntryDetails details, bool spelled) const {
  named_alike = 0;
  std::string wanted = to_upper(name);
  // Names already read and still current tell at once which entry it is, or
  // that there is none, without asking the host for names not there. Names
  // alike but for case go the long way, where the exact name wins.
  if (const DirectoryNames* known = known_names_->current(host_directory, state)) {
    if (opened) *opened = known->opened();
    const DirectoryNames::Named* named = known->find(wanted);
    if (!named) return std::nullopt;
    if (named->count == 1 && !named->host_name.empty()) {
      named_alike = 1;
      // A plain file's name is all a caller that opens it at once needs.
      if (details == EntryDetails::name_only && named->type == DT_REG) return HostEntry{named->host_name, wanted};
      return entry_named(*known->opened(), named->host_name);
    }
  }
  for (const std::string& candidate : case_candidates(name)) {
    std::string path = join_host_path(host_directory, candidate);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    // Where any spelling finds the entry, only the listing tells its name.
    if (finds_names_in_any_case(host_directory, candidate)) break;
    struct stat target;
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &target) == 0) info = target;
    named_alike = candidate == name && spelled ? 1 : known_names_->count_in_any_case(host_directory, wanted, state);
    return HostEntry{candidate, wanted, S_ISDIR(info.st_mode), info};
  }
  // Mixed case on the host: the directory's names, read once for many
  // lookups, tell which; only that entry's details are read.
  const DirectoryNames* names = known_names_->up_to_date(host_directory, state);
  const DirectoryNames::Named* named = names ? names->find(wanted) : nullptr;
  if (!named) return std::nullopt;
  // Names found were read, so the directory they were read from is open.
  const HostDirectory& directory = *names->opened();
  named_alike = named->count;
  std::string found = named->host_name;
  if (found.empty()) {
    std::vector<std::string> read = host_names_read_from(directory, wanted, true);
    if (read.empty()) return std::nullopt;
    found = read.front();
  }
  return entry_named(directory, found);
}

std::optional<HostEntry> DosFileSystem::look_up_component(const std::string& host_directory, std::string_view name,
                                                          std::shared_ptr<const HostDirectory>* opened,
                                                          const struct stat* state, EntryDetails details,
                                                          Spelling spelling, Resolution& result) const {
  bool spelled = spelling == Spelling::as_typed || has_lower_case(name);
  int named_alike = 0;
  std::optional<HostEntry> entry = look_up(host_directory, name, named_alike, opened, state, details, spelled);
  if (!entry || named_alike <= 1) return entry;
  result.error = HostError::ambiguous;
  HostDirectory directory;
  if (!directory.open(host_directory)) result.alike = host_names_read_from(directory, to_upper(name), false);
  return std::nullopt;
}

uint64_t DosFileSystem::listed_free_bytes(const std::string& host_directory) const {
  std::optional<DiskSpace> space = disk_space(drive_of(host_directory));
  return space ? space->free_bytes : 0;
}

std::optional<DiskSpace> DosFileSystem::disk_space(char drive) const {
  std::optional<std::string> root = drive_root(drive);
  if (!root) return std::nullopt;
  if (const std::optional<DiskGeometry>& set = disk_setting_) {
    uint64_t cluster = uint64_t{set->sectors_per_cluster} * set->bytes_per_sector;
    return DiskSpace{cluster * set->available_clusters, cluster * set->total_clusters, *set};
  }
  std::optional<HostSpace> host = host_space(drive == current_drive_ ? current_host_ : *root);
  if (!host) return std::nullopt;
  return DiskSpace{host->free_bytes, host->total_bytes, encode_disk_space(host->free_bytes, host->total_bytes)};
}

char DosFileSystem::drive_of(const std::string& host_directory) const {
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
  return drives_.at(drive_of(host_directory)) == host_directory;
}

std::string DosFileSystem::directory_text(const std::string& host_directory) const {
  char letter = drive_of(host_directory);
  const std::string& root = drives_.at(letter);
  std::string rest = host_directory.substr(root == "/" ? 1 : std::min(host_directory.size(), root.size() + 1));
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return with_control_stand_ins(std::string(1, letter) + ":\\" + to_upper(rest));
}

DosFileSystem::ListingTarget DosFileSystem::resolve_listing(std::string_view pattern) const {
  Resolution where = resolve(pattern, Wildcards::allowed);
  ListingTarget target{where.error, where.drive, where.parent_host, where.final_name.empty() ? "*.*" : where.final_name,
                       where.alike};
  if (!where.error && where.is_directory && where.host_path && !where.final_name.empty()) {
    target.directory = *where.host_path;
    target.name_pattern = "*.*";
  }
  return target;
}

Resolution DosFileSystem::resolve(std::string_view dos_path, Wildcards wildcards, EntryDetails details,
                                  Spelling spelling) const {
  Resolution result;
  result.drive = current_drive_;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    result.drive = to_upper(dos_path.substr(0, 1))[0];
    dos_path.remove_prefix(2);
  }
  auto root = drive_root(result.drive);
  if (!root) {
    result.error = HostError::no_drive;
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
  // The directory reached, as the step into it found it: looking it up again
  // would only ask the host once more.
  std::optional<struct stat> state;
  for (const std::string& step : parts) {
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      directory = parent_of(directory, *root);
      state.reset();
      continue;
    }
    std::optional<HostEntry> entry;
    if (is_valid_dos_name(step)) {
      entry = look_up_component(directory, step, nullptr, state ? &*state : nullptr, EntryDetails::all, spelling, result);
    }
    if (result.error) return result;
    if (!entry || !entry->is_directory) {
      result.error = is_valid_dos_name(step) ? HostError::path_not_found : HostError::bad_name;
      return result;
    }
    directory = join_host_path(directory, entry->host_name);
    state = entry->info;
  }
  if (final_part == "." || final_part == "..") {
    if (final_part == "..") {
      directory = parent_of(directory, *root);
      state.reset();
    }
    final_part.clear();
  }
  result.parent_host = directory;
  result.final_name = final_part;
  if (final_part.empty()) {
    result.host_path = directory;
    result.is_directory = true;
    if (state) result.info = *state;
    result.info_is_known = state.has_value();
    return result;
  }
  if (!is_valid_dos_name(final_part, wildcards)) {
    result.error = HostError::bad_name;
    return result;
  }
  if (has_wildcard(final_part)) return result;
  // "README." is README: a dot with nothing behind it gives no extension.
  if (final_part.back() == '.') final_part.pop_back();
  result.final_name = final_part;
  if (auto entry = look_up_component(directory, final_part, &result.parent, state ? &*state : nullptr, details,
                                     spelling, result)) {
    result.host_path = join_host_path(directory, entry->host_name);
    result.is_directory = entry->is_directory;
    result.info = entry->info;
    result.info_is_known = details == EntryDetails::all;
  }
  return result;
}

}  // namespace qx::platform
