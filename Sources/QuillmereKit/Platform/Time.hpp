// Points in time as seconds since 2001-01-01 00:00:00 UTC (the form stored in project files),
// their ISO 8601 text, and the clock seam that tests replace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

/// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateUnixOffset = 978307200.0;

struct Date {
  double sinceReferenceDate = 0;  // seconds since 2001-01-01 00:00:00 UTC, fractions included

  static Date now();
  static Date fromUnix(double secondsSince1970) { return {secondsSince1970 - kReferenceDateUnixOffset}; }
  double unixTime() const { return sinceReferenceDate + kReferenceDateUnixOffset; }
  Date adding(double seconds) const { return {sinceReferenceDate + seconds}; }

  /// "2026-12-12T14:15:55Z"; with fractions "2026-12-12T14:15:55.250Z" (milliseconds).
  std::string iso8601(bool fractionalSeconds = false) const;
  /// Reads "YYYY-MM-DDTHH:MM:SS[.fff](Z|±HH:MM)"; nothing for any other text.
  static std::optional<Date> parseISO8601(std::string_view text);

  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

/// The source of the current time; tests pass a fixed or stepping clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;
  /// The system clock.
  static const Clock& system();
};

}  // namespace quillmere
