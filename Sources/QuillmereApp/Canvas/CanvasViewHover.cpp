// Hover texts over the canvas (cut-short labels, agent badges and comment pins shown whole after the
// pointer rests half a second), and the passive displays: the status line naming the connected
// assistants and the pill counting unseen suggestions.
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasHover.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/HoverPill.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/TaskScheduler.hpp"
#include "System/Theme.hpp"

namespace quillmere {

void CanvasView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  updateBadgeHover(std::nullopt);
}

void CanvasView::updateBadgeHover(std::optional<Point> at) {
  // No hover text while a label is being edited: the next movement hides a shown pill.
  const bool editing = editor_ || interaction_.editing() || interaction_.editingEdge();
  const std::optional<HoverLabel> hit = editing || !at ? std::nullopt : hoverHit(*at);
  const HoverStep step = hoverStep(badgeLabel_, hit);
  if (step == HoverStep::keep) return;
  if (hoverTask_) hoverTask_->cancel();
  hoverTask_.reset();
  if (badgeLabel_) {
    badgeLabel_.reset();
    placeHoverPill();
  }
  if (step != HoverStep::hideAndWait) return;
  const QPointer<CanvasView> self(this);
  hoverTask_ = scheduler_->schedule(hoverRestDelay, [self, label = *hit] {
    if (!self) return;
    self->hoverTask_.reset();
    self->badgeLabel_ = label;
    self->placeHoverPill();
  });
}

std::optional<HoverLabel> CanvasView::hoverHit(Point viewPoint) {
  const HoverScene scene{shownGraph(), camera_, viewBounds(), showsAgentBadges_, &shownIndex()};
  return quillmere::hoverHit(scene, viewPoint, pinHover(viewPoint), hoverLabels_, hoverEdgeLabels_);
}

std::optional<HoverLabel> CanvasView::pinHover(Point viewPoint) const { return commentPinHover(viewPoint); }

void CanvasView::placeHoverPill() {
  if (!badgeLabel_) {
    hoverPill_->hide();
    return;
  }
  const QSize pill = hoverPill_->show(badgeLabel_->text, hoverPillMaximumSize(size()));
  const Point anchor = camera_.worldToView(viewBounds()).apply(badgeLabel_->anchor);
  hoverPill_->setGeometry(quillmere::placeHoverPill(pill, anchor, size()));
  hoverPill_->raise();
}

// ---- Status line and suggestion pill ----

void CanvasView::setConnectedAgents(std::vector<QString> names) {
  connectedAgents = std::move(names);
  showConnectedAgents();
}

void CanvasView::showConnectedAgents() {
  // Repeated polls bring the same names: the text is rebuilt only when they change.
  if (connectedAgents == shownAgents_) return;
  shownAgents_ = connectedAgents;
  const Theme& theme = Theme::current();
  const std::optional<QString> markup = statusLineMarkup(shownAgents_, theme.green, theme.secondary);
  // The names are escaped in the markup, so an assistant's name never turns into formatting.
  agentStatus_->setTextFormat(Qt::RichText);
  agentStatus_->setText(markup.value_or(QString()));
  agentStatus_->setAccessibleName(statusLineText(shownAgents_).value_or(QString()));
  agentStatus_->setVisible(markup.has_value());
  hintsAboveStatus_ = markup.has_value();
  placeSubviews();
}

void CanvasView::setUnseenSuggestions(UnseenSuggestions counts) {
  unseenSuggestions = counts;
  shownSuggestions_.reset();  // every assignment shows the counts anew
  showUnseenSuggestions();
}

void CanvasView::showUnseenSuggestions() {
  if (shownSuggestions_ == unseenSuggestions) return;
  shownSuggestions_ = unseenSuggestions;
  const std::optional<QString> text = suggestionPillText(unseenSuggestions.nodes, unseenSuggestions.versions);
  suggestionPill_->show(text ? std::optional<QStringList>(QStringList{*text}) : std::nullopt);
  placeSubviews();
}

}  // namespace quillmere
