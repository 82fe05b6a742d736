// The built-in command interpreter.
#include "platform/dos_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace qx::platform {
namespace {

// The result is a view into `text`, so it is valid only as long as the caller's characters are;
// text of blanks alone comes back empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits at spaces only, so a tab stays inside a word. The words are views into `text` and are
// never empty.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Spaces at the end of the text leave `start` equal to `i`; the test keeps them from adding an
    // empty word.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Text already as wide as the column is returned whole, never cut. The comparison also keeps the
// unsigned subtraction from wrapping round.
std::string right_aligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string date_and_time(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  // Midnight and noon both show as 12, and 13 to 23 as 1 to 11; the letter at the end tells the
  // halves apart: 0:05 is "12:05a", 13:05 is " 1:05p".
  int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%2d-%02d-%02d  %2d:%02d%c", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100, hour, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
  return text;
}

std::string entry_line(const std::string& dos_name, const struct stat& info) {
  std::string filled = blank_filled_name(dos_name);
  // Columns 0 to 7 hold the base, 8 the dot and 9 to 11 the extension; a blank takes the dot's
  // place, so "A.TXT" becomes "A", eight blanks and "TXT".
  std::string line = filled.substr(0, 8) + " " + filled.substr(9);
  // Either form fills 10 columns, which keeps the dates of files and directories under each other;
  // a size of more than 10 digits pushes its date to the right.
  line += S_ISDIR(info.st_mode) ? std::string("   <DIR>  ")
                                : right_aligned(std::to_string(info.st_size), 10);
  return line + "  " + date_and_time(info.st_mtime);
}

// Counts the blocks open to ordinary users, not those reserved for root. Both factors are widened
// before they are multiplied, and a failed query shows as 0.
long long bytes_free(const std::string& host_directory) {
  struct statvfs info;
  if (statvfs(host_directory.c_str(), &info) != 0) return 0;
  return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

// Splits "DIR *.*>DIRFILE" into the command's own text and the redirection target.
std::string_view split_redirection(std::string_view command_line, std::string& target) {
  // The first ">" divides the line. Without one `target` is left untouched, so the caller must
  // pass it in empty; a ">" with nothing after it also leaves it empty, and dir then lists to the
  // screen.
  size_t arrow = command_line.find('>');
  if (arrow == std::string_view::npos) return command_line;
  target = std::string(trim(command_line.substr(arrow + 1)));
  return command_line.substr(0, arrow);
}

// Device and inode decide, not spelling, so two hard links or a link and its file count as the
// same. A path that does not exist gives false, which lets a copy to a new name go ahead.
bool same_file(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool is_regular(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The default also answers for numbers without a case here, such as the kPathFileAccess that
// copy_host_file returns for a source that is not a regular file.
const char* message_for(int error) {
  switch (error) {
    case dos_error::kFileNotFound: return "File not found";
    case dos_error::kPathNotFound: return "Path not found";
    case dos_error::kBadFileName: return "Invalid filename";
    case dos_error::kDiskFull: return "Insufficient disk space";
    case dos_error::kPermissionDenied: return "Access denied";
    case dos_error::kDeviceUnavailable: return "Invalid drive";
    default: return "File creation error";
  }
}

}  // namespace

// Returns 0 or a DOS error number. A target that already exists stays untouched until the finished
// scratch file is renamed over it, so a failed copy leaves the earlier contents in place.
int copy_host_file(const std::string& source_path, const std::string& target_path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the check below
  // could refuse it.
  int source = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source < 0) return dos_error::from_errno(errno);
  struct stat info;
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(source);
    return dos_error::kPathFileAccess;
  }
  // A new target is written under its own name, and removed again when the
  // copy fails: there is no earlier file to keep whole, and the rename that
  // a scratch file needs costs as much as the copy of a small file.
  std::string written_path = target_path;
  // O_EXCL finds out and claims in one step whether the name is free. Mode 0600 keeps others out
  // of the unfinished copy; the source's mode is set once the bytes are written.
  int target = ::open(target_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (target < 0 && errno == EEXIST) {
    // The scratch file stands beside the target because rename cannot cross file systems. mkstemp
    // replaces the X's in `written_path` itself, so the string then holds the real name.
    written_path = target_path + ".qx-copy-XXXXXX";
    target = mkstemp(written_path.data());
  }
  if (target < 0) {
    // errno is read before the close, which may overwrite it.
    int error = dos_error::from_errno(errno);
    ::close(source);
    return error;
  }
  int error = 0;
  // One buffer of 1 MiB per thread, kept from copy to copy rather than allocated each time.
  static thread_local std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t count = ::read(source, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error = dos_error::from_errno(errno);
      break;
    }
    if (count == 0) break;
    ssize_t done = 0;
    // A write may take less than it is offered: with 1000 bytes read and 600 written, the next
    // round offers the 400 from offset 600.
    while (done < count) {
      ssize_t written = ::write(target, buffer.data() + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        error = written < 0 ? dos_error::from_errno(errno) : dos_error::kDiskFull;
        break;
      }
      done += written;
    }
    // The break above leaves only the inner loop; this one ends the copy.
    if (error) break;
  }
  ::close(source);
  // The mask keeps the permission, set-id and sticky bits and drops the file type. Unlike the mode
  // given to open, fchmod is not cut down by the umask.
  if (!error && fchmod(target, info.st_mode & 07777) != 0) error = dos_error::from_errno(errno);
  timespec times[2] = {info.st_atim, info.st_mtim};
  // Set after the last write, which would otherwise move the modification time again. A failure is
  // ignored: the copy is still good without its dates.
  if (!error) futimens(target, times);
  // Some file systems report a failed write only at close, so this must succeed before the rename
  // replaces an existing target.
  if (::close(target) != 0 && !error) error = dos_error::from_errno(errno);
  if (!error && written_path != target_path && ::rename(written_path.c_str(), target_path.c_str()) != 0) {
    error = dos_error::from_errno(errno);
  }
  // `written_path` is always a file this call created, so an earlier file is never deleted here.
  if (error) ::unlink(written_path.c_str());
  return error;
}

bool DosShell::run(std::string_view command_line, const ScreenLines& screen) {
  std::string_view line = trim(command_line);
  // The verb also ends at ">", so "DIR>OUT" gives "DIR" and the arguments ">OUT". An empty line
  // does nothing and counts as success.
  size_t end = line.find_first_of(" >");
  std::string verb = to_upper(line.substr(0, end));
  std::string_view arguments = end == std::string_view::npos ? "" : line.substr(end);
  if (verb == "DIR") return dir(arguments, screen);
  if (verb == "COPY") return copy(arguments, screen);
  if (verb == "DEL" || verb == "ERASE") return del(arguments, screen);
  if (!verb.empty()) screen("Bad command or file name");
  return verb.empty();
}

// The result is empty only when the directory cannot be resolved. When nothing matches, `error` is
// set too, but the heading and a "File not found" line are returned.
std::vector<std::string> DosShell::dir_listing(std::string_view pattern, int& error) const {
  DosFileSystem::ListingTarget where = fs_.resolve_listing(pattern);
  error = where.error;
  if (error) return {};
  const std::string& directory = where.directory;
  std::vector<std::string> lines = {"", std::string(" Volume in drive ") + where.drive + " has no label",
                                    " Directory of  " + fs_.directory_text(directory), ""};
  // Whatever follows the four heading lines is counted, "." and ".." included: a subdirectory with
  // three matching files has 9 lines and reports 9 - 4 = 5 File(s).
  size_t first_entry = lines.size();
  if (!fs_.is_drive_root(directory)) {
    for (const char* own : {".", ".."}) {
      struct stat info;
      if (stat(join_host_path(directory, own).c_str(), &info) == 0) {
        // The name is padded to 12 columns and the text after it is 12 wide, so the date lines up
        // with those of entry_line.
        std::string line = std::string(own) + std::string(12 - std::string(own).size(), ' ');
        lines.push_back(line + "   <DIR>    " + date_and_time(info.st_mtime));
      }
    }
  }
  for (const HostEntry& entry : list_host_directory(directory)) {
    // The "*" stands in for a missing extension, so the pattern "A" lists A.TXT as well as A.
    if (matches_pattern(entry.dos_name, where.name_pattern, "*")) lines.push_back(entry_line(entry.dos_name, entry.info));
  }
  size_t count = lines.size() - first_entry;
  if (count == 0) {
    error = dos_error::kFileNotFound;
    lines.push_back("File not found");
    return lines;
  }
  lines.push_back(right_aligned(std::to_string(count), 9) + " File(s) " +
                  right_aligned(std::to_string(bytes_free(directory)), 10) + " bytes free");
  return lines;
}

bool DosShell::dir(std::string_view arguments, const ScreenLines& screen) {
  std::string target;
  std::string_view pattern = trim(split_redirection(arguments, target));
  if (target.empty()) {
    int error = 0;
    std::vector<std::string> lines = dir_listing(pattern, error);
    // No lines means no message among them, so it is shown here; a listing without matches carries
    // its own.
    if (lines.empty()) screen(message_for(error));
    for (const std::string& line : lines) screen(line);
    return error == 0;
  }
  Resolution output = fs_.resolve(target);
  if (output.error || output.final_name.empty() || output.is_directory) {
    screen("File creation error");
    return false;
  }
  // An existing file is reached by its host spelling, so output to "OUT.TXT" overwrites "out.txt"
  // rather than making a second file.
  std::string output_path = output.host_path.value_or(join_host_path(output.parent_host, output.final_name));
  // The listing names its own output file, as DOS's does.
  int descriptor = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    screen("File creation error");
    return false;
  }
  // The listing is taken only after the open has created or emptied the output file, which is why
  // that file can appear in it with size 0.
  int error = 0;
  std::string text;
  for (const std::string& line : dir_listing(pattern, error)) text += line + "\r\n";
  bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close stands first in the condition so that it runs even after a failed write.
  written = ::close(descriptor) == 0 && written;
  if (!written) screen("Insufficient disk space");
  return written && error == 0;
}

