/*
 * Picks a unit by the size of the gap between two dates, truncates the count and lets ICU word it
 * in the chosen locale. A failure in ICU gives an empty string.
 */
#include "System/RelativeTime.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace quillmere {

QString relativeTimePhrase(Date date, Date now, const char* locale) {
  const double seconds = date.sinceReferenceDate - now.sinceReferenceDate;
  const double magnitude = std::abs(seconds);
  struct Step {
    double limit;
    double length;
    URelativeDateTimeUnit unit;
  };
  // Limits are exclusive: 3599 seconds read as 59 minutes, 3600 as one hour. Months count as 30
  // days and years as 365, so 364 days are 12 months.
  static constexpr Step steps[] = {
      {60, 1, UDAT_REL_UNIT_SECOND},          {3600, 60, UDAT_REL_UNIT_MINUTE},
      {86400, 3600, UDAT_REL_UNIT_HOUR},      {7 * 86400, 86400, UDAT_REL_UNIT_DAY},
      {30 * 86400, 7 * 86400, UDAT_REL_UNIT_WEEK}, {365 * 86400, 30 * 86400, UDAT_REL_UNIT_MONTH},
      {INFINITY, 365 * 86400, UDAT_REL_UNIT_YEAR},
  };
  // A finite gap stops at the infinite last limit at the latest.
  const Step* step = steps;
  while (!(magnitude < step->limit)) ++step;
  // The sign carries the direction: -90 seconds pick minutes, and -1.5 truncates to -1, one minute
  // ago.
  const double count = std::trunc(seconds / step->length);

  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale chosen = *locale ? icu::Locale(locale) : icu::Locale::getDefault();
  icu::RelativeDateTimeFormatter formatter(chosen, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
  icu::UnicodeString text;
  // Zero reads as just past ("0 sec. ago"), also for a date a moment ahead of this clock.
  if (U_SUCCESS(status)) formatter.formatNumeric(count == 0 ? -0.0 : count, step->unit, text, status);
  if (U_FAILURE(status)) return {};
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString editedPhrase(Date date) { return "edited " + relativeTimePhrase(date, Date::now()); }

}  // namespace quillmere
