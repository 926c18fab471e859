// Ranking catalogue icons against free-text queries, and the sentence an assistant reads when it
// names an icon that does not exist.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Icons/IconCatalog.hpp"

namespace quillmere::IconSearch {

/// The limit the agent tools use when they list icons.
inline constexpr int defaultLimit = 20;

struct Results {
  /// The best hits in search order, at most the limit.
  std::vector<std::string> slugs;
  /// The number of all hits, however many the limit kept.
  int total = 0;

  bool isEmpty() const { return slugs.empty(); }
  friend bool operator==(const Results&, const Results&) = default;
};

/// Scores every icon against every folded query word (slug tiers 600/500/400/250, term tiers
/// 200/150/80, category 50; an exact folded slug gains 10,000) and orders the hits by score, then
/// shorter slug, then slug text. A query without words has no hits. `limit` must be 0 or more.
Results search(std::string_view query, const std::vector<IconCatalog::Icon>& icons, int limit);

/// The slugs of a search of the whole catalogue.
std::vector<std::string> suggestions(std::string_view query, int limit);

/// "There is no icon called "<slug>"." followed by up to three suggestions or a pointer to
/// list_icons, and, when `removable`, how to take an icon off.
std::string unknownSlugMessage(std::string_view slug, bool removable);

}  // namespace quillmere::IconSearch
