/*
 * Makes the texts and menu rows with which versions are picked and named in a comparison.
 * compareLineage turns the flat version list into a depth-first walk, parents before children, and
 * compareMenuRows turns that walk into indented rows. The title functions give parts, which
 * compareHeaderText joins into one line.
 */
#include "CompareTexts.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace quillmere {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString compareVersionLabel(const Version& version) {
  QString label = QStringLiteral("v%1").arg(version.number);
  if (!version.name.empty()) label += ' ' + qtext(version.name);
  return label;
}

QStringList compareTitleParts(const Version& version) { return {compareVersionLabel(version)}; }

QStringList compareSuggestionTitleParts(const std::string& name) {
  const QString shown = name.empty() ? QStringLiteral("untitled") : qtext(name);
  return {QStringLiteral("Suggested"), QStringLiteral("\u201C") + shown + QStringLiteral("\u201D")};
}

QString compareHeaderText(const QStringList& parts) { return parts.join(QStringLiteral("  \u203A  ")); }

bool comparePaneTakes(MenuAction action) {
  switch (action) {
    case MenuAction::zoomIn:
    case MenuAction::zoomOut:
    case MenuAction::zoomToActualSize:
    case MenuAction::zoomToFit: return true;
    default: return false;
  }
}

std::vector<std::pair<Version, int>> compareLineage(const std::vector<Version>& versions) {
  std::set<VersionID> listed;
  for (const Version& version : versions) listed.insert(version.id);
  // These pointers refer to elements of the caller's list, which stays unchanged throughout;
  // versions are copied only into the result.
  std::map<VersionID, std::vector<const Version*>> children;
  std::vector<const Version*> roots;
  for (const Version& version : versions) {
    // A version whose parent is not listed, or is itself, becomes a root, so it still gets a row.
    // Given v1, v2 under v1 and v3 under an unlisted version, the walk yields v1 at depth 0, v2 at
    // 1 and v3 at 0.
    if (version.parentID && listed.contains(*version.parentID) && *version.parentID != version.id)
      children[*version.parentID].push_back(&version);
    else
      roots.push_back(&version);
  }
  // Siblings go by number, with ties left in list order. Roots are not sorted and keep the order
  // they were given in.
  for (auto& [parent, list] : children)
    std::stable_sort(list.begin(), list.end(), [](const Version* a, const Version* b) { return a->number < b->number; });

  std::vector<std::pair<Version, int>> walked;
  std::set<VersionID> visited;  // a damaged file's cycle is walked once
  const std::function<void(const Version&, int)> walk = [&](const Version& version, int depth) {
    if (!visited.insert(version.id).second) return;
    walked.emplace_back(version, depth);
    if (const auto found = children.find(version.id); found != children.end())
      for (const Version* child : found->second) walk(*child, depth + 1);
  };
  for (const Version* root : roots) walk(*root, 0);
  return walked;
}

std::vector<CompareMenuRow> compareMenuRows(const std::vector<Version>& versions, const std::optional<VersionID>& shown,
                                            const std::optional<VersionID>& compared) {
  std::vector<CompareMenuRow> rows;
  for (const auto& [version, depth] : compareLineage(versions)) {
    CompareMenuRow row;
    row.id = version.id;
    // The cap applies to the row's stored depth as well as its indent, so deeper generations line
    // up with the last level.
    row.depth = std::min(depth, compareMenuMaxDepth);
    row.title = QString(row.depth * compareMenuIndent, ' ') + QStringLiteral("v%1").arg(version.number);
    if (!version.name.empty()) row.title += QStringLiteral("   ") + qtext(version.name);
    // Both ids are optional: without a shown version every row is enabled, and without a compared
    // one no row is checked.
    row.enabled = version.id != shown;
    row.checked = version.id == compared;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quillmere
