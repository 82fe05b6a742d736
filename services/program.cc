// The run of a program: its start, its settings and services, and its end with its status.
#include "services/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/dos/file_system.h"
#include "platform/dos/settings.h"
#include "platform/host/host_file.h"
#include "platform/host/host_fs.h"
#include "platform/host/terminal.h"
#include "platform/pc/cp437.h"
#include "platform/pc/display_adapter.h"
#include "services/outcome.h"
#include "services/terminal_session.h"

namespace qx {
namespace {

std::string program_name(char** argv) {
  std::string path = argv && argv[0] ? argv[0] : "qx";
  return path.substr(path.rfind('/') + 1);
}

// A host failure in the words the system gives the errno it stands for.
std::string words_for(platform::HostError error) {
  using platform::HostError;
  switch (error.kind()) {
    case HostError::not_found: return std::strerror(ENOENT);
    case HostError::path_not_found: return std::strerror(ENOTDIR);
    case HostError::disk_full: return std::strerror(ENOSPC);
    case HostError::bad_name: return std::strerror(ENAMETOOLONG);
    case HostError::denied: return std::strerror(EACCES);
    case HostError::device_io: return std::strerror(EIO);
    case HostError::foreign_owner: return "another user's entry in a directory every user may write to";
    case HostError::changed_meanwhile: return "another program changed it meanwhile";
    default: return "not a regular file";
  }
}

// Why the entry the dump was refused for (a link not followed) could not
// take it.
std::string why_not_a_dump(const std::optional<struct stat>& entry) {
  if (entry && S_ISDIR(entry->st_mode)) return std::strerror(EISDIR);
  return entry && S_ISLNK(entry->st_mode) ? "a link there is not followed" : "not a regular file";
}

// Writes the final screen to the file at `path` (none when empty); why it
// could not, empty once it is there. The dump takes the name only when
// complete, and replaces an earlier dump there. Only a regular file is
// replaced, and a link there is refused: following it writes wherever
// someone pointed it, and replacing it would undo a link the user made
// (/dev/stdout, say, as root).
std::string write_dump(const Console& console, const std::string& path) {
  if (path.empty()) return "";
  const size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  platform::HostDirectory directory;
  if (auto error = directory.open(slash == std::string::npos ? "." : path.substr(0, slash + 1))) return words_for(error);
  if (name.empty()) return std::strerror(EISDIR);
  platform::NewFile dump;
  platform::HostWriter writer;
  if (auto error = dump.create(directory, 0666)) return words_for(error);
  writer.attach(dump.descriptor());
  writer.write(screen_dump(console));
  if (auto error = writer.finish()) return words_for(error);
  auto error = dump.publish(name, platform::NewFile::LinkThere::refused);
  if (error == platform::HostError::not_accessible) return why_not_a_dump(directory.entry(name));
  return error ? words_for(error) : "";
}

std::string report_of(const RunError& error) {
  std::string report = "Error " + std::to_string(error.code()) + ": " + error_text(error.code());
  return error.detail().empty() ? report : report + " - " + error.detail();
}

constexpr std::string_view kSettingsAndStatuses = R"(
Settings:
  QX_DRIVE_<L>=DIR                 maps drive L to a host directory (C: is /)
  QX_SCREEN_DUMP=FILE              writes the final screen to FILE at the end
  QX_ADAPTER=vga|ega|cga|mono      the display modes the adapter grants
  QX_DOS_VERSION=MAJOR.MINOR       the version the emulated DOS reports
  QX_DOS_DISK=SPC,AVAIL,BPS,TOTAL  the disk space the emulated DOS reports
  NO_COLOR                         draws without colours
Without a terminal on stdout, every row goes to stdout as it leaves the
screen, and the last screen at the end; the screen is drawn on /dev/tty when
stdin is a terminal. Without one on stdin each byte of stdin is a key (LF or
CR is Enter, CR LF one Enter, byte 27 Esc, byte 127 Backspace).

Settings take words in either case; one not of its form stops the program.

Exit status: 0 done, or stopped at your choice; 1 an error it does not handle,
or stdout or the screen dump could not be written; 2 a terminal smaller than
80x25 or one that cannot place the cursor, or a setting not of its form; 3 the
keys ran out; 4 it showed a failure (named in one line on stderr); 128+N ended
by signal N (130 for Ctrl-C).
)";

// The answer to a command line of only --help or --version; empty for any other.
std::string answer_to_option(int argc, char** argv, const Usage& usage) {
  if (argc != 2 || !argv[1]) return "";
  const std::string_view option = argv[1];
  const std::string name(usage.name);
  if (option == "--version") return name + " (QX Utilities) " QX_VERSION "\n";
  if (option != "--help") return "";
  return std::string(usage.summary) + std::string(kSettingsAndStatuses) + "\nSee man " + name + ".\n";
}

// The arguments joined by one blank, as typed.
std::string typed_command_line(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

// One line on stderr, after the program's name. Host names and typed text
// in it show control characters as the stand-in: no name can act on the
// terminal that reads it.
void tell(char** argv, const std::string& text) {
  std::string line = platform::with_control_stand_ins(program_name(argv) + ": " + text) + "\n";
  platform::write_all(STDERR_FILENO, line);
}

// What the run wrote for the user was lost (its transcript, its final
// screen): a failure it could not show. It outweighs done and a failure
// shown, while every other end keeps its status and its line.
void end_on_a_loss(int& status, std::string& report, const std::string& loss) {
  if (status != exit_status::kNormal && status != exit_status::kFailureShown) return;
  status = exit_status::kUntrappedError;
  report = loss;
}

}  // namespace

std::string make_command_tail(int argc, char** argv) {
  std::string tail = typed_command_line(argc, argv);
  size_t start = tail.find_first_not_of(' ');
  return start == std::string::npos ? "" : platform::to_upper(tail.substr(start));
}

void end_program() { throw ProgramEnd{exit_status::kNormal}; }

std::string screen_dump(const Console& console) {
  std::string dump;
  const platform::TextScreen& screen = console.screen();
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (const platform::Cell& cell : screen.row_at(row)) dump += platform::cp437_to_utf8(cell.code);
    dump += '\n';
  }
  dump += '\n';
  static constexpr char kHex[] = "0123456789abcdef";
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (const platform::Cell& cell : screen.row_at(row)) {
      dump += kHex[cell.attribute >> 4];
      dump += kHex[cell.attribute & 15];
    }
    dump += '\n';
  }
  dump += "cursor " + std::to_string(console.cursor_row()) + " " + std::to_string(console.cursor_column()) + "\n";
  dump += "window " + std::to_string(console.window_top()) + " " + std::to_string(console.window_bottom()) + "\n";
  dump += "mode " + std::to_string(console.screen_mode()) + "\n";
  return dump;
}

