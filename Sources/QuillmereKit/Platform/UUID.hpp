// 128-bit UUIDs: random version 4 values from the system's random source, and their text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  /// A fresh random UUID (RFC 4122 version 4, variant 10).
  static UUID random();
  /// Reads exactly the 36-character hyphenated form, hex digits in either case; nothing else.
  static std::optional<UUID> parse(std::string_view text);
  /// The canonical 36-character text in lower case.
  std::string string() const;

  friend bool operator==(const UUID&, const UUID&) = default;
  friend auto operator<=>(const UUID&, const UUID&) = default;
};

/// Fills the buffer from the operating system's random source.
void secureRandomBytes(void* buffer, std::size_t size);

}  // namespace quillmere
