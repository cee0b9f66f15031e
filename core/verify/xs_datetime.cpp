/*
 * Converts between nanoseconds since the Unix epoch and calendar text. Both writers split an
 * instant with civil_of; the local one first shifts it by the zone's offset, and the parser undoes
 * such a shift by subtracting the offset it reads. Divisions round towards the past, so that
 * instants before 1970 keep the right day and second.
 */
#include "core/verify/xs_datetime.h"

#include <chrono>
#include <cstdio>

#include "core/util/local_time.h"

namespace reelhaul {
namespace {

using namespace std::chrono;

// Carries no zone: the fields are UTC or local depending on whether the caller shifted the instant
// first.
struct Civil {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
};

Civil civil_of(std::int64_t unix_ns) {
  const sys_time<nanoseconds> instant{nanoseconds{unix_ns}};
  // floor keeps the time of day from going negative: -1 ns becomes 1969-12-31 at
  // 23:59:59.999999999.
  const sys_days day_start = floor<days>(instant);
  const year_month_day date{day_start};
  const hh_mm_ss<nanoseconds> time{instant - day_start};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<unsigned>(time.hours().count()),
          static_cast<unsigned>(time.minutes().count()),
          static_cast<unsigned>(time.seconds().count()),
          static_cast<std::uint32_t>(time.subseconds().count())};
}

// On failure value may already hold 0 or the digits read so far, so it counts only when the result
// is true.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Plain division rounds towards zero; one is taken off when there is a remainder and the signs
// differ. So -1 ns lies in second -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

std::string xs_datetime_local(std::int64_t unix_ns) {
  // The offset is looked up for the instant itself, so it is the one in force then, not today's.
  const int offset = utc_offset_at(floor_div(unix_ns, NANOS_PER_SECOND));
  const Civil t = civil_of(unix_ns + offset * NANOS_PER_SECOND);
  char fraction[16] = "";
  if (t.nanos != 0) {
    std::snprintf(fraction, sizeof fraction, ".%09u", static_cast<unsigned>(t.nanos));
    // The point is at index 0 and the digits at 1 to 9. As nanos is not 0, the loop meets another
    // digit before the point: ".250000000" becomes ".25".
    for (std::size_t end = 9; fraction[end] == '0'; --end) fraction[end] = '\0';
  }
  // The sign is printed separately, so the magnitude is split: -12600 seconds give 210 minutes,
  // written "-03:30".
  const int offset_minutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u%s%c%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, fraction, offset < 0 ? '-' : '+', offset_minutes / 60, offset_minutes % 60);
  return text;
}

// Fractions are dropped, so two instants within the same second give the same stamp.
std::string utc_name_stamp(std::int64_t unix_ns) {
  const Civil t = civil_of(unix_ns);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u_%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::optional<std::int64_t> parse_xs_datetime(std::string_view text) {
  // YYYY-MM-DDThh:mm:ss[.fff…](Z|+hh:mm|-hh:mm); four-digit years only.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test comes before the first direct index; the order of these conditions keeps every
  // access inside the text.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
      !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t first = at;
    std::int64_t scale = NANOS_PER_SECOND;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // After nine digits scale reaches 0, so further digits are accepted but add nothing: the
      // fraction is cut, not rounded.
      scale /= 10;
      nanos += (text[at] - '0') * scale;
    }
    if (at == first) return std::nullopt;
  }
  int offset = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offset_hours = 0, offset_minutes = 0;
    if (!digits(text, at + 1, 2, offset_hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, offset_minutes) || offset_hours > 14 || offset_minutes > 59) {
      return std::nullopt;
    }
    // Seconds east of UTC: "+09:00" gives 32400, "-03:30" gives -12600.
    offset = (offset_hours * 60 + offset_minutes) * 60 * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // ok() refuses dates such as 30 February. Hour 24 and second 60 pass and roll over in the sum
  // below: 24:00:00 is the next day's midnight.
  if (!date.ok() || hour > 24 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t seconds_since_epoch =
      sys_days{date}.time_since_epoch().count() * std::int64_t{86400} + hour * 3600 + minute * 60 + second - offset;
  // The fraction is added before 1970 too: 1969-12-31T23:59:59.5Z is second -1 plus 500000000, so
  // -500000000.
  return seconds_since_epoch * NANOS_PER_SECOND + nanos;
}

std::int64_t unix_now_ns() {
  // Whole seconds make xs_datetime_local write this instant without a fraction.
  return duration_cast<nanoseconds>(floor<seconds>(system_clock::now()).time_since_epoch()).count();
}

}  // namespace reelhaul
