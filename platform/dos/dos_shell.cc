// The built-in command interpreter.
#include "platform/dos/dos_shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/host/content_digest.h"
#include "platform/host/host_file.h"

namespace qx::platform {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string right_aligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string entry_line(const std::string& dos_name, const struct stat& info, ListingDates& dates) {
  std::string filled = blank_filled_name(dos_name);
  std::string line = filled.substr(0, 8) + " " + filled.substr(9);
  line += S_ISDIR(info.st_mode) ? std::string("   <DIR>  ")
                                : right_aligned(std::to_string(info.st_size), 10);
  return line + "  " + dates.text_of(info.st_mtime);
}

// Splits "DIR *.*>DIRFILE" into the command's own text and the redirection target.
std::string_view split_redirection(std::string_view command_line, std::string& target) {
  size_t arrow = command_line.find('>');
  if (arrow == std::string_view::npos) return command_line;
  target = std::string(trim(command_line.substr(arrow + 1)));
  return command_line.substr(0, arrow);
}

const char* message_for(HostError error) {
  switch (error.kind()) {
    case HostError::not_found: return "File not found";
    case HostError::path_not_found: return "Path not found";
    case HostError::bad_name: return "Invalid filename";
    case HostError::disk_full: return "Insufficient disk space";
    case HostError::denied: return "Access denied";
    case HostError::no_drive: return "Invalid drive";
    default: return "File creation error";
  }
}

// The words of a failure that concerns the entry `name`.
std::string message_about(HostError error, std::string_view name) {
  if (error == HostError::foreign_owner) return to_upper(name) + " belongs to another user";
  return message_for(error);
}

// What the interpreter says of a name it could not resolve; `otherwise` for
// a name that none or no one entry answers to.
std::string message_for(const Resolution& resolved, std::string otherwise) {
  if (resolved.error == HostError::ambiguous) return names_alike_text(resolved.alike);
  if (resolved.error == HostError::foreign_owner) return message_about(resolved.error, resolved.final_name);
  return resolved.error == HostError::bad_name ? "Invalid filename" : otherwise;
}

// The file a COPY reads, and the directory that holds its name.
HostError open_source(const Resolution& source, OpenedFile& input, std::shared_ptr<const HostDirectory>& directory) {
  if (HostError error = parent_to_work_in(source, directory)) return error;
  return open_for_reading(*directory, source.host_name, input);
}

// By path first: a failing stat never makes a move's delete a plain one.
bool same_directory(const HostDirectory& a, const HostDirectory& b) {
  if (a.path() == b.path()) return true;
  auto one = a.entry(".");
  auto other = b.entry(".");
  return one && other && same_file(*one, *other);
}

// What DOS says when a write does not reach the disk.
std::string write_failure_words(HostError error, char drive) {
  if (error == HostError::disk_full) return "Insufficient disk space";
  return std::string("Write fault error writing drive ") + drive;
}

// Through the file layer's writer, which tells a write that took nothing
// (a full disk) from one that failed.
HostError write_whole(int descriptor, const std::string& text) {
  HostWriter writer;
  writer.attach(descriptor);
  writer.write(text);
  return writer.finish();
}

// A DEL's failure; a file kept because it is no longer what it was says so.
std::string del_failure_words(HostError error, std::string_view name, const char* kept) {
  return error == HostError::changed_meanwhile ? to_upper(name) + kept : std::string(message_for(error));
}

}  // namespace

std::string ListingDates::text_of(time_t when) {
  if (when - when % 60 == last_minute_) return last_text_;
  tm local{};
  localtime_r(&when, &local);
  int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%2d-%02d-%02d  %2d:%02d%c", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100, hour, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
  last_minute_ = when - when % 60;
  last_text_ = text;
  return last_text_;
}

const MadeFile* DosShell::made_file(const HostDirectory& directory, std::string_view name) const {
  for (const MadeFile& made : made_files_) {
    if (!made.kept_elsewhere.valid() && made.name == name && same_directory(made.directory, directory)) return &made;
  }
  return nullptr;
}

