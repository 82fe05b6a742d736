// The display adapter of the emulated PC: which graphics display modes it can
// show. QX_ADAPTER=vga|ega|cga|mono chooses; unset, it follows the colours
// the screen is drawn with (at least 256: vga, 16: ega, 8: cga; none, as
// under NO_COLOR or on no terminal at all: mono).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx::platform {

std::vector<int> granted_display_modes(const std::optional<std::string>& adapter, int colors);

}  // namespace qx::platform
