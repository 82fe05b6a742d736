// The PC keyboard over stdin. On a terminal, keys are decoded from what the
// terminal sends; otherwise every byte is one key, LF and CR are Enter (a CR
// followed by LF is one Enter), byte 27 is Esc and byte 127 is Backspace,
// as a terminal's Backspace key sends it.
#pragma once

#include <optional>
#include <string>

#include "platform/key_decoder.h"

namespace qx::platform {

class Keyboard {
 public:
  Keyboard(int descriptor, bool is_terminal) : descriptor_(descriptor), terminal_(is_terminal) {}

  // The waiting key, or the empty text when none waits; never blocks.
  std::string poll();
  // Waits for a key; nullopt when input has ended or a signal (an end or a
  // resize) arrived, for the caller to look at.
  std::optional<std::string> wait();
  bool exhausted() const { return exhausted_ && !decoder_.has_key() && buffer_.empty(); }

 private:
  enum class Filled { bytes, nothing, signal };
  // Reads what is there, waiting at most timeout_ms (-1: until something
  // comes); a recorded signal cuts the wait short.
  Filled fill(int timeout_ms);
  std::optional<std::string> take_key();

  int descriptor_;
  bool terminal_;
  bool exhausted_ = false;
  bool after_cr_ = false;
  std::string buffer_;
  KeyDecoder decoder_;
};

}  // namespace qx::platform
