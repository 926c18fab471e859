/*
 * Turns versions into the strings and plain choices the version interface needs, without touching
 * the store or a window. The texts share one numbered form, and each adds the name with its own
 * spacing. The lineage is built from a flat list into rows with depths, which the row texts then
 * indent. The remaining functions decide from a given list what a step or a deletion leads to, and
 * answer with nothing when the list offers no target.
 */
#include "Versions/VersionTexts.hpp"

#include <QChar>
#include <algorithm>
#include <map>

#include "Agent/Assistants/AgentNames.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }
QString numbered(const Version& version) { return "v" + QString::number(version.number); }

}  // namespace

QString versionLabel(const Version& version) {
  return version.name.empty() ? numbered(version) : numbered(version) + " " + qtext(version.name);
}

QString versionTitle(const Version& version) {
  return version.name.empty() ? numbered(version) : numbered(version) + "  " + qtext(version.name);
}

QString unseenMarker() { return "  ●"; }

QStringList versionBreadcrumb(const Version& version, bool comparing) {
  return {versionLabel(version) + (comparing ? QString("  ·  current") : QString())};
}

// Only the last extension is dropped. "My  Plan (2).txt" with number 3 gives the pieces "my",
// "plan" and "2", hence "my-plan-2-v3".
QString versionExportName(const std::filesystem::path& file, std::int64_t number) {
  const std::string base = unicode::lowercased(file.stem().string());
  // The last piece is the one being filled, so the list must start with an empty one.
  std::vector<std::u32string> pieces(1);
  for (const char32_t c : unicode::codePoints(base)) {
    if (QChar::isLetterOrNumber(c)) pieces.back() += c;
    else if (!pieces.back().empty()) pieces.emplace_back();
  }
  // A name ending in a separator leaves an open empty piece, which would otherwise add a stray
  // "-".
  if (pieces.back().empty()) pieces.pop_back();
  QString name;
  for (const std::u32string& piece : pieces) name += qtext(unicode::fromCodePoints(piece)) + "-";
  return name + "v" + QString::number(number);
}

// The maps and the stack hold pointers into `versions`, valid only during this call; the rows
// returned hold copies.
std::vector<LineageRow> versionLineage(const std::vector<Version>& versions) {
  std::map<VersionID, std::vector<const Version*>> children;
  std::vector<const Version*> roots;
  const auto listed = [&](const VersionID& id) {
    return std::any_of(versions.begin(), versions.end(), [&](const Version& v) { return v.id == id; });
  };
  for (const Version& version : versions) {
    // A version whose parent is not listed becomes a root, so deleting a parent does not hide its
    // copies.
    if (version.parentID && listed(*version.parentID)) children[*version.parentID].push_back(&version);
    else roots.push_back(&version);
  }
  // Stable, so copies with equal numbers keep their list order.
  for (auto& [parent, list] : children)
    std::stable_sort(list.begin(), list.end(), [](const Version* a, const Version* b) { return a->number < b->number; });
  std::vector<LineageRow> rows;
  // An explicit stack: a lineage may be deeper than the call stack likes.
  std::vector<std::pair<const Version*, int>> stack;
  // Pushed in reverse because the stack hands back the last one first; the copies below are pushed
  // the same way.
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.emplace_back(*root, 0);
  while (!stack.empty()) {
    // Taken by value, since the entry is popped before its copies are pushed.
    const auto [version, depth] = stack.back();
    stack.pop_back();
    rows.push_back({*version, depth});
    if (const auto found = children.find(version->id); found != children.end())
      for (auto child = found->second.rbegin(); child != found->second.rend(); ++child) stack.emplace_back(*child, depth + 1);
  }
  return rows;
}

QString versionRowTitle(const Version& version) {
  QString title = numbered(version);
  if (!version.name.empty()) title += "   " + qtext(version.name);
  if (version.createdBy == ChangeOrigin::agent)
    title += QString("   ✦ ") + (version.agentName ? qtext(AgentNames::friendly(*version.agentName)) : QString("agent"));
  return title;
}

// Depth 2 gives 8 spaces and depth 20 is held to 15 levels, 60 spaces. The "&" of an agent's name
// is doubled too, as the whole title is built first.
QString versionRowText(const Version& version, int depth) {
  const int level = std::clamp(depth, 0, maxRowIndentation);
  QString title = versionRowTitle(version);
  title.replace("&", "&&");
  return QString(level * 4, u' ') + title;
}

// Works on its own copy of the list and changes names alone, so the result still carries the ids
// and parents the lineage needs.
std::vector<Version> withMenuNames(std::vector<Version> versions, const QFontMetrics& metrics, int width) {
  for (Version& version : versions) {
    if (version.name.empty()) continue;
    version.name = metrics.elidedText(qtext(version.name), Qt::ElideRight, width).toStdString();
  }
  return versions;
}

// Finds direct copies only; a copy of a copy names another parent.
std::vector<Version> copiesOf(const VersionID& id, const std::vector<Version>& versions) {
  std::vector<Version> copies;
  for (const Version& version : versions)
    if (version.parentID == id) copies.push_back(version);
  return copies;
}

QString copiesRefusal(const Version& version, const std::vector<Version>& copies) {
  QStringList numbers;
  for (const Version& copy : copies) numbers << numbered(copy);
  return numbered(version) + " has copies: " + numbers.join(", ") + ". Delete those first.";
}

QString deleteConfirmation(const Version& version) {
  const QString name = version.name.empty() ? QString() : " “" + qtext(version.name) + "”";
  return "Delete " + numbered(version) + name + "?";
}

QString renameTitle(const Version& version) { return "Rename " + numbered(version); }

// Trimming comes first, so blanks at the ends do not use up the 80 clusters.
std::string versionName(std::string_view typed) {
  const std::string trimmed = unicode::trimmingWide(typed);
  const std::vector<std::string> clusters = unicode::graphemes(trimmed);
  if (clusters.size() <= maxVersionNameLength) return trimmed;
  std::string cut;
  for (std::size_t i = 0; i < maxVersionNameLength; ++i) cut += clusters[i];
  return cut;
}

std::optional<std::size_t> stepTarget(const std::vector<Version>& versions, const VersionID& shown, int offset) {
  const auto found = std::find_if(versions.begin(), versions.end(), [&](const Version& v) { return v.id == shown; });
  if (found == versions.end()) return std::nullopt;
  // Signed arithmetic lets a step back from position 0 become -1, caught below, instead of
  // wrapping to a huge index.
  const auto target = (found - versions.begin()) + static_cast<std::ptrdiff_t>(offset);
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(versions.size())) return std::nullopt;
  return static_cast<std::size_t>(target);
}

std::optional<VersionID> versionAfterDelete(const std::optional<VersionID>& storeCurrent,
                                            const std::vector<Version>& remaining) {
  // An id missing from `remaining` is passed over, so an empty list gives nothing even when the
  // store names a version.
  if (storeCurrent && std::any_of(remaining.begin(), remaining.end(), [&](const Version& v) { return v.id == *storeCurrent; }))
    return storeCurrent;
  if (!remaining.empty()) return remaining.front().id;
  return std::nullopt;
}

}  // namespace quillmere
