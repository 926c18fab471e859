/*
 * Shows a node count where the compared graph will go, with Accept and Close buttons that forward
 * to the owner's callbacks. Writing to the public graph or camera shows nothing by itself: after
 * changing the graph the owner calls refresh, while setColours and each step of the glide ask for
 * their own repaint.
 */
#include "ComparePane.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

ComparePane::ComparePane(QWidget* parent) : QWidget(parent) {
  setMinimumWidth(200);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  auto* close = new QPushButton("Close", this);
  auto* accept = new QPushButton("Accept", this);
  buttons->addStretch();
  buttons->addWidget(accept);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  layout->addStretch();
  summary_ = new QLabel(this);
  summary_->setAlignment(Qt::AlignCenter);
  layout->addWidget(summary_);
  layout->addStretch();
  // The callback is looked up at each click, so the owner can set it after construction; while it
  // is empty the button does nothing.
  connect(close, &QPushButton::clicked, this, [this] {
    if (onClose) onClose();
  });
  connect(accept, &QPushButton::clicked, this, [this] {
    if (onAccept) onAccept();
  });
  refresh();
}

void ComparePane::setColours(const ColourSettings& colours) {
  if (colours == colours_) return;
  colours_ = colours;
  update();
}

CameraAnimator& ComparePane::cameraAnimator() {
  if (!cameraAnimator_) cameraAnimator_ = std::make_unique<CameraAnimator>([this](const Camera& glided) {
    camera = glided;
    update();
  });
  return *cameraAnimator_;
}

void ComparePane::refresh() {
  const auto count = static_cast<qsizetype>(graph.nodes().size());
  summary_->setText(QString("%1 %2").arg(count).arg(count == 1 ? "node" : "nodes"));
  update();
}

}  // namespace quillmere
