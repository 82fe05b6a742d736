// Tests of the emulated DOS behind interrupt 21h: the registers of functions
// 30h, 19h and 36h, the settings that override them, and the disk geometry.
#include "platform/dos/dos_interrupts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <string>
#include <utility>

#include "platform/dos/test_drive.h"

namespace qx::platform {
namespace {

// Checks the cluster arithmetic on its own, then the interrupt answers that carry it.
// Parameterized cases hold encode_disk_space to a rounding rule, and two plain tests pin exact
// figures. The fixture's tests fill a register set, pass it through software_interrupt over a file
// system built from the fixture's settings, and look at the registers that come back, so a test
// changes the settings before its call. The host disk tests put statvfs figures through the same
// encoder: they check which directory is asked, not the arithmetic.
struct DiskCase {
  const char* name;
  uint64_t free_bytes;
  uint64_t total_bytes;
};

uint64_t cluster_bytes(const DiskGeometry& geometry) {
  // Widened before multiplying: two uint16_t values promote to int, and 65534 * 65535 would
  // overflow it.
  return uint64_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector;
}

class DiskGeometryEncoding : public testing::TestWithParam<DiskCase> {};

TEST_P(DiskGeometryEncoding, ProductsLieWithinOneClusterBelowTheFigures) {
  const DiskCase& disk = GetParam();
  DiskGeometry geometry = encode_disk_space(disk.free_bytes, disk.total_bytes);
  uint64_t cluster = cluster_bytes(geometry);
  uint64_t free_shown = cluster * geometry.available_clusters;
  uint64_t total_shown = cluster * geometry.total_clusters;
  EXPECT_GE(geometry.sectors_per_cluster, 1);
  EXPECT_NE(geometry.sectors_per_cluster, 0xFFFF) << "would read as an invalid drive";
  EXPECT_LE(free_shown, disk.free_bytes);
  // Also fails if the shown figure is too high, since the unsigned difference then wraps to a huge
  // number.
  EXPECT_LT(disk.free_bytes - free_shown, cluster);
  EXPECT_LE(total_shown, disk.total_bytes);
  EXPECT_LT(disk.total_bytes - total_shown, cluster);
}

constexpr uint64_t kTerabyte = 1'000'000'000'000;

INSTANTIATE_TEST_SUITE_P(
    Disks, DiskGeometryEncoding,
    testing::Values(DiskCase{"Floppy", 1'213'952, 1'457'664}, DiskCase{"Empty", 0, 0},
                    DiskCase{"ThirtyThreeMegabytes", 12'288'000, 33'462'272},
                    DiskCase{"TwoTerabytes", 2 * kTerabyte - 4096 * 7, 2 * kTerabyte},
                    DiskCase{"HundredTerabytes", 37 * kTerabyte + 12345, 100 * kTerabyte + 4096},
                    DiskCase{"JustFull", 0, 3 * kTerabyte}),
    [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

// 33,462,272 bytes over 65535 clusters needs 511 bytes each, which rounds up to one 512-byte
// sector; 33,462,272 / 512 is 65,356.
TEST(DiskGeometry, SmallDisksKeep512ByteSectorsAndSmallClusters) {
  DiskGeometry geometry = encode_disk_space(12'288'000, 33'462'272);
  EXPECT_EQ(geometry.bytes_per_sector, 512);
  EXPECT_EQ(geometry.sectors_per_cluster, 1);
  EXPECT_EQ(geometry.available_clusters, 24'000);
  EXPECT_EQ(geometry.total_clusters, 65'356);
}

// Both figures are cut to the largest disk, free space after the total, so 900 of 1000 TB free
// shows as entirely free.
TEST(DiskGeometry, DiskBeyondTheRegistersShowsTheLargestTheyHold) {
  DiskGeometry geometry = encode_disk_space(900 * kTerabyte, 1000 * kTerabyte);
  EXPECT_EQ(geometry.sectors_per_cluster, 65534);
  EXPECT_EQ(geometry.bytes_per_sector, 65535);
  EXPECT_EQ(geometry.total_clusters, 65535);
  EXPECT_EQ(geometry.available_clusters, 65535);
}

// Each test starts with no DOS settings and D: as the current drive.
class DosInterrupt : public testing::Test {
 protected:
  Registers call(Registers registers, int number = kDosInterrupt) const {
    // Built anew for each call, so changes a test made to settings_ take effect.
    DosFileSystem fs(settings_);
    software_interrupt(number, registers, fs, settings_.dos_version);
    return registers;
  }
  Registers disk_space(uint16_t drive) const { return call(Registers{.ax = 0x3600, .dx = drive}); }

  // Must stay declared before settings_, whose initializer calls it.
  DriveDirectory drive_;
  Settings settings_ = drive_.settings();
};

TEST_F(DosInterrupt, VersionMajorInAlMinorInAh) {
  Registers out = call(Registers{.ax = 0x3000, .bx = 7, .dx = 9});
  // Minor 30 is 1Eh in AH and major 3 is in AL; 6.22 below gives 16h and 06h.
  EXPECT_EQ(out.ax, 0x1E03);
  EXPECT_EQ(out.bx, 7);
  EXPECT_EQ(out.dx, 9);
  EXPECT_EQ(out.flags & kCarryFlag, 0);
  settings_.dos_version = {6, 22};
  EXPECT_EQ(call(Registers{.ax = 0x3000}).ax, 0x1606);
}

TEST_F(DosInterrupt, CurrentDriveInAlWithAhKept) {
  EXPECT_EQ(call(Registers{.ax = 0x1900}).ax, 0x1903);  // D:
}

TEST_F(DosInterrupt, CurrentDriveFollowsTheMappedLetter) {
  settings_.drives = {{'G', drive_.path()}};
  // AL counts from A: as 0, so G: is 6.
  EXPECT_EQ(call(Registers{.ax = 0x1900}).ax, 0x1906);
}

// The host's figures for a directory, as function 36h would show them.
DiskGeometry host_geometry(const std::string& directory) {
  // The word struct is needed because the function statvfs hides the type of the same name.
  struct statvfs info;
  // An ASSERT would not compile here, as it returns without a value.
  EXPECT_EQ(statvfs(directory.c_str(), &info), 0);
  return encode_disk_space(uint64_t{info.f_bavail} * info.f_frsize, uint64_t{info.f_blocks} * info.f_frsize);
}

void expect_host_disk(const Registers& out, const std::string& directory) {
  DiskGeometry host = host_geometry(directory);
  EXPECT_EQ(out.ax, host.sectors_per_cluster);
  EXPECT_EQ(out.cx, host.bytes_per_sector);
  EXPECT_EQ(out.dx, host.total_clusters);
  // Others may write to the disk meanwhile.
  EXPECT_NEAR(out.bx, host.available_clusters, 50);
}

TEST_F(DosInterrupt, DiskSpaceOfTheCurrentDriveIsThatOfTheCurrentDirectory) {
  // Drive 4 is D: and 0 asks for the current drive; in this fixture both lead to the same
  // directory.
  expect_host_disk(disk_space(4), drive_.path());
  expect_host_disk(disk_space(0), drive_.path());
}

TEST_F(DosInterrupt, DiskSpaceOfAnotherDriveIsThatOfItsRoot) { expect_host_disk(disk_space(3), "/"); }

TEST_F(DosInterrupt, UnmappedDriveIsInvalidAndLeavesTheOtherRegisters) {
  // 1 and 26 are A: and Z:, letters without a mapping; 27 and 255 lie past Z: and are refused
  // before the file system is asked.
  for (uint16_t drive : {1, 26, 27, 255}) {
    Registers out = call(Registers{.ax = 0x3600, .bx = 11, .cx = 22, .dx = drive});
    EXPECT_EQ(out.ax, 0xFFFF) << drive;
    EXPECT_EQ(out.bx, 11);
    EXPECT_EQ(out.cx, 22);
    EXPECT_EQ(out.dx, drive);
  }
}

TEST_F(DosInterrupt, DiskSettingGivesTheFourRegistersOfEveryValidDrive) {
  settings_.dos_disk = DiskGeometry{4, 6000, 512, 16339};
  for (uint16_t drive : {3, 4}) {
    Registers out = disk_space(drive);
    EXPECT_EQ(out.ax, 4);
    EXPECT_EQ(out.bx, 6000);
    EXPECT_EQ(out.cx, 512);
    EXPECT_EQ(out.dx, 16339);
  }
  // The setting replaces the figures only; A: is still unmapped and stays invalid.
  EXPECT_EQ(disk_space(1).ax, 0xFFFF);
}

TEST_F(DosInterrupt, OtherFunctionsAndInterruptsComeBackUnchangedWithCarry) {
  // A flag is set beforehand to show that carry is added to the flags: 0040h becomes 0041h.
  const Registers in{.ax = 0x2A00, .bx = 1, .cx = 2, .dx = 3, .bp = 4, .si = 5, .di = 6, .flags = 0x0040};
  const Registers version_elsewhere{.ax = 0x3000};
  // The last pair asks for the version through interrupt 20h, showing that the interrupt number
  // counts as well as AH.
  for (auto [number, registers] : {std::pair{kDosInterrupt, in}, std::pair{0x10, in}, std::pair{0x20, version_elsewhere}}) {
    Registers expected = registers;
    expected.flags |= kCarryFlag;
    EXPECT_EQ(call(registers, number), expected) << number;
  }
}

}  // namespace
}  // namespace qx::platform
