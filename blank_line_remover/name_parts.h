// The parts PLIMSO takes from the file name: the directory part, the name and
// extension parts of the file's own name, the listing stem, the output name,
// the DIR command of the existence check, and whether a line of its listing
// shows the output file.
#pragma once

#include <string>
#include <string_view>

namespace qx::plimso {

struct NameParts {
  std::string directory;  // "SUB\" of SUB\MYFILE.DOC, with its separator; "" when none
  bool has_dot = false;   // whether the file's own name contains "."
  std::string name_part;
  std::string extension_part;
  // "N" and the name part; empty when the file's own name is "." alone.
  std::string listing_stem;
};

NameParts split_file_name(std::string_view file_name);

// The file's own name with "N" in front, behind its directory part. DOS keeps
// eight characters of a name part, so the "N" pushes the last one out
// (NABCDEFG.TXT for ABCDEFGH.TXT): that is the file the open creates.
std::string output_name_for(std::string_view file_name);

// The DIR command that lists the file's directory into `listing_name`:
// "DIR > FXX", or "DIR SUB\ > FXX" for SUB\MYFILE.DOC. A directory part
// holding a ">" names no directory (DIR would take the rest for the
// listing's name): the current directory is listed then.
std::string listing_command(const NameParts& parts, std::string_view listing_name);

// Whether a DIR listing line (name part in columns 1-8, extension from
// column 10) shows the output file. Beginnings only: a line for NMYFILE2.DOC
// shows NMYFILE.DOC too.
bool shows_output_file(std::string_view line, const NameParts& parts);

}  // namespace qx::plimso
