// One pass over a block: sixteen bytes at a time where the processor has
// byte shuffles (SSSE3), byte by byte elsewhere and for the last few bytes.
#include "eof_fixer/byte_filter.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qx::zorbel {
namespace {

size_t filter_bytes(const char* from, const char* end, char* out, BlockCounts& counts) {
  char* const start = out;
  for (; from < end; ++from) {
    char byte = *from;
    counts.end_of_file_characters += byte == kEndOfFile;
    counts.carriage_returns += byte == kCarriageReturn;
    *out = byte;
    out += byte != kEndOfFile && byte != kFormFeed;
  }
  return static_cast<size_t>(out - start);
}

#if defined(__x86_64__)

// For each set of kept bytes among eight, the shuffle that packs them to the
// front: kept byte positions in order, then "zero" (0x80).
struct PackTable {
  alignas(16) std::array<std::array<uint8_t, 16>, 256> shuffles;
  PackTable() {
    for (int kept = 0; kept < 256; ++kept) {
      std::array<uint8_t, 16>& shuffle = shuffles[static_cast<size_t>(kept)];
      shuffle.fill(0x80);
      size_t next = 0;
      for (uint8_t bit = 0; bit < 8; ++bit) {
        if (kept & (1 << bit)) shuffle[next++] = bit;
      }
    }
  }
};

__attribute__((target("ssse3,popcnt"))) char* pack_half(__m128i bytes, unsigned kept, const PackTable& table,
                                                        char* out) {
  __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(table.shuffles[kept].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
  return out + _mm_popcnt_u32(kept);
}

// Where no byte of sixteen is dropped they are stored as they are; else each
// half is packed by a table shuffle. Counting is by the bit masks of equal
// bytes, so no byte is looked at twice.
__attribute__((target("ssse3,popcnt"))) size_t filter_vectors(const char* from, const char* end, char* out,
                                                              BlockCounts& counts) {
  static const PackTable table;
  char* const start = out;
  const __m128i end_of_file = _mm_set1_epi8(kEndOfFile);
  const __m128i form_feed = _mm_set1_epi8(kFormFeed);
  const __m128i carriage_return = _mm_set1_epi8(kCarriageReturn);
  long long end_of_file_count = 0, return_count = 0;
  for (; end - from >= 16; from += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i is_end_of_file = _mm_cmpeq_epi8(bytes, end_of_file);
    unsigned dropped = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_end_of_file, _mm_cmpeq_epi8(bytes, form_feed))));
    return_count += _mm_popcnt_u32(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriage_return))));
    if (dropped == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      out += 16;
      continue;
    }
    end_of_file_count += _mm_popcnt_u32(static_cast<unsigned>(_mm_movemask_epi8(is_end_of_file)));
    unsigned kept = ~dropped & 0xFFFF;
    out = pack_half(bytes, kept & 0xFF, table, out);
    out = pack_half(_mm_srli_si128(bytes, 8), kept >> 8, table, out);
  }
  counts.end_of_file_characters += end_of_file_count;
  counts.carriage_returns += return_count;
  return static_cast<size_t>(out - start) + filter_bytes(from, end, out, counts);
}

bool has_byte_shuffles() { return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"); }

#endif

using Filter = size_t (*)(const char* from, const char* end, char* out, BlockCounts& counts);

// The fastest filter this processor runs, asked once.
Filter filter_for_this_processor() {
#if defined(__x86_64__)
  if (has_byte_shuffles()) return filter_vectors;
#endif
  return filter_bytes;
}

}  // namespace

size_t filter_block(std::string_view block, char* out, BlockCounts& counts) {
  static const Filter filter = filter_for_this_processor();
  return filter(block.data(), block.data() + block.size(), out, counts);
}

}  // namespace qx::zorbel
