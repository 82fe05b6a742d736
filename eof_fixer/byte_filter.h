// ZORBEL's pass over a block of the file: the bytes it keeps, in order, and
// the end-of-file characters and carriage returns it counts, in one pass
// that costs the same whatever the share of dropped bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace qx::zorbel {

inline constexpr char kEndOfFile = 26;
inline constexpr char kFormFeed = 12;
inline constexpr char kCarriageReturn = 13;

struct BlockCounts {
  long long end_of_file_characters = 0;
  long long carriage_returns = 0;
};

// Room `out` needs beyond the block's size: whole vectors are stored.
inline constexpr size_t kFilterSlack = 16;

// Writes the bytes of `block` other than end-of-file characters and form
// feeds to `out` (block.size() + kFilterSlack bytes of room) and returns
// how many; adds what it counted to `counts`.
size_t filter_block(std::string_view block, char* out, BlockCounts& counts);

}  // namespace qx::zorbel
