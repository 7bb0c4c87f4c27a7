#include "plans/load_channel.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/blocking_work.hpp"
#include "plans/decode_message.hpp"
#include "plans/peer_gone.hpp"
#include "plans/plan_jobs.hpp"
#include "plans/plan_messages.hpp"
#include "plans/plan_names.hpp"
#include "plans/plan_store.hpp"
#include "plans/reply_budget.hpp"
#include "ws/ws_serve.hpp"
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

using Peer = http::Socket::native_handle_type;

// One run of a load: dropped when its peer is gone by the time it starts,
// also when it runs again after waiting for a handle on the plan.
base::JobRun<Loaded> loadJob(Peer peer, const std::string& path, std::size_t room, Backoff& heldPauses) {
  Loaded loaded;
  if (peerIsGone(peer)) {
    loaded.peerGone = true;
    return base::JobRun<Loaded>::finished(std::move(loaded));
  }
  base::JobRun<PlanRead> read = readRun(path, room, heldPauses);
  if (!read.result) return base::JobRun<Loaded>::again(read.retryAfter);
  loaded.read = std::move(*read.result);
  return base::JobRun<Loaded>::finished(std::move(loaded));
}

// The lines of the plan `planName`; the check runs once per request,
// whatever the name. The file is closed before the caller sends anything. A
// plan longer than a small one waits for its room in the reply budget first.
// A plan in the page cache is read here on the loop, which costs less than
// the hand-off to a worker and back; any other on a worker.
asio::awaitable<Loaded> loadPlan(Peer peer, const std::string& planName) {
  const std::string directory = planStore().currentPlanDirectory();
  Loaded loaded;
  if (!validPlanName(planName)) co_return loaded;
  const std::string path = planPath(directory, planName);
  ReplyBudget::Share share;
  Backoff heldPauses = shortBackoff();
  for (;;) {
    const std::size_t room = std::max(unbudgetedBytes, share.bytes());
    const base::Workers::Key key{path, base::Workers::Access::shared};
    if (std::optional<PlanRead> read = readCachedRun(base::diskWork(), key, room)) {
      loaded.read = std::move(*read);
    } else {
      loaded = co_await base::blockingJob(base::diskWork(), key, [&] { return loadJob(peer, path, room, heldPauses); });
    }
    if (loaded.read.wantsRoom == 0) break;
    // Given back before waiting, so that no load holds room while it waits.
    share = {};
    share = co_await replyBudget().take(loaded.read.wantsRoom);
  }
  if (share.bytes() > 0) loaded.share = std::move(share);
  co_return loaded;
}

// What an open load channel keeps between its requests.
struct LoadSession {
  explicit LoadSession(ws::WsConnection upgraded) : connection(std::move(upgraded)) {}

  ws::WsConnection connection;
  Mess msg0;  // the plan name carries over from request to request

  // A failed send ends nothing: the next read finds a broken connection.
  asio::awaitable<bool> onMessage(std::string value) {
    bool named = co_await takeName(std::move(value), msg0);
    if (!named) co_return false;
    Loaded loaded = co_await loadPlan(connection.stream().native_handle(), msg0.Greeting);
    if (!loaded.peerGone) co_await connection.sendLines(json::LineListEncoder(loaded.read.lines));
    co_return true;
  }
};

}  // namespace

// The channel goes on apart from the request that opened it, so that none of
// the HTTP request's state stays with an idle connection.
asio::awaitable<void> WsEndpoint2(http::ResponseWriter& writer, http::Request& request) {
  std::optional<ws::WsConnection> connection = co_await ws::wsUpgrade(writer, request);
  if (!connection) co_return;
  ws::wsServeMessages(std::make_unique<LoadSession>(std::move(*connection)));
}

}  // namespace plans
