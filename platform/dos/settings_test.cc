// The settings as read from the environment: each variable's accepted forms,
// and the words that name a malformed one.
#include "platform/dos/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace qx::platform {
namespace {

// Sets one variable for the life of the object, and puts back what was there.
class ScopedVariable {
 public:
  // A null value unsets the variable. The destructor needs the name again and only the pointer is
  // kept, so the string must outlive the object, as the literals used here do.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string first, since setenv and unsetenv may invalidate what
    // getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset is removed again, not left empty: read_settings tells the two apart
  // for NO_COLOR.
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// These must match the words in read_settings letter for letter, because the tests compare the
// whole message.
const char kVersionForm[] = " is not of the form MAJOR.MINOR, each number 0-255 (6.22)";
const char kDiskForm[] = " is not of the form SPC,AVAIL,BPS,TOTAL, each number 0-65535 (4,6000,512,16339)";

struct VersionCase {
  const char* name;
  const char* setting;  // nullptr: unset
  uint16_t major;
  uint16_t minor;
  // True only with a non-null setting, from which the expected message is built.
  bool malformed;
};

class DosVersionSetting : public testing::TestWithParam<VersionCase> {};

// The message is shared by all settings and the first one stays, so the surrounding environment
// must hold no other malformed setting, such as a bad QX_DRIVE_ variable, which is read earlier.
TEST_P(DosVersionSetting, IsMajorDotMinorElse330) {
  ScopedVariable version("QX_DOS_VERSION", GetParam().setting);
  Settings settings = read_settings();
  EXPECT_EQ(settings.dos_version.major, GetParam().major);
  EXPECT_EQ(settings.dos_version.minor, GetParam().minor);
  EXPECT_EQ(settings.malformed, GetParam().malformed ? "QX_DOS_VERSION=" + std::string(GetParam().setting) + kVersionForm : "");
}

// 255 is the largest number taken and 256 the first refused. "6.22.1" fails because ".1" is left
// after two numbers, "6" because no separator follows, and a plus sign or leading blank because
// std::from_chars skips neither. The names become parts of test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Forms, DosVersionSetting,
                         testing::Values(VersionCase{"Unset", nullptr, 3, 30, false},
                                         VersionCase{"Six22", "6.22", 6, 22, false},
                                         VersionCase{"Ten0", "10.0", 10, 0, false},
                                         VersionCase{"Five255", "5.255", 5, 255, false},
                                         VersionCase{"Empty", "", 3, 30, false},
                                         // Not of the form MAJOR.MINOR: named, and the default stands.
                                         VersionCase{"NoMinor", "6", 3, 30, true},
                                         VersionCase{"ThreeParts", "6.22.1", 3, 30, true},
                                         VersionCase{"MajorTooLarge", "256.0", 3, 30, true},
                                         VersionCase{"Signed", "+6.22", 3, 30, true},
                                         VersionCase{"Blank", " 6.22", 3, 30, true}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(DosDiskSetting, FourNumbersOrNothing) {
  {
    ScopedVariable disk("QX_DOS_DISK", "4,6000,512,16339");
    EXPECT_EQ(read_settings().dos_disk, (DiskGeometry{4, 6000, 512, 16339}));
  }
  {
    // Empty counts as unset, so there is neither a geometry nor a complaint.
    ScopedVariable disk("QX_DOS_DISK", "");
    EXPECT_FALSE(read_settings().dos_disk.has_value());
    EXPECT_EQ(read_settings().malformed, "");
  }
  // In turn: the text ends before the fourth number, ",1" is left over after it, 65536 is one past
  // the limit, and the first separator is wrong.
  for (const char* malformed : {"1,2,3", "4,6000,512,16339,1", "4,6000,512,65536", "4;6000;512;16339"}) {
    ScopedVariable disk("QX_DOS_DISK", malformed);
    Settings settings = read_settings();
    EXPECT_FALSE(settings.dos_disk.has_value()) << malformed;
    EXPECT_EQ(settings.malformed, "QX_DOS_DISK=" + std::string(malformed) + kDiskForm);
  }
}

// The adapter's words in any case; others are named with the words they may be.
TEST(AdapterSetting, TakenInEitherCase) {
  // Only the first element spells out std::pair; the braces after it take their type from it.
  for (auto [given, taken] : {std::pair{"VGA", "vga"}, {"Ega", "ega"}, {"cga", "cga"}, {"MONO", "mono"}}) {
    ScopedVariable adapter("QX_ADAPTER", given);
    Settings settings = read_settings();
    EXPECT_EQ(settings.adapter, std::optional<std::string>(taken)) << given;
    EXPECT_EQ(settings.malformed, "") << given;
  }
  // The whole word is compared, so neither a trailing blank nor a longer word that starts with
  // "mono" passes.
  for (const char* malformed : {"xga", "vga ", "monochrome"}) {
    ScopedVariable adapter("QX_ADAPTER", malformed);
    Settings settings = read_settings();
    EXPECT_FALSE(settings.adapter.has_value()) << malformed;
    EXPECT_EQ(settings.malformed, "QX_ADAPTER=" + std::string(malformed) + " is not one of vga, ega, cga and mono");
  }
}

// A drive maps to a directory that is there; a name of nothing or of a file is named.
TEST(DriveSetting, NamesADirectory) {
  const std::string missing = "/tmp/qx-settings-test-no-such-directory";
  // A failed stat adds the system's error text; /dev/null can be examined but is no directory, so
  // its message ends without one.
  for (auto [value, words] : {std::pair{missing, " is not a directory: No such file or directory"},
                              {std::string("/dev/null"), " is not a directory"}}) {
    ScopedVariable drive("QX_DRIVE_Q", value.c_str());
    Settings settings = read_settings();
    EXPECT_EQ(settings.drives.count('Q'), 0u) << value;
    EXPECT_EQ(settings.malformed, "QX_DRIVE_Q=" + value + words);
  }
}

// The first malformed setting is the one named.
TEST(Settings, NamesTheFirstMalformedOne) {
  // The version wins because read_settings reads it before the adapter, not because it is set
  // first here.
  ScopedVariable version("QX_DOS_VERSION", "6");
  ScopedVariable adapter("QX_ADAPTER", "xga");
  EXPECT_EQ(read_settings().malformed, std::string("QX_DOS_VERSION=6") + kVersionForm);
}

TEST(Settings, DrivesDumpAdapterAndColourAsGiven) {
  ScopedVariable drive("QX_DRIVE_G", "/tmp");
  ScopedVariable empty_drive("QX_DRIVE_H", "");
  ScopedVariable dump("QX_SCREEN_DUMP", "/tmp/dump");
  ScopedVariable adapter("QX_ADAPTER", "ega");
  // Presence alone counts for NO_COLOR, so even an empty value turns colour off, while the empty
  // drive above is ignored.
  ScopedVariable colour("NO_COLOR", "");
  Settings settings = read_settings();
  EXPECT_EQ(settings.drives.at('G'), "/tmp");
  EXPECT_EQ(settings.drives.count('H'), 0u);
  EXPECT_EQ(settings.screen_dump, "/tmp/dump");
  EXPECT_EQ(settings.adapter, std::optional<std::string>("ega"));
  EXPECT_TRUE(settings.no_color);
  EXPECT_TRUE(settings.current_directory.has_value());
}

}  // namespace
}  // namespace qx::platform
