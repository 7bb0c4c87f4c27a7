/*
 * Builds a complete HTTP/1.1 response as one string: a fixed table maps the error to a status and
 * reason, and a switch supplies the phrase for that status. No state is kept between calls.
 */
#include "http/stock_answers.hpp"

#include <cstdio>

namespace http {

namespace {

// Begins with the line break that ends the status line and finishes with the blank line before the
// body. No Content-Length is sent, so the close marks the body's end.
constexpr std::string_view headerBlock =
    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

struct StockRow {
  HeadError error;
  int status;
  std::string_view reason;  // empty: the plain form without a reason
};

constexpr StockRow stockRows[] = {
    {HeadError::tooLarge, 431, ""},
    {HeadError::missingHost, 400, "missing required Host header"},
    {HeadError::malformedHost, 400, "malformed Host header"},
    {HeadError::invalidHeaderName, 400, "invalid header name"},
    {HeadError::invalidHeaderValue, 400, "invalid header value"},
    {HeadError::unsupportedVersion, 505, "unsupported protocol version"},
    {HeadError::unsupportedTransferEncoding, 501, ""},
    {HeadError::badRequest, 400, ""},
};

std::string statusText(int status) {
  return std::to_string(status) + " " + std::string(reasonPhrase(status));
}

}  // namespace

std::string stockAnswer(HeadError error) {
  for (const StockRow& row : stockRows) {
    if (row.error != error) continue;
    std::string status = statusText(row.status);
    // Tested before the empty reason, which the 501 row has too; otherwise the body would just
    // repeat the status.
    if (row.status == 501)
      return "HTTP/1.1 " + status + std::string(headerBlock) + "Unsupported transfer encoding";
    if (row.reason.empty()) return "HTTP/1.1 " + status + std::string(headerBlock) + status;
    // For missingHost both the status line and the body carry "400 Bad Request: missing required
    // Host header".
    std::string line = status + ": " + std::string(row.reason);
    return "HTTP/1.1 " + line + std::string(headerBlock) + line;
  }
  // Reached by an error without a row; the bytes equal those for badRequest.
  return "HTTP/1.1 400 Bad Request" + std::string(headerBlock) + "400 Bad Request";
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    // A status used in stockRows needs a case above, or its answer goes out without a phrase.
    default: return "";
  }
}

}  // namespace http
