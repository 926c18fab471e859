// Icon search: every icon is scored word by word with plain string comparisons (the catalogue is
// small enough to need no index), and the hits are ranked in an order that never depends on
// hashing.
#include "Icons/IconSearch.hpp"

#include <algorithm>
#include <cassert>

#include "Platform/Unicode.hpp"

namespace quillmere::IconSearch {
namespace {

// A query is folded the same way as the slugs and terms, split into words, and scored against each
// icon by adding up the words' scores. Icons with a positive sum are sorted and cut to the limit.
// The suggestions and the unknown-icon message both go through this same search, over the whole
// catalogue.
bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Whether one of the space-separated words of a folded text equals `word`.
bool hasWord(std::string_view text, std::string_view word) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(' ', start);
    // When no space is left, end is npos, and passing it as the length takes the rest of the text
    // as the last word.
    if (text.substr(start, end == std::string_view::npos ? end : end - start) == word) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// Gives the best single tier for one word; tiers do not add up within a word. Slug tests run from
// strongest to weakest, since an equal slug would also pass the later ones.
int score(std::string_view word, const IconCatalog::Icon& icon, std::string_view lowerCategory) {
  std::string_view slug = icon.searchSlug;
  int result = 0;
  if (slug == word) {
    result = 600;
  } else if (slug.starts_with(word)) {
    result = 500;
  } else if (hasWord(slug, word)) {
    result = 400;
  } else if (contains(slug, word)) {
    result = 250;
  }
  // The best term tier, 200, is below the weakest slug tier, 250, so terms matter only when the
  // slug does not match.
  for (const std::string& term : icon.searchTerms) {
    if (term == word) {
      result = std::max(result, 200);
    } else if (hasWord(term, word)) {
      result = std::max(result, 150);
    } else if (contains(term, word)) {
      result = std::max(result, 80);
    }
  }
  if (contains(lowerCategory, word)) result = std::max(result, 50);
  return result;
}

std::vector<std::string> words(std::string_view folded) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < folded.size()) {
    std::size_t end = folded.find(' ', start);
    if (end == std::string_view::npos) end = folded.size();
    if (end > start) out.emplace_back(folded.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

Results search(std::string_view query, const std::vector<IconCatalog::Icon>& icons, int limit) {
  assert(limit >= 0);
  std::string foldedQuery = IconCatalog::folded(query);
  std::vector<std::string> queryWords = words(foldedQuery);
  if (queryWords.empty()) return {};

  struct Hit {
    int score;
    // Points into the caller's icons, which outlive the search; only the slugs that are kept get
    // copied.
    const std::string* slug;
  };
  std::vector<Hit> hits;
  // Icons of one category stand together, so one lower-casing serves a whole run.
  const std::string* category = nullptr;
  std::string lowerCategory;
  for (const IconCatalog::Icon& icon : icons) {
    if (!category || *category != icon.category) {
      category = &icon.category;
      lowerCategory = unicode::lowercased(icon.category);
    }
    int sum = 0;
    // A word that matches nothing adds 0 and does not exclude the icon. For the query "arrow up"
    // and the slug "arrow-up", "arrow" scores 500 and "up" 400; the exact match below makes it
    // 10,900.
    for (const std::string& word : queryWords) sum += score(word, icon, lowerCategory);
    if (sum < 1) continue;
    if (icon.searchSlug == foldedQuery) sum += 10'000;
    hits.push_back({sum, &icon.slug});
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.slug->size() != b.slug->size()) return a.slug->size() < b.slug->size();
    // With distinct slugs this last comparison leaves no ties, so the unstable std::sort still
    // gives one fixed order.
    return *a.slug < *b.slug;
  });

  Results results;
  results.total = static_cast<int>(hits.size());
  // Where asserts are compiled out, a negative limit would turn into a huge size_t; max makes it 0
  // instead.
  std::size_t kept = std::min(hits.size(), static_cast<std::size_t>(std::max(limit, 0)));
  for (std::size_t i = 0; i < kept; ++i) results.slugs.push_back(*hits[i].slug);
  return results;
}

std::vector<std::string> suggestions(std::string_view query, int limit) {
  return search(query, IconCatalog::all(), limit).slugs;
}

std::string unknownSlugMessage(std::string_view slug, bool removable) {
  std::string message = "There is no icon called \"";
  message += slug;
  message += "\".";
  std::vector<std::string> similar = suggestions(slug, 3);
  if (similar.empty()) {
    message += " Call list_icons with a word for what the node is about.";
  } else {
    message += " Did you mean ";
    for (std::size_t i = 0; i < similar.size(); ++i) {
      if (i > 0) message += ", ";
      message += similar[i];
    }
    message += "?";
  }
  if (removable) message += " Pass \"\" to take an icon off.";
  return message;
}

}  // namespace quillmere::IconSearch
