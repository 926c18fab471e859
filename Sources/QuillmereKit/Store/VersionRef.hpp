// Version references: how people and assistants name a version ("v" and its number, v1, v2, …)
// instead of its identifier. Reading a reference is forgiving about decoration (blanks, "@", the
// letter's case) and strict about the number. Translating between numbers and identifiers needs a
// project file: ProjectStore::reference, allReferences and version do that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

/// A version named by its number. A reference made from a number takes it unchecked; only one
/// read from text is guaranteed to be above 0. Holds no tie to a project.
struct VersionRef {
  std::int64_t number = 0;

  VersionRef() = default;
  explicit VersionRef(std::int64_t number) : number(number) {}

  /// Reads "v3", "V3", "3", "@3", "@v3", "v+3", "v007" (with spaces or tabs around them) as a
  /// reference; nothing for any other text: no number, a number of 0 or below or beyond 64 bits,
  /// inner blanks, other characters, line breaks, "v@3", "vv3", "@@3".
  static std::optional<VersionRef> parse(std::string_view text);

  /// "v" followed by the number in decimal.
  std::string description() const {
    // Appended rather than "v" + text, which draws a false -Wrestrict warning from GCC 12 at -O2.
    std::string text = "v";
    text += std::to_string(number);
    return text;
  }

  friend bool operator==(const VersionRef&, const VersionRef&) = default;
  friend auto operator<=>(const VersionRef&, const VersionRef&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::VersionRef> {
  std::size_t operator()(const quillmere::VersionRef& ref) const noexcept {
    return std::hash<std::int64_t>()(ref.number);
  }
};
