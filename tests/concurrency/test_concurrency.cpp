// Many connections at once through the real route table: saves and loads of
// the same and of different plans, the one-way move to "normal-diets" raced
// from several connections, and the media-type table's first use. Clients are
// threads of this process, so a thread sanitizer sees both sides.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "writejson10.hpp"
#include "front/type_table.hpp"
#include "plans/plan_store.hpp"
#include "tests/support/ws_client.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::RawClient;
using testing_support::TestServer;


// Plans and files are found relative to the working directory: each test
// gets a fresh one with both plan directories and dist/.
class Concurrency : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "w10-concurrency-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* dir : {"dist", plans::varietyDiets, plans::normalDiets}) fs::create_directory(root_ / dir);
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  fs::path root_;
  fs::path previous_;
  TestServer server_{writejson10::routes(), 4};
};

// One plan: its seven messages and the lines a load gives back.
struct Plan {
  std::vector<std::string> messages;
  std::vector<std::string> lines;
};

Plan makePlan(const std::string& menu, const std::string& name, const std::string& tag, int items) {
  static const char* headers[] = {"breakfast", "morning", "lunch", "afternoon", "dinner"};
  Plan plan;
  plan.messages = {"{\"Menu\":\"" + menu + "\"}", "{\"Greeting\":\"" + name + "\"}"};
  for (int meal = 0; meal < 5; ++meal) {
    plan.lines.push_back(headers[meal]);
    std::string list = "[";
    for (int i = meal; i < items; i += 5) {
      if (list.size() > 1) list += ",";
      list += "{\"ItemKey\":\"" + tag + "-" + std::to_string(i) + "\",\"GmWt_1\":" + std::to_string(i) + "}";
      plan.lines.push_back(tag + "-" + std::to_string(i) + ":" + std::to_string(i) + ".00");
    }
    plan.messages.push_back(list + "]");
  }
  return plan;
}

std::string replyFor(const std::vector<std::string>& lines) {
  std::string reply = "[";
  for (const std::string& line : lines) reply += (reply.size() > 1 ? ",\"" : "\"") + line + "\"";
  return reply + "]\n";
}

