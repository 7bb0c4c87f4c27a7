#include "plans/save_channel.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "plans/plan_file.hpp"
#include "plans/plan_jobs.hpp"
#include "plans/plan_messages.hpp"
#include "plans/plan_names.hpp"
#include "plans/plan_store.hpp"
#include "plans/plan_text.hpp"
#include "plans/plan_workers.hpp"
#include "plans/receive_name.hpp"
#include "ws/ws_upgrade.hpp"

namespace plans {
namespace {

// Message 1: what a menu gives counts even when it then fails on a type.
asio::awaitable<bool> receiveMenu(ws::WsConnection& connection) {
  bool received = co_await receiveDecoded(connection, [](std::string_view value) {
    DecodedMenu menu = decodeMenu(value);
    if (menu.status != DecodeStatus::syntaxFailure) planStore().mergeMenu(menu);
    return menu.status;
  });
  co_return received;
}

// Messages 3 to 7, each made into its meal block as it arrives.
asio::awaitable<bool> receiveMeal(ws::WsConnection& connection, PlanText& text,
                                  std::string_view header) {
  bool received = co_await receiveDecoded(
      connection, [&text, header](std::string_view value) { return addMealBlock(text, header, value); });
  co_return received && !text.tooLong();
}

// The seven messages of one round, as the plan's text. Nothing when the
// channel must end.
asio::awaitable<std::optional<PlanText>> receiveRound(ws::WsConnection& connection,
                                                      Mess& msg0) {
  bool received = co_await receiveMenu(connection);
  if (!received) co_return std::nullopt;
  received = co_await receiveName(connection, msg0);
  if (!received) co_return std::nullopt;
  PlanText text;
  for (std::string_view header : mealHeaders) {
    received = co_await receiveMeal(connection, text, header);
    if (!received) co_return std::nullopt;
  }
  co_return text;
}

// The check runs once per complete round, whatever the name. A refused name
// or a plan that cannot be written is dropped silently. Saves of one plan
// run one at a time, in the order their rounds ended.
asio::awaitable<void> saveRound(const std::string& planName, const PlanText& text) {
  const std::string directory = planStore().currentPlanDirectory();
  if (!validPlanName(planName)) co_return;
  const std::string path = planPath(directory, planName);
  const PlanWorkers::Key key{path, PlanWorkers::Access::exclusive};
  PlanSave save(path, text);
  co_await planJob(diskWork(), key, [&] { return saveRun(save); });
}

// What an open save channel keeps from round to round.
struct SaveSession {
  ws::WsConnection connection;
  Mess msg0;  // the plan name carries over from round to round
};

asio::awaitable<void> receiveRounds(std::unique_ptr<SaveSession> session) {
  for (;;) {
    std::optional<PlanText> text = co_await receiveRound(session->connection, session->msg0);
    if (!text) break;
    co_await saveRound(session->msg0.Greeting, *text);
  }
  ws::wsClose(session->connection);
}

}  // namespace

// The channel goes on apart from the request that opened it, so that none of
// the HTTP request's state (its head, its fields) stays with the connection.
asio::awaitable<void> WsEndpoint(http::ResponseWriter& writer, http::Request& request) {
  std::optional<ws::WsConnection> connection = co_await ws::wsUpgrade(writer, request);
  if (!connection) co_return;
  auto session = std::make_unique<SaveSession>(SaveSession{std::move(*connection), {}});
  auto executor = session->connection.socket.get_executor();
  asio::co_spawn(executor, receiveRounds(std::move(session)), asio::detached);
}

}  // namespace plans
