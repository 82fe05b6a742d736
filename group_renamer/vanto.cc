// VANTO, the group renamer: lists the files that a FROM pattern matches,
// shows the new names that a TO pattern gives them, and renames them only
// when the user accepts; more files than one screen can preview come a
// screen at a time.
#include <string>
#include <string_view>

#include "group_renamer/name_derivation.h"
#include "group_renamer/read_back.h"
#include "services/outcome.h"
#include "services/program.h"
#include "services/steps.h"

namespace qx::vanto {
namespace {

struct BoxLine {
  int row;
  const char* text;
};

const BoxLine kCautionBox[] = {
    {6, " CAUTION: Renaming a group of files is potentially dangerous!   "},
    {8, " Be certain to issue the correct 'FROM' and 'TO' wild card      "},
    {9, "    combinations.                                               "},
    {10, " Experience with the renaming command is essential.             "},
    {11, " Experimentation with backed up files on a test subdirectory is "},
    {12, "    suggested before this program is used as a general utility. "},
};

const std::string kSeparator(79, '=');
const char kHeading[] = "THESE ARE THE NEW NAMES:";
const char kToPrompt[] = "Change TO ... ";
constexpr int kToPromptColumn = 40;
// The 12-character form of the listing, the width of most new names.
constexpr size_t kListedNameWidth = 12;
// Between the last row of names and the preview: the closing row, two empty
// rows, the separator, an empty row, the heading and the TO prompt's row.
constexpr int kPreviewRowsBelowNames = 8;

class Vanto {
 public:
  explicit Vanto(Services& services)
      : console_(services.console),
        files_(services.files),
        command_tail_(services.command_tail),
        outcome_(services.outcome) {}

  void run() {
    console_.clear_screen();
    split_command_tail();
    if (from_pattern_.empty()) {
      show_start_screen();
      steps_.run_from(100);
    } else {
      to_given_ = !to_pattern_.empty();
      steps_.run_from(110);
    }
  }

 private:
  // FROM pattern before the first blank, TO pattern all behind it; a tail
  // without a blank names no pattern at all.
  void split_command_tail() {
    size_t blank = command_tail_.find(' ');
    if (blank == std::string::npos) return;
    from_pattern_ = command_tail_.substr(0, blank);
    to_pattern_ = command_tail_.substr(blank + 1);
  }

  void show_start_screen() {
    console_.print({"VANTO.EXE    (Vantomat - renaming a group of files)", line_end, "", line_end});
    console_.set_color(0, 7);
    for (const BoxLine& line : kCautionBox) {
      console_.locate(line.row, 5);
      console_.print({line.text, line_end});
    }
    console_.locate(23, 35);
    console_.print({" A blank carriage return to exit ", line_end});
    console_.set_color(7, 0);
  }

  StepRunner make_steps() {
    StepRunner steps(outcome_);
    steps.step(100, [this] {
      console_.locate(16, 8);
      console_.print({"Change FROM ... "});
      from_pattern_ = without_outer_blanks(console_.read_line("the FROM prompt"));
      if (from_pattern_.empty()) end_program();
      console_.clear_screen();
      return next_step;
    });
    // The files FROM matches are taken once, and listed a screen at a time.
    steps.step(110, [this] {
      install_no_files_trap();
      matches_ = files_.match_files(from_pattern_);
      first_listed_ = 0;
      screen_number_ = 1;
      renamed_count_ = 0;
      return next_step;
    });
    steps.step(112, [this]() -> Flow {
      files_.list_files(matches_, first_listed_, names_per_screen());
      console_.print({line_end, line_end, kSeparator, line_end});
      if (to_known()) return go_to(115);
      ask_for_to_pattern();
      console_.locate(prompt_row_, 1);
      print_heading();
      return go_to(116);
    });
    steps.step(115, [this] {
      print_heading();
      to_given_ = false;
      return next_step;
    });
    steps.step(116, [this] {
      read_back_names(console_, to_pattern_, lists_, steps_);
      return next_step;
    });
    steps.step(150, [this] {
      end_preview();
      return next_step;
    });
    steps.step(200, [this] {
      choice_key_ = console_.wait_key("the choice of " + screen_in_words());
      console_.print({line_end});
      return next_step;
    });
    steps.step(210, [this] { return act_on_choice(); });
    steps.step(220, [this]() -> Flow {
      rename_listed_files();
      if (screens_follow()) return next_screen();
      console_.print({line_end, "  DONE", line_end, line_end});
      end_program();
    });
    return steps;
  }

