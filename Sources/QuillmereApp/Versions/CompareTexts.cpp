#include "Versions/CompareTexts.hpp"

#include <QFontMetricsF>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "Versions/VersionTexts.hpp"

namespace quillmere {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QStringList compareTitleParts(const Version& version) { return {versionLabel(version)}; }

QStringList compareSuggestionTitleParts(const std::string& name) {
  const QString shown = name.empty() ? QStringLiteral("untitled") : qtext(name);
  return {QStringLiteral("Suggested"), QStringLiteral("\u201C") + shown + QStringLiteral("\u201D")};
}

QStringList goneTitleParts(const std::optional<QStringList>& shownBefore, bool suggestion) {
  if (shownBefore && !shownBefore->isEmpty()) return *shownBefore;
  return {suggestion ? QStringLiteral("Withdrawn suggestion") : QStringLiteral("Deleted version")};
}

QString compareHeaderText(const QStringList& parts) { return parts.join(QStringLiteral("  \u203A  ")); }

std::vector<BreadcrumbRun> compareTitleRuns(const QStringList& parts,
                                            const std::function<QFont(const BreadcrumbRun&)>& fontOf, qreal width,
                                            qreal leastLast) {
  std::vector<BreadcrumbRun> runs = breadcrumbRuns(parts);
  const auto widthOf = [&](const std::vector<BreadcrumbRun>& some) {
    qreal total = 0;
    for (const BreadcrumbRun& run : some) total += QFontMetricsF(fontOf(run)).horizontalAdvance(run.text);
    return total;
  };
  if (runs.empty() || widthOf(runs) <= width) return runs;
  const std::vector<BreadcrumbRun> last{runs.back()};
  std::vector<BreadcrumbRun> lead(runs.begin(), runs.end() - 1);
  const qreal left = width - widthOf(lead);
  if (lead.empty() || left < std::min(leastLast, widthOf(last))) return elideRunsInMiddle(last, fontOf, width);
  for (const BreadcrumbRun& run : elideRunsInMiddle(last, fontOf, left)) lead.push_back(run);
  return lead;
}

bool comparePaneTakes(MenuAction action) {
  switch (action) {
    case MenuAction::zoomIn:
    case MenuAction::zoomOut:
    case MenuAction::zoomToActualSize:
    case MenuAction::zoomToFit: return true;
    default: return false;
  }
}

std::vector<CompareMenuRow> compareMenuRows(const std::vector<Version>& versions, const std::optional<VersionID>& shown,
                                            const std::optional<VersionID>& compared) {
  std::vector<CompareMenuRow> rows;
  for (const auto& [version, depth] : versionLineage(versions)) {
    CompareMenuRow row;
    row.id = version.id;
    row.depth = std::min(depth, compareMenuMaxDepth);
    row.title = QString(row.depth * compareMenuIndent, ' ') + QStringLiteral("v%1").arg(version.number);
    if (!version.name.empty()) row.title += QStringLiteral("   ") + qtext(version.name);
    row.enabled = version.id != shown;
    row.checked = version.id == compared;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quillmere
