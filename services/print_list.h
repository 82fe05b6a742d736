// PrintList: the items of one print statement. A text item prints as it is, a
// number item as number_to_text plus one blank; after an item comes nothing
// (the next item follows at once), `zone` (the start of the next 14-column
// print zone) or `line_end`. `tab_to(column)` starts the next item at that
// column. The same lists go to the Console and to open files.
//
//   console.print({"THERE WERE", count, "FILES TOTAL", line_end});
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qx {

// Decimal text with one blank before a value that is not negative and a minus
// sign before a negative one. Whole values in full; other values with at most
// 7 significant digits and no trailing zeros.
std::string number_to_text(int64_t number);
std::string number_to_text(double number);

struct LineEnd {};
struct Zone {};
struct TabTo {
  int column;
};
inline constexpr LineEnd line_end;
inline constexpr Zone zone;
inline TabTo tab_to(int column) { return {column}; }

class PrintItem {
 public:
  enum class Kind { text, zone, line_end, tab };

  PrintItem(std::string_view text) : kind_(Kind::text), text_(text) {}
  PrintItem(const char* text) : kind_(Kind::text), text_(text) {}
  PrintItem(const std::string& text) : kind_(Kind::text), text_(text) {}
  template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  PrintItem(T number) : kind_(Kind::text) {
    set_whole_number(static_cast<int64_t>(number));
  }
  PrintItem(double number) : kind_(Kind::text) { set_number(number_to_text(number)); }
  PrintItem(float number) : kind_(Kind::text) { set_number(number_to_text(static_cast<double>(number))); }
  PrintItem(LineEnd) : kind_(Kind::line_end) {}
  PrintItem(Zone) : kind_(Kind::zone) {}
  PrintItem(TabTo tab) : kind_(Kind::tab), column_(tab.column) {}

  PrintItem(const PrintItem& other) { *this = other; }
  PrintItem& operator=(const PrintItem& other);

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  int column() const { return column_; }

 private:
  void set_number(const std::string& text);
  void set_whole_number(int64_t number);

  Kind kind_;
  std::string_view text_;
  int column_ = 0;
  std::array<char, 32> number_;  // a number item's text, blank behind
};

using PrintList = std::initializer_list<PrintItem>;

// Print zones start at columns 1, 15, 29, 43, 57 and 71.
inline constexpr int kZoneWidth = 14;
// The column a zone move goes to from `column`, or 0 for the next row.
int next_zone_column(int column);

}  // namespace qx
