#include "http/answers.hpp"

#include <array>
#include <utility>

namespace http {

namespace {

constexpr AnswerField plainClosing[] = {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}};
constexpr AnswerField plainNotSniffed[] = {{"Content-Type", "text/plain; charset=utf-8"},
                                           {"X-Content-Type-Options", "nosniff"}};
constexpr AnswerField upgradeRefused[] = {{"Sec-Websocket-Version", "13"},
                                          {"Content-Type", "text/plain; charset=utf-8"},
                                          {"X-Content-Type-Options", "nosniff"}};
constexpr AnswerField emptyBody[] = {{"Content-Length", "0"}};

constexpr std::pair<Answer, AnswerText> answers[] = {
    {Answer::tooLarge, {431, true, "", plainClosing, "431 Request Header Fields Too Large", true}},
    {Answer::missingHost,
     {400, true, "missing required Host header", plainClosing, "400 Bad Request: missing required Host header", true}},
    {Answer::malformedHost,
     {400, true, "malformed Host header", plainClosing, "400 Bad Request: malformed Host header", true}},
    {Answer::invalidHeaderName,
     {400, true, "invalid header name", plainClosing, "400 Bad Request: invalid header name", true}},
    {Answer::invalidHeaderValue,
     {400, true, "invalid header value", plainClosing, "400 Bad Request: invalid header value", true}},
    {Answer::unsupportedVersion,
     {505, true, "unsupported protocol version", plainClosing,
      "505 HTTP Version Not Supported: unsupported protocol version", true}},
    {Answer::unsupportedTransferEncoding, {501, true, "", plainClosing, "Unsupported transfer encoding", true}},
    {Answer::badRequest, {400, true, "", plainClosing, "400 Bad Request", true}},
    {Answer::expectationFailed, {417, false, "", {}, "", true}},
    {Answer::optionsAsterisk, {200, false, "", emptyBody, "", false}},
    {Answer::notFound, {404, false, "", plainNotSniffed, "404 page not found\n", false}},
    {Answer::forbidden, {403, false, "", plainNotSniffed, "403 Forbidden\n", false}},
    {Answer::internalError, {500, false, "", plainNotSniffed, "500 Internal Server Error\n", false}},
    {Answer::directoryUnreadable, {500, false, "", plainNotSniffed, "Error reading directory\n", false}},
    {Answer::invalidRange, {416, false, "", plainNotSniffed, "invalid range\n", false}},
    {Answer::rangeNotOverlapping, {416, false, "", plainNotSniffed, "invalid range: failed to overlap\n", false}},
    {Answer::upgradeBadRequest, {400, false, "", upgradeRefused, "Bad Request\n", false}},
    {Answer::upgradeForbidden, {403, false, "", upgradeRefused, "Forbidden\n", false}},
    {Answer::upgradeMethodNotAllowed, {405, false, "", upgradeRefused, "Method Not Allowed\n", false}},
    {Answer::upgradeFailed, {500, false, "", upgradeRefused, "Internal Server Error\n", false}},
};

constexpr std::pair<int, std::string_view> reasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {505, "HTTP Version Not Supported"},
};

// The rows stand in the order of the enumeration, so that a row is found by
// its index.
constexpr bool inEnumerationOrder() {
  for (std::size_t i = 0; i < std::size(answers); ++i)
    if (static_cast<std::size_t>(answers[i].first) != i) return false;
  return true;
}
static_assert(inEnumerationOrder());

}  // namespace

const AnswerText& answerText(Answer answer) { return answers[static_cast<std::size_t>(answer)].second; }

std::string wholeAnswer(Answer answer) {
  const AnswerText& text = answerText(answer);
  std::string out = "HTTP/1.1 " + std::to_string(text.status) + " ";
  out += reasonPhrase(text.status);
  if (!text.reason.empty()) out.append(": ").append(text.reason);
  out += "\r\n";
  for (const AnswerField& field : text.fields) out.append(field.name).append(": ").append(field.value).append("\r\n");
  out += "\r\n";
  out += text.body;
  return out;
}

std::string_view reasonPhrase(int status) {
  for (const auto& [code, phrase] : reasonPhrases)
    if (code == status) return phrase;
  return "";
}

}  // namespace http
