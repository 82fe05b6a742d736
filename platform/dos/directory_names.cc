// The directory-names cache: reading a directory's names, following the
// program's own changes, and keeping those of the directories worked in last.
#include "platform/dos/directory_names.h"

#include <algorithm>
#include <ctime>

#include "platform/dos/dos_names.h"

namespace qx::platform {
namespace {

// Keeps directory listings in memory by upper-cased name, so that repeated lookups need not walk
// the directory. A lookup finds the table by the directory's path, compares its recorded state
// with the present one, and reads again when they differ or the last read came too soon after a
// change. The program's own changes edit the table in place, given the states before and after; a
// table that did not match the earlier state is left alone.
long long nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

}  // namespace

void DirectoryNames::read(const std::shared_ptr<const HostDirectory>& directory, const struct stat& now) {
  // Taken before the walk, so that a slow listing does not count as settling time.
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  names_.clear();
  // Returning early from here on leaves an empty table that is not current, so the next lookup
  // tries again.
  trusted_ = false;
  opened_.reset();
  if (!directory->readable()) return;
  // Learnt once on the handle itself, every copy that the program's
  // operations in the directory make shares what its file system can do.
  directory->capabilities();
  DirectoryReader listing(*directory);
  if (!listing.is_open()) return;
  while (const dirent* entry = listing.next()) add(entry->d_name, entry->d_type);
  opened_ = directory;
  state_ = now;
  long long last_change = std::max(nanoseconds(now.st_mtim), nanoseconds(now.st_ctim));
  // A change at 4.95 s and a read at 5.00 s are 50 ms apart, under the 100 ms asked, so the names
  // are not trusted; a change at 4.80 s passes. A change time ahead of the clock gives a negative
  // difference and fails too.
  trusted_ = nanoseconds(started) - last_change > kSettledNanoseconds;
}

const DirectoryNames::Named* DirectoryNames::find(std::string_view upper_name) const {
  auto found = names_.find(std::string(upper_name));
  return found == names_.end() ? nullptr : &found->second;
}

void DirectoryNames::note_added(std::string_view host_name, const struct stat& before, const struct stat& after) {
  if (!shows(before)) return;
  add(host_name, DT_REG);
  brought_up_to(after);
}

void DirectoryNames::note_removed(std::string_view host_name, const struct stat& before, const struct stat& after) {
  if (!shows(before)) return;
  remove(host_name);
  brought_up_to(after);
}

void DirectoryNames::note_renamed(std::string_view old_host_name, std::string_view new_host_name,
                                  const struct stat& before, const struct stat& after) {
  if (!shows(before) || old_host_name == new_host_name) return;
  // The type must be fetched before the removal, which may erase it. Removing before adding also
  // lets a rename from "a.txt" to "A.TXT", one key for both, end with the new spelling.
  unsigned char type = type_of(old_host_name);
  remove(old_host_name);
  add(new_host_name, type);
  brought_up_to(after);
}

void DirectoryNames::note_moved_in(std::string_view host_name, const struct stat& before, const struct stat& after) {
  if (!shows(before)) return;
  add(host_name, DT_UNKNOWN);
  brought_up_to(after);
}

void DirectoryNames::add(std::string_view host_name, unsigned char type) {
  Named& named = names_[to_upper(host_name)];
  // Only the first entry under a key sets name and type: "Readme" then "README" gives count 2 and
  // "Readme".
  if (named.count++ == 0) {
    named.host_name = std::string(host_name);
    named.type = type;
  }
}

void DirectoryNames::remove(std::string_view host_name) {
  auto found = names_.find(to_upper(host_name));
  if (found != names_.end() && --found->second.count == 0) {
    names_.erase(found);
  } else if (found != names_.end() && found->second.host_name == host_name) {
    // The count has already dropped in the first condition. The blank name stays, even if entries
    // are added, until the count reaches 0.
    found->second.host_name.clear();
  }
}

unsigned char DirectoryNames::type_of(std::string_view host_name) const {
  const Named* named = find(to_upper(host_name));
  return named && named->host_name == host_name ? named->type : static_cast<unsigned char>(DT_UNKNOWN);
}

DirectoryNames& KnownNames::of(const std::string& host_directory) {
  auto found = directories_.find(host_directory);
  if (found != directories_.end()) return found->second;
  // A fifth path empties the whole map, so pointers handed out for other directories end here.
  if (directories_.size() >= kDirectoriesKept) directories_.clear();
  return directories_[host_directory];
}

DirectoryNames* KnownNames::kept(const std::string& host_directory) {
  auto found = directories_.find(host_directory);
  return found == directories_.end() ? nullptr : &found->second;
}

std::shared_ptr<const HostDirectory> KnownNames::held(const std::string& host_directory,
                                                      const struct stat& found) const {
  auto kept = directories_.find(host_directory);
  return kept != directories_.end() && kept->second.read_from(found) ? kept->second.opened() : nullptr;
}

const DirectoryNames* KnownNames::current(const HostDirectory& directory, const struct stat* state) {
  auto found = directories_.find(directory.path());
  struct stat now;
  if (found == directories_.end() || !state_of(directory, state, now)) return nullptr;
  return found->second.is_current(now) ? &found->second : nullptr;
}

const DirectoryNames* KnownNames::up_to_date(const std::shared_ptr<const HostDirectory>& directory,
                                             const struct stat* state) {
  DirectoryNames& names = of(directory->path());
  struct stat now;
  if (!state_of(*directory, state, now)) return nullptr;
  // Names read too soon are still returned, for this lookup alone.
  if (!names.is_current(now)) names.read(directory, now);
  return &names;
}

bool KnownNames::state_of(const HostDirectory& directory, const struct stat* state, struct stat& now) {
  if (state) {
    now = *state;
    return true;
  }
  return fstat(directory.descriptor(), &now) == 0;
}

int KnownNames::count_in_any_case(const std::shared_ptr<const HostDirectory>& directory, std::string_view upper_name,
                                  const struct stat* state) {
  const DirectoryNames* names = up_to_date(directory, state);
  const DirectoryNames::Named* named = names ? names->find(upper_name) : nullptr;
  // Zero also stands for a directory that could not be looked at.
  return named ? named->count : 0;
}

std::vector<std::string> host_names_read_from(const HostDirectory& host_directory, const std::string& wanted,
                                              bool first_only) {
  std::vector<std::string> found;
  for (DirectoryReader listing(host_directory); const dirent* entry = listing.next();) {
    // `wanted` must already be upper-cased, since only the entry's name is converted.
    if (to_upper(entry->d_name) != wanted) continue;
    found.emplace_back(entry->d_name);
    if (first_only) break;
  }
  return found;
}

}  // namespace qx::platform
