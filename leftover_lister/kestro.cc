// KESTRO, the leftover-file lister: lists the entries of the current
// directory that none of up to four exclusion patterns names, then copies
// them to a directory, deletes them, or copies and deletes them one at a time
// through the command interpreter's COPY and DEL.
#include <algorithm>
#include <string>
#include <vector>

#include "leftover_lister/exclusion_patterns.h"
#include "services/outcome.h"
#include "services/program.h"
#include "services/steps.h"

namespace qx::kestro {
namespace {

const char* const kHelpPageOne[] = {
    "",
    "KESTRO shows which files of the current directory are left over once the",
    "files named on its command line are excluded.  Up to four exclusion files,",
    "or file parameters with wildcards and question marks, are allowed at present;",
    "more may be added if users ask for it.",
    "",
    "Note that KESTRO works only from the command line.  No menu is necessary.",
    "The use of wildcards differs from the DOS conventions in that more than one",
    "\"*\" or more than one \"?\" within the name field, or within the extension",
    "field, is not allowed.",
};

const char* const kHelpPageTwoTop[] = {
    "Hence, the following will produce the desired result:",
};

const char* const kHelpPageTwoMiddle[] = {
    "",
    "while the following will simply not recognize the second wildcard in",
    "either field:",
};

const char* const kHelpPageTwoBottom[] = {
    "",
    "To copy the list of leftover files, KESTRO prompts for a destination.",
    "When the destination gives neither a backslash nor a drive,",
    "KESTRO will automatically add a backslash prefix, assuming the destination",
    "to be an existing subdirectory.",
    "If the program file you received carries in its name",
    "the version number (KESTRO02.EXE), you should rename it to KESTRO.EXE:",
    "              C>REN KESTRO02.EXE KESTRO.EXE",
    "",
    "Version 1.03.",
};

const std::string kSquareLine(79, '\xFE');
const std::string kTildeLine(15, '~');
const char kHeading[] = "LEFTOVER FILES:";
// Lines holding it are the listing's own file (or a user's file of that
// name): passed over without a test.
const char kCaptureName[] = "DIRFILE";
const char kEscape[] = "\x1b";

// The listing's first six lines are its heading, "." and ".."; the last is
// the closing line. The total leaves those and the listing's own line out.
constexpr size_t kFirstEntryLine = 7;
constexpr long long kLinesThatAreNoEntry = 8;
constexpr int kMarkerColumn = 70;
constexpr int kEscLabelColumn = 60;

// The labels of the actions by their menu keys "1" to "4".
constexpr Label kActionLabels[] = {0, 400, 500, 600, 700};
constexpr char kFirstChoice = '1';
constexpr char kLastChoice = '4';

struct LeftoverEntry {
  std::string text;  // name field, ".", extension field
  bool is_subdirectory = false;
};
using LeftoverTable = std::vector<LeftoverEntry>;
using CaptureTable = std::vector<CaptureLine>;

class Kestro {
 public:
  explicit Kestro(Services& services)
      : console_(services.console),
        files_(services.files),
        command_tail_(services.command_tail),
        outcome_(services.outcome) {}

  void run() { steps_.run(); }

 private:
  StepRunner make_steps() {
    StepRunner steps(outcome_);
    steps.step(10, [this] {
      if (command_tail_.empty() || command_tail_ == "?") show_help();
      return next_step;
    });
    steps.step(20, [this] {
      split_parameters();
      return next_step;
    });
    steps.step(30, [this] {
      for (const std::string& parameter : parameters_) patterns_.push_back(build_pattern(parameter));
      exclusion_summary_ = build_exclusion_summary(patterns_, parameters_);
      return next_step;
    });
    steps.step(100, [this] {
      capture_listing();
      return next_step;
    });
    steps.step(200, [this] {
      show_leftovers();
      return next_step;
    });
    steps.step(300, [this] {
      show_menu();
      return go_to(kActionLabels[choose_action()]);
    });
    steps.step(400, [this]() -> Flow { copy_all(); });
    steps.step(500, [this]() -> Flow { delete_all(); });
    steps.step(600, [this]() -> Flow { copy_then_delete_all(); });
    steps.step(700, []() -> Flow { end_program(); });
    return steps;
  }

  void split_parameters() {
    Parameters cut = cut_parameters(command_tail_);
    if (cut.too_many) {
      console_.print({"If you enter more than four parameters", line_end});
      console_.print({"only the first three will be considered", line_end});
    }
    parameters_ = std::move(cut.texts);
  }

