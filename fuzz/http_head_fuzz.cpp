// Request heads and chunked bodies from arbitrary bytes: no crash, no read
// outside the input, views inside it, a complete head never refused while it
// is still arriving, and a chunked body read the same way whether it arrives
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
  http::Request request;
  http::BodyFraming framing;
  bool expectContinue = false;
  const http::HeadParse parse = http::parseRequestHead(input, request, framing, expectContinue);
  if (parse.status != http::HeadParse::Status::complete) {
    require(parse.headLength == 0);
    return;
  }
  require(parse.headLength <= input.size());
  require(!parse.error);
  const std::string_view head = input.substr(0, parse.headLength);
  for (std::string_view part : {request.method, request.target, request.scheme, request.authority,
                                request.rawQuery, request.host})
    require(liesInside(part, head));
  for (const http::Header& h : request.headers) require(liesInside(h.name, head) && liesInside(h.value, head));
  require(framing.kind != http::BodyFraming::Kind::chunked || request.versionMinor >= 1);

  // The head alone is complete, and any part of it only asks for more: a head
  // split across reads is never refused early.
  const std::size_t cuts[] = {parse.headLength, parse.headLength - 1,
                              static_cast<unsigned char>(input[0]) % parse.headLength};
  for (const std::size_t cut : cuts) {
    http::Request partRequest;
    const http::HeadParse part = http::parseRequestHead(input.substr(0, cut), partRequest, framing, expectContinue);
    if (cut == parse.headLength) {
      require(part.status == http::HeadParse::Status::complete && part.headLength == parse.headLength);
    } else {
      require(part.status == http::HeadParse::Status::incomplete);
    }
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
