#pragma once
// What the plan writer writes to and the plan reader reads from: an open plan
// file, or a recording fake in tests.

#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

namespace plans {

struct ByteCount {
  std::size_t bytes = 0;
  std::error_code error;
};

class ByteSink {
 public:
  // One write; it may accept fewer bytes than given.
  virtual ByteCount write(std::string_view bytes) = 0;

 protected:
  ~ByteSink() = default;
};

class ByteSource {
 public:
  // One read; zero bytes without an error is the end of the file.
  virtual ByteCount read(std::span<char> into) = 0;

 protected:
  ~ByteSource() = default;
};

}  // namespace plans
