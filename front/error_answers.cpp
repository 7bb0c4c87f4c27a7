#include "front/error_answers.hpp"

#include <string_view>

namespace front {
namespace {

struct ErrorText {
  int status;
  std::string_view body;
};

constexpr ErrorText errorTexts[] = {
    /* notFound */ {404, "404 page not found\n"},
    /* forbidden */ {403, "403 Forbidden\n"},
    /* internalError */ {500, "500 Internal Server Error\n"},
    /* directoryUnreadable */ {500, "Error reading directory\n"},
    /* invalidRange */ {416, "invalid range\n"},
    /* rangeNotOverlapping */ {416, "invalid range: failed to overlap\n"},
};

}  // namespace

asio::awaitable<void> sendErrorAnswer(http::ResponseWriter& writer, ErrorAnswer answer) {
  const ErrorText& text = errorTexts[static_cast<int>(answer)];
  writer.removeHeader("Content-Length");
  writer.setHeader("Content-Type", "text/plain; charset=utf-8");
  writer.setHeader("X-Content-Type-Options", "nosniff");
  writer.writeHeader(text.status);
  co_await writer.write(text.body);
}

}  // namespace front
