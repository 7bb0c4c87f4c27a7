#include "http/request_parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace http {
namespace {

// The input in a heap block of exactly its size, so that the sanitizer stops
// any read past its end.
class ExactBytes {
 public:
  explicit ExactBytes(std::string_view text) : size_(text.size()), data_(new char[text.size()]) {
    text.copy(data_.get(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }
  std::string_view prefix(std::size_t n) const { return {data_.get(), n}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

// The head at the start of `text` as the connection takes it: its end found
// by the scanner, then the whole head, alone in its block, parsed.
struct Parsed {
  explicit Parsed(std::string_view text) : bytes(text), head("") {
    found = end.scan(bytes.view()) == HeadEndScanner::Status::complete;
    if (!found) return;
    head = ExactBytes(bytes.prefix(end.headLength()));
    result = parseRequestHead(head.view(), request);
  }
  bool accepted() const { return found && !result.refusal; }

  ExactBytes bytes;
  HeadEndScanner end;
  bool found = false;
  ExactBytes head;
  Request request;
  HeadParse result;
};

bool liesInside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// ---- faults and the answer each one gets ----------------------------------------

struct FaultCase {
  const char* what;
  std::string head;
  Answer error;
};

class HeadFault : public testing::TestWithParam<FaultCase> {};

TEST_P(HeadFault, IsRefusedWithItsAnswer) {
  Parsed p(GetParam().head);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.result.refusal, GetParam().error);
}

const std::string host = "Host: example.com\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, HeadFault,
    testing::Values(
        // request line
        FaultCase{"no target", "GET HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"two spaces", "GET  / HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"trailing space", "GET / HTTP/1.1 \r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"method not a token", "GE(T / HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"lower-case version", "GET / http/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"two-digit minor", "GET / HTTP/1.10\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"no version", "GET /\r\n\r\n", Answer::badRequest},
        FaultCase{"major 2", "GET / HTTP/2.0\r\n" + host + "\r\n", Answer::unsupportedVersion},
        FaultCase{"major 0", "GET / HTTP/0.9\r\n\r\n", Answer::unsupportedVersion},
        FaultCase{"505 before target", "GET %zz HTTP/3.0\r\n\r\n", Answer::unsupportedVersion},
        FaultCase{"505 before a broken field", "GET / HTTP/2.0\r\nHost\r\n\r\n", Answer::unsupportedVersion},
        FaultCase{"bare CR in line", "GET /a\rb HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"bare CR before LF", "GET / HTTP/1.1\r\r\n" + host + "\r\n", Answer::badRequest},
        // targets
        FaultCase{"relative path", "GET a/b HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"fragment", "GET /a#b HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"fragment in query", "GET /a?x#b HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"short escape", "GET /%4 HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"non-hex escape", "GET /%zz HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"control byte", std::string("GET /a\x01 HTTP/1.1\r\n") + host + "\r\n", Answer::badRequest},
        FaultCase{"asterisk with GET", "GET * HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"authority with GET", "GET example.com:80 HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"CONNECT without port", "CONNECT example.com HTTP/1.1\r\n" + host + "\r\n",
                  Answer::badRequest},
        FaultCase{"absolute, empty host", "GET http:///a HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"absolute, userinfo", "GET http://u@h/ HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        FaultCase{"absolute, no slashes", "GET http:h/ HTTP/1.1\r\n" + host + "\r\n", Answer::badRequest},
        // header lines
        FaultCase{"no colon", "GET / HTTP/1.1\r\n" + host + "Junk\r\n\r\n", Answer::badRequest},
        FaultCase{"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", Answer::badRequest},
        FaultCase{"tab before colon", "GET / HTTP/1.1\r\n" + host + "X\t: a\r\n\r\n", Answer::badRequest},
        FaultCase{"obs-fold", "GET / HTTP/1.1\r\n" + host + "X: a\r\n b\r\n\r\n", Answer::badRequest},
        FaultCase{"blank before first field", "GET / HTTP/1.1\r\n " + host + "\r\n", Answer::badRequest},
        FaultCase{"bare CR in value", "GET / HTTP/1.1\r\n" + host + "X: a\rb\r\n\r\n", Answer::badRequest},
        FaultCase{"empty name", "GET / HTTP/1.1\r\n" + host + ": a\r\n\r\n", Answer::invalidHeaderName},
        FaultCase{"name with space", "GET / HTTP/1.1\r\n" + host + "X Y: a\r\n\r\n", Answer::invalidHeaderName},
        FaultCase{"name with slash", "GET / HTTP/1.1\r\n" + host + "X/Y: a\r\n\r\n", Answer::invalidHeaderName},
        FaultCase{"NUL in value", std::string("GET / HTTP/1.1\r\n") + host + std::string("X: a\0b\r\n\r\n", 10),
                  Answer::invalidHeaderValue},
        FaultCase{"DEL in value", "GET / HTTP/1.1\r\n" + host + "X: a\x7f\r\n\r\n", Answer::invalidHeaderValue},
        FaultCase{"ESC in value", "GET / HTTP/1.1\r\n" + host + "X: \x1b[0m\r\n\r\n", Answer::invalidHeaderValue},
        FaultCase{"header faults in order", "GET / HTTP/1.1\r\nX Y: a\r\nZ: \x01\r\n\r\n",
                  Answer::invalidHeaderName},
        // Host
        FaultCase{"1.1 without Host", "GET / HTTP/1.1\r\n\r\n", Answer::missingHost},
        FaultCase{"1.2 without Host", "GET / HTTP/1.2\r\n\r\n", Answer::missingHost},
        FaultCase{"absolute without Host", "GET http://a/ HTTP/1.1\r\n\r\n", Answer::missingHost},
        FaultCase{"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", Answer::badRequest},
        FaultCase{"Host with space", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", Answer::malformedHost},
        FaultCase{"1.0 Host checked too", "GET / HTTP/1.0\r\nHost: a/b\r\n\r\n", Answer::malformedHost},
        FaultCase{"Host before framing", "GET / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", Answer::missingHost},
        // framing
        FaultCase{"TE not chunked", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n",
                  Answer::unsupportedTransferEncoding},
        FaultCase{"TE list", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n",
                  Answer::unsupportedTransferEncoding},
        FaultCase{"TE twice", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
                  Answer::unsupportedTransferEncoding},
        FaultCase{"TE empty", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding:\r\n\r\n",
                  Answer::unsupportedTransferEncoding},
        FaultCase{"TE and CL", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
                  Answer::badRequest},
        FaultCase{"TE in 1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", Answer::badRequest},
        FaultCase{"CL signed", "POST / HTTP/1.1\r\n" + host + "Content-Length: +3\r\n\r\n", Answer::badRequest},
        FaultCase{"CL empty", "POST / HTTP/1.1\r\n" + host + "Content-Length:\r\n\r\n", Answer::badRequest},
        FaultCase{"CL inner space", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1 2\r\n\r\n", Answer::badRequest},
        FaultCase{"CL hex", "POST / HTTP/1.1\r\n" + host + "Content-Length: 0x10\r\n\r\n", Answer::badRequest},
        FaultCase{"CL overflow", "POST / HTTP/1.1\r\n" + host + "Content-Length: 18446744073709551616\r\n\r\n",
                  Answer::badRequest},
        FaultCase{"CL differing fields", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n",
                  Answer::badRequest},
        FaultCase{"CL differing list", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3, 4\r\n\r\n", Answer::badRequest},
        FaultCase{"CL empty member", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3,,3\r\n\r\n", Answer::badRequest},
        FaultCase{"CL same value, other text", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3, 03\r\n\r\n",
                  Answer::badRequest},
        FaultCase{"framing before Expect", "POST / HTTP/1.1\r\n" + host + "Expect: x\r\nContent-Length: -1\r\n\r\n",
                  Answer::badRequest},
        // Expect
        FaultCase{"Expect other", "POST / HTTP/1.1\r\n" + host + "Expect: 200-ok\r\n\r\n", Answer::expectationFailed},
        FaultCase{"Expect list with other", "POST / HTTP/1.1\r\n" + host + "Expect: 100-continue, x\r\n\r\n",
                  Answer::expectationFailed}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// ---- request line and target forms ----------------------------------------------

struct TargetCase {
  std::string line;  // request line without its CRLF
  std::string path;
  std::string rawQuery;
  bool hasQuery;
  std::string scheme;
  std::string authority;
  std::string host;  // what request.host must end as, with "Host: example.com" sent
};

class TargetForm : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetForm, SetsPathQueryAndHost) {
  const TargetCase& c = GetParam();
  Parsed p(c.line + "\r\nHost: example.com\r\n\r\n");
  ASSERT_TRUE(p.accepted()) << (p.result.refusal ? static_cast<int>(*p.result.refusal) : -1);
  EXPECT_EQ(p.request.path, c.path);
  EXPECT_EQ(p.request.rawQuery, c.rawQuery);
  EXPECT_EQ(p.request.hasQuery, c.hasQuery);
  EXPECT_EQ(p.request.scheme, c.scheme);
  EXPECT_EQ(p.request.authority, c.authority);
  EXPECT_EQ(p.request.host, c.host);
  EXPECT_EQ(p.request.target, c.line.substr(c.line.find(' ') + 1, c.line.rfind(' ') - c.line.find(' ') - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetForm,
    testing::Values(
        TargetCase{"GET / HTTP/1.1", "/", "", false, "", "", "example.com"},
        TargetCase{"GET /socket?x=1 HTTP/1.1", "/socket", "x=1", true, "", "", "example.com"},
        TargetCase{"GET /socket? HTTP/1.1", "/socket", "", true, "", "", "example.com"},
        TargetCase{"GET /a?b?c%zz HTTP/1.1", "/a", "b?c%zz", true, "", "", "example.com"},  // query kept raw
        TargetCase{"GET /%73ocket HTTP/1.1", "/socket", "", false, "", "", "example.com"},
        TargetCase{"GET /a%2F..%2Fsocket HTTP/1.1", "/a/../socket", "", false, "", "", "example.com"},
        TargetCase{"GET /a%20b%3f HTTP/1.1", "/a b?", "", false, "", "", "example.com"},
        TargetCase{"GET /%E2%82%AC+ HTTP/1.1", "/\xE2\x82\xAC+", "", false, "", "", "example.com"},
        TargetCase{"GET http://other:8080/p?q HTTP/1.1", "/p", "q", true, "http", "other:8080", "other:8080"},
        TargetCase{"GET http://other HTTP/1.1", "", "", false, "http", "other", "other"},
        TargetCase{"GET https://[::1]?q HTTP/1.1", "", "q", true, "https", "[::1]", "[::1]"},
        TargetCase{"OPTIONS * HTTP/1.1", "*", "", false, "", "", "example.com"},
        TargetCase{"CONNECT example.org:443 HTTP/1.1", "", "", false, "", "example.org:443", "example.org:443"}));

TEST(RequestHead, ReadsVersionAndKeepsFieldsInOrderTrimmed) {
  Parsed p(
      "\r\n\nPOST /x HTTP/1.0\r\n"
      "X-One:  a b \t\r\n"
      "x-two:\tc\n"
      "X-Empty:\r\n"
      "X-Utf8: caf\xC3\xA9\r\n"
      "\r\n"
      "body");
  ASSERT_TRUE(p.accepted());
  EXPECT_EQ(p.end.headLength(), p.bytes.view().size() - 4);
  EXPECT_EQ(p.request.method, "POST");
  EXPECT_EQ(p.request.versionMajor, 1);
  EXPECT_EQ(p.request.versionMinor, 0);
  EXPECT_EQ(p.request.host, "");  // 1.0 needs no Host
  ASSERT_EQ(p.request.headers.size(), 4u);
  EXPECT_EQ(p.request.headers[0].name, "X-One");
  EXPECT_EQ(p.request.headers[0].value, "a b");
  EXPECT_EQ(p.request.headers[1].name, "x-two");
  EXPECT_EQ(p.request.headers[1].value, "c");
  EXPECT_EQ(p.request.headers[2].value, "");
  EXPECT_EQ(p.request.headers[3].value, "caf\xC3\xA9");
  for (const Header& h : p.request.headers) {
    EXPECT_TRUE(liesInside(h.name, p.head.view()));
    EXPECT_TRUE(liesInside(h.value, p.head.view()));
  }
}

TEST(RequestHead, ReusedRequestForgetsThePreviousOne) {
  ExactBytes first("GET http://a/p?q HTTP/1.1\r\nHost: a\r\nX: 1\r\n\r\n");
  ExactBytes second("GET /b HTTP/1.0\r\n\r\n");
  Request request;
  parseRequestHead(first.view(), request);
  ASSERT_FALSE(parseRequestHead(second.view(), request).refusal);
  EXPECT_EQ(request.path, "/b");
  EXPECT_FALSE(request.hasQuery);
  EXPECT_EQ(request.scheme, "");
  EXPECT_EQ(request.authority, "");
  EXPECT_EQ(request.host, "");
  EXPECT_EQ(request.versionMinor, 0);
  EXPECT_TRUE(request.headers.empty());
}

// ---- Host values ----------------------------------------------------------------

TEST(RequestHead, HostValues) {
  const std::vector<std::string> valid = {
      "example.com", "example.com:8080", "EXAMPLE.com:", "127.0.0.1:80", "[::1]:80", "[2001:db8::1]",
      "[::ffff:192.0.2.1]", "[v1.fe]", "my_host", "xn--caf-dma.fr", "caf\xC3\xA9.fr", "a%20b",
      "",  // a target without authority is sent with an empty Host
  };
  for (const std::string& value : valid) {
    Parsed p("GET / HTTP/1.1\r\nHost: " + value + "\r\n\r\n");
    EXPECT_TRUE(p.accepted()) << value;
    EXPECT_EQ(p.request.host, value);
  }
  const std::vector<std::string> malformed = {
      "a b",   "a/b",    "a?b",  "a#b",     "user@host", "a:b:c", "a:8o",   "[::1",   "[::1]x",
      "[xyz]", "[1::2::3]", "[1:2:3:4:5:6:7:8:9]", "a\tb", "a%zz", "a\"b",   "a<b>",  "a\\b", "a{b}"};
  for (const std::string& value : malformed) {
    Parsed p("GET / HTTP/1.1\r\nHost: " + value + "\r\n\r\n");
    EXPECT_EQ(p.result.refusal, Answer::malformedHost) << value;
  }
}

// ---- framing and Expect -----------------------------------------------------------

struct FramingCase {
  std::string version;
  std::string fields;
  BodyFraming::Kind kind;
  std::uint64_t length;
  bool expectContinue;
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, IsReadFromTheFields) {
  const FramingCase& c = GetParam();
  Parsed p("POST / " + c.version + "\r\nHost: a\r\n" + c.fields + "\r\n");
  ASSERT_TRUE(p.accepted()) << (p.result.refusal ? static_cast<int>(*p.result.refusal) : -1);
  EXPECT_EQ(p.result.framing.kind, c.kind);
  EXPECT_EQ(p.result.framing.length, c.length);
  EXPECT_EQ(p.result.expectContinue, c.expectContinue);
}

using K = BodyFraming::Kind;
INSTANTIATE_TEST_SUITE_P(
    Table, Framing,
    testing::Values(FramingCase{"HTTP/1.1", "", K::none, 0, false},
                    FramingCase{"HTTP/1.1", "Content-Length: 0\r\n", K::length, 0, false},
                    FramingCase{"HTTP/1.1", "content-length:  42 \r\n", K::length, 42, false},
                    FramingCase{"HTTP/1.1", "Content-Length: 18446744073709551615\r\n", K::length,
                                18446744073709551615u, false},
                    FramingCase{"HTTP/1.1", "Content-Length: 7\r\nContent-Length: 7\r\n", K::length, 7, false},
                    FramingCase{"HTTP/1.1", "Content-Length: 7 ,7,\t7\r\n", K::length, 7, false},
                    FramingCase{"HTTP/1.1", "Transfer-Encoding: chunked\r\n", K::chunked, 0, false},
                    FramingCase{"HTTP/1.1", "transfer-encoding: ChUnKeD\r\n", K::chunked, 0, false},
                    FramingCase{"HTTP/1.0", "Content-Length: 5\r\n", K::length, 5, false},
                    FramingCase{"HTTP/1.1", "Expect: 100-continue\r\nContent-Length: 5\r\n", K::length, 5, true},
                    FramingCase{"HTTP/1.1", "Expect: 100-Continue\r\n", K::none, 0, true},
                    FramingCase{"HTTP/1.1", "Expect:\r\n", K::none, 0, false},
                    FramingCase{"HTTP/1.0", "Expect: 100-continue\r\n", K::none, 0, false},
                    FramingCase{"HTTP/1.0", "Expect: something-else\r\n", K::none, 0, false}));

// ---- where a head ends -----------------------------------------------------------

// Only the whole head ends it: every shorter prefix asks for more, and the
// whole one, parsed alone, is taken.
TEST(HeadEndScanner, EveryPrefixNeedsMoreUntilTheHeadEnds) {
  const std::vector<std::string> heads = {
      "GET /a?b HTTP/1.1\r\nHost: example.com\r\nX: y\r\n\r\n",
      "\r\nGET / HTTP/1.0\n\n",
      "POST http://h/x HTTP/1.1\r\nHost: h\nTransfer-Encoding: chunked\r\n\n",
  };
  for (const std::string& head : heads) {
    ExactBytes full(head + "NEXT");
    for (std::size_t n = 0; n < head.size(); ++n) {
      ExactBytes prefix(full.prefix(n));
      HeadEndScanner scanner;
      EXPECT_EQ(scanner.scan(prefix.view()), HeadEndScanner::Status::needMore) << "prefix " << n << " of " << head;
    }
    Parsed p(full.view());
    EXPECT_TRUE(p.accepted()) << head;
    EXPECT_EQ(p.end.headLength(), head.size());
  }
}

// The end of the head found in every way its bytes can arrive: byte by byte,
// and split at each point; the scanner resumes where it stopped, so a CR
// and LF that arrive apart still end the head.
TEST(HeadEndScanner, FindsTheSameEndWhateverThePieces) {
  struct Case {
    std::string bytes;
    std::size_t headLength;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\nbody", 27},
      {"GET / HTTP/1.0\n\nGET", 16},
      {"GET / HTTP/1.0\r\n\n", 17},
      {"\r\n\n\r\nGET / HTTP/1.0\r\n\r\n", 23},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 26},  // a bare CR is the parser's to refuse
      {"\r\r\n\r\n", 5},                             // "\r" is no empty line
  };
  for (const Case& c : cases) {
    for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      HeadEndScanner scanner;
      HeadEndScanner::Status status = HeadEndScanner::Status::needMore;
      std::size_t given = 0;
      while (status == HeadEndScanner::Status::needMore && given < c.bytes.size()) {
        given = std::min(c.bytes.size(), given + piece);
        ExactBytes received(std::string_view(c.bytes).substr(0, given));
        status = scanner.scan(received.view());
      }
      ASSERT_EQ(status, HeadEndScanner::Status::complete) << c.bytes << " in pieces of " << piece;
      EXPECT_EQ(scanner.headLength(), c.headLength) << c.bytes << " in pieces of " << piece;
    }
  }
  HeadEndScanner blankOnly;
  EXPECT_EQ(blankOnly.scan("\r\n\n\r\n"), HeadEndScanner::Status::needMore);
}

TEST(RequestHead, HeadLimit) {
  const std::string start = "GET / HTTP/1.1\r\nHost: a\r\nX: ";
  const std::string end = "\r\n\r\n";
  std::string fits = start + std::string(maxHeadBytes - start.size() - end.size(), 'v') + end;
  ASSERT_EQ(fits.size(), maxHeadBytes);
  Parsed exact(fits + "more");
  EXPECT_TRUE(exact.accepted());
  EXPECT_EQ(exact.end.headLength(), maxHeadBytes);

  std::string over = start + std::string(maxHeadBytes - start.size() - end.size() + 1, 'v') + end;
  HeadEndScanner tooLong;
  EXPECT_EQ(tooLong.scan(over), HeadEndScanner::Status::tooLarge);
  HeadEndScanner notYet;
  EXPECT_EQ(notYet.scan(over.substr(0, maxHeadBytes - 1)), HeadEndScanner::Status::needMore);
}

// ---- chunked bodies ---------------------------------------------------------------

using CStatus = ChunkedSkipper::Status;

// Feeds `body` in the given pieces; the result of the last call and the total consumed.
std::pair<CStatus, std::size_t> feedPieces(std::string_view body, const std::vector<std::size_t>& cuts) {
  ChunkedSkipper skipper;
  std::size_t total = 0;
  std::size_t from = 0;
  CStatus status = CStatus::needMore;
  for (std::size_t i = 0; i <= cuts.size() && status == CStatus::needMore; ++i) {
    std::size_t to = i < cuts.size() ? cuts[i] : body.size();
    ExactBytes piece(body.substr(from, to - from));
    ChunkedSkipper::Step step = skipper.feed(piece.view());
    status = step.status;
    total += step.consumed;
    if (status == CStatus::needMore) {
      EXPECT_EQ(step.consumed, to - from);
    }
    from = to;
  }
  return {status, total};
}

TEST(ChunkedSkipper, EndsAfterTheLastChunkAtEverySplit) {
  const std::vector<std::string> bodies = {
      "0\r\n\r\n",
      "5\r\nhello\r\n0\r\n\r\n",
      "A\r\n0123456789\r\n1;name=value\r\nx\r\n000\r\n\r\n",
      "3 ; a=\"q s\"\t;b\r\nabc\r\n0;x\r\nTrailer: t\r\nOther: u\r\n\r\n",
      "1\r\n\r\r\n0\r\n\r\n",  // data may be CR itself
      "0000000000000001\r\nz\r\n0\r\n\r\n",  // 16 digits
  };
  for (const std::string& body : bodies) {
    const std::string stream = body + "GET / HTTP/1.1\r\n";
    for (std::size_t cut = 0; cut <= body.size(); ++cut)
      EXPECT_EQ(feedPieces(stream, {cut}), std::make_pair(CStatus::done, body.size())) << body << " cut " << cut;
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < body.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(feedPieces(body, everyByte), std::make_pair(CStatus::done, body.size())) << body;
  }
}

TEST(ChunkedSkipper, RefusesMalformedBodiesAtEverySplit) {
  const std::vector<std::string> bodies = {
      "\r\n",                                   // no size
      "x\r\n",                                  // not hex
      "-1\r\n",                                 // sign
      "5\nhello\r\n0\r\n\r\n",                  // bare LF after size
      "5\rhello\r\n0\r\n\r\n",                  // bare CR after size
      "5 \r\nhello\r\n0\r\n\r\n",               // blanks not leading to an extension
      "5;a\nb\r\nhello\r\n0\r\n\r\n",           // LF inside an extension
      "5;\x01\r\nhello\r\n0\r\n\r\n",           // control inside an extension
      "5\r\nhelloX\r\n0\r\n\r\n",               // data longer than its size
      "5\r\nhello\n0\r\n\r\n",                  // bare LF after data
      "5\r\nhello\r0\r\n\r\n",                  // CR without LF after data
      "0\r\n\n",                                // bare LF as the final line
      "0\r\nT: v\n\r\n",                        // bare LF after a trailer field
      "0\r\nT: v\rx\r\n\r\n",                   // bare CR in a trailer field
      "10000000000000000\r\n",                  // 17 hex digits
      "00000000000000000\r\n0\r\n\r\n",         // 17 digits, even as zeros
  };
  for (const std::string& body : bodies)
    for (std::size_t cut = 0; cut <= body.size(); ++cut)
      EXPECT_EQ(feedPieces(body, {cut}).first, CStatus::malformed) << body << " cut " << cut;
}

TEST(ChunkedSkipper, LargestSizeAndLongData) {
  ChunkedSkipper skipper;
  EXPECT_EQ(skipper.feed("ffffffffffffffff\r\n").status, CStatus::needMore);
  std::string block(1 << 16, 'd');
  for (int i = 0; i < 4; ++i) {
    ChunkedSkipper::Step step = skipper.feed(block);
    EXPECT_EQ(step.status, CStatus::needMore);
    EXPECT_EQ(step.consumed, block.size());
  }
}

TEST(ChunkedSkipper, BoundsTheTrailer) {
  const std::string line = "T: " + std::string(1000, 'v') + "\r\n";
  std::string small = "0\r\n";
  while (small.size() + line.size() < ChunkedSkipper::maxTrailerBytes) small += line;
  EXPECT_EQ(feedPieces(small + "\r\n", {}).first, CStatus::done);
  std::string big = small + line + line + "\r\n";
  EXPECT_EQ(feedPieces(big, {}).first, CStatus::malformed);
}

TEST(ChunkedSkipper, StaysFinished) {
  ChunkedSkipper done;
  EXPECT_EQ(done.feed("0\r\n\r\nxyz").consumed, 5u);
  EXPECT_EQ(done.feed("abc").status, CStatus::done);
  EXPECT_EQ(done.feed("abc").consumed, 0u);
  ChunkedSkipper broken;
  EXPECT_EQ(broken.feed("z").status, CStatus::malformed);
  EXPECT_EQ(broken.feed("0\r\n\r\n").status, CStatus::malformed);
}

}  // namespace
}  // namespace http
