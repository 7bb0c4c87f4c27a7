/*
 * Keeps the state of one answer and settles how its body is delimited, without touching a stream.
 * The writer template built on it collects body bytes in the shared buffers, asks here for the
 * framing and the head's text, and does the sending. Framing must be settled before renderHead
 * runs, because the head states the outcome of chunked_ and keepAlive_.
 */
#include "http/response_writer.hpp"

#include <charconv>

#include "http/http_date.hpp"

namespace http {

namespace {

// With a length set by the handler, more may be held back to save writes. A
// larger file body goes by sendfile, sparing the copy through user space: on
// 64 KiB files that measured cheaper than one gathered write of head and body.
constexpr std::size_t coalesceLimit = 16 * 1024;

void appendNumber(std::string& out, std::uint64_t n, int base = 10) {
  // A 64-bit number takes at most 20 decimal or 16 hex digits, so to_chars has room and ec needs
  // no check.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n, base);
  out.append(digits, end);
}

}  // namespace

ResponseFraming::ResponseFraming(const Request& request, ConnectionBuffers& buffers, bool bytesPastHead,
                                 bool keepAlive)
    : request_(request), buffers_(buffers), bytesPastHead_(bytesPastHead), keepAlive_(keepAlive) {
  // The buffers are borrowed and may hold an earlier answer's fields and body.
  buffers_.fields.clear();
  buffers_.body.clear();
}

void ResponseFraming::setHeader(std::string_view name, std::string_view value) {
  buffers_.fields.remove(name);
  buffers_.fields.add(name, value);
}

void ResponseFraming::removeHeader(std::string_view name) { buffers_.fields.remove(name); }

bool ResponseFraming::hasHeader(std::string_view name) const { return buffers_.fields.has(name); }

void ResponseFraming::writeHeader(int status) {
  if (status_ == 0) status_ = status;
}

bool ResponseFraming::isHead() const { return request_.method == "HEAD"; }

bool ResponseFraming::bodyAllowed() const {
  int status = status_ == 0 ? 200 : status_;
  // HTTP allows no body with 1xx, 204 and 304.
  return !(status < 200 || status == 204 || status == 304);
}

std::size_t ResponseFraming::bufferLimit() const {
  return hasHeader("Content-Length") ? coalesceLimit : bodyBufferSize;
}

void ResponseFraming::renderHead(std::string& out, std::optional<std::uint64_t> contentLength) {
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
  // Only a departure from the version's default is stated: HTTP/1.1 stays open unless told
  // otherwise, HTTP/1.0 closes.
  if (!keepAlive_ && !http10) out += "Connection: close\r\n";
  if (keepAlive_ && http10) out += "Connection: keep-alive\r\n";
  out += "\r\n";
}

void ResponseFraming::chooseStreamedBody() {
  if (hasHeader("Content-Length") || !bodyAllowed()) return;
  if (request_.versionMinor == 0)
    keepAlive_ = false;  // the end of the body is the end of the connection
  else
    chunked_ = true;
}

std::optional<std::uint64_t> ResponseFraming::wholeBodyLength() const {
  // For HEAD, 500 counted bytes announce 500. None may mean the handler skipped the body, and 3000
  // would have been streamed without a length, so both announce nothing.
  bool headWithoutBody = isHead() && (bodyBytes_ == 0 || bodyBytes_ > bodyBufferSize);
  if (!bodyAllowed() || headWithoutBody) return std::nullopt;
  return bodyBytes_;
}

std::error_code ResponseFraming::holdFileBytes(base::NativeFile file, std::uint64_t offset, std::uint64_t length) {
  std::size_t at = buffers_.body.size();
  char* into = buffers_.body.extend(static_cast<std::size_t>(length));
  std::size_t got = 0;
  std::error_code ec = base::readAt(file, offset, into, static_cast<std::size_t>(length), got);
  // Drops the part of the extension that a short read left unfilled.
  buffers_.body.truncate(at + got);
  bodyBytes_ += got;
  if (!ec && got < length) ec = std::make_error_code(std::errc::io_error);  // the file shrank
  // A recorded failure makes finish send nothing more and keepAlive answer false.
  if (ec) failure_ = ec;
  return ec;
}

void ResponseFraming::appendChunkSize(std::string& out, std::size_t size) {
  // Chunk sizes are hexadecimal: 26 gives "1a".
  appendNumber(out, size, 16);
  out += "\r\n";
}

}  // namespace http
