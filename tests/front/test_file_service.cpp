// The file service over real sockets, on a fixture tree built in a temporary
// directory: redirects, errors, listings, types, conditions, ranges and HEAD.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface; g++ ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "front/file_service.hpp"
#include "tests/support/test_server.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::RawClient;
using testing_support::TestServer;

constexpr std::time_t fixtureTime = 1700000000;
constexpr const char* fixtureDate = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr const char* olderDate = "Tue, 14 Nov 2023 22:13:19 GMT";

struct Answer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (base::equalsIgnoringAsciiCase(n, name)) return v;
    return std::nullopt;
  }
  // Every field but Date, in order.
  std::vector<std::pair<std::string, std::string>> fieldsWithoutDate() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : headers)
      if (h.first != "Date") out.push_back(h);
    return out;
  }
};

// Reads up to and with the first `end`.
std::string readThrough(RawClient& client, std::string_view end) {
  std::string raw;
  while (!raw.ends_with(end)) {
    std::string byte = client.readExactly(1);
    if (byte.empty()) throw std::runtime_error("closed before the end: " + raw);
    raw += byte;
  }
  return raw;
}

std::string readChunkedBody(RawClient& client) {
  std::string body;
  for (;;) {
    std::size_t size = std::stoul(readThrough(client, "\r\n"), nullptr, 16);
    body += client.readExactly(size);
    client.readExactly(2);  // the CRLF after the chunk, or the end of the trailer
    if (size == 0) return body;
  }
}

// Reads one answer: the head, then a body of Content-Length bytes, or a
// chunked one, unless the request was HEAD or the status has no body.
Answer readAnswer(RawClient& client, bool head) {
  std::string raw = readThrough(client, "\r\n\r\n");
  Answer answer;
  std::size_t lineEnd = raw.find("\r\n");
  answer.status = std::stoi(raw.substr(9, 3));
  for (std::size_t at = lineEnd + 2; at + 2 < raw.size();) {
    std::size_t end = raw.find("\r\n", at);
    std::string line = raw.substr(at, end - at);
    std::size_t colon = line.find(": ");
    answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    at = end + 2;
  }
  std::optional<std::string> length = answer.header("Content-Length");
  if (head || answer.status == 304) return answer;
  if (length)
    answer.body = client.readExactly(std::stoul(*length));
  else if (answer.header("Transfer-Encoding") == "chunked")
    answer.body = readChunkedBody(client);
  return answer;
}

std::string requestText(std::string_view method, std::string_view target, std::string_view fields) {
  std::string text(method);
  text += ' ';
  text += target;
  text += " HTTP/1.1\r\nHost: test\r\n";
  text += fields;
  text += "\r\n";
  return text;
}

