#include "Platform/UUID.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace quillmere {

void secureRandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = getrandom(out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("The system's random source is unavailable.");
    }
    out += n;
    size -= static_cast<std::size_t>(n);
  }
}

UUID UUID::random() {
  UUID u;
  secureRandomBytes(u.bytes.data(), u.bytes.size());
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

namespace {
// Hex digit values by character, -1 for anything else: a table keeps parsing cheap when a large
// canvas loads (every node and connection carries identifiers).
constexpr std::array<std::int8_t, 256> hexValues = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return table;
}();
// Where each byte's two digits start in the 36-character form.
constexpr std::array<std::uint8_t, 16> digitOffsets = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    return std::nullopt;
  }
  UUID u;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hexValues[static_cast<unsigned char>(text[digitOffsets[i]])];
    const int low = hexValues[static_cast<unsigned char>(text[digitOffsets[i] + 1])];
    if ((high | low) < 0) return std::nullopt;
    u.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return u;
}

std::string UUID::string() const {
  static constexpr char digits[] = "0123456789abcdef";
  // Filled in place: a copy of a large version makes an id per row.
  std::string out(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    out[at++] = digits[bytes[i] >> 4];
    out[at++] = digits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace quillmere
