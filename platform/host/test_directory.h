// Test support: a temporary host directory, drive D: and the current
// directory of the settings it gives, for tests of DOS names over host files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/settings.h"

namespace qx::platform {

class DriveDirectory {
 public:
  DriveDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-unit-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~DriveDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // A program's settings with the directory as drive D: and its current
  // directory there (or in `subdirectory` of it).
  Settings settings(const std::string& subdirectory = "") const {
    Settings settings;
    settings.drives['D'] = path_;
    settings.current_directory = subdirectory.empty() ? path_ : host(subdirectory);
    return settings;
  }
  std::string host(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(host(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(host(name)); }
  void make_directory(const std::string& name) const { std::filesystem::create_directories(host(name)); }

 private:
  std::string path_;
};

}  // namespace qx::platform
