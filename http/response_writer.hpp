#pragma once
// What a handler answers through. The status line, "Date", the length or
// chunked framing and the keep-alive decision are the server's; the handler
// sets a status and its own header fields, and writes the body.
//
// Body bytes pass through a 2,048-byte buffer: an answer that fits gets an
// exact Content-Length; a longer one without a Content-Length set by the
// handler goes out chunked (HTTP/1.1) or ends by closing (HTTP/1.0).
//
// The writer is a template over the stream its connection runs over; what it
// decides apart from any stream is ResponseFraming's.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/native_file.hpp"
#include "http/answers.hpp"
#include "http/connection_buffers.hpp"
#include "http/request.hpp"
#include "http/send_file.hpp"
#include "http/socket.hpp"

namespace http {

// A connection handed over to a handler for good.
template <typename Stream>
struct BasicTakeover {
  Stream stream;
  bool bytesPastHead;  // the server had already received bytes past the request head
};

// A body made as it is sent: each call appends the next piece to `out` (a
// few KiB), and nothing once the body is complete.
using BodySource = std::function<std::error_code(std::string& out)>;

// An answer's state and the decisions of its framing: status, fields, the
// head's text, length or chunks, keep-alive.
class ResponseFraming {
 public:
  static constexpr std::size_t bodyBufferSize = 2048;

  ResponseFraming(const ResponseFraming&) = delete;
  ResponseFraming& operator=(const ResponseFraming&) = delete;

  // Header fields, in the order the handler set them. Names are written as given.
  void setHeader(std::string_view name, std::string_view value);  // replaces every field of that name
  void removeHeader(std::string_view name);
  bool hasHeader(std::string_view name) const;

  // The status; the first call wins, the default is 200. Nothing is sent yet.
  void writeHeader(int status);

  // For the server, once the handler has returned.
  bool takenOver() const { return takenOver_; }
  bool keepAlive() const { return keepAlive_ && !failure_; }

 protected:
  ResponseFraming(const Request& request, ConnectionBuffers& buffers, bool bytesPastHead, bool keepAlive);

  bool isHead() const;
  bool bodyAllowed() const;
  std::size_t bufferLimit() const;
  // The head, into `out`, with Content-Length when it is given.
  void renderHead(std::string& out, std::optional<std::uint64_t> contentLength);
  // The body outgrew the buffer before the head went out: without a length
  // it goes chunked (HTTP/1.1) or until the connection closes (HTTP/1.0).
  void chooseStreamedBody();
  // The length to announce in a head sent with the whole body behind it.
  std::optional<std::uint64_t> wholeBodyLength() const;
  // `length` bytes of the file at `offset`, held back behind what is held.
  std::error_code holdFileBytes(base::NativeFile file, std::uint64_t offset, std::uint64_t length);
  static void appendChunkSize(std::string& out, std::size_t size);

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

template <typename Stream>
class BasicResponseWriter : public ResponseFraming {
 public:
  BasicResponseWriter(Stream& stream, const Request& request, ConnectionBuffers& buffers, bool bytesPastHead,
                      bool keepAlive)
      : ResponseFraming(request, buffers, bytesPastHead, keepAlive), stream_(stream) {}

  // An answer of the table: a length set before goes, the answer's fields,
  // status and body are set; other fields set before stay.
  asio::awaitable<std::error_code> answer(Answer answer) {
    const AnswerText& text = answerText(answer);
    removeHeader("Content-Length");
    for (const AnswerField& field : text.fields) setHeader(field.name, field.value);
    writeHeader(text.status);
    if (text.closes) keepAlive_ = false;
    co_return co_await write(text.body);
  }

  // Appends body bytes; for HEAD they are counted, not sent.
  asio::awaitable<std::error_code> write(std::string_view bytes) {
    if (failure_) co_return failure_;
    writeHeader(200);
    bodyBytes_ += bytes.size();
    if (isHead() || !bodyAllowed()) co_return std::error_code{};
    if (!headSent_ && buffers_.body.size() + bytes.size() <= bufferLimit()) {
      buffers_.body.append(bytes);
      co_return std::error_code{};
    }
    co_return co_await flush(bytes);
  }

  // Writes the body that `source` makes, one piece at a time, so it is never
  // held whole. An error of the source ends the answer short and the
  // connection with it.
  asio::awaitable<std::error_code> writeFrom(const BodySource& source) {
    std::string piece;
    for (;;) {
      if (failure_) co_return failure_;
      piece.clear();
      std::error_code ec = source(piece);
      if (ec) co_return failure_ = ec;
      if (piece.empty()) co_return std::error_code{};
      ec = co_await write(piece);
      if (ec) co_return ec;
    }
  }

