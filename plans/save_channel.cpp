#include "plans/save_channel.hpp"

#include <optional>
#include <string>

#include "channel/json.hpp"
#include "channel/ws_upgrade.hpp"
#include "plans/plan_file.hpp"
#include "plans/plan_names.hpp"
#include "plans/plan_store.hpp"
#include "plans/plan_text.hpp"
#include "plans/plan_workers.hpp"
#include "plans/receive_name.hpp"

namespace plans {
namespace {

using channel::DecodeStatus;

// Message 1: what a menu gives counts even when it then fails on a type.
asio::awaitable<bool> receiveMenu(channel::WsConnection& connection) {
  bool received = co_await receiveDecoded(connection, [](std::string_view value) {
    channel::DecodedMenu menu = channel::decodeMenu(value);
    if (menu.status != DecodeStatus::syntaxFailure) planStore().mergeMenu(menu);
    return menu.status;
  });
  co_return received;
}

// Messages 3 to 7, each made into its meal block as it arrives.
asio::awaitable<bool> receiveMeal(channel::WsConnection& connection, PlanText& text,
                                  std::string_view header) {
  bool received = co_await receiveDecoded(
      connection, [&text, header](std::string_view value) { return addMealBlock(text, header, value); });
  co_return received && !text.tooLong();
}

// The seven messages of one round, as the plan's text. Nothing when the
// channel must end.
asio::awaitable<std::optional<PlanText>> receiveRound(channel::WsConnection& connection,
                                                      channel::Mess& msg0) {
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
// or a plan that cannot be written is dropped silently.
void saveRound(const std::string& planName, const PlanText& text) {
  std::string directory = planStore().currentPlanDirectory();
  if (!validPlanName(planName)) return;
  savePlan(planPath(directory, planName), text);
}

}  // namespace

asio::awaitable<void> WsEndpoint(http::ResponseWriter& writer, http::Request& request) {
  channel::WsUpgradeResult upgrade = co_await channel::wsUpgrade(writer, request);
  if (!upgrade.connection) co_return;
  channel::WsConnection& connection = *upgrade.connection;

  channel::Mess msg0;  // the plan name carries over from round to round
  for (;;) {
    std::optional<PlanText> text = co_await receiveRound(connection, msg0);
    if (!text) break;
    co_await onPlanWorker([&] {
      saveRound(msg0.Greeting, *text);
      return true;
    });
  }
  channel::wsClose(connection);
}

}  // namespace plans
