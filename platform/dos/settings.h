// The settings a program takes from its environment, read once at its start
// into one value that everything else is handed: the drive mappings, the
// emulated DOS's answers, the display adapter, the screen dump, and where
// the program was started.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/dos/disk_geometry.h"

namespace qx::platform {

struct DosVersion {
  uint16_t major = 3;
  uint16_t minor = 30;
};

struct Settings {
  std::map<char, std::string> drives;       // QX_DRIVE_<L>=DIR, as given
  DosVersion dos_version;                   // QX_DOS_VERSION=MAJOR.MINOR
  std::optional<DiskGeometry> dos_disk;     // QX_DOS_DISK=SPC,AVAIL,BPS,TOTAL, for every drive
  std::optional<std::string> adapter;       // QX_ADAPTER=vga|ega|cga|mono, in lower case
  std::string screen_dump;                  // QX_SCREEN_DUMP=FILE; "" for none
  bool no_color = false;                    // NO_COLOR, set to anything
  // The host's current directory, absolute; nullopt, with the errno in
  // current_directory_error, when it cannot be found.
  std::optional<std::string> current_directory;
  int current_directory_error = 0;
  // The first setting that is not of its form, in words that name it, its
  // value and the form it takes; empty when every one is well formed.
  std::string malformed;
};

// The settings of this process: its environment and its current directory.
// Words are taken in either case; an empty value counts as unset.
Settings read_settings();

}  // namespace qx::platform
