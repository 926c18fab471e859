// Unicode text helpers on ICU. Every function takes and returns UTF-8; ill-formed input is
// treated as U+FFFD and never crashes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::unicode {

/// Characters as a person perceives them (extended grapheme clusters).
std::vector<std::string> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
/// The first grapheme cluster, or "" for empty text.
std::string firstGrapheme(std::string_view text);

/// Full Unicode case mappings, independent of any locale.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
std::string caseFolded(std::string_view text);

/// Canonical composition (NFC).
std::string nfc(std::string_view text);
/// Whether two texts are canonically equivalent (precomposed and decomposed letters are equal).
bool canonicallyEqual(std::string_view a, std::string_view b);
/// Orders texts by their canonical composition, byte by byte; 0 when canonically equal.
int canonicalCompare(std::string_view a, std::string_view b);

/// Narrow white space: the space separators (general category Zs) and the tab.
bool isNarrowWhitespace(char32_t c);
/// Line breaks: U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isNewline(char32_t c);
/// Wide white space: narrow white space, line breaks and every other separator (category Z).
bool isWideWhitespace(char32_t c);
/// The White_Space property.
bool isWhiteSpaceProperty(char32_t c);

/// Removes leading and trailing narrow white space.
std::string trimmingNarrow(std::string_view text);
/// Removes leading and trailing wide white space.
std::string trimmingWide(std::string_view text);

/// The code points of a text.
std::u32string codePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view text);
/// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);
bool isASCII(std::string_view text);

}  // namespace quillmere::unicode
