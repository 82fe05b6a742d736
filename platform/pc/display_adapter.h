// The display adapter of the emulated PC: which graphics display modes it can
// show. QX_ADAPTER=vga|ega|cga|mono chooses; unset, it follows the terminal's
// colours (at least 256: vga, 16: ega, 8: cga), mono under NO_COLOR or
// when the screen is drawn on no terminal.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

std::vector<int> granted_display_modes(const std::optional<std::string>& adapter, bool no_color, bool drawn);

}  // namespace qx::platform
