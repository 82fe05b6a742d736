// The file, directory and command-interpreter services: files by FileNumber
// over the host file system with DOS names, the listing of list_files, and
// run_command through the built-in command interpreter.
//
// Every failure raises a RunError with the BASIC error number; nothing
// reports success that did not happen. Names DOS would refuse raise 64.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "services/console.h"
#include "services/run_error.h"

namespace qx {

namespace platform {
class DosFileSystem;
class DosShell;
enum class Creation;
struct Resolution;
}  // namespace platform

using FileNumber = int;  // 1 to 3

class Files {
 public:
  Files(const platform::DosFileSystem& fs, Console& console);
  ~Files();

  void open_input(FileNumber number, std::string_view name);
  // Creates the file or empties an existing one. A new file whose name was
  // made from `named_after` (a file whose host name is all lower case) is
  // created in lower case, any other as given.
  void open_output(FileNumber number, std::string_view name, std::string_view named_after = "");
  void open_random(FileNumber number, std::string_view name, int record_length);
  // Opens a new scratch file for output in the directory that really holds
  // `file_name` (a link's target's directory), under `scratch_name` when that
  // is free there, else under a free name of its form; no existing file is
  // touched. The scratch is removed when the program ends before
  // replace_file took it. Returns what replace_file takes.
  std::string open_scratch_beside(FileNumber number, std::string_view file_name, std::string_view scratch_name);

  // The next one-byte records, as many as are at hand, in file order; empty
  // once the reads have gone past the file's last byte. For loops that look
  // at every byte of a large file.
  std::string_view read_record_block(FileNumber number);
  std::string read_file_line(FileNumber number);
  // The same into `line`, reusing its storage.
  void read_file_line(FileNumber number, std::string& line);
  // One item per line: leading blanks dropped, the item ends at a comma.
  std::string read_item(FileNumber number);
  bool end_of_file(FileNumber number);

  void print(FileNumber number, PrintList items);

  void close_file(FileNumber number);
  void close_all();
  // At the program's end: open files are closed, scratch files removed.
  void close_at_end();

  void delete_file(std::string_view name);
  // Blanks ending the base name or the extension are not part of a name.
  // Never replaces another file, also not one whose name differs only in
  // letter case; a new name that is not a valid DOS name is refused.
  void rename_file(std::string_view old_name, std::string_view new_name);
  // Gives the scratch file from open_scratch_beside the file's place in one
  // atomic step, with the file's permission bits; a link's target is replaced.
  void replace_file(const std::string& scratch, std::string_view file_name);
  bool file_exists(std::string_view name) const;
  // `wanted` when no entry of the current directory has that name, else the
  // first free name of its form (DIRFILE1, DIRFILE2, ...).
  std::string free_name(std::string_view wanted) const;

  // Prints on the Console from the cursor: the directory, the matching files
  // four to a row in 18-column fields (12-character blank-filled names), and
  // a closing row with a blank in column 1. RunError 53 when nothing matches.
  void list_files(std::string_view pattern);

  void run_command(std::string_view command_line);
  // Whether the last command did what it was asked (a COPY copied its file).
  bool last_command_succeeded() const { return last_command_succeeded_; }

 private:
  enum class Mode { input, output, random };
  struct OpenFile;

  OpenFile* find(FileNumber number, Mode mode) const;
  [[noreturn]] void raise_bad_number(FileNumber number) const;
  OpenFile& slot_for(FileNumber number, Mode mode) const;
  OpenFile& new_slot(FileNumber number, Mode mode, std::string_view name);
  [[noreturn]] void raise_write_error(FileNumber number);
  void open_writer(FileNumber number, std::string_view name, const std::string& host_path,
                   platform::Creation creation);
  platform::Resolution resolve_existing(std::string_view name) const;

  const platform::DosFileSystem& fs_;
  Console& console_;
  std::unique_ptr<platform::DosShell> shell_;
  std::array<std::unique_ptr<OpenFile>, 4> open_;
  std::set<std::string> scratch_paths_;
  bool last_command_succeeded_ = true;
};

}  // namespace qx
