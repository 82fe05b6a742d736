// Keyboard input from a terminal or from a stream of key bytes.
#include "services/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/terminal.h"

namespace qx::platform {

Keyboard::Filled Keyboard::fill(int timeout_ms) {
  if (exhausted_) return Filled::nothing;
  // A signal that comes just before the wait still ends it: its handler
  // makes the wake-up descriptor readable.
  pollfd waiting[2] = {{descriptor_, POLLIN, 0}, {signal_wakeup_descriptor(), POLLIN, 0}};
  int ready = ::poll(waiting, 2, timeout_ms);
  if (ready < 0) return errno == EINTR ? Filled::signal : Filled::nothing;
  bool signalled = waiting[1].revents != 0;
  if (signalled) drain_signal_wakeups();
  if (waiting[0].revents == 0) return signalled ? Filled::signal : Filled::nothing;
  char bytes[256];
  ssize_t count = ::read(descriptor_, bytes, sizeof bytes);
  if (count < 0) {
    if (errno != EINTR && errno != EAGAIN) exhausted_ = true;
    return errno == EINTR ? Filled::signal : Filled::nothing;
  }
  if (count == 0) {
    exhausted_ = true;
    return Filled::nothing;
  }
  buffer_.append(bytes, static_cast<size_t>(count));
  return Filled::bytes;
}

Keyboard::Filled Keyboard::fill_or_time_out() {
  Filled filled = fill(static_cast<int>(escape_timeout_.count()));
  if (filled == Filled::nothing) decoder_.time_out();
  return filled;
}

std::optional<std::string> Keyboard::take_key() {
  if (terminal_) {
    for (char byte : buffer_) decoder_.feed(static_cast<unsigned char>(byte));
    buffer_.clear();
    if (decoder_.has_key()) return decoder_.next_key();
    return std::nullopt;
  }
  while (!buffer_.empty()) {
    unsigned char byte = static_cast<unsigned char>(buffer_[0]);
    buffer_.erase(0, 1);
    bool was_after_cr = after_cr_;
    after_cr_ = byte == '\r';
    if (byte == '\n' && was_after_cr) continue;
    if (byte == '\n') byte = '\r';
    if (byte == 0x7F) byte = '\b';
    return std::string(1, static_cast<char>(byte));
  }
  return std::nullopt;
}

std::string Keyboard::poll() {
  if (auto key = take_key()) return *key;
  while (fill(0) == Filled::bytes) {
    if (auto key = take_key()) return *key;
  }
  if (terminal_ && decoder_.is_pending()) fill_or_time_out();
  if (auto key = take_key()) return *key;
  return "";
}

std::optional<std::string> Keyboard::wait() {
  for (;;) {
    if (auto key = take_key()) return key;
    if (pending_end_signal() != 0) return std::nullopt;
    if (terminal_ && decoder_.is_pending()) {
      if (fill_or_time_out() == Filled::signal) return std::nullopt;
      continue;
    }
    if (fill(-1) != Filled::bytes) return std::nullopt;  // ended, or a signal (a resize, say) came
  }
}

}  // namespace qx::platform
