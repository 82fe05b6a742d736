// File services over the host file system with DOS names.
#include "services/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_names.h"
#include "platform/dos_shell.h"
#include "platform/host_file.h"

namespace qx {

struct Files::OpenFile {
  Mode mode;
  std::string name;
  std::string host_path;
  platform::HostReader reader;
  platform::HostWriter writer;
  int record_length = 1;
  bool scratch = false;
  int column = 1;  // for print zones in the file
};

namespace {

using platform::Resolution;

bool is_all_lower_case(std::string_view name) {
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view final_component(std::string_view path) {
  size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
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

std::string real_path_of(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : path;
}

// The failure of the host call just made, for the file `name`.
[[noreturn]] void raise_host_error(std::string_view name) {
  int error = platform::dos_error::from_errno(errno);  // before anything can change errno
  throw RunError(error, std::string(name));
}

std::string directory_of(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

}  // namespace

Files::Files(const platform::DosFileSystem& fs, Console& console)
    : fs_(fs), console_(console), shell_(std::make_unique<platform::DosShell>(fs)) {}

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

Resolution Files::resolve_existing(std::string_view name) const {
  Resolution where = fs_.resolve(name);
  if (where.error) throw RunError(where.error, std::string(name));
  if (!where.host_path) throw RunError(error_number::kFileNotFound, std::string(name));
  if (where.is_directory) throw RunError(error_number::kPathFileAccess, std::string(name));
  return where;
}

void Files::open_input(FileNumber number, std::string_view name) {
  Resolution where = resolve_existing(name);
  OpenFile& file = new_slot(number, Mode::input, name);
  if (int error = file.reader.open(*where.host_path)) {
    open_[number].reset();
    throw RunError(error, std::string(name));
  }
  file.host_path = *where.host_path;
}

void Files::open_random(FileNumber number, std::string_view name, int record_length) {
  if (record_length < 1) throw RunError(error_number::kIllegalFunctionCall);
  open_input(number, name);
  open_[number]->mode = Mode::random;
  open_[number]->record_length = record_length;
}

void Files::open_writer(FileNumber number, std::string_view name, const std::string& host_path,
                        platform::Creation creation) {
  OpenFile& file = new_slot(number, Mode::output, name);
  if (int error = file.writer.open(host_path, creation)) {
    open_[number].reset();
    throw RunError(error, std::string(name));
  }
  file.host_path = host_path;
}

void Files::open_output(FileNumber number, std::string_view name, std::string_view named_after) {
  Resolution where = fs_.resolve(name);
  if (where.error) throw RunError(where.error, std::string(name));
  if (where.final_name.empty() || where.is_directory) throw RunError(error_number::kPathFileAccess, std::string(name));
  std::string host_path;
  if (where.host_path) {
    host_path = *where.host_path;
  } else {
    std::string host_name = where.final_name;
    if (!named_after.empty()) {
      Resolution model = fs_.resolve(named_after);
      if (model.host_path && is_all_lower_case(final_component(*model.host_path))) host_name = to_lower(host_name);
    }
    host_path = platform::join_host_path(where.parent_host, host_name);
  }
  open_writer(number, name, host_path, platform::Creation::truncate);
}

std::string Files::open_scratch_beside(FileNumber number, std::string_view file_name, std::string_view scratch_name) {
  Resolution where = fs_.resolve(file_name);
  if (where.error) throw RunError(where.error, std::string(file_name));
  std::string directory = where.host_path ? directory_of(real_path_of(*where.host_path)) : where.parent_host;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = numbered_name(scratch_name, attempt);
    if (platform::find_host_entry(directory, candidate)) continue;
    std::string host_path = platform::join_host_path(directory, candidate);
    OpenFile& file = new_slot(number, Mode::output, candidate);
    int error = file.writer.open(host_path, platform::Creation::exclusive);
    if (error == platform::dos_error::kFileExists) {
      open_[number].reset();
      continue;
    }
    if (error) {
      open_[number].reset();
      throw RunError(error, candidate);
    }
    file.host_path = host_path;
    file.scratch = true;
    scratch_paths_.insert(host_path);
    return host_path;
  }
  throw RunError(error_number::kFileAlreadyExists, std::string(scratch_name));
}

std::string_view Files::read_record_block(FileNumber number) {
  OpenFile& file = slot_for(number, Mode::random);
  if (file.record_length != 1) throw RunError(error_number::kBadFileMode, file.name);
  std::string_view records = file.reader.take_buffered();
  if (file.reader.error()) throw RunError(file.reader.error(), file.name);
  return records;
}

void Files::read_file_line(FileNumber number, std::string& line) {
  OpenFile& file = slot_for(number, Mode::input);
  if (!file.reader.read_line(line)) {
    if (file.reader.error()) throw RunError(file.reader.error(), file.name);
    throw RunError(error_number::kInputPastEnd, file.name);
  }
  if (file.reader.error()) throw RunError(file.reader.error(), file.name);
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
  if (file.reader.error()) throw RunError(file.reader.error(), file.name);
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

void Files::raise_write_error(FileNumber number) {
  OpenFile& file = *open_[number];
  throw RunError(file.writer.error() ? file.writer.error() : error_number::kDiskFull, file.name);
}

void Files::close_file(FileNumber number) {
  if (number < 1 || number >= static_cast<int>(open_.size())) throw RunError(error_number::kBadFileNumber);
  std::unique_ptr<OpenFile> file = std::move(open_[number]);
  if (!file) return;
  if (file->mode == Mode::output) {
    if (int error = file->writer.close()) throw RunError(error, file->name);
  }
}

void Files::close_all() {
  for (FileNumber number = 1; number < static_cast<int>(open_.size()); ++number) close_file(number);
}

void Files::close_at_end() {
  for (auto& file : open_) {
    if (!file) continue;
    if (file->scratch) {
      file->writer.abandon();
    } else if (file->mode == Mode::output) {
      file->writer.close();
    }
    file.reset();
  }
  for (const std::string& path : scratch_paths_) ::unlink(path.c_str());
  scratch_paths_.clear();
}

void Files::delete_file(std::string_view name) {
  Resolution where = resolve_existing(name);
  if (int error = platform::remove_host_entry(*where.host_path)) throw RunError(error, std::string(name));
}

void Files::rename_file(std::string_view old_name, std::string_view new_name) {
  std::string old_clean = without_padding(old_name);
  std::string new_clean = without_padding(new_name);
  Resolution old_where = resolve_existing(old_clean);
  Resolution new_where = fs_.resolve(new_clean);
  if (new_where.error) throw RunError(new_where.error, new_clean);
  if (new_where.final_name.empty()) throw RunError(error_number::kBadFileName, new_clean);
  std::string old_host_name(final_component(*old_where.host_path));
  std::string new_host_name = is_all_lower_case(old_host_name) ? to_lower(new_where.final_name) : new_where.final_name;
  std::string new_path = platform::join_host_path(new_where.parent_host, new_host_name);
  if (new_where.host_path) {
    struct stat old_info, new_info;
    bool same = stat(old_where.host_path->c_str(), &old_info) == 0 &&
                lstat(new_where.host_path->c_str(), &new_info) == 0 && old_info.st_dev == new_info.st_dev &&
                old_info.st_ino == new_info.st_ino;
    if (!same) throw RunError(error_number::kFileAlreadyExists, new_clean);
    // The same file under other letters: only its case changes.
    if (::rename(old_where.host_path->c_str(), new_path.c_str()) != 0) {
      raise_host_error(new_clean);
    }
    return;
  }
  if (::renameat2(AT_FDCWD, old_where.host_path->c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) != 0) {
    raise_host_error(new_clean);
  }
}

void Files::replace_file(const std::string& scratch, std::string_view file_name) {
  Resolution where = resolve_existing(file_name);
  std::string target = real_path_of(*where.host_path);
  struct stat info;
  if (stat(target.c_str(), &info) != 0) raise_host_error(file_name);
  // A name exchange needs only the directory's permission: a file its user
  // may not write is refused here, as writing it in place would be.
  if (access(target.c_str(), W_OK) != 0) {
    raise_host_error(file_name);
  }
  if (chmod(scratch.c_str(), info.st_mode & 07777) != 0) {
    raise_host_error(file_name);
  }
  // Exchanging the two names is as atomic as a rename over the file, and
  // spares the file system the flush some do before replacing a file; the
  // scratch name then holds the old content, which goes.
  if (::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(scratch.c_str());
  } else if (::rename(scratch.c_str(), target.c_str()) != 0) {
    raise_host_error(file_name);
  }
  scratch_paths_.erase(scratch);
}

bool Files::file_exists(std::string_view name) const {
  Resolution where = fs_.resolve(name);
  return !where.error && where.host_path && !where.is_directory;
}

std::string Files::free_name(std::string_view wanted) const {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = numbered_name(wanted, attempt);
    Resolution where = fs_.resolve(candidate);
    if (!where.error && !where.host_path) return candidate;
  }
  throw RunError(error_number::kFileAlreadyExists, std::string(wanted));
}

void Files::list_files(std::string_view pattern) {
  platform::DosFileSystem::ListingTarget where = fs_.resolve_listing(pattern);
  if (where.error) throw RunError(where.error, std::string(pattern));
  const std::string& directory = where.directory;
  std::vector<std::string> names;
  for (const platform::HostEntry& entry : platform::list_host_directory(directory)) {
    if (!entry.is_directory && platform::matches_pattern(entry.dos_name, where.name_pattern, "")) {
      names.push_back(platform::blank_filled_name(entry.dos_name));
    }
  }
  if (names.empty()) throw RunError(error_number::kFileNotFound, std::string(pattern));
  console_.print({fs_.directory_text(directory), line_end});
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0 && i % 4 == 0) console_.print({line_end});
    console_.print({tab_to(1 + 18 * static_cast<int>(i % 4)), names[i]});
  }
  struct statvfs info;
  int64_t free_bytes = statvfs(directory.c_str(), &info) == 0
                           ? static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize)
                           : 0;
  console_.print({line_end, free_bytes, "Bytes free", line_end});
}

void Files::run_command(std::string_view command_line) {
  last_command_succeeded_ = shell_->run(command_line, [this](std::string_view line) {
    console_.print({line, line_end});
  });
}

}  // namespace qx
