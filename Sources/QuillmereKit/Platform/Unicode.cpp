/*
 * Converts UTF-8 into ICU's UTF-16 strings or into UTF-32 code points, works there, and converts
 * the result back. Segmentation, case mapping and normalization pass through toICU and fromICU;
 * trimming and UTF-16 length pass through codePoints. Comparison and grapheme counting settle pure
 * ASCII text without ICU. No state is kept between calls, and where ICU reports a failure the
 * result falls back to a simpler one instead of an exception.
 */
#include "Platform/Unicode.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quillmere::unicode {

namespace {
icu::UnicodeString toICU(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

template <class Predicate>
std::string trimming(std::string_view text, Predicate isSpace) {
  // Whole code points are tested, so a multi-byte space such as U+00A0 is never cut in half. Text
  // of spaces alone ends with begin == end and gives "".
  std::u32string points = codePoints(text);
  std::size_t begin = 0, end = points.size();
  while (begin < end && isSpace(points[begin])) ++begin;
  while (end > begin && isSpace(points[end - 1])) --end;
  return fromCodePoints(std::u32string_view(points).substr(begin, end - begin));
}
}  // namespace

std::vector<std::string> graphemes(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  icu::UnicodeString u = toICU(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    // Without a break iterator each code point stands as its own element.
    for (char32_t c : codePoints(text)) out.push_back(fromCodePoints(std::u32string(1, c)));
    return out;
  }
  it->setText(u);
  int32_t start = it->first();
  // Boundaries are UTF-16 offsets, and each neighbouring pair encloses one cluster: "e" followed
  // by U+0301 has boundaries 0 and 2, so both units come out as one element.
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    out.push_back(fromICU(icu::UnicodeString(u, start, end - start)));
  }
  return out;
}

std::size_t graphemeCount(std::string_view text) {
  if (isASCII(text)) {
    // CR LF is one character; every other ASCII byte is one.
    std::size_t count = text.size();
    // "a\r\nb" has 4 bytes and one pair, giving 3. Writing i + 1 < size() keeps empty text from
    // wrapping below zero.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '\r' && text[i + 1] == '\n') --count;
    return count;
  }
  return graphemes(text).size();
}

std::string firstGrapheme(std::string_view text) {
  auto all = graphemes(text);
  return all.empty() ? std::string() : all.front();
}

// The root locale keeps "I" mapping to "i"; Turkish rules would give a dotless letter.
std::string lowercased(std::string_view text) { return fromICU(toICU(text).toLower(icu::Locale::getRoot())); }

std::string uppercased(std::string_view text) { return fromICU(toICU(text).toUpper(icu::Locale::getRoot())); }

std::string caseFolded(std::string_view text) { return fromICU(toICU(text).foldCase()); }

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString out = normalizer->normalize(toICU(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return fromICU(out);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII text is already in NFC, so differing bytes settle the answer without normalizing.
  if (isASCII(a) && isASCII(b)) return false;
  return nfc(a) == nfc(b);
}

int canonicalCompare(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (isASCII(a) && isASCII(b)) return a < b ? -1 : 1;
  // Byte order of UTF-8 is also code point order, so comparing the composed strings needs no
  // decoding.
  std::string na = nfc(a), nb = nfc(b);
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

bool isNarrowWhitespace(char32_t c) {
  return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWideWhitespace(char32_t c) {
  if (isNarrowWhitespace(c) || isNewline(c)) return true;
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isWhiteSpaceProperty(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string trimmingNarrow(std::string_view text) { return trimming(text, isNarrowWhitespace); }

std::string trimmingWide(std::string_view text) { return trimming(text, isWideWhitespace); }

std::u32string codePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Advances i by at least one byte and sets c negative for an ill-formed sequence, so the loop
    // ends and the bad bytes become U+FFFD.
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string fromCodePoints(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    uint8_t buf[4];
    int32_t n = 0;
    UBool error = false;
    // Surrogates and values above U+10FFFF set error; 0xD800, for one, comes out as the three
    // bytes of U+FFFD.
    U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
    if (error) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
  }
  return out;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  // Code points above U+FFFF need a surrogate pair: U+1F600 counts 2, "a" counts 1.
  for (char32_t c : codePoints(text)) n += c > 0xFFFF ? 2 : 1;
  return n;
}

bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace quillmere::unicode
