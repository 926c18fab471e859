/*
 * Formats a date through ICU and copies the result into a QString.
 */
#include "System/DateTexts.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace quillmere {

QString mediumDateShortTime(Date date, const char* locale) {
  const icu::Locale chosen = *locale ? icu::Locale(locale) : icu::Locale::getDefault();
  const std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, chosen));
  if (!format) return {};
  icu::UnicodeString text;
  // ICU counts milliseconds, so 1.5 seconds becomes 1500.
  format->format(date.unixTime() * 1000.0, text);
  // Both sides hold UTF-16, and the explicit length avoids needing a terminator.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace quillmere
