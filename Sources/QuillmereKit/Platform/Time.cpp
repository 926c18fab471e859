/*
 * Converts between seconds since the Unix epoch and ISO 8601 text by whole-day arithmetic, without
 * the C library's calendar or time zone. Formatting splits the seconds into days and a remainder,
 * then turns the days into a civil date in UTC. Parsing checks the text by position, goes the
 * other way and takes the zone offset off. The system clock feeds both Date::now() and the one
 * shared Clock object.
 */
#include "Platform/Time.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quillmere {

Date Date::now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return fromUnix(std::chrono::duration<double>(since).count());
}

namespace {
// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day falls at the end and January and February count to
  // the year before.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 (the -3 wraps in unsigned arithmetic, which comes out right): 1 January is
  // month 10, so (153 * 10 + 2) / 5 + 1 - 1 = day 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing: day 1460 gives 1459 / 365 = 3, so 29 February stays
  // in its own year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

class SystemClock final : public Clock {
 public:
  Date now() const override { return Date::now(); }
};
}  // namespace

std::string Date::iso8601(bool fractionalSeconds) const {
  double unix = unixTime();
  if (!std::isfinite(unix)) unix = 0;
  double whole = std::floor(unix);
  long long millis = fractionalSeconds ? std::llround((unix - whole) * 1000) : 0;
  long long secs = static_cast<long long>(whole);
  // A fraction such as 0.9996 rounds to 1000 ms, which three digits cannot hold, so it carries
  // into the seconds.
  if (millis == 1000) {
    millis = 0;
    secs += 1;
  }
  // Rounds down before 1970 too: second -1 gives day -1 and remainder 86399, which is 23:59:59.
  long long days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  long long rem = secs - days * 86400;
  long long y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  if (fractionalSeconds) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", y, m, d, rem / 3600,
                  rem % 3600 / 60, rem % 60, millis);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, rem / 3600,
                  rem % 3600 / 60, rem % 60);
  }
  return buf;
}

std::optional<Date> Date::parseISO8601(std::string_view t) {
  auto digits = [&](std::size_t at, std::size_t count, int& out) {
    if (at + count > t.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  // The length test must precede the direct indexing; 20 is the 19 characters up to the seconds
  // plus a zone.
  if (!digits(0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(5, 2, month) || t[7] != '-' ||
      !digits(8, 2, day) || t[10] != 'T' || !digits(11, 2, hour) || t[13] != ':' ||
      !digits(14, 2, minute) || t[16] != ':' || !digits(17, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::size_t at = 19;
  double fraction = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    double scale = 0.1;
    std::size_t start = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      fraction += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  int offset = 0;
  if (at < t.size() && t[at] == 'Z') {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    int oh, om;
    if (!digits(at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(at + 4, 2, om))
      return std::nullopt;
    // Local time is ahead of UTC by this much: +02:00 gives 7200, subtracted below.
    offset = (oh * 3600 + om * 60) * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  double unix = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset) + fraction;
  return fromUnix(unix);
}

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}

}  // namespace quillmere
