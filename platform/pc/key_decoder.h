// Decodes the bytes a terminal sends for keys into the PC's key texts: one
// character for an ordinary key, code 0 and the scan code for an extended key
// (arrows, function keys). Pure: bytes and time-outs in, keys out.
#pragma once

#include <deque>
#include <string>

namespace qx::platform {

class KeyDecoder {
 public:
  void feed(unsigned char byte);
  // No byte came for a while: a pending lone Esc is a key of its own.
  void time_out();
  bool has_key() const { return !keys_.empty(); }
  bool is_pending() const { return !pending_.empty(); }
  std::string next_key();

 private:
  void finish_sequence();
  void feed_utf8(unsigned char byte);

  std::string pending_;  // an escape sequence being read
  std::string utf8_;     // a multi-byte character being read
  std::deque<std::string> keys_;
};

// The PC key text of an extended key with this scan code.
inline std::string extended_key(unsigned char scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

}  // namespace qx::platform
