// Fuzz target: terminal bytes in bursts, a time-out after each, through the key decoder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "platform/pc/key_decoder.h"

namespace {

// A key is one character, or code 0 and a scan code.
bool is_pc_key(const std::string& key) { return key.size() == 1 || (key.size() == 2 && key[0] == '\0'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  qx::platform::KeyDecoder decoder;
  while (input.remaining_bytes() > 0) {
    for (char byte : input.ConsumeRandomLengthString(16)) decoder.feed(static_cast<unsigned char>(byte));
    decoder.time_out();
    // Once the terminal falls silent no escape sequence may stay open.
    if (decoder.is_pending()) std::abort();
    while (decoder.has_key()) {
      if (!is_pc_key(decoder.next_key())) std::abort();
    }
  }
  return 0;
}
