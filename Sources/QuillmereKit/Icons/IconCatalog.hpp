// The icon catalogue: the fixed set of line icons that nodes carry by slug. The Icons layer owns
// the table (generated from the lucide outlines), the search over it and the ":slug:" tokens typed
// into titles; it takes in only the platform's geometry and Unicode helpers and hands icon records,
// outlines on a 24-unit grid and their placement to the model, the agent tools and the renderers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quillmere::IconCatalog {

/// Side of the square grid the outlines are drawn on, in grid units.
inline constexpr double gridSize = 24;

/// One icon of the table.
struct Icon {
  std::string slug;
  /// The category's display name, e.g. "Data & storage".
  std::string category;
  /// Search terms as written in the table (not trimmed).
  std::vector<std::string> terms;
  /// `folded(slug)`.
  std::string searchSlug;
  /// `folded` of each term, same order.
  std::vector<std::string> searchTerms;
  /// The outline in the path language (absolute M, L, C and Z).
  std::string encoded;

  friend bool operator==(const Icon&, const Icon&) = default;
};

/// One run of icons of the same category, in table order.
struct Category {
  std::string name;
  std::vector<Icon> icons;

  friend bool operator==(const Category&, const Category&) = default;
};

/// Every icon in table order. Built once on first use (safe from several threads), then read-only.
const std::vector<Icon>& all();
/// The slugs of `all()`, same order.
const std::vector<std::string>& slugs();
/// The categories in table order, each with its icons.
const std::vector<Category>& categories();

/// Exact, case-sensitive lookup by slug.
std::optional<Icon> icon(std::string_view slug);
/// Whether `icon(slug)` finds an icon.
bool exists(std::string_view slug);

/// The icon's outline in grid units (y down), decoded afresh on every call; absent for an unknown
/// slug.
std::optional<Path> path(std::string_view slug);
/// Decodes outline text in the path language. Unreadable numbers are dropped and unsupported
/// commands or argument counts draw nothing; never fails.
Path decode(std::string_view encoded);

/// Scales the grid into the largest square centred in the rectangle (no flip of the y axis).
AffineTransform transform(const Rect& rect);
/// Stroke width of the outlines on the grid, in grid units.
inline constexpr double strokeWidth() { return 2; }
/// The grid stroke width scaled like `transform(rect)`.
double strokeWidth(const Rect& rect);

/// Folding for search: lower-cased, "-" and "_" read as spaces, whitespace runs collapsed to one
/// space and trimmed at both ends.
std::string folded(std::string_view text);

}  // namespace quillmere::IconCatalog
