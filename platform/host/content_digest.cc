// The digest: eight bytes at a time, a multiply and a fold each.
#include "platform/host/content_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host/host_file.h"
#include "platform/host/host_fs.h"

namespace qx::platform {

// Multiplying by an odd number modulo 2^64 can be undone, and so can both XORs, so from the same
// state two different words never give the same result. The shift brings high bits down, since a
// product carries influence only upwards.
uint64_t ContentDigest::mixed(uint64_t state, uint64_t word) {
  state = (state ^ word) * 0xff51afd7ed558ccd;
  return state ^ (state >> 32);
}

void ContentDigest::add(std::string_view bytes) {
  length_ += bytes.size();
  // A started word is filled up first, so the division into pieces does not matter: "abc" then
  // "defghij" mixes "abcdefgh" and leaves "ij" pending.
  while (pending_size_ > 0 && pending_size_ < sizeof pending_ && !bytes.empty()) {
    pending_[pending_size_++] = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
  }
  if (pending_size_ == sizeof pending_) {
    uint64_t word;
    std::memcpy(&word, pending_, sizeof word);
    state_ = mixed(state_, word);
    pending_size_ = 0;
  }
  for (; bytes.size() >= sizeof(uint64_t); bytes.remove_prefix(sizeof(uint64_t))) {
    uint64_t word;
    // memcpy reads from any alignment; the word has the host's byte order.
    std::memcpy(&word, bytes.data(), sizeof word);
    state_ = mixed(state_, word);
  }
  // Fewer than eight bytes are left, and none if the pending word is still incomplete, so this
  // cannot overrun `pending_`.
  std::memcpy(pending_ + pending_size_, bytes.data(), bytes.size());
  pending_size_ += bytes.size();
}

// Works on copies of the state, so more bytes may be added afterwards.
uint64_t ContentDigest::value() const {
  uint64_t last = 0;
  std::memcpy(&last, pending_, pending_size_);
  // The length tells "ab" from "ab\0": a last word is filled with zeros.
  uint64_t state = mixed(mixed(state_, last), length_);
  state *= 0xc4ceb9fe1a85ec53;
  return state ^ (state >> 29);
}

std::optional<uint64_t> digest_of_file(int fd) {
  Descriptor reading(open(descriptor_path(fd).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!reading.valid()) return std::nullopt;
  auto buffer = std::make_unique<char[]>(kFileBufferBytes);
  ContentDigest digest;
  for (off_t at = 0;;) {
    ssize_t count = pread(reading.get(), buffer.get(), kFileBufferBytes, at);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return digest.value();
    digest.add({buffer.get(), static_cast<size_t>(count)});
    at += count;
  }
}

bool keeps_whole_seconds(const struct stat& info) { return info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0; }

}  // namespace qx::platform
