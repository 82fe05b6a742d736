// Test support: a temporary host directory as drive D:, and the settings
// that make it so, for tests of DOS names over host files.
#pragma once

#include <string>

#include "platform/dos/settings.h"
#include "platform/host/test_directory.h"

namespace qx::platform {

class DriveDirectory : public TestDirectory {
 public:
  // A program's settings with the directory as drive D: and its current
  // directory there (or in `subdirectory` of it).
  Settings settings(const std::string& subdirectory = "") const {
    Settings settings;
    settings.drives['D'] = path();
    settings.current_directory = subdirectory.empty() ? path() : host(subdirectory);
    return settings;
  }
};

}  // namespace qx::platform