  // Sends `length` bytes of `file` from `offset` as body; the handler has set
  // Content-Length. A small body goes out with the head in one gathered
  // write; a large one is streamed from the file without copying.
  asio::awaitable<std::error_code> sendFile(base::NativeFile file, std::uint64_t offset, std::uint64_t length) {
    if (failure_) co_return failure_;
    writeHeader(200);
    if (isHead() || !bodyAllowed()) {
      bodyBytes_ += length;
      co_return std::error_code{};
    }
    // Small pieces join what is held back, so head and body leave in one
    // write. Read on the loop: from the page cache it takes under a
    // microsecond, a hand-off some 60 (base/blocking_work.hpp).
    if (!headSent_ && buffers_.body.size() + length <= bufferLimit()) co_return holdFileBytes(file, offset, length);
    if (!hasHeader("Content-Length")) {
      // Without a length the body must pass through the framing: copy it.
      BodySource fromFile = [file, &offset, &length](std::string& out) -> std::error_code {
        if (length == 0) return {};
        std::size_t want = length < 16384 ? static_cast<std::size_t>(length) : 16384;
        out.resize(want);
        std::size_t got = 0;
        std::error_code ec = base::readAt(file, offset, out.data(), want, got);
        out.resize(got);
        if (!ec && got == 0) ec = std::make_error_code(std::errc::io_error);  // the file shrank
        offset += got;
        length -= got;
        return ec;
      };
      std::error_code ec = co_await writeFrom(fromFile);
      co_return ec;
    }
    std::string_view head;
    if (!headSent_) {
      renderHead(buffers_.output, std::nullopt);
      headSent_ = true;
      buffers_.output += buffers_.body.view();
      buffers_.body.clear();
      head = buffers_.output;
    }
    bodyBytes_ += length;
    std::error_code ec = co_await sendFileRange(stream_, head, file, offset, length);
    if (ec) co_return failure_ = ec;
    co_return std::error_code{};
  }

  // Hands the connection over; fails once anything has been sent. After a
  // takeover the request's views are no longer valid.
  std::optional<BasicTakeover<Stream>> takeOver() {
    if (takenOver_ || headSent_ || !buffers_.body.empty() || failure_) return std::nullopt;
    takenOver_ = true;
    BasicTakeover<Stream> takeover{std::move(stream_), bytesPastHead_};
    buffers_.release();
    return takeover;
  }

  // For the server, once the handler has returned.
  asio::awaitable<std::error_code> finish() {
    if (takenOver_) co_return std::error_code{};
    if (failure_) co_return failure_;
    writeHeader(200);
    if (!headSent_) {
      renderHead(buffers_.output, wholeBodyLength());
      headSent_ = true;
      std::error_code ec = co_await send(buffers_.output, buffers_.body.view());
      buffers_.body.clear();
      co_return ec;
    }
    std::error_code ec;
    if (chunked_) {
      ec = co_await send("0\r\n\r\n");
    }
    co_return ec;
  }

 private:
  // The body no longer fits the buffer: the head goes out now, with what is
  // held back and `extra` behind it.
  asio::awaitable<std::error_code> flush(std::string_view extra) {
    HeldBytes& held = buffers_.body;
    if (!headSent_) {
      chooseStreamedBody();
      renderHead(buffers_.output, std::nullopt);
      headSent_ = true;
      if (chunked_ && held.size() + extra.size() > 0) {
        appendChunkSize(buffers_.output, held.size() + extra.size());
        std::error_code ec = co_await send(buffers_.output, held.view(), extra);
        held.clear();
        if (!ec) {
          ec = co_await send("\r\n");
        }
        co_return ec;
      }
      std::error_code ec = co_await send(buffers_.output, held.view(), extra);
      held.clear();
      co_return ec;
    }
    if (extra.empty()) co_return std::error_code{};
    if (!chunked_) {
      std::error_code ec = co_await send(extra);
      co_return ec;
    }
    std::string size;
    appendChunkSize(size, extra.size());
    co_return co_await send(size, extra, "\r\n");
  }

  asio::awaitable<std::error_code> send(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    if (failure_) co_return failure_;
    std::array<asio::const_buffer, 3> parts{asio::buffer(a.data(), a.size()), asio::buffer(b.data(), b.size()),
                                            asio::buffer(c.data(), c.size())};
    auto [ec, n] = co_await asio::async_write(stream_, parts, asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) failure_ = ec;
    co_return ec;
  }

  Stream& stream_;
};

// The server's: a writer over one of its sockets.
using ResponseWriter = BasicResponseWriter<Socket>;
using Takeover = BasicTakeover<Socket>;

}  // namespace http
