// Fuzz target: command lines for the built-in interpreter, each run on the
// same few entries of drive D:, the current directory.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos_shell.h"
#include "platform/dos/fuzz_drive.h"

namespace {

// Whatever the last command line did, the next one finds the same entries.
void refill(const qx::platform::DriveDirectory& drive) {
  for (const auto& entry : std::filesystem::directory_iterator(drive.path())) std::filesystem::remove_all(entry);
  drive.make_directory("SUB");
  drive.write("A.TXT", "first\r\n");
  drive.write("b.bak", "");
  drive.write("SUB/C.TXT", "third\r\n");
}

// No command removes or replaces a directory, and a copy leaves no scratch
// file behind, whether it succeeded or not.
void check_drive(const qx::platform::DriveDirectory& drive) {
  if (!std::filesystem::is_directory(drive.host("SUB"))) std::abort();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.path())) {
    if (entry.path().filename().string().find(".qx-copy-") != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx::platform;
  std::string_view command_line(reinterpret_cast<const char*>(data), size);
  // A command line on the host's root could change the host's own files.
  if (names_drive_c(command_line)) return 0;
  static const DosFileSystem fs(fuzz_drive().settings());
  refill(fuzz_drive());
  DosShell(fs).run(command_line, [](std::string_view) {});
  check_drive(fuzz_drive());
  return 0;
}
