/*
 * Maps the two change origins to their fixed texts and back, for plain strings and for JSON. Both
 * directions must agree on the texts; reading rejects an unknown one through the reader, whose
 * corrupted() must not return.
 */
#include "Model/ChangeOrigin.hpp"

#include <string>

namespace quillmere {

std::string_view rawValue(ChangeOrigin origin) { return origin == ChangeOrigin::agent ? "agent" : "user"; }

std::optional<ChangeOrigin> changeOriginFromRawValue(std::string_view text) {
  if (text == "user") return ChangeOrigin::user;
  if (text == "agent") return ChangeOrigin::agent;
  return std::nullopt;
}

Json toJSON(ChangeOrigin origin) { return std::string(rawValue(origin)); }

ChangeOrigin changeOriginFromJSON(const JSONReader& reader) {
  std::string text = reader.string();
  auto origin = changeOriginFromRawValue(text);
  if (!origin) reader.corrupted("Cannot initialize ChangeOrigin from invalid String value " + text);
  return *origin;
}

}  // namespace quillmere
