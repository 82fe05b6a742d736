// The entries that a run's listings left out, as names DOS cannot show, for
// the one line on stderr at the run's end that says so: the screens show
// only what DOS can name, and say nothing of the rest.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace qx {

namespace platform {
struct LeftOut;
}  // namespace platform

class LeftOutNames {
 public:
  // One listing's; an entry listed again is counted once.
  void add(const platform::LeftOut& listing);
  // "12 entries left out: names DOS cannot show (CMakeLists.txt, café.txt, ...)",
  // the reasons grouped and counted when there are several; empty when no
  // listing left anything out.
  std::string summary() const;

 private:
  // One reason's entries: how many, and the first few names, those the line shows.
  struct Group {
    size_t count = 0;
    std::vector<std::string> first_names;
  };
  static std::string group_text(const Group& group, const char* one, const char* several, bool counted);

  std::set<std::string> seen_;  // host paths
  Group not_dos_names_;
  Group case_twins_;
};

}  // namespace qx
