// The read-back of a listing from the Console and the preview of new names.
#include "group_renamer/read_back.h"

#include "group_renamer/name_derivation.h"

namespace qx::vanto {
namespace {

constexpr int kFirstNameRow = 2;
constexpr int kFieldsPerRow = 4;
constexpr int kFieldWidth = 12;
constexpr int kFieldSpacing = 18;
constexpr int kLastFieldOffset = 54;
constexpr int kBlank = ' ';
const std::string kPreviewGap(6, ' ');

// The listing field being read: `offset` 0, 18, 36 or 54 from column 1.
struct FieldPosition {
  int row = 2;
  int offset = 0;

  void advance() {
    offset += kFieldSpacing;
    if (offset > kLastFieldOffset) {
      offset = 0;
      ++row;
    }
  }
};

bool is_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The field's 12 characters, or "" once the listing's rows have ended.
std::string read_field(const Console& console, const FieldPosition& at, StepRunner& steps) {
  std::string field_text;
  for (int k = 1; k <= kFieldWidth; ++k) {
    steps.pass(121);
    if (at.row > console.window_bottom() || console.char_at(at.row, 1) == kBlank) return "";
    steps.pass(122);
    field_text += static_cast<char>(console.char_at(at.row, at.offset + k));
  }
  return field_text;
}

// Whether printing `length` characters at the cursor keeps the screen still:
// an item that does not fit in the rest of the row begins the next one, and
// a row beyond the window's last would scroll the listing up.
bool prints_without_scrolling(const Console& console, size_t length) {
  int row = console.cursor_row();
  int column = console.cursor_column();
  if (column > 1 && static_cast<int>(length) > kScreenColumns - column + 1) {
    ++row;
    column = 1;
  }
  int last_row = row + (column - 1 + static_cast<int>(length) - 1) / kScreenColumns;
  return last_row <= console.window_bottom();
}

int rows_for(int items, int items_per_row) { return (items + items_per_row - 1) / items_per_row; }

// An item wider than a row takes rows of its own; narrower ones share rows.
int preview_rows(int items, int item_width) {
  if (item_width > kScreenColumns) return items * rows_for(item_width, kScreenColumns);
  return rows_for(items, kScreenColumns / item_width);
}

}  // namespace

void clear_name_lists(NameLists& lists) {
  lists.old_names.clear();
  lists.new_names.clear();
}

void read_back_names(Console& console, std::string_view to_pattern, NameLists& lists, StepRunner& steps) {
  steps.pass(116);
  FieldPosition at;
  const ToParts to = to_parts(to_pattern);
  for (;;) {
    steps.pass(120);
    std::string field_text = read_field(console, at, steps);
    if (is_blank(field_text)) return;
    steps.pass(123);
    std::string old_name = old_name_of_field(field_text);
    steps.pass(125);
    std::string name = new_name(old_name, to);
    steps.pass(128);
    std::string preview_item = name + kPreviewGap;
    if (!prints_without_scrolling(console, preview_item.size())) return;
    // Both entries at once: the lists never differ in length.
    lists.old_names.push_back(old_name);
    lists.new_names.push_back(name);
    console.print({preview_item});
    at.advance();
  }
}

int names_per_screen(size_t new_name_width, int preview_rows_below_names) {
  const int item_width = static_cast<int>(new_name_width + kPreviewGap.size());
  const int most_names = (kScreenRows - kFirstNameRow + 1) * kFieldsPerRow;
  for (int names = most_names; names > 1; --names) {
    int last_name_row = kFirstNameRow + rows_for(names, kFieldsPerRow) - 1;
    int last_preview_row = last_name_row + preview_rows_below_names + preview_rows(names, item_width) - 1;
    if (last_preview_row <= kScreenRows) return names;
  }
  return 1;
}

}  // namespace qx::vanto