const MadeFile* DosShell::kept_listing(const Resolution& resolved) const {
  if (resolved.error) return nullptr;
  for (const MadeFile& made : made_files_) {
    if (made.kept_elsewhere.valid() && made.directory.path() == resolved.parent_host &&
        to_upper(made.name) == to_upper(resolved.final_name)) {
      return &made;
    }
  }
  return nullptr;
}

bool DosShell::drop_kept_listing(const Resolution& resolved) {
  const MadeFile* kept = kept_listing(resolved);
  if (kept) made_files_.erase(made_files_.begin() + (kept - made_files_.data()));
  return kept;
}

MadeFile* DosShell::made_file(const HostDirectory& directory, std::string_view name) {
  return const_cast<MadeFile*>(std::as_const(*this).made_file(directory, name));
}

HostError DosShell::remove(const HostDirectory& directory, std::string_view name) {
  MadeFile* made = made_file(directory, name);
  HostError error = fs_.remove_entry(directory, name, made ? &made->info : nullptr, as_written);
  if (!error && made) made_files_.erase(made_files_.begin() + (made - made_files_.data()));
  return error;
}

void DosShell::remove_made_files() {
  for (MadeFile& made : made_files_) {
    if (!made.kept_elsewhere.valid()) remove_if_still(made.directory, made.name, made.info, as_written);
  }
  made_files_.clear();
}

void DosShell::Report::failure(std::string words) {
  screen(words);
  outcome.succeeded = false;
  outcome.failure = std::move(words);
}

CommandOutcome DosShell::run(std::string_view command_line, const ScreenLines& screen) {
  Report report{screen, {}};
  std::string_view line = trim(command_line);
  size_t end = line.find_first_of(" >");
  std::string verb = to_upper(line.substr(0, end));
  std::string_view arguments = end == std::string_view::npos ? "" : line.substr(end);
  if (verb == "DIR") {
    dir(arguments, report);
  } else if (verb == "COPY") {
    copy(arguments, report);
  } else if (verb == "DEL" || verb == "ERASE") {
    del(arguments, report);
  } else if (!verb.empty()) {
    report.failure("Bad command or file name");
  }
  return std::move(report.outcome);
}

std::vector<LeftOut> DosShell::take_left_out() {
  std::vector<LeftOut> left_out = std::move(left_out_);
  left_out_.clear();
  return left_out;
}

std::vector<std::string> DosShell::dir_listing(std::string_view pattern, HostError& error,
                                                const Resolution* own_output, LeftOut* left_out) const {
  DosFileSystem::ListingTarget where = fs_.resolve_listing(pattern);
  error = where.error;
  if (error) return {};
  const std::string& directory = where.directory;
  std::vector<std::string> lines = {"", std::string(" Volume in drive ") + where.drive + " has no label",
                                    " Directory of  " + fs_.directory_text(directory), ""};
  size_t first_entry = lines.size();
  if (!fs_.is_drive_root(directory) && where.opened) {
    for (const char* own : {".", ".."}) {
      if (auto info = where.opened->followed(own)) {
        std::string line = std::string(own) + std::string(12 - std::string(own).size(), ' ');
        lines.push_back(line + "   <DIR>    " + dates_.text_of(info->st_mtime));
      }
    }
  }
  HostListing listing = list_host_directory(where.opened, directory);
  std::vector<HostEntry>& entries = listing.entries;
  if (left_out) {
    left_out->directory = directory;
    for (LeftOutEntry& entry : listing.left_out.entries) {
      if (matches_pattern(entry.host_name, where.name_pattern, "*")) left_out->entries.push_back(std::move(entry));
    }
  }
  // A file about to be made shows in its own listing, empty, as it would
  // were it made before the listing.
  if (own_output && !own_output->host_path && own_output->parent_host == directory) {
    HostEntry own{own_output->final_name, to_upper(own_output->final_name), false, {}};
    own.info.st_mode = S_IFREG | 0600;
    own.info.st_mtime = time(nullptr);
    std::string key = blank_filled_name(own.dos_name);
    auto later = std::find_if(entries.begin(), entries.end(),
                              [&](const HostEntry& entry) { return blank_filled_name(entry.dos_name) > key; });
    entries.insert(later, own);
  }
  for (const HostEntry& entry : entries) {
    if (matches_pattern(entry.dos_name, where.name_pattern, "*")) lines.push_back(entry_line(entry.dos_name, entry.info, dates_));
  }
  size_t count = lines.size() - first_entry;
  if (count == 0) {
    error = HostError::not_found;
    lines.push_back("File not found");
    return lines;
  }
  lines.push_back(right_aligned(std::to_string(count), 9) + " File(s) " +
                  right_aligned(std::to_string(fs_.listed_free_bytes(directory)), 10) + " bytes free");
  return lines;
}

