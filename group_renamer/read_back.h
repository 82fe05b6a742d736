// VANTO's read-back: the names that list_files printed on the Console are
// read back cell by cell, each file's new name is derived and shown in the
// preview below the listing, and old and new names are kept side by side.
//
// The listing is read where it was printed, from row 2: fields of 12
// characters at columns 1, 19, 37 and 55, until a row with a blank column 1
// (the listing's closing row) or a blank field. The preview must never move
// the listing while it is read, so a preview that would make the screen
// scroll stops before that item: the files from there on are left out of
// the lists and only counted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/console.h"
#include "services/steps.h"

namespace qx::vanto {

// Entry i of new_names is the new name of the file in entry i of old_names.
struct NameLists {
  std::vector<std::string> old_names;
  std::vector<std::string> new_names;
  int name_count() const { return static_cast<int>(old_names.size()); }
};

void clear_name_lists(NameLists& lists);

// Reads the listing back from the Console's row 2 on, with the cursor at the
// start of the first preview row, and prints one preview item per name
// taken into `lists`. Marks its labels (116, 120 to 128) on `steps`.
// Returns how many listed names did not fit into the preview.
int read_back_names(Console& console, std::string_view to_pattern, NameLists& lists, StepRunner& steps);

}  // namespace qx::vanto
