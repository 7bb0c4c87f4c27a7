// Request heads and chunked bodies from arbitrary bytes: no crash, no read
// outside the input, views inside the head, a head's end found the same in
// pieces as whole, and a chunked body read the same way whether it arrives
// whole or in two pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/request_parser.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool liesInside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkHead(std::string_view input) {
  http::HeadEndScanner end;
  if (end.scan(input) != http::HeadEndScanner::Status::complete) return;
  const std::size_t length = end.headLength();
  require(length > 0 && length <= input.size());
  const std::string_view head = input.substr(0, length);
  http::Request request;
  const http::HeadParse parse = http::parseRequestHead(head, request);
  for (std::string_view part : {request.method, request.target, request.scheme, request.authority,
                                request.rawQuery, request.host})
    require(liesInside(part, head));
  for (const http::Header& h : request.headers) require(liesInside(h.name, head) && liesInside(h.value, head));
  if (!parse.refusal)
    require(parse.framing.kind != http::BodyFraming::Kind::chunked || request.versionMinor >= 1);

  // A head that arrives in two pieces ends where it ends whole: no part of it
  // ends it early, and the scanner resumes to the same end.
  const std::size_t cuts[] = {length - 1, static_cast<unsigned char>(input[0]) % length};
  for (const std::size_t cut : cuts) {
    http::HeadEndScanner split;
    require(split.scan(input.substr(0, cut)) == http::HeadEndScanner::Status::needMore);
    require(split.scan(input) == http::HeadEndScanner::Status::complete && split.headLength() == length);
  }
}

void checkChunked(std::string_view input) {
  using Status = http::ChunkedSkipper::Status;
  http::ChunkedSkipper whole;
  const http::ChunkedSkipper::Step once = whole.feed(input);
  require(once.consumed <= input.size());
  if (once.status == Status::needMore) require(once.consumed == input.size());

  const std::size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
  http::ChunkedSkipper split;
  http::ChunkedSkipper::Step first = split.feed(input.substr(0, cut));
  http::ChunkedSkipper::Step last = first;
  std::size_t consumed = first.consumed;
  if (first.status == Status::needMore) {
    last = split.feed(input.substr(cut));
    consumed += last.consumed;
  }
  require(last.status == once.status);
  if (once.status == Status::done) require(consumed == once.consumed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkHead(input);
  checkChunked(input);
  return 0;
}
