#pragma once
// The service's error answers: one table of status and body text.

#include <asio/awaitable.hpp>

#include "http/response_writer.hpp"

namespace front {

enum class ErrorAnswer {
  notFound,
  forbidden,
  internalError,
  directoryUnreadable,
  invalidRange,
  rangeNotOverlapping,
};

// Sends the answer as plain text that browsers must not sniff. Fields
// already set (such as "Last-Modified") stay; a set length goes.
asio::awaitable<void> sendErrorAnswer(http::ResponseWriter& writer, ErrorAnswer answer);

}  // namespace front
