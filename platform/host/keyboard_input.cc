// Reading the keyboard's bytes, woken by signals.
#include "platform/host/keyboard_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/terminal.h"

namespace qx::platform {

KeyboardInput::Read KeyboardInput::read(std::string& bytes, int timeout_ms) {
  if (ended_) return Read::nothing;
  // A signal that comes just before the wait still ends it: its handler
  // makes the wake-up descriptor readable.
  pollfd waiting[2] = {{descriptor_, POLLIN, 0}, {signal_wakeup_descriptor(), POLLIN, 0}};
  int ready = ::poll(waiting, 2, timeout_ms);
  if (ready < 0) return errno == EINTR ? Read::signal : Read::nothing;
  bool signalled = waiting[1].revents != 0;
  if (signalled) drain_signal_wakeups();
  if (waiting[0].revents == 0) return signalled ? Read::signal : Read::nothing;
  char read_now[256];
  ssize_t count = ::read(descriptor_, read_now, sizeof read_now);
  if (count < 0) {
    if (errno != EINTR && errno != EAGAIN) ended_ = true;
    return errno == EINTR ? Read::signal : Read::nothing;
  }
  if (count == 0) {
    ended_ = true;
    return Read::nothing;
  }
  bytes.append(read_now, static_cast<size_t>(count));
  return Read::bytes;
}

}  // namespace qx::platform
