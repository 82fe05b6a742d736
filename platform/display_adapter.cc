// Display modes by adapter class.
#include "platform/display_adapter.h"

#include <cstdlib>
#include <string>

#include "platform/terminal.h"

namespace qx::platform {
namespace {

// Grants display modes by adapter name, taken from QX_ADAPTER or else derived from the terminal's
// colour depth.
std::vector<int> modes_of(const std::string& adapter) {
  if (adapter == "vga") return {13, 9, 2};
  if (adapter == "ega") return {9, 2};
  if (adapter == "cga") return {2};
  return {};
}

}  // namespace

std::vector<int> granted_display_modes() {
  // A set variable decides alone: an unknown or empty name grants no mode, whatever the terminal
  // can show.
  if (const char* adapter = std::getenv("QX_ADAPTER")) return modes_of(adapter);
  if (!stdout_is_terminal()) return {};
  switch (terminal_color_depth()) {
    case ColorDepth::truecolor:
    case ColorDepth::xterm256: return modes_of("vga");
    case ColorDepth::ansi16: return modes_of("ega");
    case ColorDepth::none: return {};
  }
  return {};
}

}  // namespace qx::platform
