// Dates as the user's locale writes them, through ICU's date formatter (the kit already links ICU),
// so the application and its tests agree on one spelling.
#pragma once

#include <QString>

#include "Platform/Time.hpp"

namespace quillmere {

/// The date in the medium date style and the time in the short time style of `locale` (the user's
/// default locale for ""), in the local time zone; empty when ICU cannot format it.
QString mediumDateShortTime(Date date, const char* locale = "");

}  // namespace quillmere
