#include "plans/load_channel.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "plans/peer_gone.hpp"
#include "plans/plan_jobs.hpp"
#include "plans/plan_messages.hpp"
#include "plans/plan_names.hpp"
#include "plans/plan_store.hpp"
#include "plans/plan_workers.hpp"
#include "plans/receive_name.hpp"
#include "plans/reply_budget.hpp"
#include "ws/ws_upgrade.hpp"

namespace plans {
namespace {

// A plan up to this long is read without a share of the reply budget: what a
// peer that does not read holds with it stays small.
constexpr std::size_t unbudgetedBytes = 16 * 1024;

struct Loaded {
  PlanRead read;
  ReplyBudget::Share share;  // the room the lines take, when they need one
  bool peerGone = false;
};

using Peer = asio::ip::tcp::socket::native_handle_type;

// One run of a load: dropped when its peer is gone by the time it starts,
// also when it runs again after waiting for a handle on the plan.
JobRun<Loaded> loadJob(Peer peer, const std::string& path, std::size_t room, Backoff& heldPauses) {
  Loaded loaded;
  if (peerIsGone(peer)) {
    loaded.peerGone = true;
    return JobRun<Loaded>::finished(std::move(loaded));
  }
  JobRun<PlanRead> read = readRun(path, room, heldPauses);
  if (!read.result) return JobRun<Loaded>::again(read.retryAfter);
  loaded.read = std::move(*read.result);
  return JobRun<Loaded>::finished(std::move(loaded));
}

// The lines of the plan `planName`; the check runs once per request,
// whatever the name. The file is closed before the caller sends anything. A
// plan longer than a small one waits for its room in the reply budget first.
asio::awaitable<Loaded> loadPlan(Peer peer, const std::string& planName) {
  const std::string directory = planStore().currentPlanDirectory();
  Loaded loaded;
  if (!validPlanName(planName)) co_return loaded;
  const std::string path = planPath(directory, planName);
  ReplyBudget::Share share;
  Backoff heldPauses = shortBackoff();
  for (;;) {
    const std::size_t room = std::max(unbudgetedBytes, share.bytes());
    const PlanWorkers::Key key{path, PlanWorkers::Access::shared};
    loaded = co_await planJob(diskWork(), key, [&] { return loadJob(peer, path, room, heldPauses); });
    if (loaded.read.wantsRoom == 0) break;
    // Given back before waiting, so that no load holds room while it waits.
    share = {};
    share = co_await replyBudget().take(loaded.read.wantsRoom);
  }
  if (share.bytes() > 0) loaded.share = std::move(share);
  co_return loaded;
}

// What an open load channel keeps from request to request.
struct LoadSession {
  ws::WsConnection connection;
  Mess msg0;  // the plan name carries over from request to request
};

void awaitNextRequest(std::unique_ptr<LoadSession> session);

// Answers the requests the peer has sent, in order, until nothing received
// is left unread; then waits for more with no task alive.
asio::awaitable<void> answerRequests(std::unique_ptr<LoadSession> session) {
  ws::WsConnection& connection = session->connection;
  for (;;) {
    bool received = co_await receiveName(connection, session->msg0);
    if (!received) break;
    Loaded loaded = co_await loadPlan(connection.socket.native_handle(), session->msg0.Greeting);
    // A failed send ends nothing: the next read finds a broken connection.
    if (!loaded.peerGone) co_await ws::wsSendLines(connection, json::LineListEncoder(loaded.read.lines));
    if (ws::wsNothingUnread(connection)) {
      awaitNextRequest(std::move(session));
      co_return;
    }
  }
  ws::wsClose(connection);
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
  std::optional<ws::WsConnection> connection = co_await ws::wsUpgrade(writer, request);
  if (!connection) co_return;
  awaitNextRequest(std::make_unique<LoadSession>(LoadSession{std::move(*connection), {}}));
}

}  // namespace plans