  // On the screens after the first, the TO pattern is the one given then.
  bool to_known() const { return to_given_ || first_listed_ > 0; }

  // As many names as the screen can list and preview without the preview
  // moving the listing; before the TO pattern is asked for, as many as new
  // names of the listing's width leave room for. Wider ones typed then are
  // previewed as far as the screen holds them, the rest listed again on the
  // next screen.
  int names_per_screen() const {
    return to_known() ? names_per_later_screen() : vanto::names_per_screen(kListedNameWidth, kPreviewRowsBelowNames);
  }
  int names_per_later_screen() const {
    return vanto::names_per_screen(new_name_width(to_pattern_), kPreviewRowsBelowNames);
  }

  int files_still_to_come() const {
    return static_cast<int>(matches_.names.size() - first_listed_) - lists_.name_count();
  }

  // A TO pattern whose new names leave no room for a single one in the
  // preview gives no screen anything to rename: the rest keep their names.
  bool screens_follow() const { return lists_.name_count() > 0 && files_still_to_come() > 0; }

  // "screen 2 of 4; 68 files keep their names": where a run whose keys ran
  // out stopped, and what it left undone. The later screens hold as many
  // names as the TO pattern's new names leave room for.
  std::string screen_in_words() const {
    const int later = screens_follow() ? files_still_to_come() : 0;
    const int per_screen = names_per_later_screen();
    const int screens = screen_number_ + (later + per_screen - 1) / per_screen;
    const int kept = static_cast<int>(matches_.names.size()) - renamed_count_;
    return "screen " + std::to_string(screen_number_) + " of " + std::to_string(screens) + "; " +
           (kept == 1 ? "1 file keeps its name" : std::to_string(kept) + " files keep their names");
  }

  // The prompt and its answer are blanked to the end of the row.
  void ask_for_to_pattern() {
    prompt_row_ = console_.cursor_row();
    console_.print({line_end, line_end, tab_to(kToPromptColumn), kToPrompt});
    to_pattern_ = without_outer_blanks(console_.read_line_on_its_row("the TO prompt"));
    if (to_pattern_.empty()) end_program();
    console_.locate(prompt_row_ + 2, kToPromptColumn);
    console_.print({std::string(kScreenColumns - kToPromptColumn + 1, ' '), line_end});
  }

  void print_heading() { console_.print({line_end, kHeading, line_end, line_end}); }

  void end_preview() {
    console_.print({line_end, line_end});
    const int later = files_still_to_come();
    if (screens_follow()) {
      console_.print({later, later == 1 ? "FURTHER FILE IS STILL TO COME, ON THE NEXT SCREEN."
                                        : "FURTHER FILES ARE STILL TO COME, ON THE NEXT SCREENS.",
                      line_end});
    } else if (later > 0) {
      console_.print({later, later == 1 ? "FURTHER FILE KEEPS ITS NAME: NO ROOM TO SHOW ITS NEW NAME."
                                        : "FURTHER FILES KEEP THEIR NAMES: NO ROOM TO SHOW THEIR NEW NAMES.",
                      line_end});
    }
    console_.print({kSeparator, line_end, line_end, line_end, tab_to(5)});
    console_.set_color(0, 7);
    console_.print({" Nothing permanent has been done yet.  Your instruction is needed: ", line_end});
    console_.set_color(7, 0);
    console_.print({line_end, tab_to(6), "(A)ccept: rename the files above       (R)un again       (Q)uit  "});
  }

  Flow act_on_choice() {
    if (choice_key_ == "A" || choice_key_ == "a") {
      steps_.install_trap([this](const TrappedError&) { return rename_failure_trap(); });
      console_.clear_screen();
      start_renaming();
      return next_step;
    }
    if (choice_key_ == "R" || choice_key_ == "r") {
      console_.clear_screen();
      clear_name_lists(lists_);
      return go_to(100);
    }
    if (choice_key_ == "Q" || choice_key_ == "q") end_program();
    return go_to(200);
  }

  void install_no_files_trap() {
    steps_.install_trap([this](const TrappedError& error) { return no_files_trap(error); });
  }