class FileService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/front-test-XXXXXX";
    base_ = new std::string(::mkdtemp(pattern));
    buildTree(*base_ + "/dist");
    server_ = new TestServer(front::fileService(*base_ + "/dist/"));
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*base_);
    delete base_;
  }

  static void write(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // A name that is there but cannot be opened (ENXIO).
  static void makeSocketFile(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    path.native().copy(address.sun_path, path.native().size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  static void buildTree(const fs::path& dist) {
    fs::create_directories(dist / "assets" / "sub");
    fs::create_directories(dist / "withindex");
    fs::create_directories(dist / "dirindex" / "index.html");
    fs::create_directories(dist / "many");
    write(dist / "index.html", "<p>home</p>\n");
    write(dist / "app.js", "console.log(1);\n");
    write(dist / "ten.txt", "0123456789");
    write(dist / "page.HTML", "<b>upper</b>");
    write(dist / "page", "<html><body>no extension</body></html>");
    write(dist / "binary", std::string("ab\0cd", 5));
    write(dist / "empty", "");
    write(dist / "epoch.txt", "old");
    makeSocketFile(dist / "listener.sock");
    write(dist / "withindex" / "index.html", "<p>inside</p>");
    for (const char* name : {"B.txt", "a.txt", "a&b.txt", "x y.txt", "<tag>.txt", "c:d.txt", "\xC3\xA9.txt", ".hidden"})
      write(dist / "assets" / name, name);
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    write(dist / "big.txt", big);
    // A listing of about 4 KiB: longer than the server's body buffer.
    for (int i = 100; i < 140; ++i)
      write(dist / "many" / ("entry-" + std::to_string(i) + "-of-a-long-listing.txt"), "");

    for (const auto& entry : fs::recursive_directory_iterator(dist)) setTime(entry.path(), fixtureTime);
    setTime(dist, fixtureTime);
    setTime(dist / "epoch.txt", 0);
  }

  static void setTime(const fs::path& path, std::time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  static Answer fetch(std::string_view target, std::string_view fields = "", std::string_view method = "GET") {
    RawClient client(server_->port());
    client.send(requestText(method, target, fields));
    return readAnswer(client, method == "HEAD");
  }

  static std::string fileContent(std::string_view name) {
    std::ifstream in(fs::path(*base_) / "dist" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static std::string* base_;
  static TestServer* server_;
};

std::string* FileService::base_ = nullptr;
TestServer* FileService::server_ = nullptr;

void expectErrorAnswer(const Answer& a, int status, std::string_view body) {
  EXPECT_EQ(a.status, status);
  EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(a.body, body);
}

TEST_F(FileService, RootServesItsIndexPage) {
  Answer a = fetch("/");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(a.header("Last-Modified"), fixtureDate);
  EXPECT_EQ(a.body, "<p>home</p>\n");

  Answer inside = fetch("/withindex/");
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body, "<p>inside</p>");

  // An "index.html" that is a directory is no index page: the directory is listed.
  Answer listed = fetch("/dirindex/");
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body, "<pre>\n<a href=\"index.html/\">index.html/</a>\n</pre>\n");
}

TEST_F(FileService, Redirects) {
  struct Case {
    const char* target;
    const char* location;
  } cases[] = {
      {"/index.html", "./"},
      {"/x/index.html", "./"},  // whether or not it exists
      {"/withindex/index.html", "./"},
      {"/index.html?v=2", "./?v=2"},
      {"/assets", "assets/"},
      {"/assets?x=1", "assets/?x=1"},
      {"/assets/sub", "sub/"},
      {"/app.js/", "../app.js"},
      {"/app.js/?q", "../app.js?q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Answer a = fetch(c.target);
    EXPECT_EQ(a.status, 301);
    EXPECT_EQ(a.header("Location"), c.location);
    EXPECT_EQ(a.body, "");
  }
}

TEST_F(FileService, ErrorAnswers) {
  std::string longName(300, 'n');
  struct Case {
    std::string target;
    int status;
    const char* body;
  } cases[] = {
      {"/nothing", 404, "404 page not found\n"},
      {"/nothing/deeper", 404, "404 page not found\n"},
      {"/app.js/x", 404, "404 page not found\n"},
      {"/a%5Cb", 500, "500 Internal Server Error\n"},
      {"/assets%5C", 500, "500 Internal Server Error\n"},
      // a name too long for the system: an error of its own...
      {"/" + longName, 500, "500 Internal Server Error\n"},
      // ...unless the path runs through a file first
      {"/ten.txt/" + longName, 404, "404 page not found\n"},
      // there, but it does not open: no reason to call it missing
      {"/listener.sock", 500, "500 Internal Server Error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.substr(0, 40));
    expectErrorAnswer(fetch(c.target), c.status, c.body);
  }
}

TEST_F(FileService, ListingByteForByte) {
  Answer a = fetch("/assets/");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(a.header("Last-Modified"), fixtureDate);
  EXPECT_EQ(a.header("Accept-Ranges"), std::nullopt);
  EXPECT_EQ(a.body,
            "<pre>\n"
            "<a href=\".hidden\">.hidden</a>\n"
            "<a href=\"%3Ctag%3E.txt\">&lt;tag&gt;.txt</a>\n"
            "<a href=\"B.txt\">B.txt</a>\n"
            "<a href=\"a&b.txt\">a&amp;b.txt</a>\n"
            "<a href=\"a.txt\">a.txt</a>\n"
            "<a href=\"./c:d.txt\">c:d.txt</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "<a href=\"x%20y.txt\">x y.txt</a>\n"
            "<a href=\"%C3%A9.txt\">\xC3\xA9.txt</a>\n"
            "</pre>\n");

  // the links lead to the files
  EXPECT_EQ(fetch("/assets/x%20y.txt").body, "x y.txt");
  EXPECT_EQ(fetch("/assets/%C3%A9.txt").body, "\xC3\xA9.txt");
  EXPECT_EQ(fetch("/assets/sub/").body, "<pre>\n</pre>\n");
}

TEST_F(FileService, LongListingIsFramedByTheServer) {
  RawClient client(server_->port());
  client.send(requestText("GET", "/many/", ""));
  Answer chunked = readAnswer(client, false);
  EXPECT_EQ(chunked.status, 200);
  EXPECT_EQ(chunked.header("Content-Length"), std::nullopt);
  EXPECT_EQ(chunked.header("Transfer-Encoding"), "chunked");
  EXPECT_GT(chunked.body.size(), 2048u);
  EXPECT_TRUE(chunked.body.starts_with("<pre>\n<a href=\"entry-100-of-a-long-listing.txt\">"));
  EXPECT_TRUE(chunked.body.ends_with("entry-139-of-a-long-listing.txt</a>\n</pre>\n"));
  // the chunks ended where they should: the connection carries on
  client.send(requestText("GET", "/ten.txt", ""));
  EXPECT_EQ(readAnswer(client, false).body, "0123456789");

  // HTTP/1.0 has no chunks: the end of the body is the end of the connection.
  RawClient old(server_->port());
  old.send("GET /many/ HTTP/1.0\r\n\r\n");
  std::string raw = old.readUntilClose();
  std::size_t headEnd = raw.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos);
  std::string head = raw.substr(0, headEnd + 2);
  EXPECT_TRUE(head.starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_EQ(head.find("Content-Length"), std::string::npos);
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(raw.substr(headEnd + 4), chunked.body);
}

TEST_F(FileService, ListingHonoursOnlyIfModifiedSince) {
  Answer notModified = fetch("/assets/", std::string("If-Modified-Since: ") + fixtureDate + "\r\n");
  EXPECT_EQ(notModified.status, 304);
  EXPECT_EQ(notModified.header("Last-Modified"), std::nullopt);
  EXPECT_EQ(notModified.header("Content-Type"), std::nullopt);

  EXPECT_EQ(fetch("/assets/", "If-None-Match: *\r\nRange: bytes=0-1\r\n").status, 200);
  EXPECT_EQ(fetch("/assets/", std::string("If-Modified-Since: ") + olderDate + "\r\n").status, 200);
}

// The system reads a path only up to a NUL: a decoded "%00" must not cut a
// name short there, nor reach a header.
TEST_F(FileService, NulInThePathNamesNoFile) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/..%00/", 500, "500 Internal Server Error\n"},        // not a listing of the root's parent
      {"/..%00", 500, "500 Internal Server Error\n"},         // not a redirect with a NUL in Location
      {"/ten.txt%00.png", 500, "500 Internal Server Error\n"},  // not ten.txt as an image
      {"/assets%00/", 500, "500 Internal Server Error\n"},
      {"/%00", 500, "500 Internal Server Error\n"},
      {"/ten.txt/x%00", 404, "404 page not found\n"},  // the path runs through a file first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Answer a = fetch(c.target);
    expectErrorAnswer(a, c.status, c.body);
    EXPECT_EQ(a.header("Location"), std::nullopt);
    EXPECT_EQ(a.header("Last-Modified"), std::nullopt);
  }
}

TEST_F(FileService, ContentTypes) {
  struct Case {
    const char* target;
    const char* type;
  } cases[] = {
      {"/page.HTML", "text/html; charset=utf-8"},
      {"/page", "text/html; charset=utf-8"},
      {"/binary", "application/octet-stream"},
      {"/empty", "text/plain; charset=utf-8"},
      {"/ten.txt", "text/plain; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Answer a = fetch(c.target);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), c.type);
  }
  Answer empty = fetch("/empty");
  EXPECT_EQ(empty.header("Content-Length"), "0");
  EXPECT_EQ(fetch("/binary").body, std::string("ab\0cd", 5));
  EXPECT_EQ(fetch("/epoch.txt").header("Last-Modified"), std::nullopt);
}

TEST_F(FileService, ConditionalRequests) {
  const std::string same = std::string(fixtureDate);
  struct Case {
    const char* what;
    std::string method;
    std::string fields;
    int status;
  } cases[] = {
      {"none-match star GET", "GET", "If-None-Match: *\r\n", 304},
      {"none-match star HEAD", "HEAD", "If-None-Match: *\r\n", 304},
      {"none-match star POST", "POST", "If-None-Match: *\r\n", 412},
      {"none-match tag", "GET", "If-None-Match: \"abc\"\r\nIf-Modified-Since: " + same + "\r\n", 200},
      {"match star", "GET", "If-Match: *\r\n", 200},
      {"match tag", "GET", "If-Match: \"abc\"\r\n", 412},
      {"modified since same", "GET", "If-Modified-Since: " + same + "\r\n", 304},
      {"modified since older", "GET", "If-Modified-Since: " + std::string(olderDate) + "\r\n", 200},
      {"unmodified since older", "PUT", "If-Unmodified-Since: " + std::string(olderDate) + "\r\n", 412},
      {"unmodified since same", "PUT", "If-Unmodified-Since: " + same + "\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = fetch("/ten.txt", c.fields, c.method);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 200) continue;
    EXPECT_EQ(a.header("Content-Type"), std::nullopt);
    EXPECT_EQ(a.header("Last-Modified"), fixtureDate);
    EXPECT_EQ(a.body, "");
  }
  Answer notModified = fetch("/ten.txt", "If-Modified-Since: " + same + "\r\n");
  EXPECT_EQ(notModified.header("Content-Length"), std::nullopt);
}

TEST_F(FileService, SingleRanges) {
  struct Case {
    const char* range;
    int status;
    std::optional<std::string> contentRange;
    std::string body;
  } cases[] = {
      {"bytes=0-4", 206, "bytes 0-4/10", "01234"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=5-100", 206, "bytes 5-9/10", "56789"},
      {"bytes=10-", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=-0", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=4-2", 416, std::nullopt, "invalid range\n"},
      {"items=0-1", 416, std::nullopt, "invalid range\n"},
      {"bytes=0-5,0-5", 200, std::nullopt, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    Answer a = fetch("/ten.txt", std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.header("Content-Range"), c.contentRange);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.header("Last-Modified"), fixtureDate);
    if (c.status == 416) {
      expectErrorAnswer(a, 416, c.body);
      EXPECT_EQ(a.header("Accept-Ranges"), std::nullopt);
    } else {
      EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(a.header("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST_F(FileService, IfRangeDecidesWhetherRangeCounts) {
  std::string range = "Range: bytes=0-4\r\n";
  EXPECT_EQ(fetch("/ten.txt", range + "If-Range: " + fixtureDate + "\r\n").status, 206);
  EXPECT_EQ(fetch("/ten.txt", range + "If-Range: " + olderDate + "\r\n").status, 200);
  EXPECT_EQ(fetch("/ten.txt", range + "If-Range: \"tag\"\r\n").body, "0123456789");
  EXPECT_EQ(fetch("/ten.txt", range + "If-Range: \"tag\"\r\n", "POST").status, 206);
}

// Splits a multipart/byteranges body into its parts' heads and bytes.
struct Part {
  std::string contentRange;
  std::string contentType;
  std::string bytes;
};

std::vector<Part> parseMultipart(const std::string& body, const std::string& boundary) {
  std::vector<Part> parts;
  std::string delimiter = "--" + boundary;
  EXPECT_TRUE(body.starts_with(delimiter + "\r\n"));
  EXPECT_TRUE(body.ends_with("\r\n" + delimiter + "--\r\n"));
  std::size_t at = delimiter.size() + 2;
  std::regex head("Content-Range: ([^\r]*)\r\nContent-Type: ([^\r]*)\r\n\r\n");
  while (at < body.size()) {
    std::smatch m;
    std::string rest = body.substr(at);
    if (!std::regex_search(rest, m, head, std::regex_constants::match_continuous)) break;
    std::size_t start = at + m.length(0);
    std::size_t end = body.find("\r\n" + delimiter, start);
    parts.push_back({m[1], m[2], body.substr(start, end - start)});
    at = end + 2 + delimiter.size() + 2;
  }
  return parts;
}

TEST_F(FileService, MultipleRangesAsMultipart) {
  RawClient client(server_->port());
  client.send(requestText("GET", "/ten.txt", "Range: bytes=0-4,0-4\r\n"));
  Answer a = readAnswer(client, false);
  EXPECT_EQ(a.status, 206);
  std::smatch m;
  std::string type = a.header("Content-Type").value_or("");
  ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/byteranges; boundary=([0-9a-f]{60})")));
  std::vector<Part> parts = parseMultipart(a.body, m[1]);
  ASSERT_EQ(parts.size(), 2u);
  for (const Part& p : parts) {
    EXPECT_EQ(p.contentRange, "bytes 0-4/10");
    EXPECT_EQ(p.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(p.bytes, "01234");
  }
  // The length was exact: the next answer on the connection starts cleanly.
  client.send(requestText("GET", "/ten.txt", ""));
  EXPECT_EQ(readAnswer(client, false).body, "0123456789");
}

TEST_F(FileService, LargeFileWholeAndInRanges) {
  const std::string big = fileContent("big.txt");
  RawClient client(server_->port());
  client.send(requestText("GET", "/big.txt", ""));
  Answer whole = readAnswer(client, false);
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(big.size()));
  EXPECT_TRUE(whole.body == big);

  client.send(requestText("GET", "/big.txt", "Range: bytes=100-70099, 150000-\r\n"));
  Answer ranged = readAnswer(client, false);
  EXPECT_EQ(ranged.status, 206);
  std::string boundary = ranged.header("Content-Type").value_or("").substr(31);
  std::vector<Part> parts = parseMultipart(ranged.body, boundary);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].contentRange, "bytes 100-70099/200000");
  EXPECT_TRUE(parts[0].bytes == big.substr(100, 70000));
  EXPECT_EQ(parts[1].contentRange, "bytes 150000-199999/200000");
  EXPECT_TRUE(parts[1].bytes == big.substr(150000));

  client.send(requestText("GET", "/big.txt", "Range: bytes=-70000\r\n"));
  Answer tail = readAnswer(client, false);
  EXPECT_EQ(tail.header("Content-Range"), "bytes 130000-199999/200000");
  EXPECT_TRUE(tail.body == big.substr(130000));

  client.send(requestText("GET", "/ten.txt", ""));
  EXPECT_EQ(readAnswer(client, false).body, "0123456789");
}

std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A peer can ask for every byte of a file as a range of its own. The parts'
// heads are about 150 bytes each: made all at once they would hold some
// 30 MB for as long as the peer does not read.
TEST_F(FileService, ManyRangesForAPeerThatDoesNotReadHoldLittleMemory) {
  constexpr int rangeCount = 200000;  // one byte each, all of big.txt
  std::string fields = "Range: bytes=0-0";
  fields.reserve(4 * rangeCount + 32);
  for (int i = 1; i < rangeCount; ++i) fields += ",0-0";
  fields += "\r\n";
  std::string request = requestText("GET", "/big.txt", fields);

  std::size_t before = heapInUse();
  RawClient client(server_->port());
  client.socket().set_option(asio::socket_base::receive_buffer_size(4096));
  client.send(request);
  Answer head = readAnswer(client, true);  // the head only; the body stays unread
  EXPECT_EQ(head.status, 206);
  std::size_t during = heapInUse();
  std::size_t grown = during > before ? during - before : 0;
  // The request's head and its list of ranges take about 6 MB.
  EXPECT_LT(grown, 12u << 20) << "heap grew by " << grown << " bytes";
}

TEST_F(FileService, HeadEqualsGetWithoutBody) {
  struct Case {
    const char* target;
    const char* fields;
  } cases[] = {
      {"/ten.txt", ""},
      {"/big.txt", ""},
      {"/empty", ""},
      {"/assets/", ""},
      {"/page", ""},
      {"/ten.txt", "Range: bytes=2-3\r\n"},
      {"/big.txt", "Range: bytes=0-0,-1\r\n"},
      {"/nothing", ""},
      // Not "/assets": a redirect writes no body, and an empty HEAD answer
      // gets no Content-Length where the GET gets "0".
  };
  auto normalized = [](const Answer& a) {
    auto fields = a.fieldsWithoutDate();
    for (auto& [name, value] : fields)
      value = std::regex_replace(value, std::regex("boundary=[0-9a-f]{60}"), "boundary=B");
    return fields;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.fields);
    RawClient client(server_->port());
    client.send(requestText("HEAD", c.target, c.fields));
    Answer head = readAnswer(client, true);
    // nothing follows the head: the next answer starts right away
    client.send(requestText("GET", c.target, c.fields));
    Answer get = readAnswer(client, false);
    EXPECT_EQ(head.status, get.status);
    EXPECT_EQ(normalized(head), normalized(get));
  }
}

}  // namespace
