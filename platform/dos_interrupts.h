// The emulated DOS behind interrupt 21h: functions 30h (version), 19h
// (current drive) and 36h (disk free space) answered from the host.
//
// QX_DOS_VERSION=MAJOR.MINOR sets the version (3.30 unless set);
// QX_DOS_DISK=SPC,AVAIL,BPS,TOTAL sets the four registers of function 36h for
// every valid drive. Drive letters are those of the DOS file system.
#pragma once

#include <cstdint>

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

// Function 36h's answer: sectors per cluster (AX), available clusters (BX),
// bytes per sector (CX) and total clusters (DX).
struct DiskGeometry {
  uint16_t sectors_per_cluster = 0;
  uint16_t available_clusters = 0;
  uint16_t bytes_per_sector = 0;
  uint16_t total_clusters = 0;
};

// Byte counts as whole clusters of the smallest size that lets the total fit
// in 65535 clusters, so that each product lies within one cluster below its
// figure. Disks beyond the registers' reach (about 281 TB) are shown as the
// largest disk they can describe. Sectors per cluster never reaches FFFFh,
// the invalid-drive answer.
DiskGeometry encode_disk_space(uint64_t free_bytes, uint64_t total_bytes);

// Runs software interrupt `number` on the registers. Interrupt 21h answers
// functions 30h, 19h and 36h (AH); for any other function or interrupt the
// registers come back unchanged with the carry flag set.
void software_interrupt(int number, Registers& registers);

}  // namespace qx::platform
