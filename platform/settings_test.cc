// The settings as read from the environment: each variable's accepted forms,
// and the malformed ones that count as unset.
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace qx::platform {
namespace {

// Sets one variable for the life of the object, and puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied before the change, because the pointer from getenv may not outlive a setenv or
    // unsetenv of the same name.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not set to an empty string: read_settings
  // tells the two apart, as an empty NO_COLOR still turns colour off.
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

struct VersionCase {
  const char* name;
  const char* setting;  // nullptr: unset
  uint16_t major;
  uint16_t minor;
};

class DosVersionSetting : public testing::TestWithParam<VersionCase> {};

TEST_P(DosVersionSetting, IsMajorDotMinorElse330) {
  // read_settings asks the environment on each call, so the variable has to be in place before it
  // and stay until the result is read.
  ScopedVariable version("QX_DOS_VERSION", GetParam().setting);
  DosVersion read = read_settings().dos_version;
  EXPECT_EQ(read.major, GetParam().major);
  EXPECT_EQ(read.minor, GetParam().minor);
}

// Each part may be at most 255, so 5.255 is taken and 256.0 is not. One bad part discards both,
// and 6.22.1 fails because text is left behind the second number.
INSTANTIATE_TEST_SUITE_P(Forms, DosVersionSetting,
                         testing::Values(VersionCase{"Unset", nullptr, 3, 30}, VersionCase{"Six22", "6.22", 6, 22},
                                         VersionCase{"Ten0", "10.0", 10, 0}, VersionCase{"Five255", "5.255", 5, 255},
                                         // Not of the form MAJOR.MINOR: the default stands.
                                         VersionCase{"NoMinor", "6", 3, 30}, VersionCase{"ThreeParts", "6.22.1", 3, 30},
                                         VersionCase{"MajorTooLarge", "256.0", 3, 30}, VersionCase{"Empty", "", 3, 30}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(DosDiskSetting, FourNumbersOrNothing) {
  {
    // The block ends this variable's life before the loop sets values of its own.
    ScopedVariable disk("QX_DOS_DISK", "4,6000,512,16339");
    EXPECT_EQ(read_settings().dos_disk, (DiskGeometry{4, 6000, 512, 16339}));
  }
  // In turn: too few numbers, too many, one past the limit of 65535, the wrong separator, and
  // nothing at all.
  for (const char* malformed : {"4,6000,512", "4,6000,512,16339,1", "4,6000,512,65536", "4;6000;512;16339", ""}) {
    ScopedVariable disk("QX_DOS_DISK", malformed);
    EXPECT_FALSE(read_settings().dos_disk.has_value()) << malformed;
  }
}

TEST(Settings, DrivesDumpAdapterAndColourAsGiven) {
  ScopedVariable drive("QX_DRIVE_G", "/tmp");
  ScopedVariable empty_drive("QX_DRIVE_H", "");
  ScopedVariable dump("QX_SCREEN_DUMP", "/tmp/dump");
  ScopedVariable adapter("QX_ADAPTER", "ega");
  // Being present is what counts for this one, so an empty value is enough.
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
