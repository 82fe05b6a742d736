// Fuzz target: a command tail and the lines of a captured listing through
// KESTRO's cutting, patterns, exclusion test and COPY/DEL names.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "leftover_lister/exclusion_patterns.h"

namespace qx::kestro {
namespace {

// Splits the fuzzer's bytes into a command tail and a listing, builds the patterns once and runs
// every listing line against them. Broken promises about counts and field widths end in abort,
// which the fuzzer reports as a crash. Calls whose results are dropped are there only to be run on
// odd input.
std::vector<ExclusionPattern> patterns_of(std::string_view command_tail) {
  Parameters cut = cut_parameters(command_tail);
  if (cut.texts.empty() || cut.texts.size() > 4) {
    std::abort();
  }
  std::vector<ExclusionPattern> patterns;
  for (const std::string& text : cut.texts) {
    if (text.find(' ') != std::string::npos) std::abort();
    patterns.push_back(build_pattern(text));
    // Only the lower bounds hold: filling lengthens short fields, but longer ones stay whole.
    if (patterns.back().name_field.size() < 8 || patterns.back().ext_field.size() < 3) std::abort();
  }
  build_exclusion_summary(patterns, cut.texts);
  return patterns;
}

void examine(const std::string& line, const std::vector<ExclusionPattern>& patterns) {
  CaptureLine cut = cut_capture_line(line);
  if (cut.text != line || cut.entry_name.size() > 8 || cut.entry_ext.size() > 3) std::abort();
  is_excluded(cut.entry_name, cut.entry_ext, patterns);
  shows_subdirectory(cut.text);
  // Rebuilds an entry from the cut columns; short lines give unfilled fields, so command_name also
  // meets entries like a lone ".".
  std::string name = command_name(cut.entry_name + "." + cut.entry_ext);
  as_directory_target(with_leading_backslash(name));
  with_trailing_backslash(with_leading_backslash(name));
}

}  // namespace
}  // namespace qx::kestro

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx::kestro;
  FuzzedDataProvider input(data, size);
  // The tail must be taken first, as the listing consumes all that remains.
  std::vector<ExclusionPattern> patterns = patterns_of(input.ConsumeRandomLengthString(128));
  std::string listing = input.ConsumeRemainingBytesAsString();
  // With "<=", an empty listing, or one ending in a newline, still yields a final empty line. When
  // no newline is left, find returns npos and min turns it into the size, so the next start ends
  // the loop.
  for (size_t start = 0; start <= listing.size();) {
    size_t end = std::min(listing.find('\n', start), listing.size());
    examine(listing.substr(start, end - start), patterns);
    start = end + 1;
  }
  return 0;
}
