// Who made a change: the person at the canvas or an assistant.
#pragma once

#include <optional>
#include <string_view>

#include "Platform/JSON.hpp"

namespace quillmere {

enum class ChangeOrigin { user, agent };

/// "user" or "agent".
std::string_view rawValue(ChangeOrigin origin);
/// Exactly "user" or "agent" (no other letter case); nothing otherwise.
std::optional<ChangeOrigin> changeOriginFromRawValue(std::string_view text);

Json toJSON(ChangeOrigin origin);
/// Reads "user" or "agent"; any other text is dataCorrupted.
ChangeOrigin changeOriginFromJSON(const JSONReader& reader);

}  // namespace quillmere
