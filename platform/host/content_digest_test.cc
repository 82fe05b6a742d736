// The digest that tells a change of a file by its bytes: the same for the
// same bytes however they are read, another for any edit of a byte.
#include "platform/host/content_digest.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/host_file.h"
#include "platform/host/test_directory.h"

namespace qx::platform {
namespace {

uint64_t digest_in_pieces(const std::string& bytes, size_t piece) {
  ContentDigest digest;
  for (size_t at = 0; at < bytes.size(); at += piece) digest.add(std::string_view(bytes).substr(at, piece));
  return digest.value();
}

const std::string kText = "first line\r\n\x1asecond line, a little longer\r\nthird\r\n";

TEST(ContentDigest, IsTheSameWhateverPiecesTheBytesComeIn) {
  const uint64_t whole = digest_in_pieces(kText, kText.size());
  for (size_t piece : {1, 3, 7, 8, 9, 16, 31}) EXPECT_EQ(digest_in_pieces(kText, piece), whole) << piece;
}

// A same-size edit is what the times miss: every byte changed anywhere, and
// bytes added or cut at the end, each give another digest.
TEST(ContentDigest, ChangesWithEveryEditOfAByte) {
  const uint64_t original = digest_in_pieces(kText, kText.size());
  for (size_t at = 0; at < kText.size(); ++at) {
    for (char other : {'\0', 'x', static_cast<char>(kText[at] ^ 0x20)}) {
      if (other == kText[at]) continue;
      std::string edited = kText;
      edited[at] = other;
      EXPECT_NE(digest_in_pieces(edited, 5), original) << "byte " << at << " made " << int(other);
    }
  }
  EXPECT_NE(digest_in_pieces(kText + '\0', 5), original);
  EXPECT_NE(digest_in_pieces(kText.substr(0, kText.size() - 1), 5), original);
  EXPECT_NE(digest_in_pieces("", 1), digest_in_pieces(std::string(1, '\0'), 1));
}

// Across the reader's blocks, through a descriptor for reading or for
// writing, and without moving the offset a reader is at.
TEST(ContentDigest, OfAFileIsThatOfItsBytes) {
  TestDirectory drive;
  std::string bytes;
  while (bytes.size() < 2 * kFileBufferBytes + 3) bytes += kText;
  drive.write("BIG.TXT", bytes);
  for (int access : {O_RDONLY, O_WRONLY}) {
    int fd = open(drive.host("BIG.TXT").c_str(), access | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 11, SEEK_SET), 11);
    EXPECT_EQ(digest_of_file(fd), digest_in_pieces(bytes, kFileBufferBytes / 3)) << access;
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 11);
    close(fd);
  }
}

}  // namespace
}  // namespace qx::platform
