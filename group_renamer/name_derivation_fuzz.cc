// Fuzz target: TO and FROM patterns as typed, and a listing field read back
// from the screen, through VANTO's new-name derivation.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "group_renamer/name_derivation.h"

namespace qx::vanto {
namespace {

constexpr size_t kFieldWidth = 12;  // the blank-filled name, as the listing shows it

void check_new_name(std::string_view field, std::string_view to_pattern) {
  ToParts to = to_parts(to_pattern);
  bool has_dot = to_pattern.find('.') != std::string_view::npos;
  if (to.name_part + (has_dot ? "." + to.extension_part : "") != to_pattern) std::abort();
  std::string old_name = old_name_of_field(field);
  std::string new_name = vanto::new_name(old_name, to);
  // A part with a "*" keeps the old part whole.
  bool keeps_both = to.name_part.find('*') != std::string::npos && to.extension_part.find('*') != std::string::npos;
  if (keeps_both && new_name != old_name) std::abort();
  leaves_its_directory(new_name);
}

void check_from_pattern(std::string_view from_pattern) {
  std::string directory = directory_of_pattern(from_pattern);
  if (directory + std::string(last_part_of_pattern(from_pattern)) != from_pattern) std::abort();
  directory_of_pattern(from_pattern, LastPart::names_directory);
}

}  // namespace
}  // namespace qx::vanto

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx::vanto;
  FuzzedDataProvider input(data, size);
  std::string field = input.ConsumeBytesAsString(kFieldWidth);
  field.resize(kFieldWidth, ' ');
  std::string to_pattern = input.ConsumeRandomLengthString(32);
  check_new_name(field, to_pattern);
  check_from_pattern(input.ConsumeRemainingBytesAsString());
  return 0;
}
