#pragma once
// Every answer of fixed text that the server and its handlers give, in one
// table: status, reason, header fields, body, and whether the connection
// closes after it. The status line's reason phrases are here too.

#include <span>
#include <string>
#include <string_view>

namespace http {

enum class Answer {
  // The server's own, to a head it cannot take: written whole before any
  // handler sees the request, the reason in the status line.
  tooLarge,                     // 431
  missingHost,                  // 400 "missing required Host header"
  malformedHost,                // 400 "malformed Host header"
  invalidHeaderName,            // 400 "invalid header name"
  invalidHeaderValue,           // 400 "invalid header value"
  unsupportedVersion,           // 505 "unsupported protocol version"
  unsupportedTransferEncoding,  // 501
  badRequest,                   // the generic 400
  // The server's own, framed as a handler's answer is.
  expectationFailed,  // 417
  optionsAsterisk,    // 200 to "OPTIONS *"
  // The file service's errors.
  notFound,
  forbidden,
  internalError,
  directoryUnreadable,
  invalidRange,
  rangeNotOverlapping,
  // The WebSocket upgrade's refusals.
  upgradeBadRequest,
  upgradeForbidden,
  upgradeMethodNotAllowed,
  upgradeFailed,
};

struct AnswerField {
  std::string_view name;
  std::string_view value;
};

struct AnswerText {
  int status;
  // Written whole by the server itself ("HTTP/1.1" whatever the request's
  // version, no Date, no length); else framed through the response writer.
  bool whole;
  std::string_view reason;  // after the phrase in a whole answer's status line, behind ": "
  std::span<const AnswerField> fields;
  std::string_view body;
  bool closes;  // the connection closes after the answer
};

const AnswerText& answerText(Answer answer);

// A whole answer's bytes: status line, fields, the empty line, body.
std::string wholeAnswer(Answer answer);

// The standard reason phrase of a status code ("" for an unknown one).
std::string_view reasonPhrase(int status);

}  // namespace http