void DosShell::dir(std::string_view arguments, Report& report) {
  std::string target;
  std::string_view pattern = trim(split_redirection(arguments, target));
  CommandOutcome& outcome = report.outcome;
  if (target.empty()) {
    HostError error;
    std::vector<std::string> lines = dir_listing(pattern, error, nullptr, &left_out_.emplace_back());
    if (lines.empty()) return report.failure(message_for(error));
    for (const std::string& line : lines) report.screen(line);
    // A listing that matched nothing ends in the words that say so.
    if (error) outcome = {false, lines.back(), {}, {}};
    return;
  }
  Resolution output = fs_.resolve(target);
  HostError listing_error;
  outcome.output_name = target;
  outcome.output_error = output.error ? output.error : write_listing(pattern, output, listing_error);
  if (outcome.output_error) {
    return report.failure(outcome.output_error == HostError::disk_full ? "Insufficient disk space"
                                                                       : "File creation error");
  }
  // Written to a file, a listing that matched nothing shows no words.
  outcome.succeeded = !listing_error;
}

// The listing is written whole before it takes its name: a listing cut short
// by a full disk is never there to be read as the directory.
HostError DosShell::write_listing(std::string_view pattern, const Resolution& output, HostError& listing_error) {
  if (output.final_name.empty() || output.is_directory) return HostError::not_accessible;
  std::shared_ptr<const HostDirectory> parent;
  if (HostError error = parent_to_work_in(output, parent)) return error;
  HostDirectory directory = *parent;
  std::string name = output.host_path ? output.host_name : output.final_name;
  NewFile file;
  HostError refused = file.create(directory);
  // Only a directory that refuses new files sends the listing elsewhere: a
  // full disk is a failure, and a file there is not to be shadowed.
  if (refused == HostError::denied && !output.host_path) {
    return keep_listing_elsewhere(pattern, output, std::move(directory), listing_error);
  }
  if (refused) return refused;
  if (HostError error = write_whole(file.descriptor(), listing_text(pattern, output, listing_error))) return error;
  struct stat written;
  if (fstat(file.descriptor(), &written) != 0) return HostError::from_errno(errno);
  if (HostError error = fs_.publish(file, name)) return error;
  // What it is once named is what is read back and deleted, as long as it
  // still holds the listing: taking its name changes its ctime, a write its
  // size or mtime.
  MadeFile made{std::move(directory), name, {}, {}};
  if (fstat(file.descriptor(), &made.info) != 0) return HostError::from_errno(errno);
  // A listing that took the place of a file others may write (another's,
  // its mode kept) is theirs to rewrite before it is read. One that took a
  // free name is private whatever modes the file system shows (ntfs-3g
  // shows every file as 0777).
  bool others_may_write = !file.took_a_new_name() &&
                          (made.info.st_uid != geteuid() || (made.info.st_mode & (S_IWGRP | S_IWOTH)));
  if (others_may_write || made.info.st_size != written.st_size || !same_time(made.info.st_mtim, written.st_mtim)) {
    return HostError::changed_meanwhile;
  }
  made_files_.push_back(std::move(made));
  return HostError::none;
}