int run_program(int argc, char** argv, const Usage& usage, const std::function<void(Services&)>& body) {
  platform::open_missing_standard_descriptors();
  if (std::string answer = answer_to_option(argc, argv, usage); !answer.empty()) {
    platform::write_all(STDOUT_FILENO, answer);
    return exit_status::kNormal;
  }
  platform::install_signal_handlers();
  const platform::Settings settings = platform::read_settings();
  if (!settings.malformed.empty()) {
    tell(argv, settings.malformed);
    return exit_status::kMalformedSetting;
  }
  TerminalSession session(settings);
  Console console(session.sink(), session.keys(), platform::granted_display_modes(settings.adapter, session.colors()));
  session.attach(console);

  if (std::string why = session.unusable(); !why.empty()) {
    tell(argv, why);
    write_dump(console, settings.screen_dump);
    return exit_status::kUnusableTerminal;
  }

  if (int error = settings.current_directory_error) {
    tell(argv, std::string("the current directory cannot be found: ") + std::strerror(error));
    return exit_status::kUntrappedError;
  }
  platform::DosFileSystem fs(settings);
  Outcome outcome;
  Files files(fs, console, outcome, [&session] { return session.stop_requested(); }, [&session] { session.between_blocks(); });
  const std::string tail = make_command_tail(argc, argv);
  files.know_typed_command_line(typed_command_line(argc, argv));
  Interrupts interrupts(fs, settings.dos_version);
  Services services{console, files, tail, interrupts, outcome};

  session.start();
  int status = exit_status::kNormal;
  std::string report;
  try {
    try {
      body(services);
    } catch (const InternalError& fault) {
      report = std::string("internal error: ") + fault.what();
      status = exit_status::kInternalError;
    } catch (const RunError& error) {
      report = report_of(error);
      console.print({report, line_end});
      status = exit_status::kUntrappedError;
    } catch (const std::exception& failure) {
      // No failure of any kind leaves scratch files or a raw terminal behind.
      report = std::string("Error: ") + failure.what();
      console.print({report, line_end});
      status = exit_status::kUntrappedError;
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  files.close_at_end();
  session.end(console);
  const std::string dump_error = write_dump(console, settings.screen_dump);
  if (status == exit_status::kNormal && !outcome.first_failure_shown().empty()) {
    status = exit_status::kFailureShown;
    report = outcome.first_failure_shown();
  }
  if (int error = session.transcript_write_error()) {
    end_on_a_loss(status, report, std::string("the transcript cannot be written to stdout: ") + std::strerror(error));
  }
  if (!dump_error.empty()) {
    end_on_a_loss(status, report, "the screen dump cannot be written to " + settings.screen_dump + ": " + dump_error);
  }
  // After the terminal is restored, so that the lines do not land in the drawing.
  if (status == exit_status::kInputExhausted) {
    // A failure shown before the keys ran out is named too, first.
    if (!outcome.first_failure_shown().empty()) tell(argv, outcome.first_failure_shown());
    report = console.waiting_at().empty() ? "no more keys" : "no more keys at " + console.waiting_at();
  }
  if (std::string left_out = files.left_out().summary(); !left_out.empty()) tell(argv, left_out);
  if (!report.empty()) tell(argv, report);
  return status;
}

}  // namespace qx
