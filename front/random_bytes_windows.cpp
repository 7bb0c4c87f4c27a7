#include "front/random_bytes.hpp"

#include <random>

#include <windows.h>
#include <bcrypt.h>

namespace front {

void fillRandomBytes(unsigned char* out, std::size_t n) {
  NTSTATUS status = ::BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (BCRYPT_SUCCESS(status)) return;
  // A boundary needs no secrecy, only to differ from answer to answer.
  std::random_device device;
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(device());
}

}  // namespace front
