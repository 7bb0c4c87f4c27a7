#pragma once
// What a handler answers through. The status line, "Date", the length or
// chunked framing and the keep-alive decision are the server's; the handler
// sets a status and its own header fields, and writes the body.
//
// Body bytes pass through a 2,048-byte buffer: an answer that fits gets an
// exact Content-Length; a longer one without a Content-Length set by the
// handler goes out chunked (HTTP/1.1) or ends by closing (HTTP/1.0).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>

#include "base/native_file.hpp"
#include "http/answers.hpp"
#include "http/connection_buffers.hpp"
#include "http/request.hpp"
#include "http/socket.hpp"

namespace http {

// A connection handed over to a handler for good.
struct Takeover {
  Socket socket;
  bool bytesPastHead;  // the server had already received bytes past the request head
};

// A body made as it is sent: each call appends the next piece to `out` (a
// few KiB), and nothing once the body is complete.
using BodySource = std::function<std::error_code(std::string& out)>;

class ResponseWriter {
 public:
  static constexpr std::size_t bodyBufferSize = 2048;

  ResponseWriter(Socket& socket, const Request& request, ConnectionBuffers& buffers,
                 bool bytesPastHead, bool keepAlive);
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;

  // Header fields, in the order the handler set them. Names are written as given.
  void setHeader(std::string_view name, std::string_view value);  // replaces every field of that name
  void removeHeader(std::string_view name);
  bool hasHeader(std::string_view name) const;

  // The status; the first call wins, the default is 200. Nothing is sent yet.
  void writeHeader(int status);

  // An answer of the table: a length set before goes, the answer's fields,
  // status and body are set; other fields set before stay.
  asio::awaitable<std::error_code> answer(Answer answer);

  // Appends body bytes; for HEAD they are counted, not sent.
  asio::awaitable<std::error_code> write(std::string_view bytes);

  // Writes the body that `source` makes, one piece at a time, so it is never
  // held whole. An error of the source ends the answer short and the
  // connection with it.
  asio::awaitable<std::error_code> writeFrom(const BodySource& source);

  // Sends `length` bytes of `file` from `offset` as body; the handler has set
  // Content-Length. A small body goes out with the head in one gathered
  // write; a large one is streamed from the file without copying.
  asio::awaitable<std::error_code> sendFile(base::NativeFile file, std::uint64_t offset,
                                            std::uint64_t length);

  // Hands the TCP connection over; fails once anything has been sent. After
  // a takeover the request's views are no longer valid.
  std::optional<Takeover> takeOver();

  // For the server, once the handler has returned.
  bool takenOver() const { return takenOver_; }
  bool keepAlive() const { return keepAlive_ && !failure_; }
  asio::awaitable<std::error_code> finish();

 private:
  bool isHead() const;
  bool bodyAllowed() const;
  std::size_t bufferLimit() const;
  void renderHead(std::string& out, std::optional<std::uint64_t> contentLength);
  asio::awaitable<std::error_code> flush(std::string_view extra);
  asio::awaitable<std::error_code> send(std::string_view a, std::string_view b = {},
                                        std::string_view c = {});

  Socket& socket_;
  const Request& request_;
  ConnectionBuffers& buffers_;
  bool bytesPastHead_;
  bool keepAlive_;

  int status_ = 0;
  std::uint64_t bodyBytes_ = 0;
  bool headSent_ = false;
  bool chunked_ = false;
  bool takenOver_ = false;
  std::error_code failure_;
};

}  // namespace http
