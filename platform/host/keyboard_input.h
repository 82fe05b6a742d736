// The keyboard's bytes as stdin brings them, from a terminal or from any
// other stream, through reads that wait at most a given time and that a
// recorded signal (an end, a resize, a stop) cuts short. What the bytes
// mean is the key decoder's business.
#pragma once

#include <string>

namespace qx::platform {

class KeyboardInput {
 public:
  explicit KeyboardInput(int descriptor) : descriptor_(descriptor) {}

  enum class Read { bytes, nothing, signal };
  // Appends what is there to `bytes`, waiting at most timeout_ms (-1: until
  // something comes); a recorded signal cuts the wait short.
  Read read(std::string& bytes, int timeout_ms);
  // Whether the input has ended, or failed for good.
  bool ended() const { return ended_; }

 private:
  int descriptor_;
  bool ended_ = false;
};

}  // namespace qx::platform
