// The canvas window's small pieces, light and dark: the activity strip in its states, the
// breadcrumb pills, the zoom controls, panel buttons off / hovered / on, and the symbol set.
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasControls.hpp"
#include "Shared/FloatingPanel.hpp"
#include "Shooter.hpp"
#include "System/Symbols.hpp"
#include "System/Theme.hpp"
#include "Window/ActivityStrip.hpp"

namespace quillmere::screenshots {

namespace {

// The last name is deliberately unknown, so the picture also shows what is drawn when a symbol is
// not found.
const char* const symbolNames[] = {"doc.on.doc", "arrow.triangle.branch", "keyboard", "plus", "minus",
                                   "viewfinder", "sidebar.right",         "square",   "no.such.symbol"};

// A stand-in canvas: the window colour with the grid dots the real canvas draws.
class DottedCanvas : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Dots start half a step in and repeat each 24 points, at 12, 36, 60 and so on, stopping before
  // the far edge. The theme is read at each paint, so the colours follow the palette then in
  // force.
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = Theme::current();
    QPainter painter(this);
    painter.fillRect(rect(), theme.dark ? QColor(30, 30, 30) : QColor(250, 250, 250));
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.quaternary);
    for (int y = 12; y < height(); y += 24)
      for (int x = 12; x < width(); x += 24) painter.drawEllipse(QPointF(x, y), 1.2, 1.2);
  }
};

// Sends the enter event straight to the widget, so no real pointer is needed. sendEvent() delivers
// before it returns, which is why the event can live on the stack, and the same point serves for
// the local, scene and global positions.
void hover(QWidget& widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&widget, &enter);
}

// One appearance: the strip beside a canvas holding every floating piece.
void panels(Shooter& shooter, Appearance appearance, const std::string& name) {
  const QPalette saved = QApplication::palette();
  // The palette must be set before the pieces are built: the symbol pixmaps below are coloured
  // once from the current theme and would not follow a later change. That is why the whole window
  // is made anew for each appearance.
  QApplication::setPalette(Theme::standardPalette(appearance));
  {
    // The window is on the stack and owns the rest. Widgets created without a parent get one when
    // they are added to a layout, so they are deleted with the window at the end of the block.
    QWidget window;
    window.resize(760, 420);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* strip = new ActivityStrip;
    strip->setFixedWidth(48);
    strip->setSelected(SidebarTab::versions);
    strip->setFilesBadge(true);
    strip->setShortcutsShown(false);
    row->addWidget(strip);
    auto* closed = new ActivityStrip;  // the sidebar collapsed: nothing marked
    closed->setFixedWidth(48);
    closed->setShortcutsShown(true);
    row->addWidget(closed);
    auto* canvas = new DottedCanvas;
    // The stretch gives the canvas the width the two strips leave: 760 − 48 − 48 = 664. The layout
    // has not yet run when the pieces are placed, so 664 and the height 420 are written out below
    // and must follow any change to the window or strip sizes.
    row->addWidget(canvas, 1);

    auto* crumb = new Breadcrumb(canvas);
    crumb->show(QStringList{"Pricing", "v3 usage-based <b>pricing</b>"});
    crumb->move(12, 12);
    crumb->resize(crumb->sizeHint());
    auto* narrow = new Breadcrumb(canvas);  // squeezed: cut in the middle
    narrow->show(QStringList{"Quarterly planning notes", "v14 a very long version name indeed"});
    narrow->move(12, 56);
    narrow->resize(220, narrow->sizeHint().height());
    auto* pill = new Breadcrumb(canvas);
    pill->show(QStringList{QStringLiteral("\u2726 2 versions, 3 nodes")});
    pill->resize(pill->sizeHint());
    // Keeps 12 points free at the right, so a pill 200 wide starts at 452. Its width is only right
    // after the resize above.
    pill->move(664 - 12 - pill->width(), 12);

    auto* toolbar = new FloatingPanel(10, canvas);
    auto* buttons = new QHBoxLayout(toolbar);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(0);
    PanelButton* made[3];
    const char* symbols[] = {"square", "doc.on.doc", "no.such.symbol"};
    for (int i = 0; i < 3; ++i) {
      made[i] = new PanelButton(symbols[i], 14, QStringLiteral("Tool"));
      made[i]->setFixedSize(30, 30);
      buttons->addWidget(made[i]);
    }
    // The first button is on, the second hovered, and the third stays off and carries the unknown
    // symbol, so one toolbar shows the three states.
    made[0]->setOn(true);
    hover(*made[1]);
    // The size hint comes from the layout, so it is asked for only after the buttons are in.
    toolbar->resize(toolbar->sizeHint());
    toolbar->move(12, 360);

    auto* controls = new CanvasControls(canvas);
    // Works out to (618, 314), which leaves 12 points at the right and bottom for controls 34 wide
    // and 94 high. Those two sizes are fixed here, so they must be changed along with the
    // controls.
    controls->move(664 - 12 - 34, 420 - 12 - 94);

    auto* sheet = new FloatingPanel(10, canvas);
    auto* icons = new QHBoxLayout(sheet);
    icons->setContentsMargins(8, 6, 8, 6);
    for (const char* symbol : symbolNames) {
      auto* label = new QLabel;
      label->setPixmap(Symbols::icon(symbol, Theme::current().label).pixmap(22, 22));
      label->setToolTip(QString::fromUtf8(symbol));
      icons->addWidget(label);
    }
    auto* accent = new QLabel;
    // The same branch symbol as in the row above, now in the accent colour, to compare the two
    // tints side by side.
    accent->setPixmap(Symbols::icon("arrow.triangle.branch", Theme::current().accent).pixmap(22, 22));
    icons->addWidget(accent);
    sheet->resize(sheet->sizeHint());
    sheet->move(12, 120);

    shooter.save(window, name);
  }
  QApplication::setPalette(saved);
}

}  // namespace

QUILLMERE_SCREENSHOT("panels-light", [](Shooter& shooter) { panels(shooter, Appearance::light, "panels-light"); });
QUILLMERE_SCREENSHOT("panels-dark", [](Shooter& shooter) { panels(shooter, Appearance::dark, "panels-dark"); });

}  // namespace quillmere::screenshots
