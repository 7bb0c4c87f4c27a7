#include "plans/plan_reader.hpp"

#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace plans {
namespace {

void addLine(LineSink& lines, std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  lines.line(bytes);
}

class ListOfLines final : public LineSink {
 public:
  void line(std::string_view text) override { lines.emplace_back(text); }
  LineList lines;
};

}  // namespace

LineList readPlanLines(ByteSource& file) {
  ListOfLines list;
  readPlanLines(file, list);
  return std::move(list.lines);
}

void readPlanLines(ByteSource& file, LineSink& lines) {
  std::vector<char> buffer(firstReadBufferSize);
  std::size_t start = 0;     // first byte of the unfinished line
  std::size_t searched = 0;  // bytes before this hold no "\n" of the unfinished line
  std::size_t end = 0;       // end of the bytes read so far
  bool finished = false;     // end of file or a read error
  for (;;) {
    // Hand out every whole line in the buffer.
    for (;;) {
      auto* newline = static_cast<char*>(std::memchr(buffer.data() + searched, '\n', end - searched));
      if (newline == nullptr) break;
      std::size_t at = static_cast<std::size_t>(newline - buffer.data());
      addLine(lines, std::string_view(buffer.data() + start, at - start));
      start = searched = at + 1;
    }
    searched = end;
    if (finished) {
      if (end > start) addLine(lines, std::string_view(buffer.data() + start, end - start));
      return;
    }

    // Make room: move the unfinished line to the front, or grow when it
    // already fills the whole buffer.
    if (start > 0) {
      std::memmove(buffer.data(), buffer.data() + start, end - start);
      end -= start;
      searched -= start;
      start = 0;
    }
    if (end == buffer.size()) {
      if (buffer.size() >= lastReadBufferSize) return;  // the line is too long
      buffer.resize(buffer.size() * 2);
    }

    ByteCount got = file.read(std::span<char>(buffer.data() + end, buffer.size() - end));
    end += got.bytes;
    finished = got.error || got.bytes == 0;
  }
}

}  // namespace plans
