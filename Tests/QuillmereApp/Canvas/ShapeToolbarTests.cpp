// The shape toolbar: its buttons in order with their tags, sizes and tooltips; highlights that move
// only when the canvas reports its tool or comment mode; presses between the buttons that never
// reach the canvas; buttons that leave the keyboard with the canvas.
#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>

#include "AppShellFixture.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Symbols.hpp"

namespace quillmere {
namespace {

using testing::AppShellTest;

TEST(ShapeToolbar, ButtonsStandInOrderWithTheirTipsAndSizes) {
  ShapeToolbar toolbar;
  EXPECT_EQ(toolbar.cornerRadius(), 12);
  // Insets 6 and 4, three buttons 2 apart, 6 either side of a one-point divider, the comment button.
  EXPECT_EQ(toolbar.sizeHint(), QSize(6 + 3 * 36 + 2 * 2 + 6 + 1 + 6 + 36 + 6, 4 + 30 + 4));
  toolbar.resize(toolbar.sizeHint());
  toolbar.layout()->activate();
  struct Case {
    NodeShape shape;
    const char* tip;
    int tag;
  } cases[] = {
      {NodeShape::roundedRect, "Rectangle (R)", 1},
      {NodeShape::circle, "Circle (O)", 0},
      {NodeShape::diamond, "Diamond (D)", 2},
  };
  int left = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    PanelButton* button = toolbar.button(c.shape);
    EXPECT_EQ(button->toolTip(), c.tip);
    EXPECT_EQ(static_cast<int>(c.shape), c.tag);
    EXPECT_EQ(button->size(), QSize(36, 30));
    EXPECT_EQ(button->pointSize(), 15);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(Symbols::exists(button->symbol()));
    EXPECT_GT(button->x(), left);
    left = button->x();
  }
  PanelButton* comment = toolbar.comment();
  EXPECT_GT(comment->x(), left);
  EXPECT_EQ(comment->size(), QSize(36, 30));
  EXPECT_EQ(comment->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(comment->symbol(), "text.bubble");
  EXPECT_EQ(comment->toolTip(), "Tell your assistant: click a node or the canvas to comment");
  // Nothing lit until the canvas says so.
  EXPECT_EQ(toolbar.armed(), std::nullopt);
  EXPECT_FALSE(comment->isOn());
}

TEST(ShapeToolbar, HighlightsChangeOnlyThroughTheCanvas) {
  ShapeToolbar toolbar;
  toolbar.resize(toolbar.sizeHint());
  std::vector<NodeShape> asked;
  int toggles = 0;
  toolbar.onSelect = [&](NodeShape shape) { asked.push_back(shape); };
  toolbar.onToggleCommenting = [&] { ++toggles; };

  // A press only asks.
  QTest::mouseClick(toolbar.button(NodeShape::circle), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<NodeShape>{NodeShape::circle});
  EXPECT_FALSE(toolbar.button(NodeShape::circle)->isOn());
  toolbar.pressed(7);  // no such shape
  EXPECT_EQ(asked.size(), 1u);
  toolbar.setCommentingAvailable(true);
  QTest::mouseClick(toolbar.comment(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(toolbar.comment()->isOn());

  for (const auto shape : {std::optional(NodeShape::diamond), std::optional(NodeShape::circle),
                           std::optional<NodeShape>()}) {
    toolbar.setArmed(shape);
    int lit = 0;
    for (const NodeShape each : allNodeShapes) {
      lit += toolbar.button(each)->isOn();
      EXPECT_EQ(toolbar.button(each)->isOn(), shape == each);
    }
    EXPECT_EQ(lit, shape ? 1 : 0);
  }

  toolbar.setCommenting(true);
  EXPECT_TRUE(toolbar.comment()->isOn());
  EXPECT_EQ(toolbar.comment()->symbol(), "text.bubble.fill");
  EXPECT_EQ(toolbar.comment()->toolTip(), "Commenting: click a node or the canvas. Click again to stop (Esc)");
  toolbar.setCommenting(false);
  EXPECT_EQ(toolbar.comment()->symbol(), "text.bubble");
  EXPECT_FALSE(toolbar.comment()->isOn());
}

class ShapeToolbarOnCanvasTest : public AppShellTest {};

TEST_F(ShapeToolbarOnCanvasTest, ButtonsArmTheCanvasAndPressesBetweenThemStopAtTheBar) {
  ProjectSession session = ProjectSession::open(project("toolbar.qmere", 2));
  CanvasView view;
  view.resize(600, 400);
  view.setSession(&session);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.selectAll();
  ASSERT_EQ(view.interaction().selection().size(), 2u);
  ShapeToolbar* toolbar = view.toolbar();
  ASSERT_TRUE(toolbar->isVisible());

  // Between the circle and the diamond button.
  const QRect circle = toolbar->button(NodeShape::circle)->geometry();
  const QRect diamond = toolbar->button(NodeShape::diamond)->geometry();
  const QPoint between((circle.right() + diamond.left()) / 2 + 1, circle.center().y());
  ASSERT_EQ(toolbar->childAt(between), nullptr);
  QTest::mouseClick(toolbar, Qt::LeftButton, {}, between);
  EXPECT_EQ(view.interaction().selection().size(), 2u);
  EXPECT_EQ(view.interaction().tool(), CanvasTool::select());

  // Arming moves the highlight; the armed one again disarms.
  QTest::mouseClick(toolbar->button(NodeShape::circle), Qt::LeftButton);
  EXPECT_EQ(view.interaction().tool(), CanvasTool::place(NodeShape::circle));
  EXPECT_EQ(toolbar->armed(), NodeShape::circle);
  QTest::mouseClick(toolbar->button(NodeShape::diamond), Qt::LeftButton);
  EXPECT_EQ(toolbar->armed(), NodeShape::diamond);
  EXPECT_FALSE(toolbar->button(NodeShape::circle)->isOn());
  QTest::mouseClick(toolbar->button(NodeShape::diamond), Qt::LeftButton);
  EXPECT_EQ(toolbar->armed(), std::nullopt);
  EXPECT_EQ(view.interaction().tool(), CanvasTool::select());

  // The comment button waits for the comments workflow, then toggles comment mode and shows it.
  view.refreshUI();
  EXPECT_FALSE(toolbar->comment()->isEnabled());
  view.onComment = [](std::optional<NodeID>) {};
  view.refreshUI();
  ASSERT_TRUE(toolbar->comment()->isEnabled());
  QTest::mouseClick(toolbar->comment(), Qt::LeftButton);
  EXPECT_TRUE(view.isCommenting());
  EXPECT_TRUE(toolbar->comment()->isOn());
  // Arming a shape leaves comment mode.
  QTest::mouseClick(toolbar->button(NodeShape::roundedRect), Qt::LeftButton);
  EXPECT_FALSE(view.isCommenting());
  EXPECT_FALSE(toolbar->comment()->isOn());
  EXPECT_EQ(toolbar->armed(), NodeShape::roundedRect);
  view.setSession(nullptr);
}

}  // namespace
}  // namespace quillmere
