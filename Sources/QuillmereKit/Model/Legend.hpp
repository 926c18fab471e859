// Legend categories (a name with a palette colour and a meaning), the project's colour display
// settings, and the rules that match a category name to the legend or add it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/NodeColour.hpp"
#include "Platform/JSON.hpp"

namespace quillmere {

struct NodeCategory {
  std::string name;
  PaletteColour colour = PaletteColour::blue;
  std::string meaning;

  /// A legend holds at most this many categories.
  static constexpr std::size_t limit = 8;

  /// The comparison key of a category name: trimmed of wide white space, lowercased, and a final
  /// "s" dropped when at least 4 characters long and not ending in "ss".
  static std::string key(std::string_view name);

  /// JSON: {"colour", "meaning", "name"}, all three always written and required.
  Json toJSON() const;
  static NodeCategory fromJSON(const JSONReader& reader);

  friend bool operator==(const NodeCategory& a, const NodeCategory& b);
};

/// Per-project colour display settings.
struct ColourSettings {
  bool showsColours = true;
  NodeFormat format = NodeFormat::outline;

  /// JSON: {"format", "showsColours"}, both required.
  Json toJSON() const;
  static ColourSettings fromJSON(const JSONReader& reader);

  friend bool operator==(const ColourSettings&, const ColourSettings&) = default;
};

namespace Legend {

/// Why a category could not be resolved. Carries no text: callers word it.
struct Refusal {
  enum class Kind {
    full,       // a ninth category would be created; `names` holds the legend's names in order
    emptyName,  // the name is empty after trimming
  };
  Kind kind;
  std::vector<std::string> names;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

struct Resolution {
  std::string name;                       // the name under which the category is known
  std::vector<NodeCategory> categories;  // the legend after the call
};

/// Finds the category whose key matches `name` (filling in an empty meaning) or appends a new one.
/// Matching comes before the limit, so an existing name resolves even in a full legend.
/// Throws Refusal; the given legend is never changed.
Resolution resolve(std::string_view name, std::optional<PaletteColour> colour, std::string_view meaning,
                   const std::vector<NodeCategory>& categories);

/// The first palette colour no category uses; when all are used, the colour at (count mod 8).
PaletteColour nextColour(const std::vector<NodeCategory>& categories);

}  // namespace Legend

}  // namespace quillmere
