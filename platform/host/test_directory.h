// Test support: a temporary host directory, removed with all it holds, and
// its files written and read by name.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qx::platform {

// Creates a uniquely named directory under the system's temporary one and deletes it with its
// contents when the object goes. File names given to the methods are relative to it, and write
// replaces what a file held before.
class TestDirectory {
 public:
  TestDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-unit-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string.
    path_ = mkdtemp(pattern.data());
  }
  ~TestDirectory() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string host(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(host(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    // A file that cannot be opened reads as empty.
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(host(name)); }
  void make_directory(const std::string& name) const { std::filesystem::create_directories(host(name)); }

 private:
  std::string path_;
};

}  // namespace qx::platform
