// VANTO's read-back: the names that list_files printed on the Console are
// read back cell by cell, each file's new name is derived and shown in the
// preview below the listing, and old and new names are kept side by side.
//
// The listing is read where it was printed, from row 2: fields of 12
// characters at columns 1, 19, 37 and 55, until a row with a blank column 1
// (the listing's closing row) or a blank field. The preview must never move
// the listing while it is read: a listing holds no more names than its
// screen can preview, and a preview that would make the screen scroll still
// stops before that item, the files from there on left out of the lists.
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
void read_back_names(Console& console, std::string_view to_pattern, NameLists& lists, StepRunner& steps);

// How many names a listing from row 1 can hold when its preview, of new
// names `new_name_width` characters long, begins `preview_rows_below_names`
// rows below its last row of names and must end by row 25; at least one.
int names_per_screen(size_t new_name_width, int preview_rows_below_names);

}  // namespace qx::vanto
