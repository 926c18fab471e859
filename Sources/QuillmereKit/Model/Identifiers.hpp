// Permanent identifiers of nodes, connections and versions, and the short per-graph node handles
// people and assistants read and type ("n" followed by the number).
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/JSON.hpp"
#include "Platform/UUID.hpp"

namespace quillmere {

/// A UUID wrapped in a type of its own per kind of entity, so that the kinds never mix. The text
/// form is the lowercased 36-character UUID text; identifiers order by that text (which is the
/// same as ordering their bytes).
template <class Tag>
struct EntityID {
  UUID uuid;

  EntityID() = default;
  explicit EntityID(const UUID& uuid) : uuid(uuid) {}

  /// A new identifier wrapping a fresh random (version 4) UUID.
  static EntityID random() { return EntityID(UUID::random()); }
  /// Reads exactly the 36-character hyphenated form, letters in either case; nothing otherwise.
  static std::optional<EntityID> fromString(std::string_view text) {
    auto parsed = UUID::parse(text);
    return parsed ? std::optional(EntityID(*parsed)) : std::nullopt;
  }

  std::string string() const { return uuid.string(); }
  std::string description() const { return string(); }

  /// JSON form: the text form as a JSON string.
  Json toJSON() const { return string(); }
  /// Reads a JSON string; another type is a type mismatch, a text that is not a UUID is
  /// dataCorrupted with the description "Invalid UUID " + text.
  static EntityID fromJSON(const JSONReader& reader) {
    std::string text = reader.string();
    auto id = fromString(text);
    if (!id) reader.corrupted("Invalid UUID " + text);
    return *id;
  }

  friend bool operator==(const EntityID&, const EntityID&) = default;
  friend auto operator<=>(const EntityID&, const EntityID&) = default;
};

struct NodeIDTag {};
struct EdgeIDTag {};
struct VersionIDTag {};
using NodeID = EntityID<NodeIDTag>;
using EdgeID = EntityID<EdgeIDTag>;
using VersionID = EntityID<VersionIDTag>;

/// The short number of a node, unique within one graph and always at least 1.
struct NodeHandle {
  std::int64_t number = 1;

  NodeHandle() = default;
  /// The number must be at least 1: callers check numbers that come from outside first.
  explicit NodeHandle(std::int64_t number);

  /// Reads "n" followed by an optionally signed decimal integer (leading zeros allowed) that is
  /// at least 1; nothing for any other text.
  static std::optional<NodeHandle> parse(std::string_view text);
  /// "n" followed by the number in decimal.
  std::string description() const {
    // Appended, not "n" + text: GCC 12 warns falsely about that form once it is inlined.
    std::string text = "n";
    text += std::to_string(number);
    return text;
  }

  /// JSON form: the bare integer.
  Json toJSON() const { return number; }
  /// Reads an integer; below 1 is dataCorrupted.
  static NodeHandle fromJSON(const JSONReader& reader);

  friend bool operator==(const NodeHandle&, const NodeHandle&) = default;
  friend auto operator<=>(const NodeHandle&, const NodeHandle&) = default;
};

}  // namespace quillmere

template <class Tag>
struct std::hash<quillmere::EntityID<Tag>> {
  std::size_t operator()(const quillmere::EntityID<Tag>& id) const noexcept {
    std::uint64_t h = 0;
    for (std::uint8_t b : id.uuid.bytes) h = h * 1099511628211ULL ^ b;
    return static_cast<std::size_t>(h);
  }
};

template <>
struct std::hash<quillmere::NodeHandle> {
  std::size_t operator()(const quillmere::NodeHandle& h) const noexcept {
    return std::hash<std::int64_t>()(h.number);
  }
};
