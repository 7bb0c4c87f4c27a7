#include "plans/plan_workers.hpp"

namespace plans {

// Enough that a save stalled in fsync does not hold up every other connection's
// large decode; few enough to cost nothing while idle.
asio::thread_pool& planWorkers() {
  static asio::thread_pool workers(4);
  return workers;
}

}  // namespace plans
