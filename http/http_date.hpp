#pragma once
// HTTP dates (RFC 9110 section 5.6.7): IMF-fixdate out, all three forms in.

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// "Sun, 06 Nov 1994 08:49:37 GMT"; always 29 characters.
struct HttpDateText {
  std::array<char, 29> bytes;
  std::string_view view() const { return {bytes.data(), bytes.size()}; }
};
HttpDateText httpDateText(std::time_t t);
std::string formatHttpDate(std::time_t t);

// IMF-fixdate, RFC 850 or asctime form; nothing for anything else.
std::optional<std::time_t> parseHttpDate(std::string_view text);

// The current time as an HTTP date, formatted at most once a second per thread.
std::string_view currentHttpDate();

}  // namespace http
