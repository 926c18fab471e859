#include "CanvasView.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Session/ProjectSession.hpp"

namespace quillmere {

CanvasView::CanvasView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(320, 200);
  auto* layout = new QVBoxLayout(this);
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
}

void CanvasView::setSession(ProjectSession* session) {
  if (session_) session_->onChange = nullptr;
  session_ = session;
  if (session_) session_->onChange = [this] { refreshUI(); };
  refreshUI();
}

void CanvasView::saveViewStateNow() {}

QString CanvasView::summary() const {
  if (!session_) return {};
  QString version = "v?";
  try {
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
