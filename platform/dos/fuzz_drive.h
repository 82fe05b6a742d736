// Fuzz support: the one drive a fuzz target may reach, D:, a temporary host
// directory that is also the current directory of its settings for the whole run.
#pragma once

#include <string_view>

#include "platform/dos/test_drive.h"

namespace qx::platform {

inline const DriveDirectory& fuzz_drive() {
  // C: stays the host's root, which each target keeps its inputs away from.
  static const DriveDirectory drive;
  return drive;
}

// Whether a DOS path or command line names drive C:.
inline bool names_drive_c(std::string_view text) {
  return text.find("C:") != std::string_view::npos || text.find("c:") != std::string_view::npos;
}

}  // namespace qx::platform
