// Byte counts in the figures of a 16-bit DOS.
#include "platform/dos/disk_geometry.h"

#include <algorithm>

namespace qx::platform {
namespace {

constexpr uint64_t kMostClusters = 65535;
constexpr uint64_t kMostSectorsPerCluster = 65534;  // FFFFh in AX means an invalid drive
constexpr uint64_t kMostBytesPerSector = 65535;
constexpr uint64_t kSectorBytes = 512;

uint64_t divide_rounding_up(uint64_t dividend, uint64_t divisor) { return (dividend + divisor - 1) / divisor; }

}  // namespace

DiskGeometry encode_disk_space(uint64_t free_bytes, uint64_t total_bytes) {
  constexpr uint64_t kLargestDisk = kMostSectorsPerCluster * kMostBytesPerSector * kMostClusters;
  total_bytes = std::min(total_bytes, kLargestDisk);
  free_bytes = std::min(free_bytes, total_bytes);
  uint64_t smallest_cluster = divide_rounding_up(total_bytes, kMostClusters);
  // Sectors stay at 512 bytes until the sectors per cluster run out.
  uint64_t bytes_per_sector = std::max(kSectorBytes, divide_rounding_up(smallest_cluster, kMostSectorsPerCluster));
  uint64_t sectors_per_cluster = std::max<uint64_t>(1, divide_rounding_up(smallest_cluster, bytes_per_sector));
  uint64_t cluster = sectors_per_cluster * bytes_per_sector;
  return DiskGeometry{static_cast<uint16_t>(sectors_per_cluster), static_cast<uint16_t>(free_bytes / cluster),
                      static_cast<uint16_t>(bytes_per_sector), static_cast<uint16_t>(total_bytes / cluster)};
}

}  // namespace qx::platform
