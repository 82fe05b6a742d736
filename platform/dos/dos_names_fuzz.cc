// Fuzz target: DOS names, patterns and paths as users type them, against a
// small drive D: that is also the current directory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "platform/dos/file_system.h"
#include "platform/dos/fuzz_drive.h"

namespace qx::platform {
namespace {

// Feeds arbitrary names, patterns and paths to the name rules and to path resolution, and aborts
// when a rule that should hold for any input is broken. Each input is split into a name, a pattern
// and a path, and the file system over the sample drive is built once and shared by all runs.
DosFileSystem sample_file_system() {
  const DriveDirectory& drive = fuzz_drive();
  drive.make_directory("SUB/INNER");
  drive.write("FILE.TXT", "x");
  drive.write("MiXed.Doc", "x");
  drive.write("SUB/lower.txt", "x");
  return DosFileSystem(drive.settings());
}

bool is_within(const std::string& path, const std::string& root) {
  // The added "/" keeps a sibling such as "/x/drive2" from counting as inside "/x/drive".
  return path == root || path.starts_with(root + "/");
}

void check_name(std::string_view name) {
  if (!is_valid_dos_name(name)) return;
  // Allowing wildcards may only widen what is accepted.
  if (!is_valid_dos_name(name, Wildcards::allowed)) std::abort();
  if (blank_filled_name(name).size() != 12) std::abort();
  if (!matches_pattern(name, name, "") || !matches_pattern(name, "*.*", "")) std::abort();
}

void check_resolution(std::string_view path, Wildcards wildcards, const DosFileSystem& fs) {
  const std::string root = *fs.drive_root('D');
  Resolution where = fs.resolve(path, wildcards);
  // A refused path or one on another drive has no place under D: to check.
  if (where.error || where.drive != 'D') return;
  if (!is_within(where.parent_host, root)) std::abort();
  if (where.host_path && !is_within(*where.host_path, root)) std::abort();
}

}  // namespace
}  // namespace qx::platform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx::platform;
  static const DosFileSystem fs = sample_file_system();
  FuzzedDataProvider input(data, size);
  std::string name = input.ConsumeRandomLengthString(16);
  std::string pattern = input.ConsumeRandomLengthString(16);
  std::string path = input.ConsumeRemainingBytesAsString();
  check_name(name);
  // The results are ignored: with arbitrary bytes, only a crash or a sanitizer report counts.
  matches_pattern(name, pattern, "*");
  matches_pattern(name, pattern, "");
  // The host's root is not for random walks.
  if (names_drive_c(path)) return 0;
  check_resolution(path, Wildcards::refused, fs);
  check_resolution(path, Wildcards::allowed, fs);
  return 0;
}
