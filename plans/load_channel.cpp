#include "plans/load_channel.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "channel/json.hpp"
#include "channel/ws_upgrade.hpp"
#include "plans/plan_file.hpp"
#include "plans/plan_names.hpp"
#include "plans/plan_reader.hpp"
#include "plans/plan_store.hpp"
#include "plans/plan_workers.hpp"
#include "plans/receive_name.hpp"

namespace plans {
namespace {

// The reply, a JSON array of the plan's lines, written as they are read.
class ReplyText final : public LineSink {
 public:
  // Room for a plan of a few dozen items at once; a longer one grows.
  static constexpr std::size_t typicalReplyBytes = 2048;

  ReplyText() {
    text_.reserve(typicalReplyBytes);
    text_ += '[';
  }
  void line(std::string_view line) override {
    if (text_.size() > 1) text_ += ',';
    channel::appendJsonString(text_, line);
  }
  std::string finish() && {
    text_ += "]\n";
    return std::move(text_);
  }

 private:
  std::string text_;
};

// The check runs once per request, whatever the name. The file is closed
// before the caller sends anything, so a connection holds no plan open
// between requests.
std::string loadReply(const std::string& planName) {
  std::string directory = planStore().currentPlanDirectory();
  std::string fileName = planPath(directory, planName);
  ReplyText reply;
  if (!validPlanName(planName)) return std::move(reply).finish();
  std::optional<PlanFile> file = openPlanFile(fileName);
  if (!file) return std::move(reply).finish();
  readPlanLines(*file, reply);
  file->close();
  return std::move(reply).finish();
}

// What an open load channel keeps from request to request.
struct LoadSession {
  channel::WsConnection connection;
  channel::Mess msg0;  // the plan name carries over from request to request
};

void awaitNextRequest(std::unique_ptr<LoadSession> session);

// Answers the requests the peer has sent, in order, until nothing received
// is left unread; then waits for more with no task alive.
asio::awaitable<void> answerRequests(std::unique_ptr<LoadSession> session) {
  channel::WsConnection& connection = session->connection;
  for (;;) {
    bool received = co_await receiveName(connection, session->msg0);
    if (!received) break;
    // The file's reads and the reply's encoding, however long, off the
    // threads that serve connections.
    const std::string& planName = session->msg0.Greeting;
    std::string reply = co_await onPlanWorker([&] { return loadReply(planName); });
    // A failed send ends nothing: the next read finds a broken connection.
    co_await channel::wsSendText(connection, reply);
    if (channel::wsNothingUnread(connection)) {
      awaitNextRequest(std::move(session));
      co_return;
    }
  }
  channel::wsClose(connection);
}

// Allocates exactly what is asked. Asio gives a handler without an allocator
// of its own a block from its recycling cache, often one much larger.
template <typename T>
struct ExactAllocator : std::allocator<T> {
  ExactAllocator() = default;
  template <typename U>
  ExactAllocator(const ExactAllocator<U>&) {}
};

// What an idle channel's wait for input runs when it ends, whatever it ends
// with (the read that follows tells): the answers, on the connection's own
// executor. The wait itself ends on the connection's event loop; naming that
// loop's executor and an exact allocator keeps the pending wait at 152 bytes,
// where Asio's defaults make it 320.
class ResumeOnInput {
 public:
  using executor_type = asio::io_context::executor_type;
  using allocator_type = ExactAllocator<void>;

  ResumeOnInput(std::unique_ptr<LoadSession> session, executor_type loop)
      : session_(std::move(session)), loop_(loop) {}

  executor_type get_executor() const noexcept { return loop_; }
  allocator_type get_allocator() const noexcept { return {}; }

  void operator()(std::error_code) {
    auto executor = session_->connection.socket.get_executor();
    asio::co_spawn(executor, answerRequests(std::move(session_)), asio::detached);
  }

 private:
  std::unique_ptr<LoadSession> session_;
  executor_type loop_;
};

// An idle channel is its session and one pending wait for readiness: no
// coroutine frames, no read in progress. Every connection's socket belongs to
// an io_context, the server's event loop.
void awaitNextRequest(std::unique_ptr<LoadSession> session) {
  asio::ip::tcp::socket& socket = session->connection.socket;
  auto& loop = static_cast<asio::io_context&>(asio::query(socket.get_executor(), asio::execution::context));
  socket.async_wait(asio::socket_base::wait_read, ResumeOnInput(std::move(session), loop.get_executor()));
}

}  // namespace

// The channel goes on apart from the request that opened it, so that none of
// the HTTP request's state stays with an idle connection.
asio::awaitable<void> WsEndpoint2(http::ResponseWriter& writer, http::Request& request) {
  channel::WsUpgradeResult upgrade = co_await channel::wsUpgrade(writer, request);
  if (!upgrade.connection) co_return;
  awaitNextRequest(std::make_unique<LoadSession>(LoadSession{std::move(*upgrade.connection), {}}));
}

}  // namespace plans
