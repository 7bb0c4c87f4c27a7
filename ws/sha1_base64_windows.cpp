// The system's own SHA-1 (CNG) and Base64 (CryptoAPI): there is no OpenSSL
// for this target.

#include "ws/sha1_base64.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

namespace ws {

namespace {

constexpr DWORD sha1Length = 20;

// Opened once for the process and shared: a CNG algorithm handle may be used
// by many threads at once.
BCRYPT_ALG_HANDLE sha1Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  return algorithm;
}

bool sha1(std::string_view bytes, unsigned char (&digest)[sha1Length]) {
  BCRYPT_ALG_HANDLE algorithm = sha1Algorithm();
  if (algorithm == nullptr) return false;
  // The input is only read; CNG's signature takes it non-const.
  auto* input = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  NTSTATUS status =
      ::BCryptHash(algorithm, nullptr, 0, input, static_cast<ULONG>(bytes.size()), digest, sha1Length);
  return BCRYPT_SUCCESS(status);
}

}  // namespace

// An empty result on failure fails the client's check of the handshake,
// which is the most this layer can do about a broken system library.
std::string sha1Base64(std::string_view bytes) {
  unsigned char digest[sha1Length];
  if (!sha1(bytes, digest)) return {};
  constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;  // counts the terminating NUL
  if (!::CryptBinaryToStringA(digest, sha1Length, flags, nullptr, &size)) return {};
  std::string text(size, '\0');
  if (!::CryptBinaryToStringA(digest, sha1Length, flags, text.data(), &size)) return {};
  text.resize(size);  // now without the NUL
  return text;
}

}  // namespace ws
