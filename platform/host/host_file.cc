// Buffered host files.
#include "platform/host/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::platform {

// Puts all state back, so one reader can serve several files in turn. It also drops the block
// observer, so show_each_block_to() has to come after this call.
void HostReader::attach(int descriptor, BlockCheck before_each_block) {
  descriptor_ = descriptor;
  before_each_block_ = std::move(before_each_block);
  block_seen_ = {};
  posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
  buffer_ = std::make_unique<char[]>(kFileBufferBytes);
  position_ = filled_ = 0;
  ended_ = false;
  error_ = HostError::none;
}

// Overwrites the buffer, so a view from take_buffered() holds only until the next refill. The end
// and a failed read both set ended_, after which no read is tried again; only error() tells them
// apart.
bool HostReader::refill() {
  if (ended_) return false;
  if (before_each_block_) before_each_block_();
  position_ = filled_ = 0;
  for (;;) {
    ssize_t count = ::read(descriptor_, buffer_.get(), kFileBufferBytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count < 0) error_ = HostError::from_errno(errno);
      ended_ = true;
      return false;
    }
    filled_ = static_cast<size_t>(count);
    if (block_seen_) block_seen_({buffer_.get(), filled_});
    return true;
  }
}

bool HostReader::read_line(std::string& line) {
  line.clear();
  if (at_end()) return false;
  for (;;) {
    const char* start = buffer_.get() + position_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', filled_ - position_));
    if (newline) {
      line.append(start, static_cast<size_t>(newline - start));
      position_ += static_cast<size_t>(newline - start) + 1;
      break;
    }
    line.append(start, filled_ - position_);
    position_ = filled_;
    if (!refill()) break;
  }
  // Done after the pieces are joined, since a CR may be the last byte of one block and its LF the
  // first of the next. A last line without LF loses its CR too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void HostWriter::attach(int descriptor) {
  descriptor_ = descriptor;
  buffer_ = std::make_unique<char[]>(kFileBufferBytes);
  filled_ = 0;
  error_ = HostError::none;
}

bool HostWriter::write(std::string_view bytes) {
  if (bytes.size() >= kFileBufferBytes) {
    // A block as large as the buffer goes out as it is, without a copy.
    if (!flush()) return false;
    // flush_from() takes its length from filled_, which the flush above left at 0.
    filled_ = bytes.size();
    return flush_from(bytes.data());
  }
  while (!bytes.empty()) {
    // A full buffer waits here until more bytes come, so the last ones go out only through
    // finish().
    if (filled_ == kFileBufferBytes && !flush()) return false;
    size_t room = std::min(bytes.size(), kFileBufferBytes - filled_);
    std::memcpy(buffer_.get() + filled_, bytes.data(), room);
    filled_ += room;
    bytes.remove_prefix(room);
  }
  return true;
}

bool HostWriter::flush() { return flush_from(buffer_.get()); }

bool HostWriter::flush_from(const char* bytes) {
  if (error_) return false;
  size_t done = 0;
  while (done < filled_) {
    ssize_t written = ::write(descriptor_, bytes + done, filled_ - done);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a full disk; retrying it could loop forever.
    if (written <= 0) {
      error_ = written < 0 ? HostError::from_errno(errno) : HostError::disk_full;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  filled_ = 0;
  return true;
}

HostError HostWriter::finish() {
  // The result can be dropped: error_ keeps the first failure, including one from an earlier
  // write().
  flush();
  return error_;
}

}  // namespace qx::platform
