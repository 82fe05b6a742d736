// Settings from the environment, each variable parsed once here.
#include "platform/dos/settings.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/host/host_fs.h"

namespace qx::platform {
namespace {

// A variable's value; nothing for one that is unset or empty.
const char* variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value && *value ? value : nullptr;
}

// Keeps the first malformed setting's words.
void note_malformed(Settings& settings, std::string_view name, std::string_view value, std::string_view form) {
  if (!settings.malformed.empty()) return;
  settings.malformed = std::string(name) + "=" + std::string(value) + " is not " + std::string(form);
}

// `count` numbers of at most `most` each, separated by `separator`; nothing
// for a value not of that form.
std::optional<std::vector<uint16_t>> numbers_in(std::string_view rest, char separator, size_t count, unsigned most) {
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

// The numbers of a setting of that form; nothing, and the setting noted as
// malformed, for one of another form.
std::optional<std::vector<uint16_t>> numbers_setting(Settings& settings, const char* name, char separator,
                                                     size_t count, unsigned most, std::string_view form) {
  const char* value = variable(name);
  if (!value) return std::nullopt;
  auto numbers = numbers_in(value, separator, count, most);
  if (!numbers) note_malformed(settings, name, value, form);
  return numbers;
}

void read_drives(Settings& settings) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("QX_DRIVE_") + letter;
    const char* directory = variable(name);
    if (!directory) continue;
    struct stat info;
    if (stat(directory, &info) != 0) {
      note_malformed(settings, name, directory, std::string("a directory: ") + std::strerror(errno));
    } else if (!S_ISDIR(info.st_mode)) {
      note_malformed(settings, name, directory, "a directory");
    } else {
      settings.drives[letter] = directory;
    }
  }
}

void read_adapter(Settings& settings) {
  const char* adapter = variable("QX_ADAPTER");
  if (!adapter) return;
  static constexpr std::array<std::string_view, 4> kAdapters = {"vga", "ega", "cga", "mono"};
  const std::string word = to_lower(adapter);
  for (std::string_view known : kAdapters) {
    if (word == known) settings.adapter = word;
  }
  if (!settings.adapter) note_malformed(settings, "QX_ADAPTER", adapter, "one of vga, ega, cga and mono");
}

}  // namespace

Settings read_settings() {
  Settings settings;
  read_drives(settings);
  if (auto version = numbers_setting(settings, "QX_DOS_VERSION", '.', 2, 255,
                                     "of the form MAJOR.MINOR, each number 0-255 (6.22)")) {
    settings.dos_version = {(*version)[0], (*version)[1]};
  }
  if (auto disk = numbers_setting(settings, "QX_DOS_DISK", ',', 4, 65535,
                                  "of the form SPC,AVAIL,BPS,TOTAL, each number 0-65535 (4,6000,512,16339)")) {
    settings.dos_disk = DiskGeometry{(*disk)[0], (*disk)[1], (*disk)[2], (*disk)[3]};
  }
  read_adapter(settings);
  if (const char* dump = variable("QX_SCREEN_DUMP")) settings.screen_dump = dump;
  settings.no_color = std::getenv("NO_COLOR") != nullptr;
  // Without a current directory nothing relative can be named: the error is
  // kept, and nothing falls back to another directory.
  settings.current_directory = current_directory();
  if (!settings.current_directory) settings.current_directory_error = errno ? errno : ENOENT;
  return settings;
}

}  // namespace qx::platform