  // A user's own DIRFILE is never written over: the listing goes to the
  // first free name of its form.
  void capture_listing() {
    capture_file_ = files_.free_name(kCaptureName);
    files_.run_command("DIR *.*>" + capture_file_);
    files_.open_input(3, capture_file_);
    while (!files_.end_of_file(3)) capture_table_.push_back(cut_capture_line(files_.read_item(3)));
    files_.close_file(3);
  }

  void show_leftovers() {
    const long long line_count = static_cast<long long>(capture_table_.size());
    console_.print({"THERE WERE", line_count - kLinesThatAreNoEntry, "FILES TOTAL IN THIS DIRECTORY", line_end});
    console_.print({kSquareLine, line_end, kHeading, line_end, kTildeLine, line_end});
    for (size_t line = kFirstEntryLine; line < capture_table_.size(); ++line) {
      examine_entry(capture_table_[line - 1]);
    }
    files_.run_command("DEL " + capture_file_);
    console_.print({"", line_end, kSquareLine, line_end});
    console_.print({"THERE WERE", excluded_count_, exclusion_summary_, "FILES EXCLUDED", line_end});
    console_.print({"", line_end});
  }

  void examine_entry(const CaptureLine& line) {
    if (line.text.find(kCaptureName) != std::string::npos) return;
    if (is_excluded(line.entry_name, line.entry_ext, patterns_)) {
      ++excluded_count_;
      return;
    }
    std::string entry = line.entry_name + "." + line.entry_ext;
    console_.print({entry, zone});
    leftover_table_.push_back({std::move(entry), shows_subdirectory(line.text)});
  }

  void show_menu() {
    print_in_colours({"  (1) ", "Copy all above to another drive or directory"});
    console_.print({line_end});
    print_in_colours({"  (2) ", "Delete all above       ", "(3) ", "Copy then delete       ", "(4) ", "Quit    "});
    console_.set_color(30, 0);
    console_.print({tab_to(kMarkerColumn), "_"});
    console_.set_color(7, 0);
    menu_row_ = console_.cursor_row();
  }

  // Choice numbers in bright white, the texts behind them in white.
  void print_in_colours(const std::vector<const char*>& numbers_and_texts) {
    for (size_t i = 0; i < numbers_and_texts.size(); ++i) {
      console_.set_color(i % 2 == 0 ? 15 : 7, 0);
      console_.print({numbers_and_texts[i]});
    }
  }

  int choose_action() {
    std::string key;
    do {
      key = console_.wait_key("the menu");
    } while (key.size() != 1 || key[0] < kFirstChoice || key[0] > kLastChoice);
    console_.locate(menu_row_, kMarkerColumn);
    console_.print({" ", line_end});
    console_.locate(menu_row_, 1);
    return key[0] - '0';
  }

  void ask_destination() {
    console_.print({"", line_end, "", line_end, "DESTINATION: "});
    destination_ = console_.read_line("the DESTINATION: prompt");
    console_.locate(menu_row_ - 3, kEscLabelColumn);
    console_.set_color(0, 7);
    console_.print({" [ESC] to Quit ", line_end});
    console_.set_color(7, 0);
  }

  // Progress and the command interpreter's messages stay below the lists.
  void set_progress_window() { console_.set_text_window(menu_row_ - 2, kScreenRows); }

  void show_progress(int slot, const char* doing, const std::string& name, const std::string& filling) {
    console_.locate(menu_row_, 1);
    console_.print({slot + 1, doing, name, filling});
  }

  void end_on_escape() {
    if (console_.poll_key() == kEscape) end_program();
  }

  // The entries an action works on: no subdirectory, and never the file
  // this run's own output goes to (a log of it), which stays listed and
  // counted like any entry.
  bool works_on(const LeftoverEntry& entry) const {
    if (entry.is_subdirectory) return false;
    return !files_.is_program_output(without_outer_blanks(command_name(entry.text)));
  }

  // Each entry worked on in turn, after the check for Esc, with its progress
  // line on the cleared window.
  template <typename Action>
  void transfer_each(const Action& action) {
    for (size_t i = 0; i < leftover_table_.size(); ++i) {
      end_on_escape();
      if (!works_on(leftover_table_[i])) continue;
      ++worked_on_count_;
      std::string name = command_name(leftover_table_[i].text);
      console_.clear_screen();
      show_progress(static_cast<int>(i), " TRANSFERING:  ", name, "   ");
      action(static_cast<int>(i), name);
    }
  }

  [[noreturn]] void copy_all() {
    ask_destination();
    destination_ = with_leading_backslash(destination_);
    set_progress_window();
    transfer_each([this](int, const std::string& name) {
      if (copy_entry(name)) ++done_count_;
    });
    console_.locate(menu_row_, 1);
    console_.print({done_count_, " FILES TRANSFERED               "});
    end_program();
  }

