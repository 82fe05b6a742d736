// Test support: a temporary host directory that is also the current
// directory and drive D:, for tests of DOS names over host files.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qx::platform {

// Gives a test an empty temporary directory for the life of the object, with the process's current
// directory and QX_DRIVE_D set to it. Both belong to the whole process, so code that runs
// meanwhile sees them too. The destructor goes back to the earlier directory before it removes
// this one with all its contents.
class DriveDirectory {
 public:
  DriveDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-unit-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a string it can write to.
    path_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    setenv("QX_DRIVE_D", path_.c_str(), 1);
  }
  ~DriveDirectory() {
    std::filesystem::current_path(previous_);
    unsetenv("QX_DRIVE_D");
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string host(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // write returns.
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
  std::filesystem::path previous_;
};

}  // namespace qx::platform
