// How VANTO forms a file's new name from its old one and the TO pattern, and
// where the files of a FROM pattern live.
//
// Names are in the blank-filled 12-character form of the listing (base name
// in 8 columns, ".", extension in 3): ABC·····.TXT. A new name's parts are
// either the old parts, blanks and all, or parts of the TO pattern taken
// literally; the file services drop the blanks that end either part.
#pragma once

#include <string>
#include <string_view>

namespace qx::vanto {

struct ToParts {
  std::string name_part;       // the text before the first "."
  std::string extension_part;  // the text after it
};

// A pattern without "." is all base name: its new names have no extension.
ToParts to_parts(std::string_view to_pattern);

// The old name "BASE····.EXT" read from a listing field of 12 characters.
std::string old_name_of_field(std::string_view field);

// A part of the TO pattern that holds a "*" anywhere keeps the old part
// whole; any other part replaces it, "?" included.
std::string new_name(std::string_view old_name, const ToParts& to);

// The new name as the host spells it, for the file whose host name is
// `old_host_name`: each character that a "*" keeps from the old name as the
// host has it (File2.Txt with *.BAK gives File2···.BAK), the characters of
// the TO pattern as given.
std::string host_spelling(std::string_view old_name, std::string_view old_host_name, const ToParts& to);

// Every new name a TO pattern gives is this long: the old parts have fixed widths.
size_t new_name_width(std::string_view to_pattern);

// What a FROM pattern says about the directory: "SUB\" for "SUB\*.TXT",
// "D:" for "D:*.*", "" for "*.TXT". When the pattern's last part names a
// directory, the listing shows that directory's files: pass
// LastPart::names_directory to get "SUB\" for "SUB".
enum class LastPart { names_files, names_directory };
std::string directory_of_pattern(std::string_view from_pattern, LastPart last_part = LastPart::names_files);

// The last part of a FROM pattern, behind its drive and directory.
std::string_view last_part_of_pattern(std::string_view from_pattern);


// Whether a new name reaches into another directory or drive: such a name
// would move the file, which renaming never does.
bool leaves_its_directory(std::string_view new_name);

}  // namespace qx::vanto
