#include "plans/save_channel.hpp"

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/blocking_work.hpp"
#include "plans/decode_message.hpp"
#include "plans/plan_file.hpp"
#include "plans/plan_jobs.hpp"
#include "plans/plan_messages.hpp"
#include "plans/plan_names.hpp"
#include "plans/plan_store.hpp"
#include "plans/plan_text.hpp"
#include "ws/ws_serve.hpp"
#include "ws/ws_upgrade.hpp"

namespace plans {
namespace {

// Message 1: what a menu gives counts even when it then fails on a type.
asio::awaitable<bool> takeMenu(std::string value) {
  DecodeStatus status = co_await decodeMessage(std::move(value), [](std::string_view payload) {
    DecodedMenu menu = decodeMenu(payload);
    if (menu.status != DecodeStatus::syntaxFailure) planStore().mergeMenu(menu);
    return menu.status;
  });
  co_return status == DecodeStatus::ok;
}

// Messages 3 to 7, each made into its meal block as it arrives.
asio::awaitable<bool> takeMeal(std::string value, PlanText& text, std::string_view header) {
  DecodeStatus status = co_await decodeMessage(
      std::move(value), [&text, header](std::string_view payload) { return addMealBlock(text, header, payload); });
  co_return status == DecodeStatus::ok && !text.tooLong();
}

// The check runs once per complete round, whatever the name. A refused name
// or a plan that cannot be written is dropped silently. Saves of one plan
// run one at a time, in the order their rounds ended.
asio::awaitable<void> saveRound(const std::string& planName, const PlanText& text) {
  const std::string directory = planStore().currentPlanDirectory();
  if (!validPlanName(planName)) co_return;
  const std::string path = planPath(directory, planName);
  const base::Workers::Key key{path, base::Workers::Access::exclusive};
  PlanSave save(path, text);
  co_await base::blockingJob(base::diskWork(), key, [&] { return saveRun(save); });
}

// What an open save channel keeps between its messages: the round under way.
struct SaveSession {
  explicit SaveSession(ws::WsConnection upgraded) : connection(std::move(upgraded)) {}

  ws::WsConnection connection;
  Mess msg0;             // the plan name carries over from round to round
  std::size_t next = 0;  // the round's message that comes next: menu, name, then the five meals
  PlanText text;         // the round's meal blocks so far

  asio::awaitable<bool> onMessage(std::string value) {
    bool taken = false;
    if (next == 0) {
      taken = co_await takeMenu(std::move(value));
    } else if (next == 1) {
      taken = co_await takeName(std::move(value), msg0);
    } else {
      taken = co_await takeMeal(std::move(value), text, mealHeaders[next - 2]);
    }
    if (!taken) co_return false;
    if (++next < 2 + std::size(mealHeaders)) co_return true;
    co_await saveRound(msg0.Greeting, text);
    next = 0;
    text = PlanText();
    co_return true;
  }
};

}  // namespace

// The channel goes on apart from the request that opened it, so that none of
// the HTTP request's state (its head, its fields) stays with the connection.
asio::awaitable<void> WsEndpoint(http::ResponseWriter& writer, http::Request& request) {
  std::optional<ws::WsConnection> connection = co_await ws::wsUpgrade(writer, request);
  if (!connection) co_return;
  ws::wsServeMessages(std::make_unique<SaveSession>(std::move(*connection)));
}

}  // namespace plans
