/*
 * Matches a requested category name to a legend entry by a normalised key, or adds a new entry
 * with a colour. Resolving works on a copy of the given list, so a change takes effect only once
 * the caller stores the returned legend. The rest converts categories and colour settings to and
 * from JSON and compares categories.
 */
#include "Model/Legend.hpp"

#include <algorithm>

#include "Platform/Unicode.hpp"

namespace quillmere {

std::string NodeCategory::key(std::string_view name) {
  std::string key = unicode::lowercased(unicode::trimmingWide(name));
  // Folds a simple plural: "Tasks" gives "task", while "class" (double s) and "bus" (under four
  // characters) stay whole. The byte test comes first and keeps the index in range.
  if (key.size() >= 4 && key.back() == 's' && key[key.size() - 2] != 's' && unicode::graphemeCount(key) >= 4) {
    key.pop_back();
  }
  return key;
}

Json NodeCategory::toJSON() const {
  return Json{{"name", name}, {"colour", quillmere::toJSON(colour)}, {"meaning", meaning}};
}

NodeCategory NodeCategory::fromJSON(const JSONReader& reader) {
  NodeCategory c;
  c.name = reader["name"].string();
  c.colour = paletteColourFromJSON(reader["colour"]);
  c.meaning = reader["meaning"].string();
  return c;
}

// Stricter than key matching: "Task" and "tasks" share a key but are unequal here.
bool operator==(const NodeCategory& a, const NodeCategory& b) {
  return a.colour == b.colour && unicode::canonicallyEqual(a.name, b.name) &&
         unicode::canonicallyEqual(a.meaning, b.meaning);
}

Json ColourSettings::toJSON() const {
  return Json{{"showsColours", showsColours}, {"format", quillmere::toJSON(format)}};
}

ColourSettings ColourSettings::fromJSON(const JSONReader& reader) {
  ColourSettings s;
  s.showsColours = reader["showsColours"].boolean();
  s.format = nodeFormatFromJSON(reader["format"]);
  return s;
}

namespace Legend {

Resolution resolve(std::string_view name, std::optional<PaletteColour> colour, std::string_view meaning,
                   const std::vector<NodeCategory>& categories) {
  std::string trimmed = unicode::trimmingWide(name);
  if (trimmed.empty()) throw Refusal{Refusal::Kind::emptyName, {}};
  std::string key = NodeCategory::key(trimmed);
  // Searched before the limit check, so a full legend still resolves its existing names. A match
  // keeps its stored spelling and colour, ignoring the requested colour.
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (NodeCategory::key(categories[i].name) != key) continue;
    std::vector<NodeCategory> legend = categories;
    if (legend[i].meaning.empty() && !meaning.empty()) legend[i].meaning = std::string(meaning);
    return {categories[i].name, std::move(legend)};
  }
  if (categories.size() >= NodeCategory::limit) {
    std::vector<std::string> names;
    for (const NodeCategory& c : categories) names.push_back(c.name);
    throw Refusal{Refusal::Kind::full, std::move(names)};
  }
  std::vector<NodeCategory> legend = categories;
  legend.push_back({trimmed, colour.value_or(nextColour(categories)), std::string(meaning)});
  return {trimmed, std::move(legend)};
}

PaletteColour nextColour(const std::vector<NodeCategory>& categories) {
  for (PaletteColour c : allPaletteColours) {
    bool used = std::any_of(categories.begin(), categories.end(),
                            [c](const NodeCategory& category) { return category.colour == c; });
    if (!used) return c;
  }
  // Every colour is taken, so they repeat by legend size: with as many categories as colours, the
  // index is 0.
  return allPaletteColours[categories.size() % allPaletteColours.size()];
}

}  // namespace Legend

}  // namespace quillmere
