/*
 * Takes the hash through BCrypt's steps: open the provider, create the hash, feed it, finish it.
 * Once the provider is open, a failure only clears `ok`, so that both handles are released before
 * the throw.
 */
#include <windows.h>

#include <bcrypt.h>

#include "core/util/errors.h"
#include "core/verify/sha512.h"

namespace reelhaul {

Sha512Digest sha512(std::string_view bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA512_ALGORITHM, nullptr, 0))) {
    throw ReelhaulError("SHA-512: BCrypt has no SHA-512 provider");
  }
  Sha512Digest digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes at most 4 GiB minus one per call.
  for (std::string_view rest = bytes; ok && !rest.empty();) {
    // Pieces of at most 1 GiB: 2.5 GiB go in as 1, 1 and 0.5. An empty buffer skips the loop.
    const ULONG piece = static_cast<ULONG>(rest.size() < 0x40000000 ? rest.size() : 0x40000000);
    ok = BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), piece, 0));
    rest.remove_prefix(piece);
  }
  if (ok) ok = BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) throw ReelhaulError("SHA-512: BCrypt failed");
  return digest;
}

}  // namespace reelhaul