bool DosShell::copy(std::string_view arguments, const ScreenLines& screen) {
  std::vector<std::string_view> names = words(arguments);
  if (names.empty() || names.size() > 2) {
    screen(names.empty() ? "Required parameter missing" : "Too many parameters");
    return false;
  }
  auto copied = [&](int count) { screen(right_aligned(std::to_string(count), 9) + " File(s) copied"); };
  // Wildcards are not asked for, so one COPY handles one file.
  Resolution source = fs_.resolve(names[0]);
  if (source.error || !source.host_path || source.is_directory || !is_regular(*source.host_path)) {
    screen(source.error == dos_error::kBadFileName ? "Invalid filename" : "File not found - " + std::string(names[0]));
    copied(0);
    return false;
  }
  // The host's spelling is kept, so a copy into a directory has the source's own case and not the
  // case typed.
  std::string source_name = source.host_path->substr(source.host_path->rfind('/') + 1);
  Resolution destination = fs_.resolve(names.size() == 2 ? names[1] : ".");
  std::string_view given = names.size() == 2 ? names[1] : ".";
  // A name that ends in a separator or colon must be a directory: "B\" is refused with "Path not
  // found" when there is no directory B. back() needs a non-empty name, which words guarantees.
  bool wants_directory = given.back() == '\\' || given.back() == '/' || given.back() == ':';
  if (destination.error || (wants_directory && !destination.is_directory)) {
    screen(message_for(destination.error ? destination.error : dos_error::kPathNotFound));
    copied(0);
    return false;
  }
  std::string target;
  if (destination.is_directory && destination.host_path) {
    target = join_host_path(*destination.host_path, source_name);
  } else {
    target = destination.host_path.value_or(join_host_path(destination.parent_host, destination.final_name));
  }
  if (same_file(*source.host_path, target)) {
    screen("File cannot be copied onto itself");
    copied(0);
    return false;
  }
  if (int error = copy_host_file(*source.host_path, target)) {
    screen(message_for(error));
    copied(0);
    return false;
  }
  copied(1);
  return true;
}

bool DosShell::del(std::string_view arguments, const ScreenLines& screen) {
  std::vector<std::string_view> names = words(arguments);
  if (names.size() != 1) {
    screen(names.empty() ? "Required parameter missing" : "Too many parameters");
    return false;
  }
  Resolution target = fs_.resolve(names[0]);
  if (target.error || !target.host_path) {
    screen(target.error == dos_error::kBadFileName ? "Invalid filename" : "File not found");
    return false;
  }
  // lstat looks at a link itself, not at what it leads to. The write permission test below is
  // therefore skipped for a symbolic link, as it applies to regular files only.
  struct stat info;
  // DEL removes files only; a directory and what it holds are left alone.
  if (target.is_directory || lstat(target.host_path->c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    screen("Access denied");
    return false;
  }
  // A file its user may not write is read-only, and DOS's DEL leaves a
  // read-only file alone; unlinking it needs only the directory's permission.
  if (S_ISREG(info.st_mode) && access(target.host_path->c_str(), W_OK) != 0) {
    screen("Access denied");
    return false;
  }
  if (int error = remove_host_entry(*target.host_path)) {
    screen(message_for(error));
    return false;
  }
  return true;
}

}  // namespace qx::platform
