#include "http/response_writer.hpp"

#include <array>
#include <charconv>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "http/http_date.hpp"
#include "http/send_file.hpp"

namespace http {

namespace {

// With a length set by the handler, more may be held back to save writes. A
// larger file body goes by sendfile, sparing the copy through user space: on
// 64 KiB files that measured cheaper than one gathered write of head and body.
constexpr std::size_t coalesceLimit = 16 * 1024;

void appendNumber(std::string& out, std::uint64_t n, int base = 10) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n, base);
  out.append(digits, end);
}

}  // namespace

ResponseWriter::ResponseWriter(Socket& socket, const Request& request,
                               ConnectionBuffers& buffers, bool bytesPastHead, bool keepAlive)
    : socket_(socket),
      request_(request),
      buffers_(buffers),
      bytesPastHead_(bytesPastHead),
      keepAlive_(keepAlive) {
  buffers_.fields.clear();
  buffers_.body.clear();
}

void ResponseWriter::setHeader(std::string_view name, std::string_view value) {
  buffers_.fields.remove(name);
  buffers_.fields.add(name, value);
}

void ResponseWriter::removeHeader(std::string_view name) { buffers_.fields.remove(name); }

bool ResponseWriter::hasHeader(std::string_view name) const { return buffers_.fields.has(name); }

void ResponseWriter::writeHeader(int status) {
  if (status_ == 0) status_ = status;
}

bool ResponseWriter::isHead() const { return request_.method == "HEAD"; }

bool ResponseWriter::bodyAllowed() const {
  int status = status_ == 0 ? 200 : status_;
  return !(status < 200 || status == 204 || status == 304);
}

std::size_t ResponseWriter::bufferLimit() const {
  return hasHeader("Content-Length") ? coalesceLimit : bodyBufferSize;
}

asio::awaitable<std::error_code> ResponseWriter::answer(Answer answer) {
  const AnswerText& text = answerText(answer);
  removeHeader("Content-Length");
  for (const AnswerField& field : text.fields) setHeader(field.name, field.value);
  writeHeader(text.status);
  if (text.closes) keepAlive_ = false;
  co_return co_await write(text.body);
}

asio::awaitable<std::error_code> ResponseWriter::write(std::string_view bytes) {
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

asio::awaitable<std::error_code> ResponseWriter::writeFrom(const BodySource& source) {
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

asio::awaitable<std::error_code> ResponseWriter::sendFile(base::NativeFile file, std::uint64_t offset,
                                                          std::uint64_t length) {
  if (failure_) co_return failure_;
  writeHeader(200);
  if (isHead() || !bodyAllowed()) {
    bodyBytes_ += length;
    co_return std::error_code{};
  }
  // Small pieces join what is held back, so head and body leave in one write.
  // Read on the loop: from the page cache it takes under a microsecond, a
  // hand-off some 60 (base/blocking_work.hpp).
  if (!headSent_ && buffers_.body.size() + length <= bufferLimit()) {
    std::size_t at = buffers_.body.size();
    char* into = buffers_.body.extend(static_cast<std::size_t>(length));
    std::size_t got = 0;
    std::error_code ec = base::readAt(file, offset, into, static_cast<std::size_t>(length), got);
    buffers_.body.truncate(at + got);
    bodyBytes_ += got;
    if (!ec && got < length) ec = std::make_error_code(std::errc::io_error);  // the file shrank
    if (ec) failure_ = ec;
    co_return ec;
  }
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
  std::error_code ec = co_await sendFileRange(socket_, head, file, offset, length);
  if (ec) co_return failure_ = ec;
  co_return std::error_code{};
}

std::optional<Takeover> ResponseWriter::takeOver() {
  if (takenOver_ || headSent_ || !buffers_.body.empty() || failure_) return std::nullopt;
  takenOver_ = true;
  Takeover takeover{std::move(socket_), bytesPastHead_};
  buffers_.release();
  return takeover;
}

void ResponseWriter::renderHead(std::string& out, std::optional<std::uint64_t> contentLength) {
  int status = status_ == 0 ? 200 : status_;
  out.clear();
  out += request_.versionMinor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ";
  appendNumber(out, static_cast<std::uint64_t>(status));
  out += ' ';
  out += reasonPhrase(status);
  out += "\r\n";
  out += buffers_.fields.lines();
  if (!hasHeader("Date")) {
    out += "Date: ";
    out += currentHttpDate();
    out += "\r\n";
  }
  if (contentLength && !hasHeader("Content-Length")) {
    out += "Content-Length: ";
    appendNumber(out, *contentLength);
    out += "\r\n";
  }
  if (chunked_) out += "Transfer-Encoding: chunked\r\n";
  bool http10 = request_.versionMinor == 0;
  if (!keepAlive_ && !http10) out += "Connection: close\r\n";
  if (keepAlive_ && http10) out += "Connection: keep-alive\r\n";
  out += "\r\n";
}

// The body no longer fits the buffer: the head goes out now, with what is
// held back and `extra` behind it.
asio::awaitable<std::error_code> ResponseWriter::flush(std::string_view extra) {
  HeldBytes& held = buffers_.body;
  if (!headSent_) {
    if (!hasHeader("Content-Length") && bodyAllowed()) {
      if (request_.versionMinor == 0)
        keepAlive_ = false;  // the end of the body is the end of the connection
      else
        chunked_ = true;
    }
    renderHead(buffers_.output, std::nullopt);
    headSent_ = true;
    if (chunked_ && held.size() + extra.size() > 0) {
      std::string size;
      appendNumber(size, held.size() + extra.size(), 16);
      buffers_.output += size + "\r\n";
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
  appendNumber(size, extra.size(), 16);
  size += "\r\n";
  co_return co_await send(size, extra, "\r\n");
}

asio::awaitable<std::error_code> ResponseWriter::finish() {
  if (takenOver_) co_return std::error_code{};
  if (failure_) co_return failure_;
  writeHeader(200);
  if (!headSent_) {
    std::optional<std::uint64_t> length;
    bool headWithoutBody = isHead() && (bodyBytes_ == 0 || bodyBytes_ > bodyBufferSize);
    if (bodyAllowed() && !headWithoutBody) length = bodyBytes_;
    renderHead(buffers_.output, length);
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

asio::awaitable<std::error_code> ResponseWriter::send(std::string_view a, std::string_view b,
                                                      std::string_view c) {
  if (failure_) co_return failure_;
  std::array<asio::const_buffer, 3> parts{asio::buffer(a.data(), a.size()),
                                          asio::buffer(b.data(), b.size()),
                                          asio::buffer(c.data(), c.size())};
  auto [ec, n] = co_await asio::async_write(socket_, parts,
                                            asio::experimental::as_tuple(asio::use_awaitable));
  if (ec) failure_ = ec;
  co_return ec;
}

}  // namespace http
