// Keys from the keyboard's bytes, waiting for the rest of a sequence.
#include "services/keyboard.h"

#include "platform/host/terminal.h"

namespace qx {

Keyboard::Read Keyboard::fill_or_time_out() {
  Read read = fill(static_cast<int>(escape_timeout_.count()));
  if (read == Read::nothing) decoder_.time_out();
  return read;
}

std::optional<std::string> Keyboard::take_key() {
  for (char byte : buffer_) decoder_.feed(static_cast<unsigned char>(byte));
  buffer_.clear();
  if (decoder_.has_key()) return decoder_.next_key();
  return std::nullopt;
}

std::string Keyboard::poll() {
  if (auto key = take_key()) return *key;
  while (fill(0) == Read::bytes) {
    if (auto key = take_key()) return *key;
  }
  if (decoder_.is_pending()) fill_or_time_out();
  if (auto key = take_key()) return *key;
  return "";
}

std::optional<std::string> Keyboard::wait() {
  for (;;) {
    if (auto key = take_key()) return key;
    if (platform::pending_end_signal() != 0) return std::nullopt;
    if (decoder_.is_pending()) {
      if (fill_or_time_out() == Read::signal) return std::nullopt;
      continue;
    }
    if (fill(-1) != Read::bytes) return std::nullopt;  // ended, or a signal (a resize, say) came
  }
}

}  // namespace qx
