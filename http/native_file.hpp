#pragma once
// The system's handle of an open file, as the server streams it.

namespace http {

#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

}  // namespace http
