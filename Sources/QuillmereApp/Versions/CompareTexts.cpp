/*
 * Works out the compare pane's titles, header arrangement and menu rows without keeping state;
 * fonts and sizes are passed in by the caller. A title starts as a list of parts, becomes
 * breadcrumb runs and is cut to the width at hand. Its whole and least widths go into
 * compareHeaderLayout, which decides whether the buttons share its row.
 */
#include "Versions/CompareTexts.hpp"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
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
  // A target that is gone keeps the title it had; the general wording serves only when there was
  // none, an empty list counting as none.
  if (shownBefore && !shownBefore->isEmpty()) return *shownBefore;
  return {suggestion ? QStringLiteral("Withdrawn suggestion") : QStringLiteral("Deleted version")};
}

QString compareHeaderText(const QStringList& parts) { return parts.join(QStringLiteral("  \u203A  ")); }

namespace {

qreal widthOf(const std::vector<BreadcrumbRun>& runs, const std::function<QFont(const BreadcrumbRun&)>& fontOf) {
  qreal total = 0;
  for (const BreadcrumbRun& run : runs) total += QFontMetricsF(fontOf(run)).horizontalAdvance(run.text);
  return total;
}

/// The run's first and last `keep` characters around "…"; the run itself when that is no shorter.
BreadcrumbRun leastOf(const BreadcrumbRun& run, qsizetype keep) {
  // Split by grapheme, so an accent or a joined emoji is never torn from its base character.
  QStringList clusters;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run.text);
  for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end)
    clusters.append(run.text.mid(start, end - start));
  // With keep at 2, five characters stay whole, as "ab…ef" would be no shorter, while "abcdefgh"
  // becomes "ab…gh".
  if (clusters.size() <= 2 * keep + 1) return run;
  BreadcrumbRun least = run;
  least.text = clusters.mid(0, keep).join(QString()) + QStringLiteral("\u2026") +
               clusters.mid(clusters.size() - keep).join(QString());
  return least;
}

}  // namespace

std::vector<BreadcrumbRun> compareTitleRuns(const QStringList& parts,
                                            const std::function<QFont(const BreadcrumbRun&)>& fontOf, qreal width) {
  std::vector<BreadcrumbRun> runs = breadcrumbRuns(parts);
  if (runs.empty() || widthOf(runs, fontOf) <= width) return runs;
  const std::vector<BreadcrumbRun> last{runs.back()};
  std::vector<BreadcrumbRun> lead(runs.begin(), runs.end() - 1);
  // Beside "Suggested", the name keeps at least its quotation marks and "…".
  const qreal left = width - widthOf(lead, fontOf);
  // The last part alone is cut while its shortest form still fits. With a width of 200 and a lead
  // of 120 it gets 80; at a width of 140 only 20 is left, and if its shortest form needs 30, the
  // whole title is cut as one.
  if (lead.empty() || left < widthOf({leastOf(last.front(), 1)}, fontOf)) return elideRunsInMiddle(runs, fontOf, width);
  for (const BreadcrumbRun& run : elideRunsInMiddle(last, fontOf, left)) lead.push_back(run);
  return lead;
}

qreal compareTitleLeastWidth(const QStringList& parts, const std::function<QFont(const BreadcrumbRun&)>& fontOf) {
  std::vector<BreadcrumbRun> runs = breadcrumbRuns(parts);
  if (runs.empty()) return 0;
  const qreal whole = widthOf(runs, fontOf);
  runs.back() = leastOf(runs.back(), 2);
  // The ellipsis can be wider than the narrow letters it replaces, so the cut form is not always
  // the smaller.
  return std::min(whole, widthOf(runs, fontOf));
}

CompareHeaderLayout compareHeaderLayout(qreal available, qreal titleWhole, qreal titleLeast, qreal lineHeight,
                                        bool accepts, QSizeF accept, QSizeF close) {
  const qreal insets = compareHeaderLeading + compareHeaderTrailing;
  const qreal buttons = (accepts ? accept.width() + compareHeaderGap : 0) + close.width();
  const qreal buttonsHeight = std::max(close.height(), accepts ? accept.height() : 0.0);
  const auto clamped = [](qreal width) { return std::max<qreal>(0, width); };
  CompareHeaderLayout layout;
  // Suppose 300 available, insets of 20, a gap of 10 after the title and buttons of 90: the title
  // gets 180 beside them. If it needs at least 200 and is 250 whole, the buttons go below, the
  // title takes its 250 and the header is 270 wide.
  layout.titleWidth = clamped(std::min(titleWhole, available - insets - compareHeaderAfterTitle - buttons));
  const qreal alone = clamped(std::min(titleWhole, available - insets));
  // The second row is used only when it gains the title some width; otherwise the header would
  // grow taller for nothing.
  layout.buttonsBelow = layout.titleWidth < titleLeast && alone > layout.titleWidth;
  qreal width = insets + layout.titleWidth + compareHeaderAfterTitle + buttons;
  qreal height = 2 * compareHeaderVertical + std::max(lineHeight, buttonsHeight);
  if (layout.buttonsBelow) {
    layout.titleWidth = alone;
    width = insets + std::max(alone, buttons);
    height = 2 * compareHeaderVertical + lineHeight + compareHeaderGap + buttonsHeight;
  }
  layout.size = QSizeF(std::min(width, clamped(available)), height);
  return layout;
}

// Keep in step with ComparePane::perform: an action accepted here but not handled there would be
// claimed and then do nothing.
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
    // Capped before the indent is made, so deeper versions line up at the last level instead of
    // pushing their titles ever further right.
    row.depth = std::min(depth, compareMenuMaxDepth);
    row.title = QString(row.depth * compareMenuIndent, ' ') + QStringLiteral("v%1").arg(version.number);
    if (!version.name.empty()) row.title += QStringLiteral("   ") + qtext(version.name);
    // With no version shown, the comparison with an empty optional leaves every row enabled;
    // likewise, with none compared, no row is checked.
    row.enabled = version.id != shown;
    row.checked = version.id == compared;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quillmere
