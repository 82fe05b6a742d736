// The PC keyboard over stdin. On a terminal, keys are decoded from what the
// terminal sends; otherwise every byte is one key, LF and CR are Enter (a CR
// followed by LF is one Enter), byte 27 is Esc and byte 127 is Backspace,
// as a terminal's Backspace key sends it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"

namespace qx::platform {

// How long an Esc from a terminal waits for the rest of a key's sequence
// before it is the Esc key: a terminal sends a key's bytes together, and a
// person does not notice so short a wait after pressing Esc.
inline constexpr std::chrono::milliseconds kEscapeTimeout{50};

class Keyboard {
 public:
  Keyboard(int descriptor, bool is_terminal, std::chrono::milliseconds escape_timeout = kEscapeTimeout)
      : descriptor_(descriptor), terminal_(is_terminal), escape_timeout_(escape_timeout) {}

  // The waiting key, or the empty text when none waits. It waits for nothing
  // but the rest of a sequence, up to the escape timeout, after an Esc that
  // came from a terminal alone.
  std::string poll();
  // Waits for a key; nullopt when input has ended or a signal (an end or a
  // resize) arrived, for the caller to look at.
  std::optional<std::string> wait();
  // Bytes someone else read from the descriptor before the first key was
  // taken (while asking the terminal something, say): they come first.
  void unread(std::string_view bytes) { buffer_.insert(0, bytes); }
  bool exhausted() const { return exhausted_ && !decoder_.has_key() && buffer_.empty(); }

 private:
  enum class Filled { bytes, nothing, signal };
  // Reads what is there, waiting at most timeout_ms (-1: until something
  // comes); a recorded signal cuts the wait short.
  Filled fill(int timeout_ms);
  // Waits for the rest of a pending sequence; a lone Esc is a key after it.
  Filled fill_or_time_out();
  std::optional<std::string> take_key();

  int descriptor_;
  bool terminal_;
  std::chrono::milliseconds escape_timeout_;
  bool exhausted_ = false;
  bool after_cr_ = false;
  std::string buffer_;
  KeyDecoder decoder_;
};

}  // namespace qx::platform
