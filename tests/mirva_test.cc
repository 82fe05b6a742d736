// MIRVA end to end: the adapter line and colours, the DOS version, the drive
// and its space, the banner and the closing key wait.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cmath>
#include <sstream>

#include "tests/e2e.h"
#include "tests/fault_support.h"
#include "tests/case_names.h"
#include "tests/screen_files.h"

namespace qx::e2e {
namespace {

// 12,288,000 bytes free of 33,462,272.
const char kSmallDisk[] = "4,6000,512,16339";
const char kSmallDiskLine[] = "On drive D you have 12.288 Mb available from a possible 33.46227 Mb";

RunResult mirva(const TempDir& dir, std::map<std::string, std::string> environment, std::string keys = "") {
  RunOptions options;
  options.environment = std::move(environment);
  options.keys = std::move(keys);
  return run("mirva", dir, options);
}

struct AdapterCase {
  const char* adapter;
  const char* name_attribute;
  const char* report_attribute;
  int mode;
  bool waits_for_a_key;
  friend void PrintTo(const AdapterCase& c, std::ostream* out) { *out << c.adapter; }
};

class MirvaAdapter : public testing::TestWithParam<AdapterCase> {};

TEST_P(MirvaAdapter, NamesTheClassInItsColoursAndReportsInTheModeGranted) {
  const AdapterCase& adapter = GetParam();
  TempDir dir;
  RunResult result = mirva(dir, {{"QX_ADAPTER", adapter.adapter}, {"QX_DOS_DISK", kSmallDisk}}, "x");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(matches_screen_file(result, "mirva_adapter_" + parameter_name()));
  EXPECT_EQ(result.dump.attribute(1, 1), adapter.name_attribute);
  for (int row : {3, 4, 6}) EXPECT_EQ(result.dump.attribute(row, 1), adapter.report_attribute) << row;
  EXPECT_EQ(result.dump.mode, adapter.mode);
  if (adapter.waits_for_a_key) {
    EXPECT_EQ(result.dump.attribute(8, 1), "03");
    EXPECT_EQ(result.dump.attribute(8, 19), "03");  // the prompt's closing blank
    EXPECT_EQ(result.dump.cursor_row, 9);
  } else {
    EXPECT_EQ(result.dump.cursor_row, 8);
  }
  EXPECT_EQ(result.dump.cursor_column, 1);
}

TEST_P(MirvaAdapter, WaitsForAKeyOnlyWhenAModeWasGranted) {
  TempDir dir;
  RunResult result = mirva(dir, {{"QX_ADAPTER", GetParam().adapter}});
  // With no key to come, a program that waits ends as its input ran out.
  EXPECT_EQ(result.status, GetParam().waits_for_a_key ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, MirvaAdapter,
                         testing::Values(AdapterCase{"vga", "0c", "03", 13, true},
                                         AdapterCase{"ega", "0d", "02", 9, true},
                                         AdapterCase{"cga", "02", "02", 2, true},
                                         AdapterCase{"mono", "07", "07", 0, false}),
    [](const auto& info) { return std::string(info.param.adapter); });

struct VersionCase {
  const char* setting;  // "": unset
  const char* line;
};

class MirvaVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(MirvaVersion, MinorNumberFollowsThePointWithoutPadding) {
  TempDir dir;
  std::map<std::string, std::string> environment = {{"QX_DOS_DISK", kSmallDisk}};
  if (*GetParam().setting) environment["QX_DOS_VERSION"] = GetParam().setting;
  EXPECT_EQ(mirva(dir, environment).dump.row(3), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Versions, MirvaVersion,
                         testing::Values(VersionCase{"", "You are using 3.30 DOS"},
                                         VersionCase{"5.0", "You are using 5.0 DOS"},
                                         VersionCase{"6.22", "You are using 6.22 DOS"},
                                         VersionCase{"10.0", "You are using 10.0 DOS"},
                                         VersionCase{"4.1", "You are using 4.1 DOS"},
                                         VersionCase{"7.200", "You are using 7.200 DOS"}),
    [](const auto& info) { return *info.param.setting ? qx::case_names::spelt(info.param.setting) : std::string("Unset"); });

struct SpaceCase {
  const char* name;
  const char* disk;  // sectors per cluster, available clusters, bytes per sector, total clusters
  const char* line;
  friend void PrintTo(const SpaceCase& c, std::ostream* out) { *out << c.name; }
};

class MirvaSpace : public testing::TestWithParam<SpaceCase> {};

TEST_P(MirvaSpace, DriveLineInMegabytesAboveAMillionBytesElseInKilobytes) {
  TempDir dir;
  RunResult result = mirva(dir, {{"QX_DOS_DISK", GetParam().disk}});
  EXPECT_EQ(result.dump.row(4), GetParam().line);
  EXPECT_EQ(result.dump.row(6), "This is a QX Utility");
}

INSTANTIATE_TEST_SUITE_P(
    Disks, MirvaSpace,
    testing::Values(
        SpaceCase{"SmallHardDisk", kSmallDisk, kSmallDiskLine},
        // 1,213,952 bytes in all: just above the line.
        SpaceCase{"JustAboveAMillion", "1,1000,512,2371",
                  "On drive D you have 0.512 Mb available from a possible 1.213952 Mb"},
        // Exactly 1,000,000 bytes stays on the kilobyte line.
        SpaceCase{"AMillionWholeKilobytes", "1,500,1000,1000", "On drive D you have 500 Kb available from a possible 1000"},
        SpaceCase{"AMillionPartKilobytes", "1,15616,64,15625",
                  "On drive D you have 999.424 Kb available from a possible 1000"},
        // The kilobytes are the bytes over 1000, to the byte and no digit beyond it.
        SpaceCase{"Floppy360K", "2,88,512,354", "On drive D you have 90.112 Kb available from a possible 362.496"},
        SpaceCase{"Floppy720K", "2,510,512,713", "On drive D you have 522.24 Kb available from a possible 730.112"},
        SpaceCase{"TenthsOfKilobytes", "2,100,512,300", "On drive D you have 102.4 Kb available from a possible 307.2"},
        // 40,000 clusters come back as the negative word 9C40h.
        SpaceCase{"ClustersAboveASignedWord", "1,40000,512,40000",
                  "On drive D you have 20.48 Mb available from a possible 20.48 Mb"},
        SpaceCase{"EveryClusterUsed", "64,0,512,65535",
                  "On drive D you have 0 Mb available from a possible 2147.451 Mb"},
        // The most the registers can say (65535 sectors a cluster means an invalid drive).
        SpaceCase{"LargestDiskTheRegistersHold", "65534,65535,65535,65535",
                  "On drive D you have 281457792 Mb available from a possible 281457792 Mb"}),
    [](const testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

struct DriveCase {
  const char* mapped_letter;  // "": no mapping, the temporary directory is on C:
  const char* line_start;
};

class MirvaDrive : public testing::TestWithParam<DriveCase> {};

TEST_P(MirvaDrive, CurrentDriveGivesItsLetter) {
  TempDir dir;
  RunOptions options;
  options.map_drive_d = false;
  options.environment = {{"QX_DOS_DISK", kSmallDisk}};
  if (*GetParam().mapped_letter) options.environment[std::string("QX_DRIVE_") + GetParam().mapped_letter] = dir.path();
  RunResult result = run("mirva", dir, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.dump.row(4), std::string(GetParam().line_start) + " 12.288 Mb available from a possible 33.46227 Mb");
}

INSTANTIATE_TEST_SUITE_P(Letters, MirvaDrive,
                         testing::Values(DriveCase{"A", "On drive A you have"}, DriveCase{"", "On drive C you have"},
                                         DriveCase{"G", "On drive G you have"}, DriveCase{"Z", "On drive Z you have"}),
    [](const auto& info) { return *info.param.mapped_letter ? std::string(info.param.mapped_letter) : std::string("Unmapped"); });

// The two figures of "On drive D you have F Mb available from a possible T Mb".
struct ShownSpace {
  double free_bytes = 0;
  double total_bytes = 0;
};

ShownSpace shown_space(const std::string& line) {
  std::istringstream words(line.substr(std::string("On drive D you have").size()));
  ShownSpace shown;
  std::string word;
  words >> shown.free_bytes >> word >> word >> word >> word >> word >> shown.total_bytes;
  return {shown.free_bytes * 1e6, shown.total_bytes * 1e6};
}

TEST(Mirva, ReportsTheSpaceOfTheFileSystemHoldingTheCurrentDirectory) {
  TempDir dir;
  RunResult result = mirva(dir, {});
  struct statvfs host;
  ASSERT_EQ(statvfs(dir.path().c_str(), &host), 0);
  double total = static_cast<double>(host.f_blocks) * host.f_frsize;
  double free = static_cast<double>(host.f_bavail) * host.f_frsize;
  ASSERT_GT(total, 1e6);
  ShownSpace shown = shown_space(result.dump.row(4));
  // One cluster of 65535 in the total, and the rounding of single precision.
  double tolerance = total / 65535 + total * 2e-7;
  EXPECT_NEAR(shown.total_bytes, total, tolerance) << result.dump.row(4);
  // Others may write to the disk meanwhile.
  EXPECT_NEAR(shown.free_bytes, free, tolerance + total * 0.01) << result.dump.row(4);
}

// A host disk beyond the registers' reach is shown as the largest they can
// describe; one that reports no blocks at all (such as /proc) as 0.
TEST(Mirva, ShowsADiskBeyondTheRegistersAsTheLargestTheyHold) {
  TempDir dir;
  SmallDisk huge(dir, 400'000'000'000'000L);  // 400 TB of tmpfs, none of it used
  if (!huge.mounted()) GTEST_SKIP() << huge.failure();
  EXPECT_EQ(mirva(dir, {}).dump.row(4), "On drive D you have 281457792 Mb available from a possible 281457792 Mb");
}

TEST(Mirva, ShowsNoSpaceForAFileSystemOfNoBlocks) {
  TempDir dir;
  RunOptions options;
  options.map_drive_d = false;
  options.working_directory = "/proc";
  RunResult result = run("mirva", dir, options);
  EXPECT_EQ(result.dump.row(4), "On drive C you have 0 Kb available from a possible 0");
}

// The disk setting stands for the whole drive: a listing shows the same
// bytes free as MIRVA reports.
TEST(Mirva, ListingsShowTheSpaceTheDiskSettingGives) {
  TempDir dir;
  dir.write("A.TXT", "a");
  RunOptions options;
  options.arguments = {"A.TXT", "B.TXT"};
  options.keys = "N";
  options.environment = {{"QX_DOS_DISK", kSmallDisk}};
  RunResult result = run("vanto", dir, options);
  EXPECT_NE(result.dump.text().find("\n 12288000 Bytes free\n"), std::string::npos) << result.dump.text();
  EXPECT_EQ(mirva(dir, {{"QX_DOS_DISK", kSmallDisk}}).dump.row(4), kSmallDiskLine);
}

}  // namespace
}  // namespace qx::e2e
