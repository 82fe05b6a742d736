// How many colours a terminal has, from its compiled terminfo entry (the
// numeric capability max_colors), without any library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx::platform {

// max_colors of a compiled terminfo entry (either number format), 0 when the
// entry has none; nullopt when the bytes are no such entry.
std::optional<int> max_colors_of_entry(std::string_view entry);

// max_colors of the entry named `term` in the usual terminfo directories
// ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS, /etc, /lib and /usr/share).
std::optional<int> terminfo_max_colors(const std::string& term);

}  // namespace qx::platform
