// list_icons: the icons of one category, the best matches for a search word, or an overview of the
// catalogue's categories. Reads only the built-in catalogue.
#include "Agent/Tools/AgentTools.hpp"
#include "Icons/IconCatalog.hpp"
#include "Icons/IconSearch.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::AgentTools {

namespace {

// The answer takes one of three paths, tried in a fixed order. A category that is not empty after
// trimming decides it alone, and a search word given beside it is ignored. Otherwise a search word
// is run against the whole catalogue, and with neither the answer counts the icons of each
// category. Every path fills its own fields of one IconList and leaves the other optionals unset,
// so the JSON form shows which path was taken.
std::string categoryNames() {
  std::string names;
  for (const auto& category : IconCatalog::categories()) {
    if (!names.empty()) names += ", ";
    names += category.name;
  }
  return names;
}

}  // namespace

Json IconCategory::toJSON() const { return Json{{"name", name}, {"icons", icons}}; }

// An unset field leaves its key out, while an engaged but empty icon list is written as [], so a
// search without matches still has "icons".
Json IconList::toJSON() const {
  Json json = Json::object();
  if (icons) json["icons"] = *icons;
  if (more) json["more"] = *more;
  if (categories) {
    Json list = Json::array();
    for (const auto& category : *categories) list.push_back(category.toJSON());
    json["categories"] = std::move(list);
  }
  json["note"] = note;
  return json;
}

IconList listIcons(const std::optional<std::string>& query, const std::optional<std::string>& category) {
  // An absent argument and one that trims to nothing both become the empty string, which the
  // checks below treat as not given.
  const std::string wantedCategory = category ? unicode::trimmingWide(*category) : std::string();
  const std::string words = query ? unicode::trimmingWide(*query) : std::string();
  IconList answer;

  if (!wantedCategory.empty()) {
    for (const auto& candidate : IconCatalog::categories()) {
      if (!equalIgnoringCase(candidate.name, wantedCategory)) continue;
      std::vector<std::string> slugs;
      for (const auto& icon : candidate.icons) {
        if (slugs.size() == iconPageSize) break;
        slugs.push_back(icon.slug);
      }
      // With a page size of 50, say, a category of 60 icons would list 50 and set `more` to 10;
      // one that fits leaves it unset rather than 0.
      if (candidate.icons.size() > slugs.size()) {
        answer.more = static_cast<std::int64_t>(candidate.icons.size() - slugs.size());
      }
      answer.icons = std::move(slugs);
      answer.note = "Pass one of these as `icon` on add_nodes or update_nodes.";
      return answer;
    }
    // Reached when no name matched; the search below is not tried instead, even if a query was
    // given.
    throw AgentError("There is no icon category \"" + wantedCategory + "\". They are: " + categoryNames() + ".");
  }

  if (!words.empty()) {
    IconSearch::Results found = IconSearch::search(words, IconCatalog::all(), static_cast<int>(iconPageSize));
    if (found.slugs.empty()) {
      answer.icons = std::vector<std::string>();
      answer.note = "Nothing matches \"" + words + "\". Try a plainer word, or ask for a category: " +
                    categoryNames() + ".";
      return answer;
    }
    // Both sizes are made signed before subtracting, so a total below the page length would give a
    // negative number, not a huge one.
    std::int64_t rest = static_cast<std::int64_t>(found.total) - static_cast<std::int64_t>(found.slugs.size());
    if (rest > 0) answer.more = rest;
    answer.icons = std::move(found.slugs);
    answer.note = "Best first. Pass one as `icon` on add_nodes or update_nodes.";
    return answer;
  }

  std::vector<IconCategory> overview;
  for (const auto& candidate : IconCatalog::categories()) {
    overview.push_back({candidate.name, static_cast<std::int64_t>(candidate.icons.size())});
  }
  answer.categories = std::move(overview);
  answer.note = std::to_string(IconCatalog::slugs().size()) +
                " icons. Search them with `query` — any word will do, like \"customer\" or \"risk\" — or ask for "
                "one of these categories.";
  return answer;
}

}  // namespace quillmere::AgentTools
