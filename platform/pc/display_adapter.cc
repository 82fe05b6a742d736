// Display modes by adapter class.
#include "platform/pc/display_adapter.h"

namespace qx::platform {
namespace {

// Lists the graphics modes on offer, highest number first: a named adapter decides alone, and only
// without one does the colour count pick a row. A name not listed here gets none.
std::vector<int> modes_of(const std::string& adapter) {
  if (adapter == "vga") return {13, 9, 2};
  if (adapter == "ega") return {9, 2};
  if (adapter == "cga") return {2};
  return {};
}

}  // namespace

std::vector<int> granted_display_modes(const std::optional<std::string>& adapter, int colors) {
  if (adapter) return modes_of(*adapter);
  if (colors >= 256) return modes_of("vga");
  if (colors >= 16) return modes_of("ega");
  if (colors >= 8) return modes_of("cga");
  return {};
}

}  // namespace qx::platform
