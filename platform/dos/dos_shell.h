// The DOS command interpreter, built in: DIR (with a pattern and ">"
// redirection), COPY and DEL, with DOS's messages. No host shell is ever
// started, so no name can change what a command does.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/file_system.h"
#include "platform/host/host_fs.h"

namespace qx::platform {

// Receives each line the interpreter shows on the screen.
using ScreenLines = std::function<void(std::string_view line)>;

// What a command did, told as values: whoever runs it learns from these
// whether it did its job and why not, never from the words on the screen.
struct CommandOutcome {
  bool succeeded = true;  // the command did what it was asked (a COPY copied its file)
  // The words it showed for why it failed; empty when it did its job, or
  // failed without saying why (a copy the user stopped says only its count).
  std::string failure;
  // Why its redirected output could not be made whole (none if it was):
  // then there is no such file. `output_name` is the target as given.
  HostError output_error;
  std::string output_name;
};

// A file that a command's output redirection made.
struct MadeFile {
  HostDirectory directory;
  std::string name;
  struct stat info {};
  // Set for a listing its directory would not take (read-only media, a
  // directory the user may not write): it is kept outside every directory,
  // and `name` in `directory` stands for it, in any letter case.
  Descriptor kept_elsewhere;
};

// The date and time column of a listing ("12-25-26   7:05p"). Files of one
// directory are mostly of a few minutes: the text of the last minute asked
// for is kept, by the interpreter that lists, so that no listing depends on
// what another one asked before.
class ListingDates {
 public:
  std::string text_of(time_t when);

 private:
  time_t last_minute_ = -1;
  std::string last_text_;
};

class DosShell {
 public:
  // `stop` is asked between the blocks of a long copy: true ends it.
  explicit DosShell(const DosFileSystem& fs, StopCheck stop = {}) : fs_(fs), stop_(std::move(stop)) {}

  // Runs one command line, showing its lines on `screen`.
  CommandOutcome run(std::string_view command_line, const ScreenLines& screen);
  // The file a redirection of this interpreter made as `name` in the
  // directory, while it has not been removed; null for any other.
  const MadeFile* made_file(const HostDirectory& directory, std::string_view name) const;
  MadeFile* made_file(const HostDirectory& directory, std::string_view name);
  // The listing kept elsewhere that the resolved name stands for; null for none.
  const MadeFile* kept_listing(const Resolution& resolved) const;
  // Drops that listing, as DEL of its name does; false when there is none.
  bool drop_kept_listing(const Resolution& resolved);
  // Removes the entry as DEL does; a file a redirection made only while it
  // still is that very file, unchanged (kChangedMeanwhile when not).
  HostError remove(const HostDirectory& directory, std::string_view name);
  // Removes every file the redirections made that still is what they made.
  void remove_made_files();

  // The lines of a DIR listing of `pattern` ("" for every entry), DOS 3.30
  // layout; empty with `error` set when the directory cannot be listed. The
  // listing shows `own_output` too, the file it is about to be written to.
  // `left_out` gets the entries the pattern matches that DOS cannot show.
  std::vector<std::string> dir_listing(std::string_view pattern, HostError& error,
                                       const Resolution* own_output = nullptr, LeftOut* left_out = nullptr) const;
  // What the listings of the commands run since the last call left out.
  std::vector<LeftOut> take_left_out();

 private:
  // Where a command shows its lines, and what it did so far.
  struct Report {
    const ScreenLines& screen;
    CommandOutcome outcome;
    // Shows why the command failed, and notes it so.
    void failure(std::string words);
  };
  void dir(std::string_view arguments, Report& report);
  HostError write_listing(std::string_view pattern, const Resolution& output, HostError& listing_error);
  HostError keep_listing_elsewhere(std::string_view pattern, const Resolution& output, HostDirectory directory,
                                   HostError& listing_error);
  // The listing as a redirection writes it, lines ended by CR LF.
  std::string listing_text(std::string_view pattern, const Resolution& output, HostError& listing_error);
  void copy(std::string_view arguments, Report& report);
  // `entry` is what stands at `name` now, if anything, and `leads_to` where
  // it leads (a link followed); `directory_state` the directory's as the
  // lookup found it, when known.
  HostError copy_file(const OpenedFile& source, HostDirectory directory, const std::string& name,
                      const std::optional<struct stat>& entry, const std::optional<struct stat>& leads_to,
                      const struct stat* directory_state);
  void del(std::string_view arguments, Report& report);

  const DosFileSystem& fs_;
  StopCheck stop_;
  std::vector<MadeFile> made_files_;
  std::vector<LeftOut> left_out_;
  mutable ListingDates dates_;  // a cache: a listing is the same with or without it
  // The last copy made and its source: a DEL of that source's name is the
  // second half of a move. It removes only the very file that was copied,
  // unchanged from the copy's start to the delete, and flushes the copy
  // first, so that a move never loses the file to a crash. Where the
  // source's times are whole seconds, which an edit in the same second
  // leaves as they were, its bytes must still be those of the copy.
  struct LastCopy {
    HostDirectory source_directory;
    std::string source_name;
    // Still open, and what it was when the copy opened it: looked at again
    // at the delete, which also shows any change while it was copied.
    OpenedFile source;
    char drive = 'C';  // the copy's
    Descriptor copy;
  };
  bool is_last_copy_source(const HostDirectory& directory, std::string_view name) const;
  // The move's DEL.
  void remove_moved(const HostDirectory& directory, std::string_view name, Report& report);
  std::optional<LastCopy> last_copy_;
};

}  // namespace qx::platform
