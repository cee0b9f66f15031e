/*
 * Hashes the buffer with OpenSSL's one-shot EVP_Digest; a digest length other than 64 bytes counts
 * as a failure too.
 */
#include <openssl/evp.h>

#include "core/util/errors.h"
#include "core/verify/sha512.h"

namespace reelhaul {

Sha512Digest sha512(std::string_view bytes) {
  Sha512Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha512(), nullptr) != 1 ||
      length != digest.size()) {
    throw ReelhaulError("SHA-512: OpenSSL failed");
  }
  return digest;
}

}  // namespace reelhaul
