/*
 * Builds a row of exclusive, checkable buttons and reports clicks through onSelect. A segment's
 * position in segments_ and symbols_ is also its id in the button group, so a clicked id, the
 * checked id and an index passed in all mean the same segment. Icons and fonts depend on the
 * theme, so they are set when a segment is added and again when the palette or style changes.
 */
#include "Inspector/InspectorSegments.hpp"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "System/Symbols.hpp"
#include "System/Theme.hpp"

namespace quillmere {

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  connect(group_, &QButtonGroup::idClicked, this, [this](int index) {
    if (onSelect) onSelect(index);
  });
}

void SegmentedControl::addSegment(const std::optional<std::string>& symbol, const QString& label,
                                  const QString& tooltip) {
  auto* button = new QToolButton(this);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const int side = int(Symbols::side(symbol ? 15 : 11));
  button->setIconSize(QSize(side, side));
  // The id is the count before the button is stored: the third segment gets 2, its place in
  // segments_ after the push below.
  group_->addButton(button, count());
  static_cast<QHBoxLayout*>(layout())->addWidget(button, 1);
  segments_.push_back(button);
  symbols_.push_back(symbol);
  // Runs after both pushes, since setLabel looks up the button and its symbol by index.
  setLabel(count() - 1, label);
  restyle();
}

QString SegmentedControl::label(int index) const { return segment(index)->text(); }

void SegmentedControl::setLabel(int index, const QString& label) {
  QToolButton* button = segment(index);
  button->setText(label);
  const bool symbol = symbols_.at(static_cast<std::size_t>(index)).has_value();
  button->setToolButtonStyle(!symbol                ? Qt::ToolButtonTextOnly
                             : label.isEmpty()      ? Qt::ToolButtonIconOnly
                                                    : Qt::ToolButtonTextBesideIcon);
}

int SegmentedControl::currentIndex() const { return group_->checkedId(); }

void SegmentedControl::setCurrentIndex(int index) {
  // Passing -1 leaves the checked segment as it is rather than clearing it. setChecked is not a
  // click, so idClicked, and with it onSelect, stays quiet.
  if (index < 0 || index >= count()) return;
  segment(index)->setChecked(true);
}

void SegmentedControl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
}

void SegmentedControl::restyle() {
  const Theme& theme = Theme::current();
  for (std::size_t index = 0; index < segments_.size(); ++index) {
    if (symbols_[index]) segments_[index]->setIcon(Symbols::icon(*symbols_[index], theme.label));
    segments_[index]->setFont(systemFont(11));
  }
}

}  // namespace quillmere
