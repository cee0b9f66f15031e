#pragma once
#include <string>
#include <string_view>

#include "core/verify/sha512.h"

namespace reelhaul {

// The C4 id (SMPTE ST 2114) of a SHA-512 digest: "c4" and the digest as one big-endian number in
// base 58, left-padded with "1" to 88 digits. 90 characters in all.
std::string c4_id_of_digest(const Sha512Digest& digest);

// The C4 id of a buffer's bytes.
std::string c4_id(std::string_view bytes);

}  // namespace reelhaul
