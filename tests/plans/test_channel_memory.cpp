// What a channel holds while idle, or while its peer does not read, counted
// at the allocator for the whole process: the client side uses plain
// sockets, which allocate nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plans/load_channel.hpp"
#include "plans/save_channel.hpp"
#include "tests/support/heap_bytes.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/ws_client.hpp"
#include "ws/ws_policy.hpp"
#include "ws/ws_writer.hpp"

namespace {

class PlainClient {
 public:
  explicit PlainClient(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // A server that never answers fails the test instead of stalling it.
    timeval wait{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~PlainClient() { ::close(fd_); }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return connected_;
  }
  // Reads into `out`, whose size says how many bytes to wait for.
  bool read(char* out, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::recv(fd_, out, size, 0);
      if (n <= 0) return false;
      out += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  bool connected_;
};

void upgrade(PlainClient& client, std::string_view path, std::string_view extraFields = "") {
  const std::string answer = testing_support::switchingProtocolsAnswer();
  ASSERT_TRUE(client.send(testing_support::upgradeRequest(path, extraFields)));
  std::vector<char> got(answer.size());
  ASSERT_TRUE(client.read(got.data(), got.size()));
  ASSERT_EQ(std::string_view(got.data(), got.size()), answer);
}

// The upgrade, then one name and its reply: the channel is idle between
// requests, as a browser leaves it.
void openAndAskOnce(PlainClient& client) {
  upgrade(client, "/socket2");
  ASSERT_TRUE(client.send(testing_support::textFrame("{\"Greeting\":\"no-such-plan\"}")));
  char reply[5];
  ASSERT_TRUE(client.read(reply, sizeof reply));
  EXPECT_EQ(std::string_view(reply, sizeof reply), std::string_view("\x81\x03[]\n", 5));
}

// The heap once the server has finished with what it was given: the same
// figure twice in a row.
std::size_t settledHeapBytes() {
  std::size_t last = testing_support::heapBytesInUse();
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::size_t now = testing_support::heapBytesInUse();
    if (now == last) return now;
    last = now;
  }
  return last;
}

std::unique_ptr<PlainClient> openIdleChannel(unsigned short port) {
  auto client = std::make_unique<PlainClient>(port);
  openAndAskOnce(*client);
  return client;
}

// An idle channel keeps its two buffers and little more: no chain of reads
// waiting, nothing of the HTTP request that opened it. Counted as the growth
// from 16 idle channels to 48, so that what each loop sets up once (its
// thread's caches, the plan workers) is left out.
TEST(ChannelMemory, AnIdleLoadChannelHoldsItsTwoBuffersAndLittleMore) {
  testing_support::TestServer server(plans::WsEndpoint2);
  constexpr std::size_t first = 16;
  constexpr std::size_t more = 32;
  std::vector<std::unique_ptr<PlainClient>> clients;
  clients.reserve(first + more);
  for (std::size_t i = 0; i < first; ++i) clients.push_back(openIdleChannel(server.port()));
  const std::size_t before = settledHeapBytes();

  for (std::size_t i = 0; i < more; ++i) clients.push_back(openIdleChannel(server.port()));
  const std::size_t client = more * sizeof(PlainClient);
  const std::size_t perConnection = (settledHeapBytes() - before - client) / more;

  constexpr std::size_t buffers = ws::wsUpgrader.readBufferSize + ws::wsFrameHeaderRoom +
                                  ws::wsUpgrader.writeBufferSize;
  EXPECT_LE(perConnection, buffers + 1024);
}

// A plan directory of the test's own as the working directory, for as long
// as it lives.
class PlanDirectory {
 public:
  PlanDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "channel-memory-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    std::filesystem::create_directory(root_ / "variety-diets");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  ~PlanDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// Whether the plan file is there, waiting up to ten seconds for it.
bool appears(const std::filesystem::path& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(path);
}

// An idle save channel holds what an idle load channel holds: nothing of
// its upgrade head (here 256 KiB of short fields), nothing of the round it
// has saved, no chain of reads waiting. Measured as above.
TEST(ChannelMemory, AnIdleSaveChannelHoldsItsTwoBuffersAndLittleMore) {
  PlanDirectory directory;
  testing_support::TestServer server(plans::WsEndpoint);
  std::string fields;
  for (int k = 0; fields.size() < 256 * 1024; ++k) fields += "X-Filler-" + std::to_string(k) + ": value\r\n";
  int rounds = 0;
  auto openIdle = [&] {
    auto client = std::make_unique<PlainClient>(server.port());
    upgrade(*client, "/socket", fields);
    std::string round = testing_support::textFrame("{\"Menu\":\"x\"}") +
                        testing_support::textFrame("{\"Greeting\":\"plan" + std::to_string(rounds) + "\"}");
    for (int meal = 0; meal < 5; ++meal) round += testing_support::textFrame("[{\"ItemKey\":\"rice\",\"GmWt_1\":150}]");
    EXPECT_TRUE(client->send(round));
    EXPECT_TRUE(appears("variety-diets/plan" + std::to_string(rounds++) + ".txt"));
    return client;
  };
  constexpr std::size_t first = 8;
  constexpr std::size_t more = 16;
  std::vector<std::unique_ptr<PlainClient>> clients;
  clients.reserve(first + more);
  for (std::size_t i = 0; i < first; ++i) clients.push_back(openIdle());
  const std::size_t before = settledHeapBytes();
  for (std::size_t i = 0; i < more; ++i) clients.push_back(openIdle());
  const std::size_t perConnection = (settledHeapBytes() - before - more * sizeof(PlainClient)) / more;

  constexpr std::size_t buffers = ws::wsUpgrader.readBufferSize + ws::wsFrameHeaderRoom +
                                  ws::wsUpgrader.writeBufferSize;
  EXPECT_LE(perConnection, buffers + 1024);
}

// A peer that asks for a long plan and reads nothing holds the plan's lines
// and one slice of its reply, not the reply: here 4 MiB of "<", which the
// reply escapes to 24 MiB.
TEST(ChannelMemory, APeerThatDoesNotReadHoldsThePlanNotItsReply) {
  PlanDirectory directory;
  constexpr std::size_t planBytes = 4u << 20;
  {
    std::ofstream plan("variety-diets/big.txt", std::ios::binary);
    const std::string line = std::string(1023, '<') + "\n";
    for (std::size_t written = 0; written < planBytes; written += line.size()) plan << line;
  }
  testing_support::TestServer server(plans::WsEndpoint2);
  PlainClient client(server.port());
  upgrade(client, "/socket2");
  const std::size_t before = settledHeapBytes();
  ASSERT_TRUE(client.send(testing_support::textFrame("{\"Greeting\":\"big\"}")));
  char header[10];  // the reply is under way once its frame header has come
  ASSERT_TRUE(client.read(header, sizeof header));
  const std::size_t held = settledHeapBytes() - before;
  EXPECT_GT(held, planBytes / 2);
  EXPECT_LE(held, planBytes + ws::wsSliceBytes + 64 * 1024);
}

}  // namespace
