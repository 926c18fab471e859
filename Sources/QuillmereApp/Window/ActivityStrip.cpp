/*
 * Draws the strip and places its buttons, but leaves decisions to its owner. A click goes out
 * through onClick or onToggleShortcuts, and nothing is marked until the owner answers with
 * setSelected or setShortcutsShown. The tab buttons are child widgets tinted by updateButtons,
 * while the marker is painted by the strip itself, both from stripTabLook, so the two agree.
 */
#include "Window/ActivityStrip.hpp"

#include <QEvent>
#include <QPainter>

#include "System/ShortcutTips.hpp"

namespace quillmere {

namespace {

constexpr int stripWidth = 48;
constexpr int buttonWidth = 48;
constexpr int buttonHeight = 44;
constexpr int edgeGap = 4;
constexpr qreal symbolPoints = 18;
constexpr int markerWidth = 2;
constexpr int badgeSide = 6;
constexpr int badgeTrailingInset = 10;
constexpr int badgeTopInset = 9;

// The dot on the Files button, above the button so the symbol never covers it.
class BadgeDot : public QWidget {
 public:
  explicit BadgeDot(QWidget* parent) : QWidget(parent) {
    // Lets clicks through to the Files button that the dot lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(badgeSide, badgeSide);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::current().accent);
    painter.drawRoundedRect(QRectF(rect()), badgeSide / 2.0, badgeSide / 2.0);
  }
};

}  // namespace

// With nothing selected the comparison is false for either tab, so both get the secondary colour
// and no marker.
StripTabLook stripTabLook(SidebarTab tab, std::optional<SidebarTab> selected) {
  const bool marked = selected == tab;
  return {marked ? ColourRole::label : ColourRole::secondary, marked};
}

ColourRole shortcutsTint(bool shown) { return shown ? ColourRole::label : ColourRole::secondary; }

ActivityStrip::ActivityStrip(QWidget* parent) : QWidget(parent) {
  for (const auto& item : items) {
    auto* made = new SymbolButton(item.symbol, symbolPoints, this);
    const QString label = QString::fromUtf8(item.label);
    made->setToolTip(label);
    made->setAccessibleName(label);
    made->resize(buttonWidth, buttonHeight);
    connect(made, &QAbstractButton::clicked, this, [this, tag = static_cast<int>(item.tab)] { clicked(tag); });
    buttons_.emplace(item.tab, made);
  }
  shortcuts_ = new SymbolButton("keyboard", symbolPoints, this);
  shortcuts_->setToolTip(tipWithKeys(QStringLiteral("Show or hide shortcuts"), QKeySequence(Qt::CTRL | Qt::Key_Slash)));
  shortcuts_->setAccessibleName(QStringLiteral("Shortcuts"));
  shortcuts_->resize(buttonWidth, buttonHeight);
  connect(shortcuts_, &QAbstractButton::clicked, this, &ActivityStrip::shortcutsClicked);
  badge_ = new BadgeDot(this);
  badge_->hide();
  // Comes after the badge is made, because the layout moves and raises it.
  layoutChildren();
  updateButtons();
}

void ActivityStrip::setSelected(std::optional<SidebarTab> tab) {
  selected_ = tab;
  updateButtons();
}

void ActivityStrip::setShortcutsShown(bool shown) {
  shortcutsShown_ = shown;
  shortcuts_->setTint(shortcutsTint(shown));
}

// Works before the strip is on screen too, as filesBadge asks isHidden, which ignores whether the
// parents are shown.
void ActivityStrip::setFilesBadge(bool shown) { badge_->setVisible(shown); }

// A tag that names no tab is dropped, and so is a click while onClick is unset.
void ActivityStrip::clicked(int tag) {
  if (const auto tab = sidebarTabFromTag(tag); tab && onClick) onClick(*tab);
}

void ActivityStrip::shortcutsClicked() {
  if (onToggleShortcuts) onToggleShortcuts();
}

void ActivityStrip::updateButtons() {
  for (const auto& [tab, button] : buttons_) button->setTint(stripTabLook(tab, selected_).tint);
  update();  // the markers
}

// In a strip 48 wide and 800 high, x is 0, Files lies at y 4, Versions at 48 and the keyboard
// button at 800 - 4 - 44 = 752. The dot lands at x 48 - 10 - 6 = 32 and y 4 + 9 = 13.
void ActivityStrip::layoutChildren() {
  const int x = (width() - buttonWidth) / 2;
  int y = edgeGap;
  for (const auto& item : items) {
    buttons_.at(item.tab)->move(x, y);
    y += buttonHeight;
  }
  shortcuts_->move(x, height() - edgeGap - buttonHeight);
  const QRect files = buttons_.at(SidebarTab::files)->geometry();
  badge_->move(files.x() + files.width() - badgeTrailingInset - badgeSide, files.y() + badgeTopInset);
  badge_->raise();
}

// Room for the two tab buttons and the keyboard button: 2 * 4 + 3 * 44 = 140 high. A further item
// in the list needs a higher factor here.
QSize ActivityStrip::sizeHint() const { return {stripWidth, 2 * edgeGap + 3 * buttonHeight}; }

QSize ActivityStrip::minimumSizeHint() const { return sizeHint(); }

void ActivityStrip::paintEvent(QPaintEvent*) {
  const Theme& theme = Theme::current();
  QPainter painter(this);
  painter.fillRect(rect(), theme.window);
  for (const auto& [tab, button] : buttons_) {
    if (!stripTabLook(tab, selected_).marked) continue;
    // At the leading edge, as tall as the button and level with it.
    painter.fillRect(QRect(0, button->y(), markerWidth, buttonHeight), theme.accent);
  }
  // Drawn last, so the background fill doesn't cover the line at the right edge.
  painter.fillRect(QRect(width() - 1, 0, 1, height()), theme.hairline);
}

void ActivityStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void ActivityStrip::changeEvent(QEvent* event) {
  // The theme's colours are read while painting, so a palette change needs only a repaint.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) update();
  QWidget::changeEvent(event);
}

}  // namespace quillmere
