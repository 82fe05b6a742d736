// PLIMSO's pass over the blocks of a text file: the bytes its copy keeps and
// the numbers of the empty lines it leaves out, in file order, with no line
// ever held whole in memory.
//
// A line ends at LF (a CR in front of it belongs to the line end) and at the
// end of the file; it is empty when no byte stands between two line ends.
// The copy holds every other line with CR LF behind it.
#pragma once

#include <functional>
#include <string_view>

namespace qx::plimso {

class LineScanner {
 public:
  // Bytes for the copy, as they are to be written.
  using Kept = std::function<void(std::string_view bytes)>;
  // The number of an empty line, counted from 1.
  using Dropped = std::function<void(long long line_number)>;

  LineScanner(Kept kept, Dropped dropped) : kept_(std::move(kept)), dropped_(std::move(dropped)) {}

  // The next block of the file. Runs of whole lines that already end in
  // CR LF go on in one piece.
  void scan(std::string_view block);
  // After the last block: a last line without a line end ends here.
  void finish();

 private:
  void end_line(bool content_already_kept);

  Kept kept_;
  Dropped dropped_;
  long long line_number_ = 0;
  bool line_has_content_ = false;  // bytes of the current line were kept
  bool holding_return_ = false;    // the last block ended in a CR
};

}  // namespace qx::plimso
