#include <pthread.h>

#include "base/thread_name.hpp"

namespace base {

// At most 15 bytes; a longer name is left unset.
void nameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

}  // namespace base
