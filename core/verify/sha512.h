#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace reelhaul {

using Sha512Digest = std::array<std::uint8_t, 64>;

// SHA-512 of one buffer, from the platform's crypto library (OpenSSL's libcrypto, Windows' BCrypt).
// Throws ReelhaulError when the library fails.
Sha512Digest sha512(std::string_view bytes);

}  // namespace reelhaul
