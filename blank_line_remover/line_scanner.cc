// Lines found with memchr; the bytes between empty lines and lines without
// their CR go to the copy in one piece, so that a copy of ordinary text costs
// a few calls a block rather than a few a line.
#include "blank_line_remover/line_scanner.h"

#include <cstring>

namespace qx::plimso {
namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void LineScanner::end_line(bool content_already_kept) {
  ++line_number_;
  if (content_already_kept) {
    kept_(kLineEnd);
  } else {
    dropped_(line_number_);
  }
  line_has_content_ = false;
}

void LineScanner::scan(std::string_view block) {
  if (block.empty()) return;
  const char* position = block.data();
  const char* const end = position + block.size();
  if (holding_return_) {
    holding_return_ = false;
    if (*position == kLineFeed) {
      end_line(line_has_content_);
      ++position;
    } else {
      // Not a line end after all: the CR is the line's own.
      kept_(std::string_view(&kCarriageReturn, 1));
      line_has_content_ = true;
    }
  }
  const char* run = position;  // start of what goes to the copy as it is
  auto keep_run_to = [&](const char* to) {
    if (to > run) kept_(std::string_view(run, static_cast<size_t>(to - run)));
  };
  while (const char* line_feed = static_cast<const char*>(std::memchr(position, kLineFeed, end - position))) {
    bool has_return = line_feed > position && line_feed[-1] == kCarriageReturn;
    const char* content_end = has_return ? line_feed - 1 : line_feed;
    ++line_number_;
    if (content_end == position && !line_has_content_) {
      keep_run_to(position);
      dropped_(line_number_);
      run = line_feed + 1;
    } else if (!has_return) {
      keep_run_to(line_feed);
      kept_(kLineEnd);
      run = line_feed + 1;
    }
    line_has_content_ = false;
    position = line_feed + 1;
  }
  // A line that goes on in the next block: what it has so far goes now.
  const char* rest_end = end;
  if (rest_end > position && rest_end[-1] == kCarriageReturn) {
    holding_return_ = true;
    --rest_end;
  }
  if (rest_end > position) line_has_content_ = true;
  keep_run_to(rest_end);
}

void LineScanner::finish() {
  // A CR at the very end of the file ends its line, as a line end would.
  if (holding_return_ || line_has_content_) end_line(line_has_content_);
  holding_return_ = false;
}

}  // namespace qx::plimso
