// Icon search ranking (on made-up icons where the tiers matter, and on the catalogue where only
// slugs decide), and the refusal text for an unknown slug.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Icons/IconCatalog.hpp"
#include "Icons/IconSearch.hpp"

namespace quillmere {
namespace {

using Slugs = std::vector<std::string>;

// Folds the slug and terms through the catalogue's own function, so made-up icons carry the kind
// of search text that catalogue records do. The outline is only a filler.
IconCatalog::Icon makeIcon(std::string slug, std::vector<std::string> terms = {},
                           std::string category = "Misc") {
  IconCatalog::Icon icon;
  icon.slug = slug;
  icon.category = std::move(category);
  icon.searchSlug = IconCatalog::folded(slug);
  // Has to run before the terms are moved into the icon on the next line, which leaves the
  // parameter without dependable contents.
  for (const auto& term : terms) icon.searchTerms.push_back(IconCatalog::folded(term));
  icon.terms = std::move(terms);
  icon.encoded = "M1 1L2 2";
  return icon;
}

// Cuts the list only when it is longer than asked. A search that finds too few slugs therefore
// still differs from the expected list and fails the comparison.
Slugs firstSlugs(const std::string& query, std::size_t count) {
  Slugs slugs = IconSearch::search(query, IconCatalog::all(), IconSearch::defaultLimit).slugs;
  if (slugs.size() > count) slugs.resize(count);
  return slugs;
}

TEST(IconSearchRanking, TiersRankSlugThenTermsThenCategory) {
  // Listed out of order so that the ranking, not the list, decides.
  std::vector<IconCatalog::Icon> icons = {
      makeIcon("plain", {"starry night"}),           // term contains the word: 80
      makeIcon("lodestar"),                          // slug contains it: 250
      makeIcon("rocket", {"star"}),                  // a term equals it: 200
      makeIcon("cone", {}, "Stars & planets"),       // category contains it: 50
      makeIcon("north-star"),                        // a slug word equals it: 400
      makeIcon("comet", {"shooting star"}),          // a word of a term equals it: 150
      makeIcon("starship"),                          // slug begins with it: 500
      makeIcon("moon", {"night"}, "Sky"),            // no hit
      makeIcon("star"),                              // slug equals it: 600 and the exact bonus
  };
  IconSearch::Results results = IconSearch::search("star", icons, 20);
  EXPECT_EQ(results.slugs, (Slugs{"star", "starship", "north-star", "lodestar", "rocket", "comet",
                                  "plain", "cone"}));
  // Eight of the nine icons count, as "moon" matches in neither slug, term nor category.
  EXPECT_EQ(results.total, 8);
}

TEST(IconSearchRanking, TiersAreRaisedNeverAddedWithinOneWord) {
  // A slug that only contains the word (250) plus every term tier and the category stays at 250,
  // below a slug word match (400).
  std::vector<IconCatalog::Icon> icons = {
      makeIcon("lodestar", {"star", "shooting star", "starry"}, "Stars"),
      makeIcon("north-star"),
  };
  // If the tiers were added up, "lodestar" would reach 250 + 200 + 150 + 80 + 50 = 730 and
  // overtake the 400 of "north-star".
  EXPECT_EQ(IconSearch::search("star", icons, 20).slugs, (Slugs{"north-star", "lodestar"}));
}

TEST(IconSearchRanking, WordsAddUp) {
  std::vector<IconCatalog::Icon> icons = {
      makeIcon("star"),                      // 600 for "star", nothing for "red"
      makeIcon("redbox", {"star"}),          // 500 + 200
      makeIcon("crate", {"red", "star"}),    // 200 + 200
  };
  // An icon need not match every word to be found: "star" stays in the list with 600 from one
  // word, between "redbox" with 700 and "crate" with 400. The exact bonus plays no part, since no
  // slug here equals the whole query.
  IconSearch::Results results = IconSearch::search("red star", icons, 20);
  EXPECT_EQ(results.slugs, (Slugs{"redbox", "star", "crate"}));
}

TEST(IconSearchRanking, ExactNameGainsTheBonus) {
  // Without the bonus "a" (600 + 600) would beat "a-a" (500 + 500).
  std::vector<IconCatalog::Icon> icons = {makeIcon("a"), makeIcon("a-a")};
  // All four queries fold to "a a", the folded form of "a-a". The bonus has to be more than 200,
  // the gap between 1200 and 1000, because on a tie the shorter "a" would come first.
  for (const char* query : {"a a", "A-A", "a_a", "  a   A "}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(IconSearch::search(query, icons, 20).slugs, (Slugs{"a-a", "a"}));
  }
}

// Each icon scores the same through its term "x", so only the tie-break orders them: two letters
// first, then three, four and five, with text order inside each length.
TEST(IconSearchRanking, EqualScoresOrderByLengthThenText) {
  std::vector<IconCatalog::Icon> icons = {
      makeIcon("alpha", {"x"}), makeIcon("bb", {"x"}), makeIcon("beta", {"x"}),
      makeIcon("ab", {"x"}),    makeIcon("b-2", {"x"}), makeIcon("b-1", {"x"}),
  };
  EXPECT_EQ(IconSearch::search("x", icons, 20).slugs,
            (Slugs{"ab", "bb", "b-1", "b-2", "beta", "alpha"}));
}

TEST(IconSearchRanking, LimitKeepsTheBestAndTotalCountsAll) {
  std::vector<IconCatalog::Icon> icons;
  // These slugs all begin with the query and have the same length, so their order comes from the
  // text alone. "other" is there to show that the total leaves out icons without a hit.
  for (int i = 0; i < 10; ++i) icons.push_back(makeIcon("item-" + std::to_string(i)));
  icons.push_back(makeIcon("other"));
  struct Case {
    int limit;
    Slugs slugs;
  } cases[] = {
      {3, {"item-0", "item-1", "item-2"}},
      {0, {}},
      {10, {"item-0", "item-1", "item-2", "item-3", "item-4", "item-5", "item-6", "item-7",
            "item-8", "item-9"}},
      {50, {"item-0", "item-1", "item-2", "item-3", "item-4", "item-5", "item-6", "item-7",
            "item-8", "item-9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    IconSearch::Results results = IconSearch::search("item", icons, c.limit);
    EXPECT_EQ(results.slugs, c.slugs);
    EXPECT_EQ(results.total, 10);
    // Emptiness follows the slugs returned and not the total: with limit 0 the result is empty
    // although ten icons matched.
    EXPECT_EQ(results.isEmpty(), c.slugs.empty());
  }
}

TEST(IconSearchRanking, QueriesWithoutWordsFindNothing) {
  for (const char* query : {"", "   ", "-_- _", "\t\n"}) {
    SCOPED_TRACE(query);
    IconSearch::Results results = IconSearch::search(query, IconCatalog::all(), 20);
    // A query that folds to nothing gives a default-built result, with no slugs, instead of
    // matching every icon.
    EXPECT_EQ(results, IconSearch::Results{});
    EXPECT_TRUE(results.isEmpty());
  }
}

// For "lock" the exact slug leads, "lock-open" follows because it begins with the word, and
// "clock" and "alarm-clock" merely contain it, shorter first. For "check", "circle-check" and
// "shield-check" tie in both score and length, so the text decides.
TEST(IconSearchCatalogue, SlugTiersDecideTheTop) {
  struct Case {
    const char* query;
    Slugs first;
  } cases[] = {
      {"arrow", {"arrow-right", "arrow-left-right"}},
      {"Hard Drive", {"hard-drive"}},
      {"hard-drive", {"hard-drive"}},
      {"HARD_DRIVE", {"hard-drive"}},
      {"drive", {"hard-drive"}},
      {"star", {"star"}},
      {"lock", {"lock", "lock-open", "clock", "alarm-clock"}},
      {"circle", {"circle-x", "circle-dot", "circle-help", "circle-check"}},
      {"check", {"check-check", "circle-check", "shield-check"}},
      {"git", {"git-branch", "git-commit-horizontal"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Only as many slugs are compared as the row lists, so hits further down, such as those
    // through terms, are left open.
    EXPECT_EQ(firstSlugs(c.query, c.first.size()), c.first);
  }
}

TEST(IconSearchCatalogue, CategoryNameFindsItsIcons) {
  // A category hit is the lowest tier, so the limit is the size of the whole catalogue to keep
  // these icons from being cut off.
  IconSearch::Results results = IconSearch::search("storage", IconCatalog::all(), 214);
  for (const auto& category : IconCatalog::categories()) {
    if (category.name != "Data & storage") continue;
    for (const auto& icon : category.icons) {
      EXPECT_NE(std::find(results.slugs.begin(), results.slugs.end(), icon.slug),
                results.slugs.end())
          << icon.slug;
    }
  }
  // The category has 14 icons. Others may match "storage" through their terms, so this is a lower
  // bound.
  EXPECT_GE(results.total, 14);
}

TEST(IconSearchCatalogue, SuggestionsAreTheSearchSlugs) {
  EXPECT_EQ(IconSearch::suggestions("circle", 2), (Slugs{"circle-x", "circle-dot"}));
  EXPECT_EQ(IconSearch::suggestions("circle", 0), Slugs{});
}

// The message names up to three suggestions, or points to list_icons when the search finds none,
// and the removal hint is added to either form. The slug is quoted as it was typed, while the
// search behind it folds case, so "Circle" still gets suggestions. An empty slug has no words to
// search for and so gets none.
TEST(IconSearchMessages, UnknownSlug) {
  struct Case {
    const char* slug;
    bool removable;
    const char* message;
  } cases[] = {
      {"xyzzy-plugh", false,
       "There is no icon called \"xyzzy-plugh\". Call list_icons with a word for what the node is "
       "about."},
      {"xyzzy-plugh", true,
       "There is no icon called \"xyzzy-plugh\". Call list_icons with a word for what the node is "
       "about. Pass \"\" to take an icon off."},
      {"circle", false,
       "There is no icon called \"circle\". Did you mean circle-x, circle-dot, circle-help?"},
      {"Circle", true,
       "There is no icon called \"Circle\". Did you mean circle-x, circle-dot, circle-help? Pass "
       "\"\" to take an icon off."},
      {"", false,
       "There is no icon called \"\". Call list_icons with a word for what the node is about."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    EXPECT_EQ(IconSearch::unknownSlugMessage(c.slug, c.removable), c.message);
  }
}

}  // namespace
}  // namespace quillmere
