// Drives, the current directory and the resolution of DOS paths, through
// the names each directory is known to have.
#include "platform/dos/file_system.h"


#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/dos/directory_names.h"
#include "platform/pc/cp437.h"

namespace qx::platform {
namespace {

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

bool has_lower_case(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string with_case_swapped(std::string_view name) {
  std::string upper = to_upper(name), lower = to_lower(name), swapped(name);
  for (size_t i = 0; i < swapped.size(); ++i) swapped[i] = swapped[i] == upper[i] ? lower[i] : upper[i];
  return swapped;
}

// Whether the directory finds an entry under spellings other than its own,
// as FAT, exFAT and case-folding directories do: there only the directory's
// listing tells the name an entry really has. Learnt once for each
// directory, from `found`, a name that found an entry there.
bool finds_names_in_any_case(const HostDirectory& directory, std::string_view found) {
  static std::map<std::string, bool> learnt;
  if (auto known = learnt.find(directory.path()); known != learnt.end()) return known->second;
  std::string other = with_case_swapped(found);
  if (other == found) return false;  // no letters: the spelling is the name
  if (!directory.readable()) return false;
  // Another spelling finds an entry too: a twin of the one found, where
  // the listing has both, else the same entry found in any case.
  bool folds = directory.entry(other) && !(listed_as(directory, found) && listed_as(directory, other));
  learnt[directory.path()] = folds;
  return folds;
}

// Renames without replacing another entry. `found_new` is the entry the new
// name already finds in any letter case ("" for none): only a change of
// letter case of that very entry is made then. Two names of one file, or a
// link and its target, are two entries.
HostError rename_host_entry(const HostDirectory& from, std::string_view old_name, const HostDirectory& to,
                            std::string_view new_name, std::string_view found_new) {
  if (found_new.empty()) return rename_entry(from, old_name, to, new_name);
  auto old_info = from.entry(old_name);
  if (!old_info) return HostError::not_found;
  auto found_info = to.entry(found_new);
  auto from_info = to.entry(".");
  auto to_info = from.entry(".");
  bool same_directory = from_info && to_info && same_file(*from_info, *to_info);
  bool same_entry = same_directory && found_info && same_file(*found_info, *old_info) &&
                    to_upper(found_new) == to_upper(old_name) &&
                    (found_new == old_name || host_names_read_from(from, to_upper(old_name), false).size() == 1);
  if (!same_entry) return HostError::exists;
  return respell_entry(from, old_name, new_name);
}

}  // namespace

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
  if (HostError error = rename_host_entry(from, old_name, to, new_name, found_new)) return error;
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

std::optional<HostEntry> DosFileSystem::find_entry(const std::shared_ptr<const HostDirectory>& directory,
                                                   std::string_view name, const struct stat* state,
                                                   std::vector<std::string>* alike) const {
  Resolution found;
  std::optional<HostEntry> entry =
      look_up_component(directory, name, state, EntryDetails::all, Spelling::as_typed, found);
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

std::optional<HostEntry> DosFileSystem::look_up(const std::shared_ptr<const HostDirectory>& directory,
                                                std::string_view name, int& named_alike, const struct stat* state,
                                                EntryDetails details, bool spelled) const {
  named_alike = 0;
  std::string wanted = to_upper(name);
  // Names already read and still current tell at once which entry it is, or
  // that there is none, without asking the host for names not there. Names
  // alike but for case go the long way, where the exact name wins.
  if (const DirectoryNames* known = known_names_->current(*directory, state)) {
    const DirectoryNames::Named* named = known->find(wanted);
    if (!named) return std::nullopt;
    if (named->count == 1 && !named->host_name.empty()) {
      named_alike = 1;
      // A plain file's name is all a caller that opens it at once needs.
      if (details == EntryDetails::name_only && named->type == DT_REG) return HostEntry{named->host_name, wanted};
      return entry_named(*directory, named->host_name);
    }
  }
  for (const std::string& candidate : case_candidates(name)) {
    std::optional<struct stat> info = directory->entry(candidate);
    if (!info) continue;
    // Where any spelling finds the entry, only the listing tells its name.
    if (finds_names_in_any_case(*directory, candidate)) break;
    if (S_ISLNK(info->st_mode)) {
      if (auto target = directory->followed(candidate)) info = target;
    }
    named_alike = candidate == name && spelled ? 1 : known_names_->count_in_any_case(directory, wanted, state);
    return HostEntry{candidate, wanted, S_ISDIR(info->st_mode), *info};
  }
  // Mixed case on the host: the directory's names, read once for many
  // lookups, tell which; only that entry's details are read.
  const DirectoryNames* names = known_names_->up_to_date(directory, state);
  const DirectoryNames::Named* named = names ? names->find(wanted) : nullptr;
  if (!named) return std::nullopt;
  named_alike = named->count;
  std::string found = named->host_name;
  if (found.empty()) {
    std::vector<std::string> read = host_names_read_from(*directory, wanted, true);
    if (read.empty()) return std::nullopt;
    found = read.front();
  }
  return entry_named(*directory, found);
}

std::optional<HostEntry> DosFileSystem::look_up_component(const std::shared_ptr<const HostDirectory>& directory,
                                                          std::string_view name, const struct stat* state,
                                                          EntryDetails details, Spelling spelling,
                                                          Resolution& result) const {
  bool spelled = spelling == Spelling::as_typed || has_lower_case(name);
  int named_alike = 0;
  std::optional<HostEntry> entry = look_up(directory, name, named_alike, state, details, spelled);
  if (!entry || named_alike <= 1) return entry;
  result.error = HostError::ambiguous;
  result.alike = host_names_read_from(*directory, to_upper(name), false);
  return std::nullopt;
}

std::shared_ptr<const HostDirectory> DosFileSystem::start_directory(const std::string& path, HostError& error,
                                                                    const HostDirectory* below) const {
  std::shared_ptr<const HostDirectory>& start = starts_[path];
  if (!start) {
    auto opened = std::make_shared<HostDirectory>();
    error = below ? opened->open_to_walk(*below, "..", path) : opened->open_to_walk(path);
    if (error) return nullptr;
    start = std::move(opened);
  }
  return start;
}

std::shared_ptr<const HostDirectory> DosFileSystem::above(const std::shared_ptr<const HostDirectory>& directory,
                                                          const std::string& root, HostError& error) const {
  std::string path = parent_of(directory->path(), root);
  return path == directory->path() ? directory : start_directory(path, error, directory.get());
}

std::shared_ptr<const HostDirectory> DosFileSystem::step_into(const HostDirectory& directory, const HostEntry& entry,
                                                              struct stat& state, HostError& error) const {
  std::string path = join_host_path(directory.path(), entry.host_name);
  // The same inode as the entry leads to is the very directory: no other
  // can have it while this one is held open.
  if (auto held = known_names_->held(path, entry.info)) {
    state = entry.info;
    return held;
  }
  auto opened = std::make_shared<HostDirectory>();
  error = opened->open_to_walk(directory, entry.host_name, std::move(path));
  if (error) return nullptr;
  std::optional<struct stat> now = opened->state();
  if (!now || !S_ISDIR(now->st_mode)) {
    error = HostError::path_not_found;
    return nullptr;
  }
  state = *now;
  return opened;
}

HostError DosFileSystem::directory_named(const Resolution& resolved, std::shared_ptr<const HostDirectory>& directory,
                                         std::optional<struct stat>& state) const {
  if (!resolved.parent) return resolved.parent_error;
  if (!resolved.host_path || resolved.final_name.empty()) {
    directory = resolved.parent;
    if (resolved.info_is_known) state = resolved.info;
    return HostError::none;
  }
  // Without its details the entry cannot be told to be the held directory.
  HostEntry entry{resolved.host_name, to_upper(resolved.host_name), true, {}};
  if (resolved.info_is_known) entry.info = resolved.info;
  HostError error;
  directory = step_into(*resolved.parent, entry, state.emplace(), error);
  if (error) state.reset();
  return error;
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
  ListingTarget target{where.error,         where.drive, where.parent_host, where.parent,
                       where.final_name.empty() ? "*.*" : where.final_name, where.alike};
  if (!where.error && where.is_directory && where.host_path && !where.final_name.empty()) {
    target.directory = *where.host_path;
    target.opened.reset();
    std::optional<struct stat> state;
    target.error = directory_named(where, target.opened, state);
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
  // The directories walked through, each opened in the one before: ".."
  // goes back the way the path came, as the path names it.
  std::vector<std::shared_ptr<const HostDirectory>> way = {start_directory(directory, result.parent_error)};
  // The directory reached, as the step into it found it: looking it up again
  // would only ask the host once more.
  std::optional<struct stat> state;
  auto go_up = [&] {
    directory = parent_of(directory, *root);
    state.reset();
    if (way.size() > 1) {
      way.pop_back();
    } else if (way.back()) {
      way.back() = above(way.back(), *root, result.parent_error);
    }
  };
  for (const std::string& step : parts) {
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      go_up();
      continue;
    }
    std::optional<HostEntry> entry;
    if (way.back() && is_valid_dos_name(step)) {
      entry = look_up_component(way.back(), step, state ? &*state : nullptr, EntryDetails::all, spelling, result);
    }
    if (result.error) return result;
    HostError stepped;
    if (entry && entry->is_directory) way.push_back(step_into(*way.back(), *entry, state.emplace(), stepped));
    if (stepped == HostError::foreign_owner) {
      // Another user's link on the way is refused, not missing: it is named.
      result.error = stepped;
      result.final_name = step;
      return result;
    }
    if (!entry || !entry->is_directory || stepped) {
      result.error = is_valid_dos_name(step) ? HostError::path_not_found : HostError::bad_name;
      return result;
    }
    directory = join_host_path(directory, entry->host_name);
  }
  if (final_part == "." || final_part == "..") {
    if (final_part == "..") go_up();
    final_part.clear();
  }
  result.parent = way.back();
  result.parent_host = directory;
  result.final_name = final_part;
  if (final_part.empty()) {
    result.host_path = result.parent_host;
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
  if (!result.parent) return result;
  if (auto entry = look_up_component(result.parent, final_part, state ? &*state : nullptr, details, spelling, result)) {
    result.host_path = join_host_path(result.parent_host, entry->host_name);
    result.host_name = entry->host_name;
    result.is_directory = entry->is_directory;
    result.info = entry->info;
    result.info_is_known = details == EntryDetails::all;
  }
  return result;
}

HostError may_work_in(const HostDirectory& directory) {
  return directory.readable() ? HostError::none : HostError::denied;
}

HostError parent_to_work_in(const Resolution& resolved, std::shared_ptr<const HostDirectory>& directory) {
  if (!resolved.parent) return resolved.parent_error;
  if (HostError error = may_work_in(*resolved.parent)) return error;
  directory = resolved.parent;
  return HostError::none;
}

}  // namespace qx::platform
