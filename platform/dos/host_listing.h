// The entries of a host directory that DOS can name, and those a listing
// leaves out and why: names that are no 8.3 names, and names alike but for
// letter case.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_fs.h"

namespace qx::platform {

struct HostEntry {
  std::string host_name;  // as on the host
  std::string dos_name;   // upper-cased
  bool is_directory = false;
  struct stat info {};    // of what a link points at; of the link when it points nowhere
};

// Why a listing leaves an entry of the host directory out.
enum class LeftOutBecause {
  not_a_dos_name,  // longer than 8.3, or of characters DOS has no names with
  case_twin,       // a valid name that another entry has too, but for letter case
};

struct LeftOutEntry {
  std::string host_name;
  LeftOutBecause reason = LeftOutBecause::not_a_dos_name;
  bool is_directory = false;  // a link's target's, where it has one
};

// The entries one listing of a directory left out, sorted by host name.
struct LeftOut {
  std::string directory;
  std::vector<LeftOutEntry> entries;
};

struct HostListing {
  std::vector<HostEntry> entries;
  LeftOut left_out;
};

// The entries of a host directory that DOS can name: valid 8.3 names that are
// unique when upper-cased, dot-files hidden (as DOS hides its hidden files,
// not left out), sorted by their blank-filled name; and the others, left out.
// `directory` is the one at `host_directory`, opened (null lists nothing).
HostListing list_host_directory(const std::shared_ptr<const HostDirectory>& directory,
                                const std::string& host_directory);

// The failure of a name that several host entries answer to, naming them,
// lower case first: "twin.txt, Twin.txt answer to the same DOS name; rename one".
std::string names_alike_text(std::vector<std::string> host_names);

}  // namespace qx::platform
