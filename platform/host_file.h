// Buffered host file reading and writing for the DOS file services, with host
// failures turned into DOS error numbers. Byte-at-a-time callers stay on the
// inline fast paths, so they stream at disk speed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qx::platform {

// Large enough for few system calls, small enough that a block read stays in
// the processor cache until it is written out again.
inline constexpr size_t kFileBufferBytes = 1 << 17;

class HostReader {
 public:
  // 0, or a DOS error number; anything but a regular file is refused
  // without being read (a FIFO never blocks the open).
  int open(const std::string& path);
  ~HostReader();

  bool at_end() { return position_ >= filled_ && !refill(); }
  // Everything buffered from the current position on (refilling first when
  // nothing is), consumed; empty at the end.
  std::string_view take_buffered() {
    if (position_ >= filled_ && !refill()) return {};
    std::string_view bytes(buffer_.get() + position_, filled_ - position_);
    position_ = filled_;
    return bytes;
  }
  // The next line without its LF and a CR in front of it; false at the end.
  bool read_line(std::string& line);
  int error() const { return error_; }  // a failed read, 0 when none
  void close();

  // Called before each refill of the buffer: a long read can be interrupted there.
  static inline void (*before_refill)() = nullptr;

 private:
  bool refill();

  int descriptor_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

enum class Creation { truncate, exclusive };

class HostWriter {
 public:
  int open(const std::string& path, Creation creation, unsigned mode = 0666);
  ~HostWriter();

  // False once a write has failed; error() tells why.
  bool put(char byte) {
    if (filled_ == kFileBufferBytes && !flush()) return false;
    buffer_[filled_++] = byte;
    return true;
  }
  bool write(std::string_view bytes);
  bool flush();
  // Writes out and closes; 0 or a DOS error number.
  int close();
  // Closes without writing out what is buffered.
  void abandon();
  int error() const { return error_; }
  int descriptor() const { return descriptor_; }

 private:
  // Writes the `filled_` bytes at `bytes`.
  bool flush_from(const char* bytes);

  int descriptor_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t filled_ = 0;
  int error_ = 0;
};

}  // namespace qx::platform
