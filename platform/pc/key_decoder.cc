// Terminal key decoding.
#include "platform/pc/key_decoder.h"

#include <map>

#include "platform/pc/cp437.h"

namespace qx::platform {
namespace {

// Escape sequences of xterm-like terminals and the PC scan codes they stand for.
const std::map<std::string, unsigned char>& sequence_scan_codes() {
  static const std::map<std::string, unsigned char> table = {
      {"[A", 72},  {"[B", 80},  {"[C", 77},  {"[D", 75},  {"[H", 71},  {"[F", 79},
      {"OA", 72},  {"OB", 80},  {"OC", 77},  {"OD", 75},  {"OH", 71},  {"OF", 79},
      {"[1~", 71}, {"[4~", 79}, {"[2~", 82}, {"[3~", 83}, {"[5~", 73}, {"[6~", 81},
      {"OP", 59},  {"OQ", 60},  {"OR", 61},  {"OS", 62},  {"[11~", 59}, {"[12~", 60},
      {"[13~", 61}, {"[14~", 62}, {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66},
      {"[20~", 67}, {"[21~", 68}, {"[23~", 133}, {"[24~", 134}};
  return table;
}

bool ends_sequence(const std::string& pending) {
  // pending holds Esc and what followed it.
  if (pending.size() < 2) return false;
  char introducer = pending[1];
  if (introducer != '[' && introducer != 'O') return true;  // Alt+key: Esc, then the key
  if (pending.size() < 3) return false;
  unsigned char last = static_cast<unsigned char>(pending.back());
  if (introducer == 'O') return true;
  return last >= 0x40 && last <= 0x7E;
}

// The PC's key for a byte that stands for itself: the terminal's Backspace
// (byte 127) is the PC's, and a line feed is Enter.
char as_pc_key(unsigned char byte) {
  if (byte == 0x7F) return 0x08;
  if (byte == '\n') return '\r';
  return static_cast<char>(byte);
}

}  // namespace

void KeyDecoder::feed(unsigned char byte) {
  if (bytes_ == KeyBytes::one_per_key) {
    feed_one_per_key(byte);
    return;
  }
  if (!pending_.empty()) {
    pending_ += static_cast<char>(byte);
    if (ends_sequence(pending_)) finish_sequence();
    return;
  }
  if (byte == 0x1B) {
    utf8_.clear();
    pending_ = "\x1b";
    return;
  }
  if (byte >= 0x80 || !utf8_.empty()) {
    feed_utf8(byte);
    return;
  }
  keys_.push_back(std::string(1, as_pc_key(byte)));
}

void KeyDecoder::feed_one_per_key(unsigned char byte) {
  bool was_after_cr = after_cr_;
  after_cr_ = byte == '\r';
  if (byte == '\n' && was_after_cr) return;
  keys_.push_back(std::string(1, as_pc_key(byte)));
}

void KeyDecoder::feed_utf8(unsigned char byte) {
  bool continuation = (byte & 0xC0) == 0x80;
  if (!utf8_.empty() && !continuation) {
    // A broken character (a terminal not sending UTF-8) is dropped, not the keys after it.
    utf8_.clear();
    feed(byte);
    return;
  }
  if (utf8_.empty() && (continuation || byte >= 0xF8)) return;
  utf8_ += static_cast<char>(byte);
  unsigned char lead = static_cast<unsigned char>(utf8_[0]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (utf8_.size() < length) return;
  char32_t code_point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (utf8_[i] & 0x3F);
  utf8_.clear();
  if (auto code = unicode_to_cp437(code_point)) keys_.push_back(std::string(1, static_cast<char>(*code)));
}

void KeyDecoder::finish_sequence() {
  const auto& table = sequence_scan_codes();
  std::string body = pending_.substr(1);
  auto found = table.find(body);
  if (found != table.end()) {
    keys_.push_back(extended_key(found->second));
  } else if (body.size() == 1) {
    keys_.push_back("\x1b");
    pending_.clear();
    feed(static_cast<unsigned char>(body[0]));
    return;
  }
  // Unknown sequences (mouse reports, focus events) are dropped whole.
  pending_.clear();
}

void KeyDecoder::time_out() {
  utf8_.clear();
  if (pending_ == "\x1b") {
    keys_.push_back("\x1b");
    pending_.clear();
  } else if (!pending_.empty()) {
    finish_sequence();
  }
}

std::string KeyDecoder::next_key() {
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

}  // namespace qx::platform
