#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Instants as the ASC MHL files write them. An instant is a count of nanoseconds since the Unix
// epoch (UTC), which spans the years 1678 to 2261.
namespace reelhaul {

inline constexpr std::int64_t NANOS_PER_SECOND = 1'000'000'000;

// xs:dateTime in local time with the local offset: "2026-12-16T05:30:05+09:00", with a fraction
// of a second only when the instant has one ("2026-12-16T05:30:05.25+09:00").
std::string xs_datetime_local(std::int64_t unix_ns);

// UTC date and time for file names: "2026-12-16_053005".
std::string utc_name_stamp(std::int64_t unix_ns);

// Reads xs:dateTime with "Z" or an offset (fractions to the nanosecond). nullopt for a time
// without a zone, which names no instant, and for malformed text.
std::optional<std::int64_t> parse_xs_datetime(std::string_view text);

// The current time, to the whole second.
std::int64_t unix_now_ns();

}  // namespace reelhaul
