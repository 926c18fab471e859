// The versions controller's comparison: starting one with a version or a suggested version,
// loading its graph into the compare pane after every change (so the pane follows edits made
// elsewhere, and says so when its version is deleted or its suggestion withdrawn), ending it, and
// the "Open in Split" menu.
#include <QAction>
#include <algorithm>
#include <QMenu>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Canvas/CanvasView.hpp"
#include "Session/ProjectSession.hpp"
#include "Versions/ComparePane.hpp"
#include "Versions/CompareTexts.hpp"
#include "Versions/VersionTexts.hpp"
#include "Versions/VersionsController.hpp"

namespace quillmere {

void VersionsController::compare(const VersionID& with) {
  if (!session_ || with == session_->versionID()) return;
  comparing = CompareTarget{with};
  // The refresh comes first, so the pane's first fit sees the new graph.
  refreshComparison();
  if (window_) window_->showComparison();
  changed();  // the breadcrumb marks the shown version as current
}

void VersionsController::compareSuggestion(const QString& ref) {
  if (!session_) return;
  comparing = CompareTarget{ref};
  refreshComparison();
  if (window_) window_->showComparison();
  changed();
}

void VersionsController::stopComparing() {
  if (!comparing) return;
  comparing.reset();
  if (window_) {
    window_->comparePane().setNotice({});
    window_->hideComparison();
  }
  changed();
}

void VersionsController::showGone(const QString& message) {
  if (!window_) return;
  ComparePane& pane = window_->comparePane();
  pane.graph = SceneGraph();
  // The header still says what was compared: an empty one would hold only its close button.
  std::optional<QStringList> shownBefore;
  if (comparing && describedTarget_ && describedTarget_->first == *comparing) shownBefore = describedTarget_->second;
  pane.describe(goneTitleParts(shownBefore, comparing && std::holds_alternative<QString>(comparing->target)), false);
  pane.setNotice(message);
}

void VersionsController::refreshComparison() {
  // The file is read again once the large change being written is in it.
  if (!comparing || !session_ || !window_ || session_->isWriting()) return;
  ComparePane& pane = window_->comparePane();
  SceneGraph graph;
  QStringList parts;
  bool suggested = false;

  if (const auto* id = std::get_if<VersionID>(&comparing->target)) {
    const VersionID version = *id;  // stopComparing below resets what `id` points into
    if (version == session_->versionID()) {
      stopComparing();
      return;
    }
    const auto listed = std::find_if(versions.begin(), versions.end(), [&](const Version& v) { return v.id == version; });
    if (listed == versions.end()) return showGone(versionGoneNotice);
    try {
      graph = session_->store().loadGraph(version);
    } catch (const std::exception&) {
      return showGone(versionGoneNotice);
    }
    parts = compareTitleParts(*listed);
  } else {
    const std::string ref = std::get<QString>(comparing->target).toStdString();
    try {
      std::vector<Suggestion> suggestions = SuggestionLibrary(session_->store()).suggestions();
      const auto found = std::find_if(suggestions.begin(), suggestions.end(),
                                      [&](const Suggestion& s) { return s.id == ref; });
      if (found == suggestions.end() || found->status == SuggestionStatus::dismissed || found->kind != SuggestionKind::version)
        return showGone(suggestionGoneNotice);
      graph = SuggestionLibrary::graph(*found);
      parts = compareSuggestionTitleParts(found->name);
      suggested = true;
    } catch (const std::exception&) {
      return showGone(suggestionGoneNotice);
    }
  }

  pane.setNotice({});
  pane.setColours(window_->canvas().colours());
  pane.graph = std::move(graph);
  pane.refresh();
  pane.describe(parts, suggested);
  describedTarget_ = {*comparing, parts};
}

void VersionsController::buildCompareMenu() {
  QMenu& menu = *compareMenu_;
  menu.clear();
  reloadForMenu();
  std::optional<VersionID> compared;
  if (comparing)
    if (const auto* id = std::get_if<VersionID>(&comparing->target)) compared = *id;
  const std::optional<VersionID> shown = session_ ? std::optional(session_->versionID()) : std::nullopt;
  for (const CompareMenuRow& row : compareMenuRows(withMenuNames(versions, menu.fontMetrics()), shown, compared)) {
    QString title = row.title;
    QAction* item = menu.addAction(title.replace('&', QStringLiteral("&&")));
    item->setData(QString::fromStdString(row.id.string()));
    item->setEnabled(row.enabled);
    item->setCheckable(row.checked);  // only the compared row shows a mark
    item->setChecked(row.checked);
    connect(item, &QAction::triggered, this, [this, item] { compareMenuItem(item->data()); });
  }
}

void VersionsController::compareMenuItem(const QVariant& representedObject) {
  if (representedObject.typeId() != QMetaType::QString) return;
  if (const auto id = VersionID::fromString(representedObject.toString().toStdString())) compare(*id);
}

}  // namespace quillmere
