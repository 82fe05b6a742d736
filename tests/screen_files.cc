// Compares a run's screen dump with its reviewed file and says, row by row,
// where they part.
#include "tests/screen_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace qx::e2e {
namespace {

// Where a dump's lines stand: 25 text rows, an empty line, 25 attribute
// rows, then the cursor, window and mode lines.
constexpr size_t kRows = 25;
constexpr size_t kFirstAttributeLine = kRows + 1;

std::string path_of(const std::string& name) { return std::string(QX_SCREENS_DIR) + "/" + name + ".dump"; }

bool updating() {
  const char* value = std::getenv("QX_UPDATE_SCREENS");
  return value && std::string(value) == "1";
}

// Writes the file whole under a name of its own first, so that cases that
// share a file and update it at once never leave it half written.
bool write_file(const std::string& path, const std::string& bytes) {
  std::string part = path + ".part" + std::to_string(getpid());
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) return false;
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// The screen column (1-based) of the first character in which two UTF-8
// rows differ: the characters before it, not their bytes, are counted.
size_t first_differing_column(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  while (at > 0 && at < expected.size() && continues_a_character(expected[at])) --at;
  size_t column = 1;
  for (size_t i = 0; i < at; ++i) column += continues_a_character(expected[i]) ? 0 : 1;
  return column;
}

std::string text_row_difference(size_t row, const std::string& expected, const std::string& actual) {
  return "row " + std::to_string(row) + ", from column " +
         std::to_string(first_differing_column(expected, actual)) + ":\n  expected |" + trimmed(expected) +
         "|\n  actual   |" + trimmed(actual) + "|\n";
}

// The attribute of a cell, two hex digits, or "--" past the row's end.
std::string attribute_at(const std::string& row, size_t column) {
  return column * 2 <= row.size() ? row.substr((column - 1) * 2, 2) : "--";
}

// The columns whose attributes differ, a run of columns with the same pair
// of attributes in one span: "columns 57-60: 0f (expected 07)".
std::string attribute_row_difference(size_t row, const std::string& expected, const std::string& actual) {
  std::string said = "row " + std::to_string(row) + " attributes";
  size_t columns = std::max(expected.size(), actual.size()) / 2;
  for (size_t first = 1; first <= columns;) {
    std::string want = attribute_at(expected, first), got = attribute_at(actual, first);
    size_t last = first;
    while (last < columns && attribute_at(expected, last + 1) == want && attribute_at(actual, last + 1) == got) ++last;
    if (want != got) {
      said += first == last ? ", column " + std::to_string(first)
                            : ", columns " + std::to_string(first) + "-" + std::to_string(last);
      said += ": " + got + " (expected " + want + ")";
    }
    first = last + 1;
  }
  return said + "\n";
}

// The lines in which two dumps differ, each said in its own terms.
std::string difference(const std::string& expected_dump, const std::string& actual_dump) {
  std::vector<std::string> expected = lines_in(expected_dump), actual = lines_in(actual_dump);
  std::string said;
  for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    std::string want = i < expected.size() ? expected[i] : "", got = i < actual.size() ? actual[i] : "";
    if (want == got) continue;
    if (i < kRows) {
      said += text_row_difference(i + 1, want, got);
    } else if (i >= kFirstAttributeLine && i < kFirstAttributeLine + kRows) {
      said += attribute_row_difference(i - kFirstAttributeLine + 1, want, got);
    } else {
      said += "\"" + got + "\" (expected \"" + want + "\")\n";
    }
  }
  return said;
}

}  // namespace

testing::AssertionResult matches_screen_file(const RunResult& result, const std::string& name) {
  const std::string path = path_of(name);
  const std::string actual_path = path + ".actual";
  if (result.raw_dump.empty()) {
    return testing::AssertionFailure() << "the run left no screen dump to compare with " << path;
  }
  if (updating()) {
    if (!write_file(path, result.raw_dump)) return testing::AssertionFailure() << "could not write " << path;
    std::remove(actual_path.c_str());
    return testing::AssertionSuccess();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    write_file(actual_path, result.raw_dump);
    return testing::AssertionFailure() << "no file " << path << " (the run's dump is in " << actual_path
                                       << "; QX_UPDATE_SCREENS=1 makes the file)";
  }
  std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A passing case leaves an earlier .actual alone: it may be another case's
  // of the same file.
  if (expected == result.raw_dump) return testing::AssertionSuccess();
  bool written = write_file(actual_path, result.raw_dump);
  return testing::AssertionFailure() << "the screen is not the one in " << path << "; "
                                     << (written ? "the run's is in " + actual_path : "could not write " + actual_path)
                                     << ":\n"
                                     << difference(expected, result.raw_dump);
}

std::string parameter_name() {
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  return name.substr(name.rfind('/') + 1);
}

}  // namespace qx::e2e
