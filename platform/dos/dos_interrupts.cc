// Interrupt 21h over the emulated DOS: the version from the settings, the
// current drive and the disk space of its file system.
#include "platform/dos/dos_interrupts.h"

#include <optional>

namespace qx::platform {
namespace {

constexpr uint16_t kInvalidDrive = 0xFFFF;

constexpr int kGetVersion = 0x30;
constexpr int kGetCurrentDrive = 0x19;
constexpr int kGetDiskSpace = 0x36;

void answer_version(Registers& registers, const DosVersion& version) {
  registers.ax = static_cast<uint16_t>(version.minor << 8 | version.major);
}

void answer_current_drive(Registers& registers, const DosFileSystem& fs) {
  registers.ax = static_cast<uint16_t>((registers.ax & 0xFF00) | (fs.current_drive() - 'A'));
}

// Drive 0 is the current drive, 1 is A:.
void answer_disk_space(Registers& registers, const DosFileSystem& fs) {
  int drive_number = registers.dx & 0xFF;
  std::optional<DiskSpace> space;
  if (drive_number <= 26) space = fs.disk_space(drive_number == 0 ? fs.current_drive() : static_cast<char>('A' + drive_number - 1));
  if (!space) {
    registers.ax = kInvalidDrive;
    return;
  }
  registers.ax = space->geometry.sectors_per_cluster;
  registers.bx = space->geometry.available_clusters;
  registers.cx = space->geometry.bytes_per_sector;
  registers.dx = space->geometry.total_clusters;
}

}  // namespace

void software_interrupt(int number, Registers& registers, const DosFileSystem& fs, const DosVersion& version) {
  if (number == kDosInterrupt) {
    switch (registers.ax >> 8) {
      case kGetVersion: return answer_version(registers, version);
      case kGetCurrentDrive: return answer_current_drive(registers, fs);
      case kGetDiskSpace: return answer_disk_space(registers, fs);
    }
  }
  registers.flags |= kCarryFlag;
}

}  // namespace qx::platform
