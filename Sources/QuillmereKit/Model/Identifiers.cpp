#include "Model/Identifiers.hpp"

#include <cassert>
#include <limits>

namespace quillmere {

NodeHandle::NodeHandle(std::int64_t number) : number(number) { assert(number >= 1); }

std::optional<NodeHandle> NodeHandle::parse(std::string_view text) {
  // The first character is compared whole: an "n" followed by a combining mark is not "n".
  if (text.empty() || text[0] != 'n') return std::nullopt;
  std::string_view rest = text.substr(1);
  if (!rest.empty() && static_cast<unsigned char>(rest[0]) >= 0x80) return std::nullopt;
  if (rest.empty()) return std::nullopt;
  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  // Accumulate as a negative number so that the full signed range is representable.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value < (min + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == min) return std::nullopt;
    value = -value;
  }
  if (value <= 0) return std::nullopt;
  return NodeHandle(value);
}

NodeHandle NodeHandle::fromJSON(const JSONReader& reader) {
  std::int64_t number = reader.integer();
  if (number < 1) reader.corrupted("Node handle " + std::to_string(number) + " is below 1.");
  return NodeHandle(number);
}

}  // namespace quillmere
