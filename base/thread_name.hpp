#pragma once
// Names the calling thread, so that a thread list tells the workers apart
// from the event loops.

namespace base {

void nameThisThread(const char* name);

}  // namespace base