// A directory that may not be written (read-only media, another user's)
// still has its listing, the same as one written there would be; it is read
// back and deleted by its name as that one.
HostError DosShell::keep_listing_elsewhere(std::string_view pattern, const Resolution& output,
                                           HostDirectory directory, HostError& listing_error) {
  MadeFile made{std::move(directory), output.final_name, {}, {}};
  if (HostError error = make_unlisted_file(made.kept_elsewhere)) return error;
  if (HostError error = write_whole(made.kept_elsewhere.get(), listing_text(pattern, output, listing_error))) {
    return error;
  }
  if (fstat(made.kept_elsewhere.get(), &made.info) != 0) return HostError::from_errno(errno);
  made_files_.push_back(std::move(made));
  return HostError::none;
}

std::string DosShell::listing_text(std::string_view pattern, const Resolution& output, HostError& listing_error) {
  std::string text;
  for (const std::string& line : dir_listing(pattern, listing_error, &output, &left_out_.emplace_back())) {
    text += line + "\r\n";
  }
  return text;
}

void DosShell::copy(std::string_view arguments, Report& report) {
  std::vector<std::string_view> names = words(arguments);
  if (names.empty() || names.size() > 2) {
    return report.failure(names.empty() ? "Required parameter missing" : "Too many parameters");
  }
  auto failed = [&](const std::string& message) {
    if (!message.empty()) report.failure(message);
    report.outcome.succeeded = false;
    report.screen(right_aligned("0", 9) + " File(s) copied");
  };
  // Opening the source tells what it is.
  Resolution source = fs_.resolve(names[0], Wildcards::refused, EntryDetails::name_only);
  OpenedFile input;
  std::shared_ptr<const HostDirectory> source_directory;
  HostError opened_source = source.error || !source.host_path || source.is_directory
                                ? source.error
                                : open_source(source, input, source_directory);
  if (opened_source == HostError::foreign_owner) return failed(message_about(opened_source, names[0]));
  if (source.error || !source.host_path || source.is_directory || opened_source) {
    return failed(message_for(source, "File not found - " + std::string(names[0])));
  }
  std::string_view given = names.size() == 2 ? names[1] : ".";
  Resolution destination = fs_.resolve(given);
  bool wants_directory = given.back() == '\\' || given.back() == '/' || given.back() == ':';
  if (destination.error || (wants_directory && !destination.is_directory)) {
    return failed(message_for(destination, message_for(destination.error ? destination.error : HostError::path_not_found)));
  }
  std::string target_name = destination.final_name;
  std::shared_ptr<const HostDirectory> opened;
  std::optional<struct stat> opened_state;
  bool into_directory = destination.is_directory && destination.host_path;
  HostError opening =
      into_directory ? fs_.directory_named(destination, opened, opened_state) : destination.parent_error;
  if (!into_directory) opened = destination.parent;
  bool target_exists = destination.host_path.has_value();
  const struct stat* directory_state = nullptr;
  if (into_directory && opened) {
    // Into a directory: under the source's name, found there in any case.
    target_name = source.host_name;
    if (opened_state) directory_state = &*opened_state;
    std::vector<std::string> alike;
    std::optional<HostEntry> found = fs_.find_entry(opened, target_name, directory_state, &alike);
    if (!alike.empty()) return failed(names_alike_text(alike));
    if (found) target_name = found->host_name;
    target_exists = found.has_value();
  } else if (destination.host_path) {
    target_name = destination.host_name;
  }
  if (!opening && opened) opening = may_work_in(*opened);
  if (opening) return failed(message_for(opening));
  HostDirectory directory = *opened;
  // A name the lookup found free is taken by a link that never replaces:
  // should it be taken meanwhile, the copy looks at it then.
  std::optional<struct stat> entry = target_exists ? directory.entry(target_name) : std::nullopt;
  auto existing = entry && S_ISLNK(entry->st_mode) ? directory.followed(target_name) : entry;
  if (existing && same_file(*existing, input.info)) return failed("File cannot be copied onto itself");
  if (HostError error = copy_file(input, std::move(directory), target_name, entry, existing, directory_state)) {
    return failed(error == HostError::cancelled ? "" : message_about(error, target_name));
  }
  last_copy_->source_directory = *source_directory;
  last_copy_->source_name = source.host_name;
  last_copy_->source = std::move(input);
  last_copy_->drive = destination.drive;
  report.screen(right_aligned("1", 9) + " File(s) copied");
}

