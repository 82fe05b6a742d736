// Buffered reading and writing of host files opened by the file layer
// (host_fs.h), a block of kFileBufferBytes per system call, with host
// failures told as HostError.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/host_error.h"

namespace qx::platform {

// Large enough for few system calls, small enough that a block read stays in
// the processor cache until it is written out again.
inline constexpr size_t kFileBufferBytes = 1 << 17;

class HostReader {
 public:
  // Called before each block is read: a long read can end there (by an
  // exception) or let the program attend to its terminal.
  using BlockCheck = std::function<void()>;

  // Reads the descriptor from its current offset; the caller keeps it open.
  void attach(int descriptor, BlockCheck before_each_block = {});
  // Given each block as it is read, before any of it is taken.
  using BlockSeen = std::function<void(std::string_view block)>;
  void show_each_block_to(BlockSeen seen) { block_seen_ = std::move(seen); }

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
  HostError error() const { return error_; }  // a failed read, none when none

 private:
  bool refill();

  int descriptor_ = -1;
  BlockCheck before_each_block_;
  BlockSeen block_seen_;
  std::unique_ptr<char[]> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
  bool ended_ = false;
  HostError error_;
};

class HostWriter {
 public:
  // Writes to the descriptor; the caller keeps it open.
  void attach(int descriptor);

  // False once a write has failed; error() tells why.
  bool write(std::string_view bytes);
  // Writes out what is buffered.
  HostError finish();
  HostError error() const { return error_; }

 private:
  bool flush();
  // Writes the `filled_` bytes at `bytes`.
  bool flush_from(const char* bytes);

  int descriptor_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t filled_ = 0;
  HostError error_;
};

}  // namespace qx::platform
