// The PC keyboard over stdin: the host's bytes, decoded into keys by the
// PC's rules (escape sequences from a terminal, one byte for each key from
// any other stream), with the short wait after an Esc that tells the Esc key
// from the start of a sequence.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/keyboard_input.h"
#include "platform/pc/key_decoder.h"

namespace qx {

// How long an Esc from a terminal waits for the rest of a key's sequence
// before it is the Esc key: a terminal sends a key's bytes together, and a
// person does not notice so short a wait after pressing Esc.
inline constexpr std::chrono::milliseconds kEscapeTimeout{50};

class Keyboard {
 public:
  Keyboard(int descriptor, bool is_terminal, std::chrono::milliseconds escape_timeout = kEscapeTimeout)
      : input_(descriptor),
        decoder_(is_terminal ? platform::KeyBytes::from_terminal : platform::KeyBytes::one_per_key),
        escape_timeout_(escape_timeout) {}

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
  bool exhausted() const { return input_.ended() && !decoder_.has_key() && buffer_.empty(); }

 private:
  using Read = platform::KeyboardInput::Read;
  Read fill(int timeout_ms) { return input_.read(buffer_, timeout_ms); }
  // Waits for the rest of a pending sequence; a lone Esc is a key after it.
  Read fill_or_time_out();
  std::optional<std::string> take_key();

  platform::KeyboardInput input_;
  platform::KeyDecoder decoder_;
  std::chrono::milliseconds escape_timeout_;
  std::string buffer_;  // bytes read and not yet decoded
};

}  // namespace qx
