// Telling a change of a file by its bytes, where its times cannot: a digest
// of bytes as they are read, and of a file's bytes as they stand.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qx::platform {

// A 64-bit digest of bytes in order, whatever the pieces they come in. Each
// word of eight bytes is multiplied in and its high half folded down, steps
// that lose nothing: a change within one word, or the last few bytes,
// always changes the digest, any other change all but always.
class ContentDigest {
 public:
  void add(std::string_view bytes);
  uint64_t value() const;

 private:
  static uint64_t mixed(uint64_t state, uint64_t word);

  uint64_t state_ = 0x9e3779b97f4a7c15;
  uint64_t length_ = 0;
  unsigned char pending_[8] = {};  // the bytes of a word not yet whole
  size_t pending_size_ = 0;
};

// The digest of the bytes of the file open at `fd` as they stand, read from
// the first through a descriptor opened anew on that very file: a FUSE file
// system then asks its daemon rather than the pages it kept, and `fd` may be
// open for writing only. nullopt when it cannot be opened or read.
std::optional<uint64_t> digest_of_file(int fd);

// Whether the file's times are whole seconds, as FAT (2 s), exFAT and sshfs
// keep them: an edit in the same second then leaves them as they were. The
// change time is the kernel's own, so a file system that keeps fractions
// shows some in it whatever dates were set.
bool keeps_whole_seconds(const struct stat& info);

}  // namespace qx::platform