std::string fileTextFor(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A WebSocket client of one channel over a blocking connection.
class Channel {
 public:
  Channel(unsigned short port, std::string_view path) : client_(port) {
    client_.send(testing_support::upgradeRequest(path));
    std::string answer = testing_support::switchingProtocolsAnswer();
    upgraded_ = client_.readExactly(answer.size()) == answer;
  }
  bool upgraded() const { return upgraded_; }
  void send(const std::string& message) { client_.send(testing_support::textFrame(message)); }
  void send(const Plan& plan) {
    for (const std::string& message : plan.messages) send(message);
  }
  // The save channel never answers; the server reads a ping only after it
  // has handled every message before it, so its pong says they are done.
  bool sync() {
    client_.send(testing_support::clientFrame(0x89, "s"));
    std::optional<testing_support::ServerFrame> pong = testing_support::readServerFrame(client_);
    return pong && pong->opcode() == 0xA && pong->payload == "s";
  }
  std::optional<std::string> load(const std::string& name) {
    send("{\"Greeting\":\"" + name + "\"}");
    return testing_support::readServerMessage(client_);
  }

 private:
  RawClient client_;
  bool upgraded_ = false;
};

// Each worker saves its own plan and, in turns with the others, one shared
// plan, loading both back on a second connection as it goes. Its own plan
// must come back exactly as last saved; the shared one as one of the texts
// saved under that name, whole, whoever wrote it last.
TEST_F(Concurrency, SavesAndLoadsOfTheSameAndDifferentPlans) {
  constexpr int workers = 12;
  constexpr int rounds = 6;
  std::vector<Plan> shared;
  for (int w = 0; w < workers; ++w) shared.push_back(makePlan("v", "shared", "s" + std::to_string(w), 20 + w));
  std::set<std::string> sharedReplies, sharedTexts;
  for (const Plan& plan : shared) {
    sharedReplies.insert(replyFor(plan.lines));
    sharedTexts.insert(fileTextFor(plan.lines));
  }

  std::vector<std::string> failures(workers);
  std::latch start(workers);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      std::string& failure = failures[w];
      Channel saver(server_.port(), "/socket");
      Channel loader(server_.port(), "/socket2");
      start.arrive_and_wait();  // every thread arrives, or the others wait for good
      if (!saver.upgraded() || !loader.upgraded()) {
        failure = "upgrade failed";
        return;
      }
      std::string own = "own" + std::to_string(w);
      for (int round = 0; round < rounds && failure.empty(); ++round) {
        Plan mine = makePlan("v", own, own + "r" + std::to_string(round), round * 7);
        saver.send(mine);
        saver.send(shared[w]);
        if (!saver.sync()) failure = "no pong after round " + std::to_string(round);
        std::optional<std::string> back = loader.load(own);
        if (back != replyFor(mine.lines)) failure = "own plan came back as " + back.value_or("(closed)");
        back = loader.load("shared");
        if (!back || !sharedReplies.count(*back)) failure = "shared plan came back as " + back.value_or("(closed)");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w = 0; w < workers; ++w) EXPECT_EQ(failures[w], "") << "worker " << w;

  // Where the plans went; a test before this one in the same process may
  // have moved them to "normal-diets" for good.
  std::string directory = plans::planStore().currentPlanDirectory();
  std::string other = directory == plans::normalDiets ? plans::varietyDiets : plans::normalDiets;
  fs::path plans = root_ / directory;
  EXPECT_TRUE(sharedTexts.count(fileText(plans / "shared.txt")));
  for (int w = 0; w < workers; ++w) {
    std::string own = "own" + std::to_string(w);
    Plan last = makePlan("v", own, own + "r" + std::to_string(rounds - 1), (rounds - 1) * 7);
    EXPECT_EQ(fileText(plans / (own + ".txt")), fileTextFor(last.lines)) << own;
  }
  // Nothing but the plans: no temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(plans), fs::directory_iterator()), workers + 1);
  EXPECT_TRUE(fs::is_empty(root_ / other));
}

// Savers whose menu is "n" race loaders, which run the check too. Whoever
// runs it first moves the plan directory; every save sees the move, since
// each saver's own "n" is merged before its round's check and no connection
// merges anything else.
TEST_F(Concurrency, MoveToNormalDietsRacedFromSeveralConnections) {
  constexpr int savers = 6;
  constexpr int loaders = 6;
  std::vector<std::string> failures(savers + loaders);
  std::latch start(savers + loaders);
  std::vector<std::thread> threads;
  for (int k = 0; k < savers + loaders; ++k) {
    threads.emplace_back([&, k] {
      bool saves = k < savers;
      Channel channel(server_.port(), saves ? "/socket" : "/socket2");
      start.arrive_and_wait();
      if (!channel.upgraded()) {
        failures[k] = "upgrade failed";
        return;
      }
      for (int round = 0; round < 4 && failures[k].empty(); ++round) {
        std::string name = "race" + std::to_string(k) + "-" + std::to_string(round);
        if (saves) {
          channel.send(makePlan("n", name, name, 3));
          if (!channel.sync()) failures[k] = "no pong";
        } else if (channel.load(name) != "[]\n") {
          failures[k] = "a plan nobody saved came back";
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  EXPECT_EQ(plans::planStore().currentPlanDirectory(), plans::normalDiets);
  EXPECT_TRUE(fs::is_empty(root_ / plans::varietyDiets));
  for (int k = 0; k < savers; ++k)
    for (int round = 0; round < 4; ++round) {
      std::string name = "race" + std::to_string(k) + "-" + std::to_string(round);
      EXPECT_EQ(fileText(root_ / plans::normalDiets / (name + ".txt")), fileTextFor(makePlan("n", name, name, 3).lines));
    }
}

std::string contentTypeOf(const std::string& answer) {
  std::string::size_type at = answer.find("\r\nContent-Type: ");
  if (at == std::string::npos) return "(none)";
  at += 16;
  return answer.substr(at, answer.find("\r\n", at) - at);
}

// The table is built by whichever request needs it first; several ask at
// once, each for a different extension, and every answer names the type the
// finished table holds.
TEST_F(Concurrency, MediaTypeTableFirstUsedFromSeveralConnections) {
  const std::vector<std::string> names = {"a.html", "b.css", "c.js", "d.json", "e.png", "f.svg", "g.txt", "h.wasm"};
  for (const std::string& name : names) std::ofstream(root_ / "dist" / name) << "x";

  std::vector<std::string> types(names.size());
  std::latch start(static_cast<std::ptrdiff_t>(names.size()));
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < names.size(); ++k) {
    threads.emplace_back([&, k] {
      RawClient client(server_.port());
      start.arrive_and_wait();
      client.send("GET /" + names[k] + " HTTP/1.1\r\nHost: h\r\n\r\n");
      types[k] = contentTypeOf(client.readHttpAnswer());
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string_view expected = front::typeTable().lookup(front::extensionOf(names[k]));
    EXPECT_FALSE(expected.empty()) << names[k];
    EXPECT_EQ(types[k], expected) << names[k];
  }
}

}  // namespace
