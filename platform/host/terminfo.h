// What a terminal can do, from its compiled terminfo entry (the numeric
// capability max_colors and the string capability cup), without any library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx::platform {

// max_colors of a compiled terminfo entry (either number format), 0 when the
// entry has none; nullopt when the bytes are no such entry.
std::optional<int> max_colors_of_entry(std::string_view entry);
// Whether the entry has cup (cursor_address), by which a program places the
// cursor on any cell; nullopt when the bytes are no such entry.
std::optional<bool> entry_places_cursor(std::string_view entry);

// The same of the entry named `term` in the usual terminfo directories
// ($TERMINFO, ~/.terminfo, $TERMINFO_DIRS, /etc, /lib and /usr/share);
// nullopt when there is no such entry.
std::optional<int> terminfo_max_colors(const std::string& term);
std::optional<bool> terminfo_places_cursor(const std::string& term);

}  // namespace qx::platform
