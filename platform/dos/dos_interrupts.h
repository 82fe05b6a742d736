// The emulated DOS behind interrupt 21h: functions 30h (version), 19h
// (current drive) and 36h (disk free space), answered from the settings
// and the DOS file system, whose drive letters they use.
#pragma once

#include <cstdint>

#include "platform/dos/file_system.h"
#include "platform/dos/settings.h"

namespace qx::platform {

// The processor registers an interrupt reads and leaves.
struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t bp = 0;
  uint16_t si = 0;
  uint16_t di = 0;
  uint16_t flags = 0;

  bool operator==(const Registers&) const = default;
};

inline constexpr uint16_t kCarryFlag = 0x0001;
inline constexpr int kDosInterrupt = 0x21;

// Runs software interrupt `number` on the registers. Interrupt 21h answers
// functions 30h, 19h and 36h (AH); for any other function or interrupt the
// registers come back unchanged with the carry flag set.
void software_interrupt(int number, Registers& registers, const DosFileSystem& fs, const DosVersion& version);

}  // namespace qx::platform
