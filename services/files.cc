// File services over the host file system with DOS names.
#include "services/files.h"

#include <algorithm>

#include "platform/host/change_watch.h"
#include "platform/dos/file_system.h"
#include "platform/dos/dos_shell.h"
#include "platform/host/host_file.h"
#include "platform/host/host_fs.h"

namespace qx {

struct Files::OpenFile {
  Mode mode;
  std::string name;
  platform::OpenedFile input;
  // Where an input was opened, and its name there (none for a listing kept
  // elsewhere).
  platform::HostDirectory directory;
  std::string host_name;
  platform::HostReader reader;
  // An output: the new file, and the name it takes at close_file (none for a
  // scratch, which replace_file places).
  platform::NewFile output;
  std::string output_name;
  platform::HostWriter writer;
  int record_length = 1;
  int column = 1;  // for print zones in the file
};

// ZORBEL-style scratch: the new content, and the file it is to replace.
struct Files::Scratch {
  platform::NewFile file;
  platform::OpenedFile original;
  std::string original_name;  // in the new file's directory
  std::string scratch_name;
  // Asked before the watch starts: the kernel is asked by opening the file
  // for writing, which the watch would take for another program's write.
  // Any later change of mode or ACL is a change the watch sees.
  bool original_read_only = false;
  // On the original, from before its first byte is read; shared with the
  // reader that shows it the bytes.
  std::shared_ptr<platform::ChangeWatch> watch = std::make_shared<platform::ChangeWatch>();
};

namespace {

using platform::final_component;
using platform::Resolution;

bool is_all_lower_case(std::string_view name) {
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

// "ABC     .TXT" names ABC.TXT and "README  .   " names README.
std::string without_padding(std::string_view name) {
  std::string_view directory = name.substr(0, name.size() - final_component(name).size());
  std::string_view file = final_component(name);
  size_t dot = file.find('.');
  std::string base(file.substr(0, dot));
  std::string extension(dot == std::string_view::npos ? "" : file.substr(dot + 1));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!extension.empty() && extension.back() == ' ') extension.pop_back();
  return std::string(directory) + base + (extension.empty() ? "" : "." + extension);
}

// DIRFILE, then DIRFILE1, DIRFILE2, ..., the base cut to keep within 8 characters.
std::string numbered_name(std::string_view wanted, int number) {
  if (number == 0) return std::string(wanted);
  size_t dot = wanted.find('.');
  std::string base(wanted.substr(0, dot));
  std::string extension(dot == std::string_view::npos ? "" : wanted.substr(dot));
  std::string digits = std::to_string(number);
  base.resize(std::min(base.size(), 8 - digits.size()));
  return base + digits + extension;
}

// The run-time error of each way a host operation fails: the one place where
// the file layer's terms become the programs' error numbers.
int error_number_of(platform::HostError error) {
  using platform::HostError;
  switch (error.kind()) {
    case HostError::none: return 0;
    case HostError::not_found: return error_number::kFileNotFound;
    case HostError::path_not_found: return error_number::kPathNotFound;
    case HostError::exists: return error_number::kFileAlreadyExists;
    case HostError::disk_full: return error_number::kDiskFull;
    case HostError::bad_name: return error_number::kBadFileName;
    case HostError::no_drive: return error_number::kDeviceUnavailable;
    case HostError::denied: return error_number::kPermissionDenied;
    case HostError::device_io: return error_number::kDeviceIo;
    case HostError::changed_meanwhile: return error_number::kFileChanged;
    case HostError::foreign_owner: return error_number::kForeignOwner;
    case HostError::ambiguous: return error_number::kAmbiguousName;
    case HostError::not_accessible:
    case HostError::cancelled:  // never here: the file services pass the host no stop check
      return error_number::kPathFileAccess;
  }
  return error_number::kPathFileAccess;
}

[[noreturn]] void throw_run_error(platform::HostError error, std::string_view name) {
  throw RunError(error_number_of(error), std::string(name));
}

// The failure of a lookup of `name`; a name that several files answer to
// fails naming them.
[[noreturn]] void raise_unresolved(platform::HostError error, const std::vector<std::string>& alike,
                                   std::string_view name) {
  if (error == platform::HostError::ambiguous) {
    throw RunError(error_number::kAmbiguousName, platform::names_alike_text(alike));
  }
  throw_run_error(error, name);
}

// The failure `error`, if any, of a host operation on `name`.
void raise_if(platform::HostError error, std::string_view name) {
  if (error) throw_run_error(error, name);
}

// A heading longer than its row loses its middle, at backslashes where it
// has them: D:\AAA\...\XYZ.
std::string fitted_to_row(const std::string& text) {
  constexpr size_t kRow = kScreenColumns;
  const std::string gap = "...";
  if (text.size() <= kRow) return text;
  size_t front = (kRow - gap.size()) / 2;
  size_t back = text.size() - (kRow - gap.size() - front);
  if (size_t slash = text.rfind('\\', front - 1); slash != std::string::npos && slash > 2) front = slash + 1;
  if (size_t slash = text.find('\\', back); slash != std::string::npos) back = slash;
  return text.substr(0, front) + gap + text.substr(back);
}

// The directory that holds the resolved name, as the lookup opened it.
platform::HostDirectory directory_of(const Resolution& where, std::string_view name) {
  std::shared_ptr<const platform::HostDirectory> directory;
  raise_if(platform::parent_to_work_in(where, directory), name);
  return *directory;
}

}  // namespace

Files::Files(const platform::DosFileSystem& fs, Console& console, Outcome& outcome,
             std::function<bool()> stop_requested, std::function<void()> between_blocks)
    : fs_(fs),
      console_(console),
      outcome_(outcome),
      shell_(std::make_unique<platform::DosShell>(fs, std::move(stop_requested))),
      between_blocks_(std::move(between_blocks)) {}

Files::~Files() { close_at_end(); }

void Files::raise_bad_number(FileNumber number) const {
  bool open = number >= 1 && number < static_cast<int>(open_.size()) && open_[number];
  throw RunError(open ? error_number::kBadFileMode : error_number::kBadFileNumber);
}

Files::OpenFile* Files::find(FileNumber number, Mode mode) const {
  if (number < 1 || number >= static_cast<int>(open_.size())) return nullptr;
  OpenFile* file = open_[number].get();
  return file && file->mode == mode ? file : nullptr;
}

Files::OpenFile& Files::slot_for(FileNumber number, Mode mode) const {
  if (OpenFile* file = find(number, mode)) return *file;
  raise_bad_number(number);
}

Files::OpenFile& Files::new_slot(FileNumber number, Mode mode, std::string_view name) {
  if (number < 1 || number >= static_cast<int>(open_.size())) throw RunError(error_number::kBadFileNumber);
  if (open_[number]) throw RunError(error_number::kFileAlreadyOpen, std::string(name));
  open_[number] = std::make_unique<OpenFile>();
  open_[number]->mode = mode;
  open_[number]->name = std::string(name);
  return *open_[number];
}

void Files::know_typed_command_line(std::string_view typed) {
  std::string line = without_outer_blanks(typed);
  if (line.empty()) return;
  typed_words_ = {line};
  for (size_t start = 0; start < line.size();) {
    size_t end = std::min(line.find(' ', start), line.size());
    if (end > start) typed_words_.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
}

Resolution Files::resolve(std::string_view name) const {
  // Typed at a prompt as it stands, or typed so on the command line and
  // upper-cased since; anything else, a listing's name say, is a DOS name.
  for (const std::string& typed : console_.lines_typed()) {
    if (typed == name) return fs_.resolve(name, platform::Wildcards::refused, platform::EntryDetails::all,
                                          platform::Spelling::as_typed);
  }
  // A word typed as the name itself wins; two spellings that both upper-case
  // to it (`vanto Abc.txt ABC.TXT`) say nothing about which is meant.
  const std::string* spelling = nullptr;
  for (const std::string& typed : typed_words_) {
    if (typed == name) return fs_.resolve(name, platform::Wildcards::refused, platform::EntryDetails::all,
                                          platform::Spelling::as_typed);
    if (platform::to_upper(typed) != name) continue;
    if (spelling && *spelling != typed) return fs_.resolve(name);
    spelling = &typed;
  }
  if (!spelling) return fs_.resolve(name);
  return fs_.resolve(*spelling, platform::Wildcards::refused, platform::EntryDetails::all, platform::Spelling::as_typed);
}

Resolution Files::resolve_existing(std::string_view name) const {
  Resolution where = resolve(name);
  require_existing(where, name);
  return where;
}

void Files::require_existing(const Resolution& where, std::string_view name) const {
  if (where.error) raise_unresolved(where.error, where.alike, name);
  if (!where.host_path) throw RunError(error_number::kFileNotFound, std::string(name));
  if (where.is_directory) throw RunError(error_number::kPathFileAccess, std::string(name));
}

void Files::open_input(FileNumber number, std::string_view name) {
  Resolution where = resolve(name);
  // A listing that its directory would not take is read where it was kept.
  const platform::MadeFile* made = shell_->kept_listing(where);
  platform::HostDirectory directory;
  std::string_view host_name;
  if (!made) {
    require_existing(where, name);
    directory = directory_of(where, name);
    host_name = where.host_name;
  }
  OpenFile& file = new_slot(number, Mode::input, name);
  platform::HostError error = made ? platform::reopen_for_reading(made->kept_elsewhere, file.input)
                                   : platform::open_for_reading(directory, host_name, file.input);
  if (error) {
    open_[number].reset();
    throw_run_error(error, name);
  }
  // A listing a command wrote is read back only while it is that very file,
  // as written: another user may have put another under its name.
  if (!made) made = shell_->made_file(directory, host_name);
  if (made && !platform::as_written(made->info, file.input.info)) {
    open_[number].reset();
    throw RunError(error_number::kFileChanged, std::string(name));
  }
  file.directory = std::move(directory);
  file.host_name = std::string(host_name);
  file.reader.attach(file.input.fd.get(), between_blocks_);
}

void Files::open_random(FileNumber number, std::string_view name, int record_length) {
  if (record_length < 1) throw RunError(error_number::kIllegalFunctionCall);
  open_input(number, name);
  open_[number]->mode = Mode::random;
  open_[number]->record_length = record_length;
}

Files::OpenFile* Files::input_named(std::string_view name) const {
  for (const auto& file : open_) {
    if (file && file->mode != Mode::output && file->name == name) return file.get();
  }
  return nullptr;
}

bool Files::is_open_for_input(const struct stat& info) const {
  for (const auto& file : open_) {
    if (file && file->mode != Mode::output && platform::same_file(file->input.info, info)) return true;
  }
  return false;
}

void Files::open_output(FileNumber number, std::string_view name, std::string_view named_after) {
  Resolution where = resolve(name);
  if (where.error) raise_unresolved(where.error, where.alike, name);
  if (where.final_name.empty() || where.is_directory) throw RunError(error_number::kPathFileAccess, std::string(name));
  platform::HostDirectory directory = directory_of(where, name);
  std::string host_name = where.final_name;
  if (where.host_path) {
    host_name = where.host_name;
    // An output is never one of the inputs, under another name or through a link.
    auto existing = directory.followed(host_name);
    if (existing && is_open_for_input(*existing)) throw RunError(error_number::kFileAlreadyOpen, std::string(name));
    auto entry = directory.entry(host_name);
    if (entry) raise_if(platform::may_act_on(directory, *entry), name);
    if (entry && !S_ISREG(entry->st_mode) && !S_ISLNK(entry->st_mode)) {
      throw RunError(error_number::kPathFileAccess, std::string(name));
    }
    if (entry && S_ISREG(entry->st_mode) && platform::is_read_only(directory, host_name)) {
      throw RunError(error_number::kPermissionDenied, std::string(name));
    }
  } else if (!named_after.empty()) {
    Resolution model = resolve(named_after);
    if (model.host_path && is_all_lower_case(model.host_name)) host_name = platform::to_lower(host_name);
  }
  // A copy of an open input is never more open than that file.
  const OpenFile* model = named_after.empty() ? nullptr : input_named(named_after);
  mode_t mode = model ? platform::copy_mode(model->input.info) : 0666;
  OpenFile& file = new_slot(number, Mode::output, name);
  if (platform::HostError error = file.output.create(std::move(directory), mode)) {
    open_[number].reset();
    throw_run_error(error, name);
  }
  file.output_name = host_name;
  file.writer.attach(file.output.descriptor());
}

std::string Files::open_scratch_beside(FileNumber number, std::string_view file_name, std::string_view scratch_name) {
  auto scratch = std::make_unique<Scratch>();
  scratch->scratch_name = std::string(scratch_name);
  OpenFile* input = input_named(file_name);
  platform::HostDirectory opened_in;
  std::string host_name;
  if (input) {
    scratch->original = input->input.duplicate();
    opened_in = input->directory;
    host_name = input->host_name;
  } else {
    Resolution where = resolve_existing(file_name);
    opened_in = directory_of(where, file_name);
    host_name = where.host_name;
    raise_if(platform::open_for_reading(opened_in, host_name, scratch->original), file_name);
  }
  platform::HostDirectory directory;
  raise_if(platform::locate(scratch->original, opened_in, host_name, directory, scratch->original_name), file_name);
  // The file is to be replaced where it is: not when another user planted it there.
  raise_if(platform::may_act_on(directory, scratch->original.info), file_name);
  scratch->original_read_only = platform::is_read_only(scratch->original);
  scratch->watch->start(scratch->original, directory, scratch->original_name, input != nullptr);
  if (input) {
    input->reader.show_each_block_to([watch = scratch->watch](std::string_view block) { watch->read_bytes(block); });
  }
  OpenFile& file = new_slot(number, Mode::output, scratch_name);
  if (platform::HostError error = scratch->file.create(std::move(directory))) {
    open_[number].reset();
    throw_run_error(error, scratch_name);
  }
  file.writer.attach(scratch->file.descriptor());
  std::string key = std::string(scratch_name);
  scratches_[key] = std::move(scratch);
  return key;
}

std::string_view Files::read_record_block(FileNumber number) {
  OpenFile& file = slot_for(number, Mode::random);
  if (file.record_length != 1) throw RunError(error_number::kBadFileMode, file.name);
  std::string_view records = file.reader.take_buffered();
  if (file.reader.error()) throw_run_error(file.reader.error(), file.name);
  return records;
}

void Files::read_file_line(FileNumber number, std::string& line) {
  OpenFile& file = slot_for(number, Mode::input);
  if (!file.reader.read_line(line)) {
    if (file.reader.error()) throw_run_error(file.reader.error(), file.name);
    throw RunError(error_number::kInputPastEnd, file.name);
  }
  if (file.reader.error()) throw_run_error(file.reader.error(), file.name);
}

std::string Files::read_file_line(FileNumber number) {
  std::string line;
  read_file_line(number, line);
  return line;
}

std::string Files::read_item(FileNumber number) {
  std::string line = read_file_line(number);
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  size_t comma = line.find(',', start);
  return line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
}

bool Files::end_of_file(FileNumber number) {
  if (OpenFile* file = find(number, Mode::random)) return file->reader.at_end();
  OpenFile& file = slot_for(number, Mode::input);
  bool at_end = file.reader.at_end();
  if (file.reader.error()) throw_run_error(file.reader.error(), file.name);
  return at_end;
}

void Files::print(FileNumber number, PrintList items) {
  OpenFile& file = slot_for(number, Mode::output);
  // Straight into the file's buffer: a print for every line of a large file
  // must neither allocate nor copy twice.
  auto put = [&](std::string_view bytes) {
    if (!file.writer.write(bytes)) raise_write_error(number);
  };
  auto pad_to = [&](int column) {
    if (column > file.column) put(std::string(static_cast<size_t>(column - file.column), ' '));
    file.column = column;
  };
  for (const PrintItem& item : items) {
    switch (item.kind()) {
      case PrintItem::Kind::text:
        put(item.text());
        file.column += static_cast<int>(item.text().size());
        break;
      case PrintItem::Kind::zone:
        pad_to(((file.column - 1) / kZoneWidth + 1) * kZoneWidth + 1);
        break;
      case PrintItem::Kind::tab:
        pad_to(item.column());
        break;
      case PrintItem::Kind::line_end:
        put("\r\n");
        file.column = 1;
        break;
    }
  }
}

void Files::flush_output(FileNumber number) {
  OpenFile& file = slot_for(number, Mode::output);
  if (file.writer.finish()) raise_write_error(number);
}

void Files::raise_write_error(FileNumber number) {
  OpenFile& file = *open_[number];
  throw_run_error(file.writer.error() ? file.writer.error() : platform::HostError::disk_full, file.name);
}

void Files::close_file(FileNumber number) {
  if (number < 1 || number >= static_cast<int>(open_.size())) throw RunError(error_number::kBadFileNumber);
  std::unique_ptr<OpenFile> file = std::move(open_[number]);
  if (!file || file->mode != Mode::output) return;
  raise_if(file->writer.finish(), file->name);
  if (file->output.is_open()) publish_output(*file);
}

// The complete output takes its name. It is checked again: the name may
// have become another file since the output was opened.
void Files::publish_output(OpenFile& file) {
  auto existing = file.output.directory().followed(file.output_name);
  if (existing && is_open_for_input(*existing)) throw RunError(error_number::kFileAlreadyOpen, file.name);
  raise_if(file.output.publish(file.output_name), file.name);
}

void Files::close_all() {
  for (FileNumber number = 1; number < static_cast<int>(open_.size()); ++number) close_file(number);
}

void Files::close_at_end() {
  // Unfinished outputs and scratches go with their objects: nothing of them
  // is ever seen under a name.
  for (auto& file : open_) file.reset();
  scratches_.clear();
  shell_->remove_made_files();
}

void Files::delete_file(std::string_view name) {
  Resolution where = resolve(name);
  if (shell_->drop_kept_listing(where)) return;
  require_existing(where, name);
  platform::HostDirectory directory = directory_of(where, name);
  raise_if(shell_->remove(directory, where.host_name), name);
}

void Files::rename_file(std::string_view old_name, std::string_view new_name, const Spelling& spelling) {
  std::string old_clean = without_padding(old_name);
  std::string new_clean = without_padding(new_name);
  Resolution old_where = resolve_existing(old_clean);
  Resolution new_where = resolve(new_clean);
  if (new_where.error) raise_unresolved(new_where.error, new_where.alike, new_clean);
  if (new_where.final_name.empty()) throw RunError(error_number::kBadFileName, new_clean);
  std::string old_host_name = old_where.host_name;
  std::string new_host_name = new_where.final_name;
  if (is_all_lower_case(old_host_name)) {
    new_host_name = platform::to_lower(new_host_name);
  } else if (spelling) {
    std::string spelled = without_padding(spelling(old_host_name));
    if (platform::to_upper(spelled) == platform::to_upper(new_host_name)) new_host_name = spelled;
  }
  const std::string& found_new = new_where.host_name;
  platform::HostDirectory from = directory_of(old_where, old_clean);
  platform::HostDirectory to = directory_of(new_where, new_clean);
  raise_if(fs_.rename_entry(from, old_host_name, to, new_host_name, found_new), new_clean);
}

void Files::replace_file(const std::string& scratch_key, std::string_view file_name) {
  auto found = scratches_.find(scratch_key);
  if (found == scratches_.end()) throw RunError(error_number::kBadFileNumber, std::string(file_name));
  Scratch& scratch = *found->second;
  // An exchange of names needs only the directory's permission: a file that
  // may not be written is refused here, as writing it in place would be.
  if (scratch.original_read_only) throw RunError(error_number::kPermissionDenied, std::string(file_name));
  raise_if(scratch.file.take_attributes_of(scratch.original), file_name);
  raise_if(scratch.file.flush(), file_name);
  const std::string& scratch_name = scratch.scratch_name;
  raise_if(scratch.file.exchange_with(scratch.original_name, scratch.original, *scratch.watch,
                                      [&](int attempt) { return numbered_name(scratch_name, attempt); }),
           file_name);
  scratches_.erase(found);
}

bool Files::is_program_output(std::string_view name) const {
  if (!platform::standard_output_is_a_file()) return false;
  Resolution where = resolve(name);
  return !where.error && where.host_path && platform::is_standard_output(where.info);
}

bool has_wildcard(std::string_view name) { return platform::has_wildcard(name); }

bool Files::file_exists(std::string_view name) const {
  Resolution where = resolve(without_padding(name));
  return !where.error && where.host_path && !where.is_directory;
}

std::string Files::free_name(std::string_view wanted) const {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = numbered_name(wanted, attempt);
    Resolution where = resolve(candidate);
    if (!where.error && !where.host_path) return candidate;
  }
  throw RunError(error_number::kFileAlreadyExists, std::string(wanted));
}

void Files::list_files(std::string_view pattern) {
  Matches matches = match_files(pattern);
  list_files(matches, 0, matches.names.size());
}

Matches Files::match_files(std::string_view pattern) {
  platform::DosFileSystem::ListingTarget where = fs_.resolve_listing(pattern);
  if (where.error) raise_unresolved(where.error, where.alike, pattern);
  Matches matches{where.directory, {}};
  platform::HostListing listing = platform::list_host_directory(where.opened, where.directory);
  for (const platform::HostEntry& entry : listing.entries) {
    if (!entry.is_directory && platform::matches_pattern(entry.dos_name, where.name_pattern, "")) {
      matches.names.push_back(platform::blank_filled_name(entry.dos_name));
    }
  }
  std::erase_if(listing.left_out.entries, [&](const platform::LeftOutEntry& entry) {
    return entry.is_directory || !platform::matches_pattern(entry.host_name, where.name_pattern, "");
  });
  left_out_.add(listing.left_out);
  if (matches.names.empty()) throw RunError(error_number::kFileNotFound, std::string(pattern));
  return matches;
}

void Files::list_files(const Matches& matches, size_t first, size_t count) {
  console_.print({fitted_to_row(fs_.directory_text(matches.directory)), line_end});
  const size_t end = std::min(matches.names.size(), first + count);
  for (size_t i = first; i < end; ++i) {
    size_t field = (i - first) % 4;
    if (i > first && field == 0) console_.print({line_end});
    console_.print({tab_to(1 + 18 * static_cast<int>(field)), matches.names[i]});
  }
  console_.print({line_end, static_cast<int64_t>(fs_.listed_free_bytes(matches.directory)), "Bytes free", line_end});
}

void Files::run_command(std::string_view command_line) {
  platform::CommandOutcome done =
      shell_->run(command_line, [&](std::string_view line) { console_.print({line, line_end}); });
  last_command_succeeded_ = done.succeeded;
  if (!done.failure.empty()) outcome_.note_failure_shown(without_outer_blanks(command_line) + ": " + done.failure);
  for (const platform::LeftOut& listing : shell_->take_left_out()) left_out_.add(listing);
  if (done.output_error) throw_run_error(done.output_error, done.output_name);
}

}  // namespace qx
