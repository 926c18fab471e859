/*
 * Checks the three kinds of answer the icon listing gives: one category's icons, the hits of a
 * search, or a summary of the categories. Expected values are computed from the catalogue and the
 * search themselves, so the tests follow the catalogue as it grows and check the choice of answer,
 * the paging and the notes, not the ranking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Icons/IconCatalog.hpp"
#include "Icons/IconSearch.hpp"

using namespace quillmere;
using AgentTools::listIcons;

namespace {

// Joins the names with commas in catalogue order, the form in which the notes and the refusal list
// them.
std::string allCategoryNames() {
  std::string names;
  for (const auto& category : IconCatalog::categories()) names += (names.empty() ? "" : ", ") + category.name;
  return names;
}

// Gives fewer than count slugs when the category is smaller, which matches a page that isn't full.
std::vector<std::string> firstSlugs(const IconCatalog::Category& category, std::size_t count) {
  std::vector<std::string> slugs;
  for (const auto& icon : category.icons) {
    if (slugs.size() == count) break;
    slugs.push_back(icon.slug);
  }
  return slugs;
}

// Needs at least one category. On a tie the earlier one is kept, since only a strictly larger one
// replaces it.
const IconCatalog::Category& largestCategory() {
  const IconCatalog::Category* largest = &IconCatalog::categories().front();
  for (const auto& category : IconCatalog::categories()) {
    if (category.icons.size() > largest->icons.size()) largest = &category;
  }
  return *largest;
}

}  // namespace

TEST(IconListing, CategoryNamedIgnoringCaseWinsOverTheQuery) {
  for (const auto& category : IconCatalog::categories()) {
    SCOPED_TRACE(category.name);
    std::string shouted;
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (char c : category.name) shouted += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The category arrives in capitals and padded with blanks, next to a query that would have
    // hits of its own; the answer must still be the category's icons.
    AgentTools::IconList answer = listIcons("database", "  " + shouted + "\n");
    EXPECT_EQ(answer.icons, firstSlugs(category, AgentTools::iconPageSize));
    std::optional<std::int64_t> more;
    if (category.icons.size() > AgentTools::iconPageSize) {
      more = static_cast<std::int64_t>(category.icons.size() - AgentTools::iconPageSize);
    }
    EXPECT_EQ(answer.more, more);
    EXPECT_FALSE(answer.categories.has_value());
    EXPECT_EQ(answer.note, "Pass one of these as `icon` on add_nodes or update_nodes.");
  }
  // Every category of the catalogue fits on one page, so a category answer carries no "more".
  Json json = listIcons(std::nullopt, largestCategory().name).toJSON();
  EXPECT_EQ(json["icons"].size(), std::min(largestCategory().icons.size(), AgentTools::iconPageSize));
  EXPECT_EQ(json.contains("more"), largestCategory().icons.size() > AgentTools::iconPageSize);
  EXPECT_FALSE(json.contains("categories"));
}

// An unknown category is an error even though the query could be searched. The name is echoed
// trimmed but with its case kept.
TEST(IconListing, UnknownCategoryNamesThemAll) {
  try {
    listIcons("cloud", " Weather ");
    ADD_FAILURE() << "an unknown category answered";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.description(), "There is no icon category \"Weather\". They are: " + allCategoryNames() + ".");
  }
}

TEST(IconListing, SearchListsAPageBestFirst) {
  for (const char* query : {"data", "user", "a", "cloud storage", "  risk  "}) {
    SCOPED_TRACE(query);
    // The limit of 20 has to equal the page size the listing uses. With 27 hits, 20 are listed and
    // "more" is 7.
    IconSearch::Results expected = IconSearch::search(query, IconCatalog::all(), 20);
    // An empty result would lead to the note for no matches instead, so each query must hit
    // something.
    ASSERT_FALSE(expected.slugs.empty());
    AgentTools::IconList answer = listIcons(std::string(query), std::nullopt);
    EXPECT_EQ(answer.icons, expected.slugs);
    std::optional<std::int64_t> more;
    if (expected.total > static_cast<int>(expected.slugs.size())) more = expected.total - 20;
    EXPECT_EQ(answer.more, more);
    EXPECT_EQ(answer.note, "Best first. Pass one as `icon` on add_nodes or update_nodes.");
    EXPECT_FALSE(answer.toJSON().contains("categories"));
  }
  // "a" matches far more than a page.
  EXPECT_TRUE(listIcons("a", std::nullopt).more.has_value());
}

// The blank category counts as not given. The icons are written as an empty list here, while the
// summary leaves the key out.
TEST(IconListing, SearchWithoutHitsIsAnAnswer) {
  AgentTools::IconList answer = listIcons(" zzqxv ", "  ");
  Json json = answer.toJSON();
  EXPECT_EQ(json["icons"], Json::array());
  EXPECT_FALSE(json.contains("more"));
  EXPECT_FALSE(json.contains("categories"));
  EXPECT_EQ(answer.note, "Nothing matches \"zzqxv\". Try a plainer word, or ask for a category: " + allCategoryNames() +
                             ".");
}

TEST(IconListing, SummaryWithoutQueryOrCategory) {
  // Both arguments missing and both blank must give the same summary.
  for (const auto& [query, category] : {std::pair<std::optional<std::string>, std::optional<std::string>>{},
                                        {" \t", "\n "}}) {
    AgentTools::IconList answer = listIcons(query, category);
    Json json = answer.toJSON();
    EXPECT_FALSE(json.contains("icons"));
    EXPECT_FALSE(json.contains("more"));
    ASSERT_TRUE(answer.categories.has_value());
    // Stops the test on a size mismatch, as the loop below indexes both lists together.
    ASSERT_EQ(answer.categories->size(), IconCatalog::categories().size());
    for (std::size_t i = 0; i < answer.categories->size(); ++i) {
      EXPECT_EQ((*answer.categories)[i].name, IconCatalog::categories()[i].name);
      EXPECT_EQ((*answer.categories)[i].icons, static_cast<std::int64_t>(IconCatalog::categories()[i].icons.size()));
    }
    // Inside a category entry "icons" is a number, not a list of slugs.
    EXPECT_EQ(json["categories"][0], (Json{{"icons", IconCatalog::categories()[0].icons.size()},
                                           {"name", IconCatalog::categories()[0].name}}));
    EXPECT_EQ(answer.note, std::to_string(IconCatalog::slugs().size()) +
                               " icons. Search them with `query` — any word will do, like \"customer\" or \"risk\" — "
                               "or ask for one of these categories.");
  }
}
