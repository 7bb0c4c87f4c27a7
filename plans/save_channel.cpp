#include "plans/save_channel.hpp"

#include <iterator>
#include <optional>
#include <string>

#include "channel/json.hpp"
#include "channel/ws_upgrade.hpp"
#include "plans/plan_file.hpp"
#include "plans/plan_names.hpp"
#include "plans/plan_store.hpp"
#include "plans/plan_text.hpp"

namespace plans {
namespace {

using channel::DecodeStatus;

// Reads the seven messages of one round into the plan's lines, each meal
// block made as its list arrives. Nothing when the channel must end.
asio::awaitable<std::optional<channel::LineList>> receiveRound(channel::WsConnection& connection,
                                                               channel::Mess& msg0) {
  std::optional<channel::DecodedMenu> menu =
      co_await channel::wsReadMessage(connection, &channel::decodeMenu);
  if (!menu || menu->status == DecodeStatus::syntaxFailure) co_return std::nullopt;
  // What a menu gives counts even when it then fails on a type.
  planStore().mergeMenu(*menu);
  if (menu->status != DecodeStatus::ok) co_return std::nullopt;

  std::optional<channel::DecodedName> name =
      co_await channel::wsReadMessage(connection, &channel::decodeName);
  if (!name || name->status != DecodeStatus::ok) co_return std::nullopt;
  channel::mergeInto(msg0, *name);

  channel::LineList strArray;
  for (std::size_t meal = 0; meal < std::size(mealHeaders); ++meal) {
    std::optional<channel::DecodedMealList> list =
        co_await channel::wsReadMessage(connection, &channel::decodeMealList);
    if (!list || list->status != DecodeStatus::ok) co_return std::nullopt;
    channel::LineList block = mealBlock(mealHeaders[meal], list->items);
    strArray.insert(strArray.end(), std::make_move_iterator(block.begin()),
                    std::make_move_iterator(block.end()));
  }
  co_return strArray;
}

// The check runs once per complete round, whatever the name. A refused name
// or a plan that cannot be written is dropped silently.
void saveRound(const std::string& planName, const channel::LineList& strArray) {
  std::string directory = planStore().currentPlanDirectory();
  if (!validPlanName(planName)) return;
  savePlan(planPath(directory, planName), strArray);
}

}  // namespace

asio::awaitable<void> WsEndpoint(http::ResponseWriter& writer, http::Request& request) {
  channel::WsUpgradeResult upgrade = co_await channel::wsUpgrade(writer, request);
  if (!upgrade.connection) co_return;
  channel::WsConnection& connection = *upgrade.connection;

  channel::Mess msg0;  // the plan name carries over from round to round
  for (;;) {
    std::optional<channel::LineList> strArray = co_await receiveRound(connection, msg0);
    if (!strArray) break;
    saveRound(msg0.Greeting, *strArray);
  }
  channel::wsClose(connection);
}

}  // namespace plans
