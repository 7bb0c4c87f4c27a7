#include "plans/thread_name.hpp"

namespace plans {

// Thread descriptions need Windows 10; nothing relies on them.
void nameThisThread(const char*) {}

}  // namespace plans