// The copy is made unnamed and takes its name only when complete; it keeps
// the source's date, as DOS's COPY does.
HostError DosShell::copy_file(const OpenedFile& source, HostDirectory directory, const std::string& name,
                              const std::optional<struct stat>& entry, const std::optional<struct stat>& leads_to,
                              const struct stat* directory_state) {
  // What publishing would refuse is refused before anything is copied.
  if (entry) {
    if (HostError error = may_act_on(directory, *entry)) return error;
    if (leads_to && !S_ISREG(leads_to->st_mode)) return HostError::not_accessible;
    if (S_ISREG(entry->st_mode) && is_read_only(directory, name)) return HostError::denied;
  }
  NewFile copy;
  if (HostError error = copy.create(std::move(directory), copy_mode(source.info))) return error;
  if (HostError error = copy.copy_from(source, stop_)) return error;
  timespec times[2] = {source.info.st_atim, source.info.st_mtim};
  futimens(copy.descriptor(), times);
  if (HostError error = fs_.publish(copy, name, directory_state)) return error;
  last_copy_ = LastCopy{{}, "", {}, 'C', copy.take_descriptor()};
  return HostError::none;
}

void DosShell::del(std::string_view arguments, Report& report) {
  std::vector<std::string_view> names = words(arguments);
  if (names.size() != 1) {
    return report.failure(names.empty() ? "Required parameter missing" : "Too many parameters");
  }
  // The entry is looked at where it is removed.
  Resolution target = fs_.resolve(names[0], Wildcards::refused, EntryDetails::name_only);
  if (drop_kept_listing(target)) return;
  if (target.error || !target.host_path) return report.failure(message_for(target, "File not found"));
  std::shared_ptr<const HostDirectory> directory;
  const std::string& name = target.host_name;
  HostError error = target.is_directory ? HostError::denied : parent_to_work_in(target, directory);
  if (!error && is_last_copy_source(*directory, name)) return remove_moved(*directory, name, report);
  if (!error) error = remove(*directory, name);
  if (error) report.failure(del_failure_words(error, name, " changed since it was made; it is kept"));
}

bool DosShell::is_last_copy_source(const HostDirectory& directory, std::string_view name) const {
  return last_copy_ && last_copy_->source_name == name && same_directory(last_copy_->source_directory, directory);
}

void DosShell::remove_moved(const HostDirectory& directory, std::string_view name, Report& report) {
  LastCopy& last = *last_copy_;
  // A source written, cut or renamed over since the copy opened it gave a
  // copy of no one moment: it is copied, but never deleted as moved.
  struct stat now;
  bool unchanged_since = fstat(last.source.fd.get(), &now) == 0 && unchanged(last.source.info, now);
  HostError error = unchanged_since ? HostError::none : HostError::changed_meanwhile;
  if (!error && fdatasync(last.copy.get()) != 0) {
    return report.failure(write_failure_words(HostError::from_errno(errno), last.drive));
  }
  std::optional<uint64_t> copied;
  if (!error && keeps_whole_seconds(last.source.info)) {
    copied = digest_of_file(last.copy.get());
    if (!copied) error = HostError::changed_meanwhile;
  }
  if (!error) error = fs_.remove_entry(directory, name, &last.source.info, unchanged, copied);
  if (error) report.failure(del_failure_words(error, name, " changed while it was copied; it is kept"));
}

}  // namespace qx::platform
