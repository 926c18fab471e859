/*
 * Checks the panel that floats over the canvas, its buttons and the zoom controls by painting real
 * widgets and reading pixels back. A panel sits on a canvas of plain red, so the expected colours
 * can be computed by blending the theme's colours over red; a button is painted alone, so its
 * alpha shows how strong its highlight is. Hovering is simulated by sending events straight to the
 * widget, and presses go through QTest clicks.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "Canvas/CanvasControls.hpp"
#include "Shared/FloatingPanel.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

/// A plain red canvas under the panel, so that its fill and shadow show against a known colour.
void fillRed(QWidget& canvas) {
  canvas.setAutoFillBackground(true);
  QPalette red = canvas.palette();
  red.setColor(QPalette::Window, QColor(255, 0, 0));
  canvas.setPalette(red);
}

// sendEvent delivers at once and does not take ownership, so the events can live on the stack. No
// real pointer has to move.
void hover(QWidget& widget, bool inside) {
  if (inside) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
  }
}

// Being on outranks hovering and the two do not add up: on and hovered stays 0.14, not 0.21.
TEST(PanelButton, HighlightIsStrongestWhileOnThenWhileHovered) {
  struct Case {
    bool on, hovered;
    qreal strength;
  } cases[] = {{false, false, 0}, {false, true, 0.07}, {true, false, 0.14}, {true, true, 0.14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "on " << c.on << ", hovered " << c.hovered);
    EXPECT_DOUBLE_EQ(panelButtonHighlight(c.on, c.hovered), c.strength);
  }
}

TEST(PanelButton, PaintsItsHighlightInTheLabelColourOnHoverAndOn) {
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    PanelButton button("plus", 14, QStringLiteral("Zoom in"));
    button.resize(30, 30);
    // Left of the plus, clear of the rounded corners.
    const auto highlightAt = [&] { return testing::paintedAlone(button).pixelColor(3, 15); };
    // Read while the palette scope is alive, so that it is the label colour of the appearance
    // under test.
    const QColor label = Theme::current().label;
    EXPECT_EQ(highlightAt().alpha(), 0);
    hover(button, true);
    EXPECT_TRUE(button.isHovered());
    // The alpha is stored in 8 bits: 0.07 becomes 18 of 255, or 0.0706, and 0.14 becomes 36, or
    // 0.141. The tolerance covers that rounding.
    EXPECT_NEAR(highlightAt().alphaF(), 0.07, 0.01);
    // Going through rgb() drops the alpha on both sides, so this compares the colour alone; the
    // strength was checked above.
    EXPECT_TRUE(testing::near(QColor(highlightAt().rgb()), QColor(label.rgb()), 12));
    button.setOn(true);
    EXPECT_NEAR(highlightAt().alphaF(), 0.14, 0.01);
    hover(button, false);
    EXPECT_FALSE(button.isHovered());
    EXPECT_NEAR(highlightAt().alphaF(), 0.14, 0.01);  // on, whether or not the pointer is over it
    button.setOn(false);
    EXPECT_EQ(highlightAt().alpha(), 0);
  }
}

TEST(PanelButton, AnUnknownSymbolLeavesNoImageButKeepsTheTip) {
  PanelButton button("no.such.symbol", 14, QStringLiteral("Mystery"));
  button.resize(30, 30);
  EXPECT_FALSE(button.hasImage());
  EXPECT_EQ(button.toolTip(), "Mystery");
  EXPECT_EQ(button.accessibleName(), "Mystery");
  const QImage image = testing::paintedAlone(button);
  // Fully transparent means that neither a symbol nor a highlight was painted.
  EXPECT_EQ(testing::maxAlpha(image, image.rect()), 0);
  button.setSymbol("minus", QStringLiteral("Zoom out"));
  EXPECT_TRUE(button.hasImage());
  EXPECT_EQ(button.toolTip(), "Zoom out");
  const QImage drawn = testing::paintedAlone(button);
  EXPECT_GT(testing::maxAlpha(drawn, drawn.rect()), 100);
  // With NoFocus a click on the button leaves the keyboard focus where it was.
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST(FloatingPanel, FillsWithTheWindowColourAtFourFifthsInsideAOnePointSeparatorBorder) {
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    QWidget canvas;
    canvas.resize(200, 200);
    fillRed(canvas);
    FloatingPanel panel(10, &canvas);
    panel.setGeometry(50, 50, 100, 60);
    const QImage image = canvas.grab().toImage();
    const Theme& theme = Theme::current();
    QColor fill = theme.window;
    // The fill lets a fifth of the canvas through: red becomes 0.8 of the window's red plus 0.2 *
    // 255 = 51, while green and blue are 0.8 of the window's.
    fill.setAlphaF(0.8f);
    EXPECT_TRUE(testing::near(image.pixelColor(100, 80), testing::blend(fill, Qt::red), 3));
    // The top border's row: the separator over the fill over the canvas.
    EXPECT_TRUE(testing::near(image.pixelColor(100, 50), testing::blend(theme.separator, testing::blend(fill, Qt::red)), 6));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::red));
    // The shadow falls below the panel: just under its bottom edge the canvas is a little darker.
    const QColor under = image.pixelColor(100, 111);
    // The panel covers rows 50 to 109, so row 111 is the second below it. The range asks for a
    // shadow that is there but faint.
    EXPECT_LT(under.red(), 255);
    EXPECT_GT(under.red(), 200);
  }
}

// Panels and their buttons keep what they drew between frames: a new appearance, size or state must
// still show at once on the same widgets.
TEST(FloatingPanel, ThePanelAndItsButtonsRedrawForANewAppearanceSizeAndState) {
  QWidget canvas;
  canvas.resize(240, 200);
  fillRed(canvas);
  FloatingPanel panel(10, &canvas);
  panel.setGeometry(50, 50, 100, 60);
  PanelButton button("minus", 14, QStringLiteral("Zoom out"), &panel);
  button.setGeometry(10, 10, 30, 30);
  // The theme is read at each call, so the expected colour follows whichever appearance is in
  // force then.
  const auto expectFill = [&](const QImage& image, QPoint at) {
    QColor fill = Theme::current().window;
    fill.setAlphaF(0.8f);
    EXPECT_TRUE(testing::near(image.pixelColor(at), testing::blend(fill, Qt::red), 3)) << at.x() << "," << at.y();
  };
  // Light comes round a second time, so a picture kept from the dark pass would be caught as well
  // as one kept from the first.
  for (const auto appearance : {Appearance::light, Appearance::dark, Appearance::light}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    expectFill(canvas.grab().toImage(), QPoint(120, 80));
  }
  // The panel now spans 50 to 210 across and 50 to 170 down. The point (190, 150) lies outside the
  // old size, so a kept picture of that size could not fill it.
  panel.resize(160, 120);
  const QImage grown = canvas.grab().toImage();
  expectFill(grown, QPoint(190, 150));
  EXPECT_EQ(grown.pixelColor(100, 40), QColor(Qt::red));

  const QImage enabled = testing::paintedAlone(button);
  button.setEnabled(false);
  const QImage disabled = testing::paintedAlone(button);
  EXPECT_LT(testing::maxAlpha(disabled, disabled.rect()), testing::maxAlpha(enabled, enabled.rect()) * 0.5);
  button.setEnabled(true);
  button.setSymbol("plus", QStringLiteral("Zoom in"));
  // The button is enabled again, so the difference can only come from the new symbol.
  EXPECT_NE(testing::paintedAlone(button), enabled);
}

// The sizes add up: a margin of 2, three buttons of 30 and a margin of 2 make 94 high, and 2 + 30
// + 2 make 34 wide.
TEST(CanvasControls, ThreeButtonsInA34By94PanelReportEachPress) {
  CanvasControls controls;
  EXPECT_EQ(controls.size(), QSize(34, 94));
  EXPECT_EQ(controls.sizeHint(), QSize(34, 94));
  EXPECT_EQ(controls.cornerRadius(), 10);
  struct Case {
    PanelButton* button;
    const char* symbol;
    const char* tip;
    QRect geometry;
  } cases[] = {
      {controls.zoomInButton(), "plus", "Zoom in (Ctrl+=)", QRect(2, 2, 30, 30)},
      {controls.zoomOutButton(), "minus", "Zoom out (Ctrl+-)", QRect(2, 32, 30, 30)},
      {controls.fitButton(), "viewfinder", "Center everything (Ctrl+0)", QRect(2, 62, 30, 30)},
  };
  // Shown first, so that the clicks reach visible buttons. The first round of clicks comes before
  // the callbacks are set: calling an empty std::function would throw, so the controls have to
  // check.
  controls.show();
  QApplication::processEvents();
  // No callbacks yet: pressing does nothing.
  for (const auto& c : cases) QTest::mouseClick(c.button, Qt::LeftButton);
  std::vector<std::string> pressed;
  controls.onZoomIn = [&] { pressed.push_back("in"); };
  controls.onZoomOut = [&] { pressed.push_back("out"); };
  controls.onFit = [&] { pressed.push_back("fit"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tip);
    EXPECT_EQ(c.button->symbol(), c.symbol);
    EXPECT_EQ(c.button->pointSize(), 14);
    EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.tip));
    EXPECT_EQ(c.button->geometry(), c.geometry);
    QTest::mouseClick(c.button, Qt::LeftButton);
  }
  EXPECT_EQ(pressed, (std::vector<std::string>{"in", "out", "fit"}));
}

}  // namespace
}  // namespace quillmere
