#include "plans/load_channel.hpp"

#include <optional>
#include <string>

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

}  // namespace

asio::awaitable<void> WsEndpoint2(http::ResponseWriter& writer, http::Request& request) {
  channel::WsUpgradeResult upgrade = co_await channel::wsUpgrade(writer, request);
  if (!upgrade.connection) co_return;
  channel::WsConnection& connection = *upgrade.connection;

  channel::Mess msg0;  // the plan name carries over from request to request
  for (;;) {
    bool received = co_await receiveName(connection, msg0);
    if (!received) break;
    // The file's reads and the reply's encoding, however long, off the
    // threads that serve connections.
    std::string reply = co_await onPlanWorker([&] { return loadReply(msg0.Greeting); });
    // A failed send ends nothing: the next read finds a broken connection.
    co_await channel::wsSendText(connection, reply);
  }
  channel::wsClose(connection);
}

}  // namespace plans
