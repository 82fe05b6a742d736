// ZORBEL, the end-of-file fixer: copies a text file without its end-of-file
// characters (code 26) and form feeds (code 12) and lets the copy take the
// file's place, counting the carriage returns as lines of text scanned.
#include <string>
#include <string_view>
#include <vector>

#include "eof_fixer/byte_filter.h"
#include "services/outcome.h"
#include "services/program.h"
#include "services/steps.h"

namespace qx::zorbel {
namespace {

const char* const kInformationScreen[] = {
    "ZORBEL.EXE",
    "Sometimes data is appended to an ASCII file without removing the",
    "existing End Of File character (EOF).  This results in not being able",
    "to read the new data.  Moreover, if you save that file, the appended",
    "data is lost.  ZORBEL will remove any extra EOFs and should be used",
    "whenever you have reason to believe a file is missing data.",
    "",
    "ZORBEL takes a filename on the command line, as in:",
    "            ZORBEL MYFILE.TXT",
    "Note that the file you want to fix must be an ASCII file.",
    "Unknown and unwanted effects will result if you run this",
    "program on any other kind of file.  The responsibility is entirely yours.",
    "Note also that the original file may be recoverable immediately",
    "after running ZORBEL... with QU or another unerase program.",
    "",
    "Since you didn't give a filename, you may add it now.  CR to end.",
    ""};

class Zorbel {
 public:
  explicit Zorbel(Services& services)
      : console_(services.console),
        files_(services.files),
        file_name_(without_outer_blanks(services.command_tail)),
        outcome_(services.outcome) {}

  void run() {
    if (file_name_.empty() && !ask_for_file_name()) {
      console_.clear_screen();
      steps_.run_from(200);
      return;
    }
    steps_.install_trap([this](const TrappedError& error) { return report_failure(error); });
    steps_.run_from(50);
  }

 private:
  // The information screen and its prompt; false for an empty entry.
  bool ask_for_file_name() {
    for (const char* line : kInformationScreen) console_.print({line, line_end});
    console_.print({"        Filename: "});
    file_name_ = without_outer_blanks(console_.read_line("the Filename: prompt"));
    return !file_name_.empty();
  }

  Resume report_failure(const TrappedError& error) {
    if (error.error_code == error_number::kFileNotFound) {
      console_.print({file_name_, " not found", line_end});
    } else if (error.error_code == error_number::kFileChanged) {
      // Another program saved the file meanwhile: its work is kept.
      console_.print({"", line_end, file_name_, " changed while ZORBEL ran; it is left as it was", line_end});
    } else {
      console_.print({"An error has occurred.  ", error.error_code, zone, error.error_line, line_end});
    }
    return resume_at(200);
  }

  StepRunner make_steps() {
    StepRunner steps(outcome_);
    steps.step(50, [this] {
      console_.clear_screen();
      console_.locate(2, 20);
      console_.print({"Scanning ", file_name_, " for EOFs", line_end});
      console_.locate(4, 20);
      console_.print({"Lines of text scanned: "});
      count_column_ = console_.cursor_column();
      return next_step;
    });
    steps.step(100, [this] {
      files_.open_random(1, file_name_, 1);
      return next_step;
    });
    steps.step(120, [this] {
      scratch_ = files_.open_scratch_beside(2, file_name_, "FIXED.EOF");
      return next_step;
    });
    steps.step(155, [this] { return copy_without_end_of_file_characters(); });
    steps.step(190, [this] {
      files_.close_all();
      // The copy takes the file's place in one step, and only while the file
      // is still the one that was read: the file is never gone nor undone.
      files_.replace_file(scratch_, file_name_);
      report_completion();
      return next_step;
    });
    steps.step(200, [this]() -> Flow {
      console_.print({"ZORBEL.EXE -- A program to eliminate unwanted END OF FILE characters", line_end});
      end_program();
    });
    return steps;
  }

  // The records come a block at a time so that a large file streams at disk
  // speed. In each block every end-of-file character is counted and dropped,
  // every form feed dropped, every carriage return counted, and everything
  // else copied in order, in one pass whatever the share of dropped bytes;
  // the count on the screen is brought up to date once per block, which is
  // as often as any terminal could show it.
  Flow copy_without_end_of_file_characters() {
    for (;;) {
      steps_.pass(155);
      std::string_view records = files_.read_record_block(1);
      steps_.pass(180);
      if (records.empty()) {
        // Past the file's last byte. The copy's last bytes are written out
        // here, so that a full disk shows where every write of it does.
        files_.flush_output(2);
        return go_to(190);
      }
      kept_.resize(records.size() + kFilterSlack);
      BlockCounts counts;
      size_t kept = filter_block(records, kept_.data(), counts);
      end_of_file_count_ += counts.end_of_file_characters;
      if (counts.carriage_returns > 0) show_line_count(line_count_ + counts.carriage_returns);
      if (kept > 0) files_.print(2, {std::string_view(kept_.data(), kept)});
      steps_.pass(185);
    }
  }

  void show_line_count(long long count) {
    line_count_ = count;
    console_.locate(4, count_column_);
    console_.print({line_count_, line_end});
  }

  void report_completion() {
    console_.print({"", line_end, "Write complete"});
    if (end_of_file_count_ == 0) {
      console_.print({line_end});
    } else if (end_of_file_count_ == 1) {
      console_.print({"        1 EOF found", line_end});
    } else {
      console_.print({"        ", end_of_file_count_, " EOFs found and eliminated", line_end});
    }
  }

  Console& console_;
  Files& files_;
  std::string file_name_;
  std::string scratch_;
  std::vector<char> kept_;  // a block's bytes without the dropped ones
  int count_column_ = 0;
  long long end_of_file_count_ = 0;
  long long line_count_ = 0;
  Outcome& outcome_;
  StepRunner steps_ = make_steps();
};

const char kUsage[] = R"(zorbel: removes every end-of-file character (code 26) and form feed (code 12)
from a text file. The repaired copy takes the file's name, keeping its owner,
group, mode, ACL and extended attributes; it is a new file, so other names of
the file (hard links) keep the old bytes. A file another program changes
while zorbel runs is left as it was.

Usage: zorbel [FILE]
  FILE is a DOS name (up to 8 characters, a dot and up to 3) or a path to one.
  Without FILE, zorbel explains itself and asks for the name; Enter alone ends.
Keys: Enter ends the name; Ctrl-C ends the program.
)";

}  // namespace
}  // namespace qx::zorbel

int main(int argc, char** argv) {
  using namespace qx::zorbel;
  return qx::run_program(argc, argv, {"zorbel", kUsage}, [](qx::Services& services) { Zorbel(services).run(); });
}
