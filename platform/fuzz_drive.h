// Fuzz support: the one drive a fuzz target may reach, D:, a temporary host
// directory that is also the current directory for the whole run.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/test_directory.h"

namespace qx::platform {

inline const DriveDirectory& fuzz_drive() {
  static const DriveDirectory drive = [] {
    // Drives the caller mapped are dropped; C: stays the host's root, which
    // each target keeps its inputs away from.
    for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv((std::string("QX_DRIVE_") + letter).c_str());
    return DriveDirectory();
  }();
  return drive;
}

// Whether a DOS path or command line names drive C:.
inline bool names_drive_c(std::string_view text) {
  return text.find("C:") != std::string_view::npos || text.find("c:") != std::string_view::npos;
}

}  // namespace qx::platform
