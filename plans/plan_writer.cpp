#include "plans/plan_writer.hpp"

#include <algorithm>
#include <cstring>

namespace plans {

void DataWriter::append(std::string_view bytes) {
  while (!failure_ && !bytes.empty()) {
    std::size_t room = bufferSize - used_;
    std::size_t take = std::min(room, bytes.size());
    std::memcpy(buffer_.data() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
    // Only a full buffer is written here, so a line can be split across two
    // writes but every write but the last has exactly bufferSize bytes.
    if (used_ == bufferSize && !bytes.empty()) writeBuffer();
  }
}

void DataWriter::flush() {
  if (!failure_ && used_ > 0) writeBuffer();
}

void DataWriter::writeBuffer() {
  ByteCount wrote = sink_.write(std::string_view(buffer_.data(), used_));
  if (wrote.error)
    failure_ = wrote.error;
  else if (wrote.bytes != used_)
    failure_ = std::make_error_code(std::errc::io_error);
  used_ = 0;
}

std::error_code writePlanText(ByteSink& file, const PlanText& text) {
  DataWriter datawriter(file);
  for (const std::string& chunk : text.chunks()) datawriter.append(chunk);
  datawriter.flush();
  return datawriter.failure();
}

}  // namespace plans
