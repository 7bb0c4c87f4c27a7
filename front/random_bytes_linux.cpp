#include "front/random_bytes.hpp"

#include <cerrno>
#include <random>

#include <sys/random.h>

namespace front {

void fillRandomBytes(unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  // getrandom only fails on kernels without it; a boundary needs no secrecy.
  if (done < n) {
    std::random_device device;
    for (; done < n; ++done) out[done] = static_cast<unsigned char>(device());
  }
}

}  // namespace front
