#pragma once
// The buffers one connection owns across its requests.

#include <cstddef>
#include <string>
#include <vector>

namespace http {

struct ConnectionBuffers {
  static constexpr std::size_t initialHeadSize = 4096;

  std::vector<char> head = std::vector<char>(initialHeadSize);  // request bytes as received
  std::size_t filled = 0;                                        // bytes of `head` in use
  std::string output;                                            // an answer's head being built
  std::string body;                                              // body bytes held back

  // A connection taken over keeps nothing of the server's.
  void release() {
    std::vector<char>().swap(head);
    std::string().swap(output);
    std::string().swap(body);
    filled = 0;
  }
};

}  // namespace http
