// MIRVA, the system report: names the display adapter class by the first
// display mode it grants, then asks DOS through interrupt 21h for its
// version, the current drive and that drive's free and total space.
#include <cstdint>
#include <string>

#include "services/interrupts.h"
#include "services/outcome.h"
#include "services/program.h"
#include "services/steps.h"

namespace qx::mirva {
namespace {

constexpr int16_t kDosInterrupt = 0x21;
constexpr float kMillionth = 1E-06f;
// The small-drive line counts in thousands, the same decimal units as the Mb
// line. It divides: a product with the single-precision 1E-03 shows a stray
// last digit (730,112 bytes as 730.1121).
constexpr float kBytesPerKb = 1000;

int16_t low_byte(int16_t word) { return static_cast<int16_t>(static_cast<uint16_t>(word) % 256); }
int16_t high_byte(int16_t word) { return static_cast<int16_t>(static_cast<uint16_t>(word) / 256); }

class Mirva {
 public:
  explicit Mirva(Services& services)
      : console_(services.console), interrupts_(services.interrupts), outcome_(services.outcome) {}

  void run() {
    console_.set_color(7, 0);
    probe_adapter();
  }

 private:
  // The probe and the report are steps of one runner, so the probe's trap
  // hears every later RunError too; label 400 returns into the report at 500.
  void probe_adapter() {
    steps_.install_trap([](const TrappedError& error) { return try_next_mode(error); });
    steps_.run_from(300);
  }

  // A refused mode is the next request; nothing else has a branch, so any
  // other RunError is reported as untrapped.
  static Resume try_next_mode(const TrappedError& error) {
    switch (error.error_line) {
      case 300: return resume_as_answer_at(320);
      case 320: return resume_as_answer_at(340);
      case 340: return resume_as_answer_at(360);
    }
    return no_branch;
  }

  StepRunner make_steps() {
    StepRunner steps(outcome_);
    steps.step(300, [this] { return request_mode(13); });
    steps.step(310, [this] { return announce(12, "VGA MONITOR", 3, 4); });
    steps.step(320, [this] { return request_mode(9); });
    steps.step(330, [this] { return announce(13, "EGA MONITOR", 2, 3); });
    steps.step(340, [this] { return request_mode(2); });
    steps.step(350, [this] { return announce(2, "CGA MONITOR", 2, 2); });
    steps.step(360, [this] {
      console_.print({"MONOCHROME MONITOR", line_end});
      adapter_level_ = 1;
      return next_step;
    });
    steps.step(400, [] { return go_to(500); });
    steps.step(500, [this] {
      report_dos_version();
      return report_drive_space();
    });
    steps.step(100, [this]() -> Flow {
      console_.print({line_end, "This is a QX Utility", line_end});
      if (adapter_level_ > 1) {
        console_.set_color(3, 0);
        console_.print({line_end, "ANY KEY TO END ... "});
        console_.wait_key("\"ANY KEY TO END ...\"");
      }
      console_.print({line_end});
      end_program();
    });
    return steps;
  }

  Flow request_mode(int mode) {
    console_.set_screen_mode(mode);
    return next_step;
  }

  Flow announce(int name_foreground, const char* name, int report_foreground, int level) {
    console_.set_color(name_foreground);
    console_.print({name, line_end});
    console_.set_color(report_foreground);
    adapter_level_ = level;
    return go_to(400);
  }

  void report_dos_version() {
    get_dos_version(major_, minor_);
    std::string version = number_to_text(int64_t{major_}) + "." + number_to_text(int64_t{minor_}).substr(1);
    console_.print({line_end, "You are using", version, " DOS", line_end});
  }

  Flow report_drive_space() {
    get_current_drive(drive_);
    drive_ = static_cast<int16_t>(drive_ + 1);
    get_disk_space(drive_, free_, total_);
    console_.print({"On drive ", drive_letter(drive_), " you have"});
    if (total_ > 1000000) {
      console_.print({free_ * kMillionth, "Mb available from a possible", total_ * kMillionth, "Mb", line_end});
      return go_to(100);
    }
    console_.print({free_ / kBytesPerKb, "Kb available from a possible", total_ / kBytesPerKb, line_end});
    return next_step;
  }

  // Every drive DOS can name has its letter, beyond D as well.
  static std::string drive_letter(int16_t drive) { return std::string(1, static_cast<char>('A' + drive - 1)); }

  void call_dos() {
    interrupt_number_ = kDosInterrupt;
    interrupts_.call_interrupt(interrupt_number_, regs_in_, regs_out_);
  }

  // The bytes of AX are read from its unsigned value: a minor version of 128
  // or more leaves the word negative.
  void get_dos_version(int16_t& major, int16_t& minor) {
    regs_in_[AX] = 0x3000;
    call_dos();
    major = low_byte(regs_out_[AX]);
    minor = high_byte(regs_out_[AX]);
  }

  void get_current_drive(int16_t& drive) {
    regs_in_[AX] = 0x1900;
    call_dos();
    drive = low_byte(regs_out_[AX]);
  }

  void get_disk_space(int16_t drive, float& free, float& total) {
    regs_in_[AX] = 0x3600;
    regs_in_[DX] = drive;
    call_dos();
    float available_clusters = to_unsigned(regs_out_[BX]);
    float total_clusters = to_unsigned(regs_out_[DX]);
    float bytes_per_sector = to_unsigned(regs_out_[CX]);
    float sectors_per_cluster = to_unsigned(regs_out_[AX]);
    if (sectors_per_cluster == 0xFFFF) {  // DOS: invalid drive
      free = -1;
      total = -1;
      return;
    }
    free = sectors_per_cluster * available_clusters * bytes_per_sector;
    total = sectors_per_cluster * total_clusters * bytes_per_sector;
  }

  Console& console_;
  const Interrupts& interrupts_;
  RegisterBlock regs_in_;
  RegisterBlock regs_out_;
  int16_t interrupt_number_ = 0;
  int16_t major_ = 0;
  int16_t minor_ = 0;
  int16_t drive_ = 0;
  float free_ = 0;
  float total_ = 0;
  int adapter_level_ = 0;
  Outcome& outcome_;
  StepRunner steps_ = make_steps();
};

const char kUsage[] = R"(mirva: reports the class of display adapter, the DOS version, the current
drive and that drive's free and total space.

Usage: mirva
Keys: any key ends, where it asks for one.
)";

}  // namespace
}  // namespace qx::mirva

int main(int argc, char** argv) {
  using namespace qx::mirva;
  return qx::run_program(argc, argv, {"mirva", kUsage}, [](qx::Services& services) { Mirva(services).run(); });
}
