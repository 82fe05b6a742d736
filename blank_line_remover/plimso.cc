// PLIMSO, the blank-line remover: writes a copy of a text file without its
// empty lines under the file's name with "N" in front, lists the numbers of
// the lines it leaves out, and asks before it overwrites an earlier copy.
#include <string>

#include "blank_line_remover/line_scanner.h"
#include "blank_line_remover/name_parts.h"
#include "services/outcome.h"
#include "services/program.h"
#include "services/steps.h"

namespace qx::plimso {
namespace {

const char* const kUsageScreen[] = {
    "PLIMSO -- A utility to delete blank lines in ASCII files  (Version 1.0)",
    "Syntax:          PLIMSO [path]filename [/h]",
    "Type /h or /H (instead of the filename) for more info.",
    "Make sure of presence and spelling of filename."};

const char* const kInformationScreen[] = {
    "                     PLIMSO information screen",
    "",
    "The file you specify is absolutely unaltered by this program.",
    "After reading your file, PLIMSO creates a new file which is identical",
    "to your original except without the blank lines.",
    "An 'N' is prefixed to the new filename to make it unique.",
    "After checking the 'N'ew file, delete the original and rename the 'N'ew",
    "to the original filename.  In this manner you take no risk.",
    "Example:   NMYFILE.DOC    is created from     MYFILE.DOC"};

class Plimso {
 public:
  explicit Plimso(Services& services)
      : console_(services.console),
        files_(services.files),
        file_name_(without_outer_blanks(services.command_tail)),
        parts_(split_file_name(file_name_)),
        output_name_(output_name_for(file_name_)),
        outcome_(services.outcome) {}

  void run() { steps_.run(); }

 private:
  StepRunner make_steps() {
    StepRunner steps(outcome_);
    steps.step(50, [this] {
      if (file_name_.empty()) show_and_end(kUsageScreen);
      // The command tail comes upper-cased: "/h" arrives as "/H".
      if (file_name_ == "/H") show_and_end(kInformationScreen);
      if (count_listing_matches() == 0 && !files_.file_exists(output_name_)) return next_step;
      return confirm_overwrite();
    });
    steps.step(60, [this] {
      steps_.install_trap([this](const TrappedError&) {
        file_name_.clear();
        return resume_at(50);
      });
      // Opened first, so that a missing file leaves no output file behind;
      // read a block at a time, so that no line is ever held whole.
      files_.open_random(1, file_name_, 1);
      // Only a name part of eight N's gives back the file's own name, and
      // the file named on the command line is never to be written.
      if (output_name_ == file_name_) throw RunError(error_number::kFileAlreadyOpen, output_name_);
      files_.open_output(2, output_name_, file_name_);
      copy_without_blank_lines();
      files_.close_all();
      report_copy();
      return next_step;
    });
    steps.step(90, [this]() -> Flow {
      console_.print({line_end, "You have been using PLIMSO.EXE", line_end});
      end_program();
    });
    return steps;
  }

  template <size_t Lines>
  [[noreturn]] void show_and_end(const char* const (&screen)[Lines]) {
    for (const char* line : screen) console_.print({line, line_end});
    end_program();
  }

  // The number of lines of a DIR listing of the file's directory that show
  // the output file, read back from a scratch file that leaves a user's own
  // FXX alone.
  int count_listing_matches() {
    std::string listing = files_.free_name("FXX");
    files_.run_command(listing_command(parts_, listing));
    files_.open_input(1, listing);
    int match_count = 0;
    while (!files_.end_of_file(1)) {
      files_.read_file_line(1, line_);
      if (shows_output_file(line_, parts_)) ++match_count;
    }
    files_.close_all();
    files_.delete_file(listing);
    return match_count;
  }

  Flow confirm_overwrite() {
    console_.print({output_name_, " already exists", line_end});
    console_.print({"If you continue, you will overprint it", line_end});
    console_.print({"", line_end});
    console_.print({"Press C to continue           Any other key to end this session", line_end});
    std::string key = console_.wait_key("the question whether to overprint " + output_name_);
    console_.clear_screen();
    return key == "C" || key == "c" ? next_step : go_to(90);
  }

  void copy_without_blank_lines() {
    LineScanner scanner([this](std::string_view kept) { files_.print(2, {kept}); },
                                [this](long long line_number) { list_dropped_line(line_number); });
    for (std::string_view block = files_.read_record_block(1); !block.empty(); block = files_.read_record_block(1)) {
      scanner.scan(block);
    }
    scanner.finish();
  }

  void list_dropped_line(long long line_number) {
    if (!header_shown_) {
      console_.print({"The following line(s) was(were) deleted:", line_end});
      header_shown_ = true;
    }
    console_.print({line_number, zone});
  }

  void report_copy() {
    console_.print({line_end, line_end});
    console_.print({tab_to(10), output_name_, " with deleted lines has been written.  ", line_end});
    console_.print({tab_to(10), file_name_, " is unaltered.", line_end});
  }

  Console& console_;
  Files& files_;
  std::string file_name_;
  const NameParts parts_;
  const std::string output_name_;
  std::string line_;
  bool header_shown_ = false;
  Outcome& outcome_;
  StepRunner steps_ = make_steps();
};

const char kUsage[] = R"(plimso: writes a copy of a text file without its empty lines beside it, under
its name with N in front (plimso MYFILE.DOC writes NMYFILE.DOC), and lists the
numbers of the lines it left out. The file itself is only read.

Usage: plimso FILE
       plimso /h      its information screen
  Without FILE, plimso shows its usage screen.
Keys: when the copy is there already, C overwrites it and any other key ends.
)";

}  // namespace
}  // namespace qx::plimso

int main(int argc, char** argv) {
  using namespace qx::plimso;
  return qx::run_program(argc, argv, {"plimso", kUsage}, [](qx::Services& services) { Plimso(services).run(); });
}
