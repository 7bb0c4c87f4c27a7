#pragma once
// Names the calling thread, so that a thread list tells plan workers apart
// from the event loops.

namespace plans {

void nameThisThread(const char* name);

}  // namespace plans
