// The server over real sockets: framing, keep-alive, bodies, takeover and
// accepting, with test handlers.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "http/log_line.hpp"
#include "http/request_parser.hpp"
#include "tests/support/test_server.hpp"

namespace {

using testing_support::RawClient;
using testing_support::TestServer;
using testing_support::naming;

// Takes the body by value so that it stays in the coroutine's frame until the write has finished.
asio::awaitable<void> writeBody(http::ResponseWriter& writer, std::string body) {
  co_await writer.write(body);
}

http::Handler bodyOf(std::size_t size) {
  return [size](http::ResponseWriter& writer, http::Request&) {
    return writeBody(writer, std::string(size, 'x'));
  };
}

// The answer with its Date field replaced by a fixed one.
std::string withoutDate(std::string answer) {
  // The pattern stops at the CR, so it replaces just that line. An answer without a Date stays as
  // it was and then differs from an expected text with "Date: D", so the field's presence and
  // place are still checked.
  return std::regex_replace(answer, std::regex("Date: [^\r]*\r\n"), "Date: D\r\n");
}

TEST(ServerFraming, LengthChunkedOrCloseByBodySizeAndVersion) {
  // 2,048 bytes is the largest body seen here to get a Content-Length; the server below sends one
  // byte more and has to frame it otherwise.
  TestServer small(bodyOf(2048));
  RawClient a(small.port());
  a.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string answer = a.readHttpAnswer();
  EXPECT_NE(answer.find("\r\nContent-Length: 2048\r\n"), std::string::npos);
  EXPECT_TRUE(answer.ends_with(std::string(2048, 'x')));

  TestServer large(bodyOf(2049));
  RawClient b(large.port());
  b.send("GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  // The chunk size is hexadecimal: 801 is 8 * 256 + 1 = 2049.
  EXPECT_EQ(withoutDate(b.readUntilClose()),
            "HTTP/1.1 200 OK\r\nDate: D\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "801\r\n" + std::string(2049, 'x') + "\r\n0\r\n\r\n");

  // HTTP/1.0 has no chunked coding, so a body without a known length can only end with the
  // connection, although the client asked to keep it.
  RawClient c(large.port());
  c.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(withoutDate(c.readUntilClose()), "HTTP/1.0 200 OK\r\nDate: D\r\n\r\n" + std::string(2049, 'x'));

  RawClient d(small.port());
  // An answer to HEAD gives the length but no body, so the second answer must follow the first
  // one's empty line directly. The HTTP/1.0 request comes last, as it lets the server close and
  // the read end.
  d.send("HEAD / HTTP/1.1\r\nHost: h\r\n\r\nHEAD / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(withoutDate(d.readUntilClose()),
            "HTTP/1.1 200 OK\r\nDate: D\r\nContent-Length: 2048\r\n\r\n"
            "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 2048\r\n\r\n");
}

asio::awaitable<void> splittingHeader(http::ResponseWriter& writer) {
  // The length 20 carries the view past the NUL, where a plain literal would end. CR, LF and NUL
  // each become one space, which is why two spaces are expected after the first "a".
  writer.setHeader("X-Evil", std::string_view("a\r\nSet-Cookie: b\nc\0d", 20));
  co_return;
}

TEST(ServerFraming, HeaderValuesNeverBreakTheLine) {
  TestServer server([](http::ResponseWriter& w, http::Request&) { return splittingHeader(w); });
  RawClient client(server.port());
  client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_NE(client.readHttpAnswer().find("\r\nX-Evil: a  Set-Cookie: b c d\r\n"), std::string::npos);
}

asio::awaitable<void> bodyThatFails(http::ResponseWriter& writer) {
  // Ten bytes are promised, but the source gives three on its first call and an error on its
  // second, when the head can no longer be taken back.
  writer.setHeader("Content-Length", "10");
  bool first = true;
  // Captures first by reference, which holds because both live in this coroutine's frame until
  // writeFrom has finished.
  http::BodySource source = [&first](std::string& out) -> std::error_code {
    if (!first) return std::make_error_code(std::errc::io_error);
    first = false;
    out += "abc";
    return {};
  };
  co_await writer.writeFrom(source);
}

// The promised length cannot be kept: no next answer may follow on the
// connection as if it had been.
TEST(ServerFraming, ABodySourceThatFailsEndsTheConnection) {
  TestServer server([](http::ResponseWriter& w, http::Request&) { return bodyThatFails(w); });
  RawClient client(server.port());
  // Both requests go out together, so a server that carried on would have another one at hand to
  // answer.
  client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(client.closedWithin(std::chrono::seconds(10)));
}

TEST(ServerConnection, KeepsAliveAcrossRequestsAndSkipsBodies) {
  TestServer server(naming("files"));
  RawClient client(server.port());
  client.send(
      "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"
      "POST /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
      "GET /c HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  std::string all = client.readUntilClose();
  EXPECT_NE(all.find("files /a"), std::string::npos);
  EXPECT_NE(all.find("files /b"), std::string::npos);
  EXPECT_TRUE(all.ends_with("files /c")) << all;
}

TEST(ServerConnection, OwnAnswersByteForByte) {
  TestServer server(naming("files"));
  const std::string block = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string request;
    std::string answer;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400 Bad Request" + block + "400 Bad Request"},
      {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request" + block + "400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n",
       "HTTP/1.1 501 Not Implemented" + block + "Unsupported transfer encoding"},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
       "HTTP/1.1 400 Bad Request: malformed Host header" + block +
           "400 Bad Request: malformed Host header"},
  };
  for (const Case& c : cases) {
    RawClient client(server.port());
    client.send(c.request);
    EXPECT_EQ(client.readUntilClose(), c.answer) << c.request;
  }
}

TEST(ServerConnection, ExpectationsAndOptions) {
  TestServer server(naming("files"));
  RawClient refused(server.port());
  refused.send("GET / HTTP/1.1\r\nHost: h\r\nExpect: telepathy\r\n\r\n");
  EXPECT_EQ(withoutDate(refused.readUntilClose()),
            "HTTP/1.1 417 Expectation Failed\r\nDate: D\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

  RawClient continued(server.port());
  continued.send("POST /x HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
  std::string answer = continued.readUntilClose();
  EXPECT_EQ(answer.find("100 Continue"), std::string::npos);
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
  EXPECT_TRUE(answer.ends_with("files /x"));

  RawClient options(server.port());
  options.send("OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\nGET /y HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(withoutDate(options.readHttpAnswer()), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: D\r\n\r\n");
  EXPECT_TRUE(options.readHttpAnswer().ends_with("files /y"));
}

TEST(ServerConnection, HeadTooLargeIs431) {
  TestServer server(naming("files"));
  RawClient client(server.port());
  client.send("GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(http::maxHeadBytes, 'a'));
  EXPECT_EQ(client.readUntilClose(),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
            "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large");
}

TEST(ServerConnection, PeerLeavingMidHeadGetsNothing) {
  TestServer server(naming("files"));
  RawClient client(server.port());
  client.send("GET / HTTP/1.1\r\nHost:");
  client.shutdownSend();
  EXPECT_EQ(client.readUntilClose(), "");
}

asio::awaitable<void> takeOverAndReport(http::ResponseWriter& writer) {
  auto takeover = writer.takeOver();
  if (!takeover) co_return;
  std::string report = takeover->bytesPastHead ? "early" : "clean";
  co_await asio::async_write(takeover->stream, asio::buffer(report), asio::use_awaitable);
}

TEST(ServerConnection, TakeoverHandsTheSocketAndTellsOfEarlyBytes) {
  TestServer server([](http::ResponseWriter& w, http::Request&) { return takeOverAndReport(w); });
  RawClient clean(server.port());
  clean.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(clean.readUntilClose(), "clean");
  RawClient early(server.port());
  // The three extra bytes travel in the same send as the head. A handler taking the socket over
  // must learn of them, as they have already been read and will not come from the socket again.
  early.send("GET / HTTP/1.1\r\nHost: h\r\n\r\nxyz");
  EXPECT_EQ(early.readUntilClose(), "early");
}

asio::awaitable<void> reportNoDelay(http::ResponseWriter& writer) {
  auto takeover = writer.takeOver();
  if (!takeover) co_return;
  asio::ip::tcp::no_delay option;
  takeover->stream.get_option(option);
  std::string report = option.value() ? "no delay" : "delayed";
  co_await asio::async_write(takeover->stream, asio::buffer(report), asio::use_awaitable);
}

// A reply written in two pieces (a WebSocket reply over 1,024 bytes) must not
// wait for the peer's delayed ACK before its second piece leaves.
TEST(ServerAccept, AcceptedConnectionsSendWithoutDelay) {
  TestServer server([](http::ResponseWriter& w, http::Request&) { return reportNoDelay(w); });
  RawClient client(server.port());
  client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(client.readUntilClose(), "no delay");
}

// The threads a request's handler ran on, before and after a step of work
// done on another thread.
asio::awaitable<void> reportThreads(http::ResponseWriter& writer, asio::thread_pool& elsewhere) {
  std::ostringstream report;
  report << std::this_thread::get_id() << ' ';
  // The step runs on the other pool, but the coroutine resumes on its own executor. If it carried
  // on in the pool, the second id would differ from the first.
  co_await asio::post(elsewhere, asio::use_awaitable);
  report << std::this_thread::get_id() << ' ';
  co_await writer.write(report.str());
}

// Where the balance moves nothing, a connection lives on one event loop: each
// of its requests, and its coroutine after work handed elsewhere, runs on
// that loop's one thread; two connections in a row go to two loops.
TEST(ServerLoops, AConnectionStaysOnItsOwnLoopsThread) {
  asio::thread_pool elsewhere(1);
  const http::BalanceLimits stayPut{0, 1000};
  TestServer server([&elsewhere](http::ResponseWriter& w, http::Request&) { return reportThreads(w, elsewhere); }, 2,
                    stayPut);
  RawClient first(server.port());
  RawClient second(server.port());
  std::set<std::string> threadsOf[2];
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      RawClient& client = i == 0 ? first : second;
      client.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
      std::string answer = client.readHttpAnswer();
      std::istringstream body(answer.substr(answer.find("\r\n\r\n") + 4));
      for (std::string thread; body >> thread;) threadsOf[i].insert(thread);
    }
  }
  ASSERT_EQ(threadsOf[0].size(), 1u);
  ASSERT_EQ(threadsOf[1].size(), 1u);
  EXPECT_NE(*threadsOf[0].begin(), *threadsOf[1].begin());
}

#ifndef _WIN32
// Connections dealt out to four loops gather on one under a light load,
// between requests: each request's handler and its resumption still run on
// one thread, and every request is answered.
TEST(ServerLoops, ALightLoadGathersOnOneLoop) {
  asio::thread_pool elsewhere(1);
  TestServer server([&elsewhere](http::ResponseWriter& w, http::Request&) { return reportThreads(w, elsewhere); }, 4);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<RawClient>(server.port()));
  std::set<std::string> lastRound;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
    std::set<std::string> threads;
    for (auto& client : clients) {
      client->send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
      std::string answer = client->readHttpAnswer();
      ASSERT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
      std::istringstream body(answer.substr(answer.find("\r\n\r\n") + 4));
      std::string before, after;
      body >> before >> after;
      ASSERT_EQ(before, after) << "a request resumed on another loop";
      threads.insert(before);
    }
    if (round == 0) {
      EXPECT_GT(threads.size(), 1u) << "the connections were not dealt out";
    }
    lastRound = threads;
    if (round > 0 && threads.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(lastRound.size(), 1u) << "the connections stayed apart";
}
#endif

// A handler that throws loses its own work only: its loop runs the next.
TEST(ServerLoops, AHandlerThatThrowsLeavesItsLoopRunning) {
  http::EventLoops loops(1);
  loops.start();
  std::promise<void> nextRan;
  asio::post(loops.first(), [] { throw std::runtime_error("a handler's fault"); });
  asio::post(loops.first(), [&nextRan] { nextRan.set_value(); });
  EXPECT_EQ(nextRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  loops.stop();
}

}  // namespace

namespace {

// A descriptor limit exists on Linux only.
#ifndef _WIN32
// The number that the (spare + 1)th descriptor opened from now would get:
// new descriptors take the lowest free numbers.
int freeDescriptorNumber(int spare) {
  // With 0, 1, 2 and 4 open and a spare of 1, number 3 is passed over and 5 is returned. Used as
  // the limit, 5 leaves 3 available, because descriptor numbers must stay below the limit.
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    open.insert(std::stoi(entry.path().filename().string()));
  int number = 0;
  for (int skipped = 0;; ++number) {
    if (open.count(number)) continue;
    if (skipped++ == spare) return number;
  }
}

// Where the child process of the test below sends its standard error, so
// that it can read back what the server wrote; named after the test's own
// process, which shows it if the child ends early.
std::string standardErrorFileOf(pid_t testProcess) {
  return testing::TempDir() + "w10-descriptors-stderr-" + std::to_string(testProcess);
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sixteen event loops, whatever the machine has, run out of descriptors:
// the accept loop waits with its retry warnings, the connections it has go
// on being served, and those that wait are taken once descriptors are free
// again. Gives what went wrong; nothing when all went well.
std::string serveThroughRunningOut(const std::string& standardError) {
  // A zone read from a file, nine hours ahead of UTC: read only once the
  // descriptors have run out, it would be lost, and the warnings in UTC.
  ::setenv("TZ", "Etc/GMT-9", 1);
  // The sanitizers check a call the first time they meet it, and need
  // descriptors to do so: meet the accept loop's calls while there are some.
  const std::error_code noDescriptors = asio::error::no_descriptors;
  if (noDescriptors.message().empty() || !(noDescriptors == asio::error::no_descriptors) ||
      !(noDescriptors.category() == asio::error::get_system_category()))
    return "no text for running out of descriptors";

  TestServer server(naming("files"), 16);
  auto answered = [](RawClient& client, std::string path) {
    client.send("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
    return client.readHttpAnswer().ends_with("files " + path);
  };
  RawClient warmUp(server.port());
  if (!answered(warmUp, "/warm-up")) return "no answer before the limit";
  std::deque<RawClient> clients(8);  // their descriptors taken now

  std::string failure;
  {
    struct LowDescriptorLimit {
      rlimit saved{};
      explicit LowDescriptorLimit(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(freeDescriptorNumber(spare));
        setrlimit(RLIMIT_NOFILE, &low);
      }
      // Put back for the leak check at the end of the process.
      ~LowDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    } limit(2);  // room for two accepted connections
    for (RawClient& client : clients) client.connect(server.port());
    if (!answered(clients[0], "/first") || !answered(clients[1], "/second"))
      failure = "a connection accepted before the limit was reached went unanswered; ";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a few refused accepts
    int probe = ::dup(STDIN_FILENO);
    if (probe >= 0 || errno != EMFILE) failure += "the limit was never reached; ";
    if (probe >= 0) ::close(probe);
    for (int i = 0; i < 7; ++i) clients[i].socket().close();
    if (!answered(clients[7], "/waited")) failure += "the waiting connection went unanswered; ";
  }

  // Every line a retry warning, and at least one.
  const std::regex warnings("(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d http: Accept error: " +
                            noDescriptors.message() + "; retrying in \\d+m?s\n)+");
  std::string written;
  for (int i = 0; i < 500 && written.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    written = contentOf(standardError);
  }
  if (!std::regex_match(written, warnings)) return failure + "standard error holds other lines than retry warnings";
  std::tm stamp{};
  std::istringstream(written) >> std::get_time(&stamp, "%Y/%m/%d %H:%M:%S");
  if (std::abs(::timegm(&stamp) - 9 * 3600 - std::time(nullptr)) > 60) failure += "the warnings are not in local time";
  return failure;
}

// Ends the process: with status 0 when all went well.
[[noreturn]] void serveThroughRunningOutAndExit() {
  std::string file = standardErrorFileOf(::getppid());
  int real = ::dup(STDERR_FILENO);
  int written = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(written, STDERR_FILENO);
  std::string failure = serveThroughRunningOut(file);
  ::dup2(real, STDERR_FILENO);
  std::fprintf(stderr, "%s\n", failure.c_str());
  std::exit(failure.empty() ? 0 : 1);
}

TEST(ServerAccept, RunningOutOfDescriptorsIsWaitedOut) {
  // In a child process of its own, started afresh, so that no thread but
  // this one runs when the limit is lowered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(serveThroughRunningOutAndExit(), testing::ExitedWithCode(0), "");
  std::string file = standardErrorFileOf(::getpid());
  if (HasFailure()) ADD_FAILURE() << "its standard error: " << contentOf(file);
  std::remove(file.c_str());
}
#endif

TEST(ServerFailure, TheFatalTextNamesWhatEndedServing) {
  // An exception's own text is used if there is one, otherwise the message of the error code.
  EXPECT_EQ(http::serveFailureText(std::make_exception_ptr(std::runtime_error("no strand")), {}), "no strand");
  EXPECT_EQ(http::serveFailureText(nullptr, std::make_error_code(std::errc::bad_file_descriptor)),
            std::make_error_code(std::errc::bad_file_descriptor).message());
  // The text of bad_alloc differs between standard libraries, so this only demands that it is not
  // the message of an empty error code, which would read as success.
  EXPECT_NE(http::serveFailureText(std::make_exception_ptr(std::bad_alloc()), {}),
            std::error_code().message());
}

}  // namespace
