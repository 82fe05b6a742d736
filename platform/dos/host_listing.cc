// Listing a host directory as DOS sees it.
#include "platform/dos/host_listing.h"

#include <dirent.h>

#include <algorithm>
#include <functional>

#include "platform/dos/dos_names.h"
#include "platform/pc/cp437.h"

namespace qx::platform {
namespace {

// Whether a directory entry is a directory, a link followed.
bool leads_to_directory(const HostDirectory& directory, const dirent& entry) {
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info;
  return fstatat(directory.descriptor(), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The names of the directory's entries that DOS can name, but for dot-files;
// the others go to `left_out`. Nothing when the listing cannot be read.
std::vector<std::string> dos_names_of(const HostDirectory& directory, std::vector<LeftOutEntry>& left_out) {
  std::vector<std::string> names;
  for (DirectoryReader listing(directory); const dirent* entry = listing.next();) {
    std::string_view name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (is_valid_dos_name(name)) {
      names.emplace_back(name);
    } else {
      left_out.push_back({std::string(name), LeftOutBecause::not_a_dos_name, leads_to_directory(directory, *entry)});
    }
  }
  return names;
}

}  // namespace

HostListing list_host_directory(const std::shared_ptr<const HostDirectory>& opened,
                                const std::string& host_directory) {
  HostListing listing;
  listing.left_out.directory = host_directory;
  std::vector<LeftOutEntry>& left_out = listing.left_out.entries;
  if (!opened) return listing;
  // The names first: the entries, large with their details, are then made
  // once each, in place, rather than moved every time the vector grows.
  std::vector<std::string> names = dos_names_of(*opened, left_out);
  std::vector<HostEntry> found;
  found.reserve(names.size());
  for (std::string& name : names) {
    struct stat info;
    if (fstatat(opened->descriptor(), name.c_str(), &info, 0) != 0) continue;
    std::string dos_name = to_upper(name);
    found.push_back(HostEntry{std::move(name), std::move(dos_name), S_ISDIR(info.st_mode), info});
  }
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

}  // namespace qx::platform
