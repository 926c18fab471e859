// The plain decisions of a comparison: the compare pane's header parts and notices, which menu
// commands the pane takes while it has the keyboard focus, and the rows of the "Open in Split"
// menu (the versions in lineage order, the shown one disabled, the compared one checked).
#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Canvas/Breadcrumb.hpp"
#include "Model/Identifiers.hpp"
#include "Model/ProjectMetadata.hpp"
#include "Shared/Commands.hpp"

namespace quillmere {

/// The notices of a comparison whose target is gone.
inline const QString versionGoneNotice = QStringLiteral("That version was deleted.");
inline const QString suggestionGoneNotice = QStringLiteral("That suggestion was withdrawn.");

/// The header of a compared version: its label alone.
QStringList compareTitleParts(const Version& version);
/// The header of a compared suggestion: "Suggested", then its name in curly quotes, “untitled”
/// when it has none.
QStringList compareSuggestionTitleParts(const std::string& name);
/// The header over the notice of a target that is gone: what the pane showed of it last, so that
/// the notice tells what went; "Deleted version" or "Withdrawn suggestion" when it showed nothing of
/// it (the target was gone when the comparison began).
QStringList goneTitleParts(const std::optional<QStringList>& shownBefore, bool suggestion);
/// The header as one plain line: the parts joined by "  ›  ".
QString compareHeaderText(const QStringList& parts);
/// The header's runs as painted in `width` (styled as a breadcrumb's, measured in `fontOf`): whole
/// when they fit; else the parts before the last ("Suggested") kept whole and the last (which version
/// or suggestion) cut in its middle to the room left; only where the parts before it do not fit
/// beside the last's quotation marks is everything cut in the middle.
std::vector<BreadcrumbRun> compareTitleRuns(const QStringList& parts, const std::function<QFont(const BreadcrumbRun&)>& fontOf,
                                            qreal width);
/// The least width at which the title still says which suggestion or version it shows: the parts
/// before the last whole, and the last down to its first two and last two characters around "…"
/// (“L…s” for a quoted name); the whole title when that is narrower.
qreal compareTitleLeastWidth(const QStringList& parts, const std::function<QFont(const BreadcrumbRun&)>& fontOf);

/// Where the header's pieces go in `available` points (the pane less its margins): the title, then
/// Accept (when shown) and Close on one row; the buttons go to a row of their own below the title
/// when beside them the title would be narrower than `titleLeast`.
struct CompareHeaderLayout {
  qreal titleWidth = 0;
  bool buttonsBelow = false;
  QSizeF size;  ///< the header's own size
  friend bool operator==(const CompareHeaderLayout&, const CompareHeaderLayout&) = default;
};
/// The header's insets: 12 before the title, 8 after Close, 6 above and below; 12 after the
/// title, 6 between Accept and Close and between the rows.
inline constexpr qreal compareHeaderLeading = 12, compareHeaderTrailing = 8, compareHeaderVertical = 6,
                       compareHeaderAfterTitle = 12, compareHeaderGap = 6;
CompareHeaderLayout compareHeaderLayout(qreal available, qreal titleWhole, qreal titleLeast, qreal lineHeight,
                                        bool accepts, QSizeF accept, QSizeF close);

/// Whether the compare pane takes the menu command while focused: only the View menu's zooms;
/// every other command passes on to the window (the pane edits nothing).
bool comparePaneTakes(MenuAction action);

/// One row of the "Open in Split" menu.
struct CompareMenuRow {
  VersionID id;
  /// Indentation spaces for the depth, "v" and the number, three blanks and the name when named.
  QString title;
  /// The depth in the lineage, at most compareMenuMaxDepth.
  int depth = 0;
  /// Every version but the shown one.
  bool enabled = true;
  /// The version being compared.
  bool checked = false;
  friend bool operator==(const CompareMenuRow&, const CompareMenuRow&) = default;
};

/// The deepest indentation a row gets, and the blanks per level (Qt menus have no indentation).
inline constexpr int compareMenuMaxDepth = 15;
inline constexpr int compareMenuIndent = 4;

/// The menu's rows for the listed versions, the one shown and the one compared (if any).
std::vector<CompareMenuRow> compareMenuRows(const std::vector<Version>& versions, const std::optional<VersionID>& shown,
                                            const std::optional<VersionID>& compared);

}  // namespace quillmere
