// Settings from the environment, each variable parsed once here.
#include "platform/settings.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/host_fs.h"

namespace qx::platform {
namespace {

const char* variable(const std::string& name) { return std::getenv(name.c_str()); }

// `count` numbers of at most `most` each, separated by `separator`; nothing
// for a setting that is unset or not of that form.
std::optional<std::vector<uint16_t>> numbers_setting(const char* name, char separator, size_t count, unsigned most) {
  const char* value = variable(name);
  if (!value) return std::nullopt;
  std::string_view rest = value;
  std::vector<uint16_t> numbers;
  while (numbers.size() < count) {
    if (!numbers.empty()) {
      if (rest.empty() || rest.front() != separator) return std::nullopt;
      rest.remove_prefix(1);
    }
    unsigned number = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc() || end == rest.data() || number > most) return std::nullopt;
    rest.remove_prefix(static_cast<size_t>(end - rest.data()));
    numbers.push_back(static_cast<uint16_t>(number));
  }
  if (!rest.empty()) return std::nullopt;
  return numbers;
}

}  // namespace

Settings read_settings() {
  Settings settings;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* directory = variable(std::string("QX_DRIVE_") + letter);
    if (directory && *directory) settings.drives[letter] = directory;
  }
  if (auto version = numbers_setting("QX_DOS_VERSION", '.', 2, 255)) settings.dos_version = {(*version)[0], (*version)[1]};
  if (auto disk = numbers_setting("QX_DOS_DISK", ',', 4, 65535)) {
    settings.dos_disk = DiskGeometry{(*disk)[0], (*disk)[1], (*disk)[2], (*disk)[3]};
  }
  if (const char* adapter = variable("QX_ADAPTER")) settings.adapter = adapter;
  if (const char* dump = variable("QX_SCREEN_DUMP")) settings.screen_dump = dump;
  settings.no_color = variable("NO_COLOR") != nullptr;
  // Without a current directory nothing relative can be named: the error is
  // kept, and nothing falls back to another directory.
  settings.current_directory = current_directory();
  if (!settings.current_directory) settings.current_directory_error = errno ? errno : ENOENT;
  return settings;
}

}  // namespace qx::platform
