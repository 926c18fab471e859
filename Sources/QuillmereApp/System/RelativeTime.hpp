// How long ago something happened, in the user's words: ICU's relative date-time formatter in its
// short style for the default locale ("5 min. ago", "yesterday" stays numeric: "1 day ago").
#pragma once

#include <QString>

#include "Platform/Time.hpp"

namespace quillmere {

/// The phrase for `date` seen from `now`, counted in the largest unit that fits (seconds, minutes,
/// hours, days, weeks, months, years), the count truncated towards zero; `locale` is an ICU locale
/// name, empty for the user's own.
QString relativeTimePhrase(Date date, Date now, const char* locale = "");

/// "edited " followed by the phrase of `date` relative to now.
QString editedPhrase(Date date);

}  // namespace quillmere