  Resume no_files_trap(const TrappedError& error) {
    console_.print({line_end, line_end});
    console_.print({tab_to(25), "THERE WERE NO FILES FOUND UNDER ", from_pattern_, zone, error.error_code, zone,
                    error.error_line, line_end});
    pause_and_clear("the no-files message");
    return resume_at(100);
  }

  void pause_and_clear(std::string_view waiting_for) {
    console_.print({line_end, line_end, tab_to(45), "Any key to continue... "});
    choice_key_ = console_.wait_key(waiting_for);
    console_.clear_screen();
  }

  // The listed files live where the listing looked: a FROM pattern's drive
  // and directory go into both names, so that no file of the same name in
  // the current directory is touched. A pattern whose last part is a plain
  // name listed that directory when the listed files are inside it.
  std::string listed_directory() const {
    std::string_view last_part = last_part_of_pattern(from_pattern_);
    std::string inside = directory_of_pattern(from_pattern_, LastPart::names_directory);
    bool lists_a_directory = !last_part.empty() && !has_wildcard(last_part) && lists_.name_count() > 0 &&
                             files_.file_exists(inside + lists_.old_names[0]);
    return lists_a_directory ? inside : directory_of_pattern(from_pattern_);
  }

  void start_renaming() {
    directory_ = listed_directory();
    rename_count_ = lists_.name_count();
    rename_index_ = 0;
    to_parts_ = to_parts(to_pattern_);
  }

  void rename_listed_files() {
    while (rename_index_ < rename_count_) {
      int i = rename_index_++;
      const std::string& new_name = lists_.new_names[i];
      if (leaves_its_directory(new_name)) throw RunError(error_number::kBadFileName, new_name);
      const std::string& old_name = lists_.old_names[i];
      // What "*" keeps of a name keeps its letter case on the host.
      files_.rename_file(directory_ + old_name, directory_ + new_name, [&](std::string_view old_host_name) {
        return host_spelling(old_name, old_host_name, to_parts_);
      });
      ++renamed_count_;
    }
  }

  // Every refused rename is told as a name taken, whatever the error code:
  // the program's one message for a failed rename.
  Resume rename_failure_trap() {
    console_.print({lists_.new_names[rename_index_ - 1],
                    " ALREADY EXISTS.  MORE THAN ONE RENAME FOR PREVIOUSLY RENAMED FILE NOT ALLOWED.", line_end});
    screen_had_refusal_ = true;
    return resume_at(220);
  }

  // The renamed screen's messages stay until a key when one was a refusal.
  Flow next_screen() {
    std::string after_refusals = "the refusals of " + screen_in_words();
    first_listed_ += lists_.name_count();
    clear_name_lists(lists_);
    if (screen_had_refusal_) {
      pause_and_clear(after_refusals);
    } else {
      console_.clear_screen();
    }
    screen_had_refusal_ = false;
    ++screen_number_;
    install_no_files_trap();
    return go_to(112);
  }

  Console& console_;
  Files& files_;
  const std::string& command_tail_;
  std::string from_pattern_;
  std::string to_pattern_;
  bool to_given_ = false;
  int prompt_row_ = 0;
  std::string choice_key_;
  Matches matches_;
  size_t first_listed_ = 0;  // the number of the first file on this screen, 0 on
  int screen_number_ = 1;     // of this listing's screens, 1 on
  int renamed_count_ = 0;     // of this listing's files
  NameLists lists_;
  bool screen_had_refusal_ = false;
  std::string directory_;
  int rename_count_ = 0;
  int rename_index_ = 0;
  ToParts to_parts_;  // of the TO pattern the renaming uses
  Outcome& outcome_;
  StepRunner steps_ = make_steps();
};

const char kUsage[] = R"(vanto: gives a group of files new names. It lists the files FROM matches,
shows the names TO gives them, and renames them only when you accept.

Usage: vanto [FROM TO]
  vanto '*.TXT' '*.BAK' gives every .TXT file the extension .BAK (quote the
  patterns). Without them, vanto asks for both; Enter alone at a prompt ends.
  More files than a screen can show come a screen at a time.
Keys: A renames the files shown (then the next screen), R starts over, Q ends.
)";

}  // namespace
}  // namespace qx::vanto

int main(int argc, char** argv) {
  using namespace qx::vanto;
  return qx::run_program(argc, argv, {"vanto", kUsage}, [](qx::Services& services) { Vanto(services).run(); });
}
