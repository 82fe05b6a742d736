// Print items and the number form.
#include "services/print_list.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qx {

std::string number_to_text(int64_t number) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, number);
  std::string text(digits, result.ptr);
  return number < 0 ? text : " " + text;
}

std::string number_to_text(double number) {
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
    return number_to_text(static_cast<int64_t>(number));
  }
  char digits[40];
  std::snprintf(digits, sizeof digits, "%.7G", number);
  std::string text = digits;
  // %G keeps trailing zeros out of the fraction but not out of the mantissa of E form.
  size_t exponent = text.find('E');
  std::string mantissa = text.substr(0, exponent);
  std::string tail = exponent == std::string::npos ? "" : text.substr(exponent);
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  text = mantissa + tail;
  return number < 0 ? text : " " + text;
}

PrintItem& PrintItem::operator=(const PrintItem& other) {
  kind_ = other.kind_;
  column_ = other.column_;
  bool is_number = other.text_.data() == other.number_.data();
  if (is_number) std::memcpy(number_.data(), other.number_.data(), other.text_.size());
  text_ = is_number ? std::string_view(number_.data(), other.text_.size()) : other.text_;
  return *this;
}

void PrintItem::set_number(const std::string& text) {
  size_t length = std::min(text.size(), number_.size() - 2);
  std::memcpy(number_.data(), text.data(), length);
  number_[length] = ' ';
  text_ = std::string_view(number_.data(), length + 1);
}

// Formats in place: the count shown at every carriage return of a large file
// must cost next to nothing.
void PrintItem::set_whole_number(int64_t number) {
  char* start = number_.data();
  char* end = start;
  if (number >= 0) *end++ = ' ';
  end = std::to_chars(end, start + number_.size() - 1, number).ptr;
  *end++ = ' ';
  text_ = std::string_view(start, static_cast<size_t>(end - start));
}

int next_zone_column(int column) {
  for (int start = 1 + kZoneWidth; start <= 80 - kZoneWidth + 5; start += kZoneWidth) {
    if (start > column) return start;
  }
  return 0;
}

}  // namespace qx
