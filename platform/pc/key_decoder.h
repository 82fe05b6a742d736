// Decodes the bytes of the keyboard's input into the PC's key texts: one
// character for an ordinary key, code 0 and the scan code for an extended key
// (arrows, function keys). Every rule for a byte is here, for input from a
// terminal and from any other stream alike. Pure: bytes and time-outs in,
// keys out.
#pragma once

#include <deque>
#include <string>

namespace qx::platform {

// Where the bytes come from. A terminal sends escape sequences for keys and
// UTF-8 for characters; any other stream (a pipe, a file of keys) has one
// byte for each key, and a CR followed by LF, as a text file ends its
// lines, is one Enter. On both, LF is Enter and byte 127 is Backspace, as a
// terminal's Backspace key sends it.
enum class KeyBytes { from_terminal, one_per_key };

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyBytes bytes = KeyBytes::from_terminal) : bytes_(bytes) {}
  void feed(unsigned char byte);
  // No byte came for a while: a pending lone Esc is a key of its own.
  void time_out();
  bool has_key() const { return !keys_.empty(); }
  bool is_pending() const { return !pending_.empty(); }
  std::string next_key();

 private:
  void finish_sequence();
  void feed_utf8(unsigned char byte);
  void feed_one_per_key(unsigned char byte);

  KeyBytes bytes_;
  bool after_cr_ = false;  // the last byte of a stream was CR
  std::string pending_;  // an escape sequence being read
  std::string utf8_;     // a multi-byte character being read
  std::deque<std::string> keys_;
};

// The PC key text of an extended key with this scan code.
inline std::string extended_key(unsigned char scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

}  // namespace qx::platform
