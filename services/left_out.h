// The entries that a run's listings left out, as names DOS cannot show, for
// the one line on stderr at the run's end that says so: the screens show
// only what DOS can name, and say nothing of the rest.
#pragma once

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
  std::set<std::string> seen_;  // host paths
  std::vector<std::string> not_dos_names_;
  std::vector<std::string> case_twins_;
};

}  // namespace qx
