// Interrupt 21h over the host: the version, the current drive of the DOS file
// system and statvfs figures for the disk-space query.
#include "platform/dos_interrupts.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"

namespace qx::platform {
namespace {

constexpr uint64_t kMostClusters = 65535;
// One less than a register holds, so that a real answer from encode_disk_space can't be taken for
// kInvalidDrive.
constexpr uint64_t kMostSectorsPerCluster = 65534;  // FFFFh in AX means an invalid drive
constexpr uint64_t kMostBytesPerSector = 65535;
constexpr uint64_t kSectorBytes = 512;
constexpr uint16_t kInvalidDrive = 0xFFFF;

// Function numbers, as the caller passes them in AH.
constexpr int kGetVersion = 0x30;
constexpr int kGetCurrentDrive = 0x19;
constexpr int kGetDiskSpace = 0x36;

// The divisor must not be zero, and the sum must fit 64 bits. 9 by 4 gives 12 / 4 = 3, and 8 by 4
// gives 11 / 4 = 2.
uint64_t divide_rounding_up(uint64_t dividend, uint64_t divisor) { return (dividend + divisor - 1) / divisor; }

// `count` numbers of at most `most` each, separated by `separator`; nothing
// for a setting that is unset or not of that form.
std::optional<std::vector<uint16_t>> numbers_setting(const char* variable, char separator, size_t count,
                                                      unsigned most) {
  const char* value = std::getenv(variable);
  // An empty value passes this check but still yields nothing, as std::from_chars finds no digits
  // in it.
  if (!value) return std::nullopt;
  std::string_view rest = value;
  std::vector<uint16_t> numbers;
  while (numbers.size() < count) {
    if (!numbers.empty()) {
      if (rest.empty() || rest.front() != separator) return std::nullopt;
      rest.remove_prefix(1);
    }
    unsigned number = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The limit is checked before the cast to 16 bits below, which would otherwise wrap a larger
    // number into a plausible one.
    if (error != std::errc() || end == rest.data() || number > most) return std::nullopt;
    rest.remove_prefix(static_cast<size_t>(end - rest.data()));
    numbers.push_back(static_cast<uint16_t>(number));
  }
  // Text left after the last number spoils the whole value, so "6.22.1" isn't read as 6.22.
  if (!rest.empty()) return std::nullopt;
  return numbers;
}

void answer_version(Registers& registers) {
  uint16_t major = 3;
  uint16_t minor = 30;
  if (auto version = numbers_setting("QX_DOS_VERSION", '.', 2, 255)) {
    major = (*version)[0];
    minor = (*version)[1];
  }
  // The major number goes in AL and the minor in AH: 3.30 gives 1E03h. The limit of 255 above
  // keeps each within its byte.
  registers.ax = static_cast<uint16_t>(minor << 8 | major);
}

void answer_current_drive(Registers& registers) {
  char drive = DosFileSystem::from_environment().current_drive();
  // Only AL changes, counting from A: as 0, so D: gives 3; AH is kept.
  registers.ax = static_cast<uint16_t>((registers.ax & 0xFF00) | (drive - 'A'));
}

std::optional<DiskGeometry> host_disk_space(const std::string& directory) {
  struct statvfs info;
  if (statvfs(directory.c_str(), &info) != 0) return std::nullopt;
  uint64_t block = info.f_frsize;
  // Both block counts are in units of f_frsize. They are widened before multiplying, so that the
  // product is made in 64 bits.
  return encode_disk_space(uint64_t{info.f_bavail} * block, uint64_t{info.f_blocks} * block);
}

// Drive 0 is the current drive, 1 is A:. The current drive's figures are
// those of the file system that holds the current directory.
std::optional<DiskGeometry> disk_space_of(int drive_number) {
  // Keeps the letter computed below within A to Z: 26 gives Z.
  if (drive_number > 26) return std::nullopt;
  DosFileSystem fs = DosFileSystem::from_environment();
  char drive = drive_number == 0 ? fs.current_drive() : static_cast<char>('A' + drive_number - 1);
  // Looked up before the setting, so that a drive without a root stays invalid even when
  // QX_DOS_DISK is set.
  std::optional<std::string> root = fs.drive_root(drive);
  if (!root) return std::nullopt;
  if (auto setting = numbers_setting("QX_DOS_DISK", ',', 4, 65535)) {
    const std::vector<uint16_t>& values = *setting;
    return DiskGeometry{values[0], values[1], values[2], values[3]};
  }
  return host_disk_space(drive == fs.current_drive() ? "." : *root);
}

// The drive number is DL alone. On failure only AX changes; BX, CX and DX keep what the caller had
// in them.
void answer_disk_space(Registers& registers) {
  std::optional<DiskGeometry> geometry = disk_space_of(registers.dx & 0xFF);
  if (!geometry) {
    registers.ax = kInvalidDrive;
    return;
  }
  registers.ax = geometry->sectors_per_cluster;
  registers.bx = geometry->available_clusters;
  registers.cx = geometry->bytes_per_sector;
  registers.dx = geometry->total_clusters;
}

}  // namespace

// Finds a cluster size that brings the total within 65535 clusters. For 1 GiB the smallest is
// 16385 bytes, which takes 33 sectors of 512, or 16896 bytes, and gives 63550 clusters.
DiskGeometry encode_disk_space(uint64_t free_bytes, uint64_t total_bytes) {
  constexpr uint64_t kLargestDisk = kMostSectorsPerCluster * kMostBytesPerSector * kMostClusters;
  // With the total capped, every figure fits 16 bits; with free capped to the total, the available
  // clusters can't exceed all clusters.
  total_bytes = std::min(total_bytes, kLargestDisk);
  free_bytes = std::min(free_bytes, total_bytes);
  uint64_t smallest_cluster = divide_rounding_up(total_bytes, kMostClusters);
  // Sectors stay at 512 bytes until the sectors per cluster run out.
  uint64_t bytes_per_sector = std::max(kSectorBytes, divide_rounding_up(smallest_cluster, kMostSectorsPerCluster));
  // At least one sector, so that a total of 0 bytes doesn't lead to a division by zero below.
  uint64_t sectors_per_cluster = std::max<uint64_t>(1, divide_rounding_up(smallest_cluster, bytes_per_sector));
  uint64_t cluster = sectors_per_cluster * bytes_per_sector;
  // Cluster counts round down, so the answer never claims more space than there is.
  return DiskGeometry{static_cast<uint16_t>(sectors_per_cluster), static_cast<uint16_t>(free_bytes / cluster),
                      static_cast<uint16_t>(bytes_per_sector), static_cast<uint16_t>(total_bytes / cluster)};
}

void software_interrupt(int number, Registers& registers) {
  if (number == kDosInterrupt) {
    switch (registers.ax >> 8) {
      case kGetVersion: return answer_version(registers);
      case kGetCurrentDrive: return answer_current_drive(registers);
      case kGetDiskSpace: return answer_disk_space(registers);
    }
  }
  // Reached by other interrupts and by functions without a case; the answered ones return above
  // and leave the flags as they were.
  registers.flags |= kCarryFlag;
}

}  // namespace qx::platform