  [[noreturn]] void delete_all() {
    console_.print({"", line_end, "", line_end, "You're certain ...?    (Y/N)  "});
    menu_row_ = console_.cursor_row();
    std::string key = console_.wait_key("the delete question");
    if (key != "Y" && key != "y") {
      console_.print({line_end, "DELETE ABORTED", line_end});
      end_program();
    }
    for (const LeftoverEntry& entry : leftover_table_) {
      if (works_on(entry) && delete_entry(command_name(entry.text))) ++done_count_;
    }
    console_.locate(menu_row_, 1);
    console_.print({done_count_, " FILES DELETED"});
    // The blanks wipe the question; a count of five digits leaves room for
    // fewer than 60, which must still end on this row.
    const int room = kScreenColumns - console_.cursor_column() + 1;
    console_.print({std::string(static_cast<size_t>(std::clamp(room, 0, 60)), ' '), line_end});
    end_program();
  }

  // An entry is deleted only once its copy is made; a failed copy leaves it
  // in place and the run goes on with the next.
  [[noreturn]] void copy_then_delete_all() {
    ask_destination();
    set_progress_window();
    destination_ = with_trailing_backslash(with_leading_backslash(destination_));
    transfer_each([this](int slot, const std::string& name) {
      console_.print({line_end});
      if (!copy_entry(name)) return;
      show_progress(slot, " DELETING:  ", name, std::string(13, ' '));
      console_.print({line_end});
      if (delete_entry(name)) ++done_count_;
    });
    console_.locate(menu_row_, 1);
    if (done_count_ == worked_on_count_) {
      console_.print({"ALL FILES TRANSFERED & DELETED              ", line_end});
    } else {
      console_.print({done_count_, " OF ", worked_on_count_, " FILES TRANSFERED & DELETED              ", line_end});
    }
    end_program();
  }

  // COPY is told the destination is a directory, so that it fails rather
  // than make a file of that name for every entry to overwrite.
  bool copy_entry(const std::string& name) {
    files_.run_command("COPY " + name + " " + as_directory_target(destination_));
    return files_.last_command_succeeded();
  }

  bool delete_entry(const std::string& name) {
    files_.run_command("DEL " + name);
    return files_.last_command_succeeded();
  }

  [[noreturn]] void show_help() {
    print_lines(kHelpPageOne);
    console_.print({tab_to(kEscLabelColumn), "Any key to continue ... ", line_end});
    console_.wait_key("help page 1");
    console_.clear_screen();
    print_lines(kHelpPageTwoTop);
    console_.print({tab_to(30), "KESTRO *.E*  B*.* TEMP?.*", line_end});
    print_lines(kHelpPageTwoMiddle);
    console_.print({tab_to(30), "KESTRO *C*.EXE SALUTE.?Q?", line_end});
    print_lines(kHelpPageTwoBottom);
    console_.locate(22, kEscLabelColumn);
    console_.print({"Any key to terminate ... ", line_end});
    console_.wait_key("help page 2");
    console_.clear_screen();
    end_program();
  }

  template <size_t Lines>
  void print_lines(const char* const (&lines)[Lines]) {
    for (const char* line : lines) console_.print({line, line_end});
  }

  Console& console_;
  Files& files_;
  const std::string& command_tail_;
  std::vector<std::string> parameters_;
  std::vector<ExclusionPattern> patterns_;
  std::string exclusion_summary_;
  std::string capture_file_;
  CaptureTable capture_table_;
  LeftoverTable leftover_table_;
  long long excluded_count_ = 0;
  int menu_row_ = 0;
  std::string destination_;
  // Of the entries the action worked on, those copied, deleted or both, as it asked.
  int worked_on_count_ = 0;
  int done_count_ = 0;
  Outcome& outcome_;
  StepRunner steps_ = make_steps();
};

const char kUsage[] = R"(kestro: lists the entries of the current directory that none of up to four
exclusion patterns names, then copies them to a directory, deletes them, or
copies and deletes them one at a time.

Usage: kestro 'PATTERNS'
  kestro '*.BAK TEMP?.*' (quoted; one blank between two patterns). Without
  patterns, or with ?, kestro shows its help pages.
Keys: 1 copies (type the destination, Enter), 2 deletes (Y confirms), 3 copies
then deletes, 4 quits; Esc stops a copy between two entries.
)";

}  // namespace
}  // namespace qx::kestro

int main(int argc, char** argv) {
  using namespace qx::kestro;
  return qx::run_program(argc, argv, {"kestro", kUsage}, [](qx::Services& services) { Kestro(services).run(); });
}
