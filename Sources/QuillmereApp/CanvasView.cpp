/*
 * Shows a session's title and a one-line summary in the middle, with two pills for the top
 * corners. setSession takes over the session's onChange callback, after which each change runs
 * refreshUI, which derives both texts afresh, and then onGraphChange. Exceptions from the
 * project's store are caught here, and the view goes on with the settings it holds or with a
 * fallback.
 */
#include "CanvasView.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Breadcrumb.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

CanvasView::CanvasView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(320, 200);
  auto* layout = new QVBoxLayout(this);
  // This stretch and the one after the labels share the spare height, which keeps the two labels
  // vertically centred.
  layout->addStretch();
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 2);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  layout->addWidget(title_);
  summary_ = new QLabel(this);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setAlignment(Qt::AlignCenter);
  QFont font = summary_->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  summary_->setFont(font);
  summary_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(summary_);
  layout->addStretch();
  // The pills are children outside the layout, so resizeEvent has to position them.
  crumb_ = new Breadcrumb(this);
  crumb_->hide();
  suggestionPill_ = new Breadcrumb(this);
  suggestionPill_->hide();
}

void CanvasView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  crumb_->move(12, 12);
  // Right-aligned by its size hint: a width of 800 and a hint of 200 give x = 588.
  suggestionPill_->move(width() - suggestionPill_->sizeHint().width() - 12, 12);
}

void CanvasView::toggleShortcutHints() {
  // An unset preference counts as off, so the first toggle stores true. Without preferences
  // nothing is stored, but the refresh and the callback still follow.
  if (const auto preferences = ProjectDirectory::defaults())
    preferences->set("showsShortcutHints", !preferences->boolean("showsShortcutHints").value_or(false));
  refreshUI();
  if (onShortcutHintsChange) onShortcutHintsChange();
}

void CanvasView::setColours(const ColourSettings& colours) {
  colours_ = colours;
  if (session_) {
    try {
      session_->store().saveColourSettings(colours);
    } catch (...) {
      // The settings still apply to what is shown; the next change writes them again.
    }
  }
  update();
  if (onColoursChange) onColoursChange(colours_);
}

void CanvasView::setIconOnSelection(const std::optional<std::string>&) {}
void CanvasView::setColourOnSelection(std::optional<PaletteColour>) {}
void CanvasView::setFormatOnSelection(std::optional<NodeFormat>) {}
void CanvasView::setShapeOnSelection(NodeShape) {}

void CanvasView::setCommenting(bool on) {
  // The mode is updated before the callback runs, so a listener that sets the same value again
  // returns here instead of looping.
  if (on == isCommenting_) return;
  isCommenting_ = on;
  if (onCommentingChange) onCommentingChange(on);
}

void CanvasView::setSession(ProjectSession* session) {
  // The callback captures this view, so it is taken off the old session before the switch. The old
  // session must still exist at this point.
  if (session_) session_->onChange = nullptr;
  session_ = session;
  if (session_) {
    session_->onChange = [this] {
      refreshUI();
      if (onGraphChange) onGraphChange();
    };
    try {
      colours_ = session_->store().colourSettings(ColourSettings{});
    } catch (...) {
      colours_ = ColourSettings{};
    }
  }
  refreshUI();
}

void CanvasView::saveViewStateNow() {}

QString CanvasView::summary() const {
  if (!session_) return {};
  QString version = "v?";
  try {
    // A version the store does not find leaves "v?", just as one that fails to load does.
    if (auto found = session_->store().version(session_->versionID())) version = QString("v%1").arg(found->number);
  } catch (...) {
    // The number is only shown; an unreadable one stays unknown.
  }
  const auto count = static_cast<qsizetype>(session_->graph().nodes().size());
  return QString("%1 · %2 %3").arg(version).arg(count).arg(count == 1 ? "node" : "nodes");
}

QString CanvasView::projectTitle() const {
  // The window's title, with the escape that keeps a literal "[*]" undone.
  return session_ ? window()->windowTitle().replace("[*][*]", "[*]") : QString();
}

void CanvasView::refreshUI() {
  title_->setText(projectTitle());
  summary_->setText(summary());
  update();
}

}  // namespace quillmere
