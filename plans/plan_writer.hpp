#pragma once
// Writing the plan text: every byte goes through one 4,096-byte buffer, so the
// file sees writes of exactly 4,096 bytes and one last write of the rest.

#include <array>
#include <string_view>
#include <system_error>

#include "plans/byte_stream.hpp"
#include "plans/plan_text.hpp"

namespace plans {

class DataWriter {
 public:
  static constexpr std::size_t bufferSize = 4096;

  explicit DataWriter(ByteSink& sink) : sink_(sink) {}

  // Buffers the bytes, writing each full buffer. Nothing after a failure.
  void append(std::string_view bytes);
  // Writes what is buffered. Nothing after a failure.
  void flush();
  // The first write's error, or std::errc::io_error for one that fell short.
  std::error_code failure() const { return failure_; }

 private:
  void writeBuffer();

  ByteSink& sink_;
  std::array<char, bufferSize> buffer_;
  std::size_t used_ = 0;
  std::error_code failure_;
};

// The whole text through one DataWriter, then the flush. The failure of the
// first write that did not take its bytes, if any.
std::error_code writePlanText(ByteSink& file, const PlanText& text);

}  // namespace plans
