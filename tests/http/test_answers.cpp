// The answers table: the bytes of every answer the server writes whole, and
// a reason phrase for the status of every row.

#include <gtest/gtest.h>

#include <string>

#include "http/answers.hpp"

namespace http {
namespace {

TEST(Answers, WholeAnswersByteForByte) {
  const std::string block = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  const struct {
    Answer answer;
    std::string bytes;
  } cases[] = {
      {Answer::tooLarge, "HTTP/1.1 431 Request Header Fields Too Large" + block + "431 Request Header Fields Too Large"},
      {Answer::missingHost,
       "HTTP/1.1 400 Bad Request: missing required Host header" + block + "400 Bad Request: missing required Host header"},
      {Answer::malformedHost, "HTTP/1.1 400 Bad Request: malformed Host header" + block + "400 Bad Request: malformed Host header"},
      {Answer::invalidHeaderName, "HTTP/1.1 400 Bad Request: invalid header name" + block + "400 Bad Request: invalid header name"},
      {Answer::invalidHeaderValue,
       "HTTP/1.1 400 Bad Request: invalid header value" + block + "400 Bad Request: invalid header value"},
      {Answer::unsupportedVersion, "HTTP/1.1 505 HTTP Version Not Supported: unsupported protocol version" + block +
                                       "505 HTTP Version Not Supported: unsupported protocol version"},
      {Answer::unsupportedTransferEncoding, "HTTP/1.1 501 Not Implemented" + block + "Unsupported transfer encoding"},
      {Answer::badRequest, "HTTP/1.1 400 Bad Request" + block + "400 Bad Request"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(answerText(c.answer).whole) << c.bytes;
    EXPECT_TRUE(answerText(c.answer).closes) << c.bytes;
    EXPECT_EQ(wholeAnswer(c.answer), c.bytes);
  }
}

// A row whose status had no phrase would go out as "HTTP/1.1 418 " and
// nothing after it.
TEST(Answers, EveryRowsStatusHasItsPhrase) {
  for (int k = 0; k <= static_cast<int>(Answer::upgradeFailed); ++k) {
    const AnswerText& text = answerText(static_cast<Answer>(k));
    EXPECT_FALSE(reasonPhrase(text.status).empty()) << text.status;
  }
  EXPECT_EQ(reasonPhrase(206), "Partial Content");
  EXPECT_EQ(reasonPhrase(416), "Range Not Satisfiable");
  EXPECT_EQ(reasonPhrase(299), "");
}

}  // namespace
}  // namespace http
