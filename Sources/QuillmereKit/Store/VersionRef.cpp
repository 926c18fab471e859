// Reading version references from text.
#include "Store/VersionRef.hpp"

#include <charconv>

#include "Platform/Unicode.hpp"

namespace quillmere {

std::optional<VersionRef> VersionRef::parse(std::string_view text) {
  // Only spaces, tabs and other space separators are trimmed: a line break makes the text fail.
  std::string trimmed = unicode::trimmingNarrow(text);
  std::string_view rest = trimmed;
  if (rest.starts_with('@')) rest.remove_prefix(1);
  if (rest.starts_with('v') || rest.starts_with('V')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;

  bool negative = false;
  if (rest.front() == '+' || rest.front() == '-') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  // Parsed as a positive magnitude: a negative value is refused below anyway, and from_chars
  // reports a magnitude beyond the 64-bit range.
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || end != rest.data() + rest.size()) {
    // "-9223372036854775808" is in range but negative, so it is absent like every other negative.
    return std::nullopt;
  }
  if (negative || value <= 0) return std::nullopt;
  return VersionRef(value);
}

}  // namespace quillmere
