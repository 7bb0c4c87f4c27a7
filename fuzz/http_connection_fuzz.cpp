// The whole connection loop, over a stream in memory, fed random requests in
// random pieces: whatever the cuts, the server writes the same bytes as when
// each request arrives whole, and no sanitizer speaks. Work stays linear: an
// input that makes it slow is caught by the fuzzer's time limit.
//
// Input: 4 bytes that seed the cut points, then what the peer sends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "http/connection.hpp"
#include "http/router.hpp"
#include "tests/support/paced_peer.hpp"

namespace {

using fuzz_support::require;

using Stream = testing_support::MemoryStream;
using Writer = http::BasicResponseWriter<Stream>;

asio::awaitable<void> writeSeen(Writer& writer, std::string seen) { co_await writer.write(seen); }

// Answers with what it saw of the request, behind the route table's redirect.
http::BasicHandler<Stream> echoBehindRouter() {
  auto router = std::make_shared<http::BasicRouter<Stream>>();
  router->addPrefix("/", [](Writer& writer, http::Request& request) {
    std::string seen = std::string(request.method) + " " + std::string(request.target) + " " + request.path;
    for (const http::Header& h : request.headers) seen += "|" + std::string(h.name) + "=" + std::string(h.value);
    return writeSeen(writer, seen);
  });
  return [router](Writer& w, http::Request& r) { return router->dispatch(w, r); };
}

// The Date values replaced, without a regex (too slow for every run).
std::string withFixedDates(std::string answer) {
  for (std::size_t at = answer.find("\r\nDate: "); at != std::string::npos; at = answer.find("\r\nDate: ", at + 2)) {
    std::size_t end = answer.find("\r\n", at + 2);
    if (end == std::string::npos) break;
    answer.replace(at + 8, end - at - 8, "D");
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const auto handler = std::make_shared<const http::BasicHandler<Stream>>(echoBehindRouter());
  const testing_support::ServeStream serve = [](Stream stream) { return http::serveConnection(std::move(stream), handler); };
  std::uint32_t seed = fuzz_support::seedOf(data);
  std::string sent(reinterpret_cast<const char*>(data) + 4, size - 4);

  testing_support::PacedRun whole = testing_support::PacedPeer(serve).run({sent}, {});
  testing_support::PacedRun pieces =
      testing_support::PacedPeer(serve).run({sent}, fuzz_support::randomCuts(seed, sent.size()));
  require(whole.serverEnded && pieces.serverEnded);
  require(withFixedDates(whole.written) == withFixedDates(pieces.written));
  return 0;
}
