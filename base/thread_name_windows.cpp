#include "base/thread_name.hpp"

namespace base {

// Thread descriptions need Windows 10; nothing relies on them.
void nameThisThread(const char*) {}

}  // namespace base
