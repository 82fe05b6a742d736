// The file, directory and command-interpreter services: files by FileNumber
// over the host file system with DOS names, the listing of list_files, and
// run_command through the built-in command interpreter.
//
// Every failure raises a RunError with the BASIC error number; nothing
// reports success that did not happen. Names DOS would refuse raise 64.
#pragma once

#include <sys/stat.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/console.h"
#include "services/left_out.h"
#include "services/outcome.h"
#include "services/run_error.h"

namespace qx {

namespace platform {
class DosFileSystem;
class DosShell;
struct Resolution;
}  // namespace platform

using FileNumber = int;  // 1 to 3

// The files a listing pattern matched when they were taken, in listing
// order: a listing worked through a part at a time shows each of them once,
// whatever is renamed meanwhile.
struct Matches {
  std::string directory;           // the host directory that was listed
  std::vector<std::string> names;  // in the blank-filled 12-character form
};

// Whether a name or pattern holds a DOS wildcard ("*" or "?").
bool has_wildcard(std::string_view name);

class Files {
 public:
  // `stop_requested` is asked between the blocks of a long copy, and
  // `between_blocks` called before each block a read fetches (it may end the
  // program there by throwing).
  // A command that failed and said why is noted in `outcome`.
  Files(const platform::DosFileSystem& fs, Console& console, Outcome& outcome, std::function<bool()> stop_requested = {},
        std::function<void()> between_blocks = {});
  ~Files();

  void open_input(FileNumber number, std::string_view name);
  // Creates the file or empties an existing one, as the program sees it: the
  // bytes go to a private new file that takes the name at close_file, in one
  // step (an earlier file is replaced whole or not at all; a link there is
  // replaced itself, never written through). A read-only file there, a file
  // open for input under any name, or another user's entry in a sticky
  // directory every user may write to, is refused before anything is
  // written. A new file whose name was made from `named_after` (a file whose
  // host name is all lower case) is created in lower case, any other as
  // given; while `named_after` is open for input, the new file gets no
  // permission that file lacks (else a plain create's).
  void open_output(FileNumber number, std::string_view name, std::string_view named_after = "");
  void open_random(FileNumber number, std::string_view name, int record_length);
  // Opens a private scratch for output in the directory that really holds
  // the file `file_name` open for input (a link's target's directory). It
  // has no name until replace_file, which then gives it `scratch_name`, or
  // the first free name of its form, for the moment of the exchange. It goes
  // when the program ends before replace_file took it. Returns what
  // replace_file takes.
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
  // Writes out what an output holds buffered, so that a write that fails
  // raises its error here and not only at close_file.
  void flush_output(FileNumber number);

  void close_file(FileNumber number);
  void close_all();
  // At the program's end: open files are closed, scratch files removed.
  void close_at_end();

  // A read-only file is refused (70), as DOS refuses it.
  void delete_file(std::string_view name);
  // Blanks ending the base name or the extension are not part of a name.
  // One step that never replaces another entry, also not one whose name
  // differs only in letter case, another name of the same file, or a link's
  // target; a new name that is not a valid DOS name is refused. The new host
  // name is in lower case when the old one is, else as `spelling` gives it
  // from the old host name (letter case being all it may change), else as given.
  using Spelling = std::function<std::string(std::string_view old_host_name)>;
  void rename_file(std::string_view old_name, std::string_view new_name, const Spelling& spelling = {});
  // Gives the complete scratch from open_scratch_beside the file's place in
  // one atomic step (a link's target is replaced), with everything the file
  // has then and no more: owner, group, mode, ACL, attributes; flushed
  // first. Refused (70) for a read-only file or one whose owner cannot be
  // kept, and (80) when the name no longer is the file that was read, or
  // anything changed it since it was opened (a write, its times, mode,
  // owner or ACL, a rename, a removal): then whatever another program put
  // at the file's name or the scratch's stays where it stands.
  void replace_file(const std::string& scratch, std::string_view file_name);
  // Blanks ending the base name or the extension are not part of the name.
  bool file_exists(std::string_view name) const;
  // `wanted` when no entry of the current directory has that name, else the
  // first free name of its form (DIRFILE1, DIRFILE2, ...).
  std::string free_name(std::string_view wanted) const;

  // Prints on the Console from the cursor: the directory, the matching files
  // four to a row in 18-column fields (12-character blank-filled names), and
  // a closing row with a blank in column 1. RunError 53 when nothing matches.
  // A directory longer than its row is shortened in the middle
  // (D:\AAA\...\XYZ): the heading is always one row, the names start below.
  void list_files(std::string_view pattern);
  // The files the pattern matches now; RunError 53 when there are none.
  // Files DOS cannot name are left out, and noted (left_out).
  Matches match_files(std::string_view pattern);
  // The same listing of up to `count` of them, from the one numbered `first` (0 on).
  void list_files(const Matches& matches, size_t first, size_t count);

  // A redirected output that could not be made whole raises its error: no
  // part of it is there to be read. A file the redirection made is read back
  // (open_input) and deleted (delete_file, DEL) only while it is that very
  // file, as written (80 when not); it is removed at the program's end
  // unless the program removed it first. A listing whose directory may not
  // be written (read-only media, another user's directory) is kept outside
  // it: its name there stands for it in open_input, delete_file and DEL.
  // A command that failed and said why is a failure shown (outcome.h); a
  // copy the user stopped (Esc) says only its count, and is none.
  void run_command(std::string_view command_line);
  // Whether the last command did what it was asked (a COPY copied its file).
  bool last_command_succeeded() const { return last_command_succeeded_; }
  // Whether the entry is where this program's stdout or stderr goes (the
  // same file, a link followed): a log of its run, never to be copied or
  // deleted by it.
  bool is_program_output(std::string_view name) const;

  // The command line as typed, before it was upper-cased into the command
  // tail: a name the program takes from the tail is then taken in the
  // spelling the user typed, which tells case twins on the host apart.
  void know_typed_command_line(std::string_view typed);
  // What the listings of this run (list_files, DIR) left out.
  const LeftOutNames& left_out() const { return left_out_; }

 private:
  enum class Mode { input, output, random };
  struct OpenFile;
  struct Scratch;

  OpenFile* find(FileNumber number, Mode mode) const;
  [[noreturn]] void raise_bad_number(FileNumber number) const;
  OpenFile& slot_for(FileNumber number, Mode mode) const;
  OpenFile& new_slot(FileNumber number, Mode mode, std::string_view name);
  [[noreturn]] void raise_write_error(FileNumber number);
  // The name resolved in the spelling the user typed it in, where the user
  // typed it (the command line, read_line), else as a DOS name.
  platform::Resolution resolve(std::string_view name) const;
  platform::Resolution resolve_existing(std::string_view name) const;
  // RunError unless `where` is an existing file.
  void require_existing(const platform::Resolution& where, std::string_view name) const;
  OpenFile* input_named(std::string_view name) const;
  bool is_open_for_input(const struct stat& file) const;
  void publish_output(OpenFile& file);

  const platform::DosFileSystem& fs_;
  Console& console_;
  Outcome& outcome_;
  std::unique_ptr<platform::DosShell> shell_;
  std::function<void()> between_blocks_;
  std::array<std::unique_ptr<OpenFile>, 4> open_;
  std::map<std::string, std::unique_ptr<Scratch>> scratches_;
  bool last_command_succeeded_ = true;
  std::vector<std::string> typed_words_;  // the command line and each word of it, as typed
  LeftOutNames left_out_;
};

}  // namespace qx
