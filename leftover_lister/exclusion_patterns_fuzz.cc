// Fuzz target: a command tail and the lines of a captured listing through
// KESTRO's cutting, patterns, exclusion test and COPY/DEL names.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "leftover_lister/exclusion_patterns.h"

namespace {

std::vector<kestro::ExclusionPattern> patterns_of(std::string_view command_tail) {
  kestro::Parameters cut = kestro::cut_parameters(command_tail);
  if (cut.texts.empty() || cut.texts.size() > 4 || cut.pattern_count != static_cast<int>(cut.texts.size())) {
    std::abort();
  }
  std::vector<kestro::ExclusionPattern> patterns;
  for (const std::string& text : cut.texts) {
    if (text.find(' ') != std::string::npos) std::abort();
    patterns.push_back(kestro::build_pattern(text));
    if (patterns.back().name_field.size() < 8 || patterns.back().ext_field.size() < 3) std::abort();
  }
  kestro::build_exclusion_summary(patterns, cut.texts);
  return patterns;
}

void examine(const std::string& line, const std::vector<kestro::ExclusionPattern>& patterns) {
  kestro::CaptureLine cut = kestro::cut_capture_line(line);
  if (cut.text != line || cut.entry_name.size() > 8 || cut.entry_ext.size() > 3) std::abort();
  kestro::is_excluded(cut.entry_name, cut.entry_ext, patterns);
  kestro::shows_subdirectory(cut.text);
  std::string name = kestro::command_name(cut.entry_name + "." + cut.entry_ext);
  kestro::as_directory_target(kestro::with_leading_backslash(name));
  kestro::with_trailing_backslash(kestro::with_leading_backslash(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<kestro::ExclusionPattern> patterns = patterns_of(input.ConsumeRandomLengthString(128));
  std::string listing = input.ConsumeRemainingBytesAsString();
  for (size_t start = 0; start <= listing.size();) {
    size_t end = std::min(listing.find('\n', start), listing.size());
    examine(listing.substr(start, end - start), patterns);
    start = end + 1;
  }
  return 0;
}
