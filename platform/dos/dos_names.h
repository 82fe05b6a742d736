// The 8.3 names of DOS: which names DOS takes, their letter case, their
// blank-filled form and wildcard patterns over them.
#pragma once

#include <string>
#include <string_view>

namespace qx::platform {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// Whether a name or pattern holds a DOS wildcard ("*" or "?").
bool has_wildcard(std::string_view text);
// The last name of a DOS path: what follows its last "\", "/" or drive
// colon. The same gives the name of a host path's entry that DOS can name.
std::string_view final_component(std::string_view path);

// A file name of up to 8 characters, optionally "." and up to 3 more, of the
// characters DOS allows, letters of either case. Wildcards only when allowed.
enum class Wildcards { refused, allowed };
bool is_valid_dos_name(std::string_view name, Wildcards wildcards = Wildcards::refused);

// The blank-filled 12-character form: base in 8 columns, ".", extension in 3.
std::string blank_filled_name(std::string_view name);

// DOS wildcard matching of a file name against a pattern, field by field:
// "*" fills the rest of its field with "?", "?" matches any one character
// (a blank too). A pattern without "." has the extension `missing_extension`.
// A host name longer than 8.3 has fields as wide as its parts: whether a
// listing would have shown it, were it a DOS name.
bool matches_pattern(std::string_view name, std::string_view pattern,
                     std::string_view missing_extension);

}  // namespace qx::platform
