// A disk's space as DOS tells it (interrupt 21h function 36h): clusters of
// sectors, each figure within a 16-bit register, for disks of any size.
#pragma once

#include <cstdint>

namespace qx::platform {

// Interrupt 21h function 36h's answer: sectors per cluster (AX), available
// clusters (BX), bytes per sector (CX) and total clusters (DX).
struct DiskGeometry {
  uint16_t sectors_per_cluster = 0;
  uint16_t available_clusters = 0;
  uint16_t bytes_per_sector = 0;
  uint16_t total_clusters = 0;

  bool operator==(const DiskGeometry&) const = default;
};

// A drive's space: the bytes, and the figures DOS gives for them.
struct DiskSpace {
  uint64_t free_bytes = 0;
  uint64_t total_bytes = 0;
  DiskGeometry geometry;
};

// Byte counts as whole clusters of the smallest size that lets the total fit
// in 65535 clusters, so that each product lies within one cluster below its
// figure. Disks beyond the registers' reach (about 281 TB) are shown as the
// largest disk they can describe. Sectors per cluster never reaches FFFFh,
// the invalid-drive answer.
DiskGeometry encode_disk_space(uint64_t free_bytes, uint64_t total_bytes);

}  // namespace qx::platform
