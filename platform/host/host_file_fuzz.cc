// Fuzz target: line reading of random bytes, compared with a plain split of
// the same bytes; the bytes may be placed to straddle a refill of the buffer.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host_file.h"
#include "platform/host/host_fs.h"

namespace {

// Lines end at LF, a CR in front of it is not part of the line, and bytes
// after the last LF are a line of their own.
std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    size_t newline = bytes.find('\n');
    std::string line(bytes.substr(0, newline));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
  }
  return lines;
}

const std::string& scratch_path() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-fuzz-XXXXXX").string();
    close(mkstemp(pattern.data()));
    return pattern;
  }();
  return path;
}

void write_file(const std::string& bytes) {
  FILE* file = std::fopen(scratch_path().c_str(), "wb");
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string bytes;
  if (input.ConsumeBool()) bytes.assign(qx::platform::kFileBufferBytes - input.ConsumeIntegralInRange(0, 8), 'x');
  bytes += input.ConsumeRemainingBytesAsString();
  write_file(bytes);

  qx::platform::Descriptor file(open(scratch_path().c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) std::abort();
  qx::platform::HostReader reader;
  reader.attach(file.get());
  std::vector<std::string> lines;
  std::string line;
  while (reader.read_line(line)) lines.push_back(line);
  if (reader.error() || lines != split_lines(bytes)) std::abort();
  return 0;
}
