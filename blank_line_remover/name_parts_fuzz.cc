// Fuzz target: a file name as typed and a listing line through PLIMSO's name
// parts, output name and listing match.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "blank_line_remover/name_parts.h"

namespace qx::plimso {
namespace {

// The parts put together again give the name that was split.
void check_parts(std::string_view file_name, const NameParts& parts) {
  if (!file_name.starts_with(parts.directory)) std::abort();
  std::string_view own_name = file_name.substr(parts.directory.size());
  if (own_name == ".") return;
  std::string joined = parts.name_part + (parts.has_dot ? "." + parts.extension_part : "");
  if (joined != own_name || parts.listing_stem != "N" + parts.name_part) std::abort();
}

// DOS keeps eight characters of a name part; the output file is named so.
void check_output_name(std::string_view file_name, const NameParts& parts) {
  std::string output = output_name_for(file_name);
  if (!output.starts_with(parts.directory + "N")) std::abort();
  std::string_view own_name = std::string_view(output).substr(parts.directory.size());
  if (own_name.substr(0, own_name.find('.')).size() > 8) std::abort();
}

}  // namespace
}  // namespace qx::plimso

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx::plimso;
  FuzzedDataProvider input(data, size);
  std::string file_name = input.ConsumeRandomLengthString(64);
  NameParts parts = split_file_name(file_name);
  check_parts(file_name, parts);
  check_output_name(file_name, parts);
  shows_output_file(input.ConsumeRemainingBytesAsString(), parts);
  return 0;
}
