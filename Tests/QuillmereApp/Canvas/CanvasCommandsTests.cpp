// The canvas driven as a user drives it, offscreen on real sessions: placing under and away from
// the pointer with the undo title, Tab adding and revealing a child (and beeping when refused), the
// two-step delete with Escape between, undo in the middle of a drag, a space-bar pan with a place
// tool armed, a burst of pans written once and found again after closing, and a stale edit shown
// as an alert.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <array>

#include "AppShellFixture.hpp"
#include "Application/MenuBar.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasView.hpp"
#include "NodeMetrics.hpp"
#include "Session/ManualScheduler.hpp"
#include "Store/LogKeeper.hpp"
#include "System/WriteAside.hpp"

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testing::AppShellTest;

/// Adds a user node of the shape at a world point; returns it as inserted.
Node addNodeAt(ProjectSession& session, const std::string& label, Point at,
               NodeShape shape = NodeShape::roundedRect) {
  std::optional<Node> made;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    made = Node::make(NodeID::random(), allocate(), shape, NodeGeometry{at, 1}, label, "", std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, Date{100}, ChangeOrigin::user,
                      std::nullopt);
    return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(*made)}};
  });
  return *made;
}

/// Adds a user node at a world point with the given z; returns it as inserted.
Node addNodeWithZ(ProjectSession& session, const std::string& label, Point at, double z) {
  std::optional<Node> made;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    made = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{at, 1}, label, "",
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, z, true, Date{100}, ChangeOrigin::user,
                      std::nullopt);
    return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(*made)}};
  });
  return *made;
}

/// The arrange items in menu order, with the arrangement each sends.
constexpr std::pair<MenuAction, ArrangeAction> arrangeItems[] = {
    {MenuAction::bringToFront, ArrangeAction::bringToFront},
    {MenuAction::bringForward, ArrangeAction::bringForward},
    {MenuAction::sendBackward, ArrangeAction::sendBackward},
    {MenuAction::sendToBack, ArrangeAction::sendToBack},
};

class CanvasCommandsTest : public AppShellTest {
 protected:
  /// A shown view of 400 × 300 at the world origin, zoom 1: world (0, 0) is view (200, 150).
  std::unique_ptr<CanvasView> makeView(ProjectSession& session) {
    auto view = std::make_unique<CanvasView>();
    view->resize(400, 300);
    view->beep = [this] { ++beeps; };
    view->setDialogs(&dialogs);
    view->setSession(&session);
    view->setCamera(Camera(Point{0, 0}, 1));
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
  }

  /// A mouse event with the left button, at a time in milliseconds.
  void mouse(CanvasView& view, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
    clock += 1000;  // far apart: no press repeats the one before
    mouseAt(view, type, at, clock, modifiers);
  }
  static void mouseAt(CanvasView& view, QEvent::Type type, QPointF at, ulong time,
                      Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, modifiers);
    event.setTimestamp(time);
    QApplication::sendEvent(&view, &event);
  }

  /// Presses beside `node`'s right dot and moves a little, the button held: a connection drag from it.
  void startConnectionDrag(CanvasView& view, const Node& node) {
    const Point dot = dotPosition(node, NodeSide::right);
    mouse(view, QEvent::MouseButtonPress, {dot.x + 200, dot.y + 150});
    mouse(view, QEvent::MouseMove, {dot.x + 260, dot.y + 150});
    ASSERT_TRUE(view.interaction().connectPreview());
  }

  /// A key held down: its press, `repeats` auto-repeated release and press pairs as the window
  /// system sends them, and, when `let go`, its release.
  static void holdKey(CanvasView& view, int key, int repeats, bool letGo = true) {
    const QString text = key == Qt::Key_Space ? " " : QString();
    QTest::simulateEvent(&view, true, key, {}, text, false);
    for (int i = 0; i < repeats; ++i) {
      QTest::simulateEvent(&view, false, key, {}, text, true);
      QTest::simulateEvent(&view, true, key, {}, text, true);
    }
    if (letGo) QTest::simulateEvent(&view, false, key, {}, text, false);
  }

  static std::optional<QString> undoTitle(const CanvasView& view) {
    return view.validate(MenuAction::undo, {}).title;
  }

  testing::ScriptedDialogs dialogs;
  int beeps = 0;
  ulong clock = 0;
};

TEST_F(CanvasCommandsTest, KeysPlaceUnderThePointerOrAtTheCentreMovedPastNodes) {
  ProjectSession session = ProjectSession::open(project("place.qmere"));
  addNodeAt(session, "Middle", {0, 0});
  auto view = makeView(session);

  struct Case {
    const char* name;
    QPoint pointer;  // in view points
    int key;
    Point expected;
    const char* title;
  } cases[] = {
      {"under the pointer", {100, 60}, Qt::Key_R, {-100, -90}, "Add Rectangle"},
      {"under the pointer, on top of a node", {200, 150}, Qt::Key_O, {0, 0}, "Add Circle"},
      {"pointer outside: the centre moved past the nodes there", {-300, -300}, Qt::Key_D, {24, 24}, "Add Diamond"},
      {"and again past that one", {900, 40}, Qt::Key_R, {48, 48}, "Add Rectangle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QCursor::setPos(view->mapToGlobal(c.pointer));
    ASSERT_EQ(view->mapFromGlobal(QCursor::pos()), c.pointer);
    const std::size_t before = session.graph().nodes().size();
    QTest::keyClick(view.get(), c.key);
    ASSERT_EQ(session.graph().nodes().size(), before + 1);
    ASSERT_EQ(view->interaction().selection().size(), 1u);
    const Node* placed = session.graph().nodes().get(*view->interaction().selection().begin());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->geometry.position, c.expected);
    EXPECT_EQ(view->interaction().editing(), placed->id);  // its title is edited next
    // The menu's Undo belongs to the open title editor's typing now; the file's step is the place.
    EXPECT_EQ(session.undoLabel(), c.title);
    EXPECT_EQ(undoTitle(*view), "Undo Typing");
  }

  // With Ctrl the key belongs to the menus.
  const std::size_t before = session.graph().nodes().size();
  QTest::keyClick(view.get(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(session.graph().nodes().size(), before);
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, ASecondPressIsADoubleClickOnlyCloseByAndSoonAfter) {
  ProjectSession session = ProjectSession::open(project("clicks.qmere"));
  auto view = makeView(session);
  const ulong interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  struct Case {
    const char* name;
    QEvent::Type secondType;  // what Qt sends for the second press
    QPointF second;
    ulong after;  // milliseconds after the first press
    bool places;  // a double click on the empty canvas places a node
  } cases[] = {
      {"5 points away, soon after", QEvent::MouseButtonDblClick, {103, 104}, interval / 2, true},
      {"7 points away", QEvent::MouseButtonDblClick, {107, 100}, interval / 2, false},
      {"later than the interval", QEvent::MouseButtonPress, {100, 100}, interval + 50, false},
  };
  ulong time = 100'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->clearSelection();
    const std::size_t before = session.graph().nodes().size();
    time += 10'000;
    mouseAt(*view, QEvent::MouseButtonPress, {100, 100}, time);
    mouseAt(*view, QEvent::MouseButtonRelease, {100, 100}, time + 10);
    mouseAt(*view, c.secondType, c.second, time + c.after);
    mouseAt(*view, QEvent::MouseButtonRelease, c.second, time + c.after + 10);
    EXPECT_EQ(session.graph().nodes().size(), before + (c.places ? 1 : 0));
  }
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, TabAddsAChildAndBringsItIntoViewOrBeepsWhenRefused) {
  ProjectSession session = ProjectSession::open(project("child.qmere"));
  // Near the bottom edge: the child lands outside the view unless the camera follows it.
  const Node parent = addNodeAt(session, "Parent", {0, 90});
  const Node other = addNodeAt(session, "Other", {-150, -80});
  auto view = makeView(session);

  view->interaction().select({parent.id, other.id});
  view->refreshUI();
  QTest::keyClick(view.get(), Qt::Key_Tab);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(session.graph().nodes().size(), 2u);

  view->interaction().selectOnly(parent.id);
  view->refreshUI();
  const double zoom = view->camera().zoom();
  QTest::keyClick(view.get(), Qt::Key_Tab);
  EXPECT_EQ(beeps, 1);
  ASSERT_EQ(session.graph().nodes().size(), 3u);
  EXPECT_EQ(session.graph().edges().size(), 1u);
  EXPECT_EQ(session.undoLabel(), "Add Child");  // the menu's Undo is the open editor's typing
  ASSERT_EQ(view->interaction().selection().size(), 1u);
  const NodeID child = *view->interaction().selection().begin();
  EXPECT_NE(child, parent.id);
  EXPECT_EQ(view->interaction().editing(), child);
  const Rect bounds(0, 0, view->width(), view->height());
  const Rect shown = view->camera().worldToView(bounds).apply(quillmere::bounds(*session.graph().nodes().get(child)));
  EXPECT_TRUE(bounds.insetBy(39.5, 39.5).contains(shown)) << shown.minY() << " " << shown.maxY();
  EXPECT_EQ(view->camera().zoom(), zoom);  // revealing pans only

  view->clearSelection();
  QTest::keyClick(view.get(), Qt::Key_Tab);
  EXPECT_EQ(beeps, 2);
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, DeletingMoreThanTheSelectionWaitsForASecondDeleteAndEscapeCancels) {
  ProjectSession session = ProjectSession::open(project("delete.qmere"));
  const Node parent = addNodeAt(session, "Parent", {0, 0});
  const Node lone = addNodeAt(session, "Lone", {-160, 0});
  {
    CanvasInteraction adding;
    adding.selectOnly(parent.id);
    session.perform(*adding.addChild(session.graph(), [&] { return session.allocateHandle(); }));
  }
  auto view = makeView(session);
  ASSERT_EQ(session.graph().nodes().size(), 3u);

  view->interaction().selectOnly(parent.id);
  view->refreshUI();
  QTest::keyClick(view.get(), Qt::Key_Delete);
  EXPECT_EQ(session.graph().nodes().size(), 3u);  // only shown
  ASSERT_TRUE(view->interaction().pendingDeletion());
  EXPECT_EQ(view->interaction().pendingDeletion()->nodes.size(), 2u);
  EXPECT_TRUE(view->validate(MenuAction::deleteSelection, {}).enabled);

  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_FALSE(view->interaction().pendingDeletion());
  EXPECT_EQ(view->interaction().selection(), std::set<NodeID>{parent.id});

  QTest::keyClick(view.get(), Qt::Key_Backspace);
  EXPECT_EQ(session.graph().nodes().size(), 3u);
  QTest::keyClick(view.get(), Qt::Key_Backspace, Qt::ShiftModifier);  // any modifiers
  EXPECT_EQ(session.graph().nodes().size(), 1u);
  EXPECT_TRUE(session.graph().nodes().contains(lone.id));

  // A node without children goes at once; a second Escape with nothing going on clears the
  // selection.
  view->interaction().selectOnly(lone.id);
  view->refreshUI();
  view->perform(MenuAction::deleteSelection, {});
  EXPECT_EQ(session.graph().nodes().size(), 0u);
  EXPECT_EQ(beeps, 0);
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, IChoosesAnIconOnlyForASelection) {
  ProjectSession session = ProjectSession::open(project("icon.qmere"));
  const Node node = addNodeAt(session, "Node", {0, 0});
  auto view = makeView(session);
  int asked = 0;
  view->onChooseIcon = [&] { ++asked; };
  QTest::keyClick(view.get(), Qt::Key_I);
  EXPECT_EQ(asked, 0);
  view->interaction().selectOnly(node.id);
  view->refreshUI();
  QTest::keyClick(view.get(), Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(asked, 0);
  QTest::keyClick(view.get(), Qt::Key_I);
  EXPECT_EQ(asked, 1);
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, EscapeDisarmsAnIdlePlaceToolAndClearsTheSelection) {
  ProjectSession session = ProjectSession::open(project("escape.qmere"));
  const Node node = addNodeAt(session, "Node", {0, 0});
  auto view = makeView(session);
  view->interaction().selectOnly(node.id);
  view->toggleTool(NodeShape::circle);
  EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_EQ(view->interaction().tool(), CanvasTool::select());
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_TRUE(view->interaction().selection().empty());
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, UndoDuringADragPutsTheNodesBackBeforeUndoingTheLastEdit) {
  ProjectSession session = ProjectSession::open(project("undo.qmere"));
  const Node dragged = addNodeAt(session, "Dragged", {-100, 0});
  const Node last = addNodeAt(session, "Last", {100, 0});
  auto view = makeView(session);

  mouse(*view, QEvent::MouseButtonPress, {100, 150});
  mouse(*view, QEvent::MouseMove, {140, 170});
  mouse(*view, QEvent::MouseMove, {160, 190});
  ASSERT_TRUE(view->interaction().dragPreview());
  EXPECT_EQ(view->interaction().dragPreview()->offset, (Point{60, 40}));

  view->perform(MenuAction::undo, {});
  EXPECT_FALSE(view->interaction().isGesturing());
  EXPECT_FALSE(view->interaction().dragPreview());
  EXPECT_FALSE(session.graph().nodes().contains(last.id));
  EXPECT_EQ(session.graph().nodes().get(dragged.id)->geometry.position, (Point{-100, 0}));

  mouse(*view, QEvent::MouseButtonRelease, {160, 190});
  EXPECT_EQ(session.graph().nodes().get(dragged.id)->geometry.position, (Point{-100, 0}));
  EXPECT_EQ(view->validate(MenuAction::redo, {}).title, "Redo Add Node");
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, AltPressedOrReleasedDuringAConnectionDragSwitchesItsKind) {
  ProjectSession session = ProjectSession::open(project("connect.qmere"));
  const Node node = addNodeAt(session, "Source", {0, 0});
  auto view = makeView(session);
  startConnectionDrag(*view, node);
  if (HasFatalFailure()) return;
  EXPECT_EQ(view->interaction().connectPreview()->kind, EdgeKind::childOf);
  QTest::keyPress(view.get(), Qt::Key_Alt, Qt::AltModifier);
  EXPECT_EQ(view->interaction().connectPreview()->kind, EdgeKind::relatesTo);
  QTest::keyRelease(view.get(), Qt::Key_Alt, Qt::AltModifier);  // still reported among the modifiers
  EXPECT_EQ(view->interaction().connectPreview()->kind, EdgeKind::childOf);
  view->setSession(nullptr);
}

// Another connection deletes the node a connection is being dragged from, the button still held: the
// drag can only end with nothing, and the hints once kept "Release on a node" until the release.
TEST_F(CanvasCommandsTest, AConnectionDragWhoseNodeIsDeletedElsewhereLeavesTheHintsAtOnce) {
  const std::filesystem::path file = project("gone-source.qmere");
  ProjectSession session = ProjectSession::open(file);
  const Node node = addNodeAt(session, "Source", {0, 0});
  auto view = makeView(session);
  startConnectionDrag(*view, node);
  if (HasFatalFailure()) return;
  const auto hints = [&] { return view->hints()->accessibleName(); };
  ASSERT_TRUE(hints().contains("Release on a node")) << hints().toStdString();

  {
    ProjectSession other = ProjectSession::open(file);
    const Node stored = *other.graph().nodes().get(node.id);
    other.perform(Transaction{"Delete", ChangeOrigin::agent, {GraphOperation::deleteNode(stored)}});
    other.close();
  }
  ASSERT_TRUE(view->refreshIfChangedElsewhere());
  EXPECT_FALSE(session.graph().nodes().contains(node.id));
  EXPECT_FALSE(hints().contains("Release on a node")) << hints().toStdString();
  EXPECT_EQ(view->hints()->current()->kind, ShortcutHints::Context::Kind::idle);

  // The rest of the drag and its release make nothing.
  const Point dot = dotPosition(node, NodeSide::right);
  mouse(*view, QEvent::MouseMove, {dot.x + 300, dot.y + 160});
  EXPECT_FALSE(hints().contains("Release on a node"));
  mouse(*view, QEvent::MouseButtonRelease, {dot.x + 300, dot.y + 160});
  EXPECT_TRUE(session.graph().nodes().empty());
  EXPECT_EQ(beeps, 0);
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, ASpaceBarDragPansEvenWithAPlaceToolArmedAndCreatesNothing) {
  ProjectSession session = ProjectSession::open(project("space.qmere"));
  addNodeAt(session, "Node", {0, 0});
  auto view = makeView(session);
  view->toggleTool(NodeShape::circle);

  QTest::keyPress(view.get(), Qt::Key_Space);
  EXPECT_TRUE(view->isSpaceHeld());
  EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
  mouse(*view, QEvent::MouseButtonPress, {100, 100});
  EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
  mouse(*view, QEvent::MouseMove, {150, 120});
  mouse(*view, QEvent::MouseMove, {170, 130});
  mouse(*view, QEvent::MouseButtonRelease, {170, 130});
  QTest::keyRelease(view.get(), Qt::Key_Space);

  EXPECT_EQ(view->camera(), Camera(Point{-70, -30}, 1));  // the content followed the pointer
  EXPECT_EQ(session.graph().nodes().size(), 1u);
  EXPECT_EQ(view->interaction().tool(), CanvasTool::place(NodeShape::circle));
  EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
  EXPECT_FALSE(view->isSpacePanning());

  // Losing the focus forgets a held space bar: the next press places again.
  QTest::keyPress(view.get(), Qt::Key_Space);
  QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(view.get(), &focusOut);
  EXPECT_FALSE(view->isSpaceHeld());
  mouse(*view, QEvent::MouseButtonPress, {300, 60});
  mouse(*view, QEvent::MouseButtonRelease, {300, 60});
  EXPECT_EQ(session.graph().nodes().size(), 2u);
  view->setSession(nullptr);
}

// The window system repeats a held key as releases and presses marked auto-repeated: only the last,
// real release lets the space bar go.
TEST_F(CanvasCommandsTest, AHeldSpaceBarStaysHeldThroughItsRepeats) {
  ProjectSession session = ProjectSession::open(project("held-space.qmere"));
  addNodeAt(session, "Node", {0, 0});
  auto view = makeView(session);
  view->toggleTool(NodeShape::circle);

  holdKey(*view, Qt::Key_Space, 5, false);
  EXPECT_TRUE(view->isSpaceHeld());
  EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
  mouse(*view, QEvent::MouseButtonPress, {100, 100});
  mouse(*view, QEvent::MouseMove, {150, 120});
  mouse(*view, QEvent::MouseButtonRelease, {150, 120});
  EXPECT_EQ(view->camera(), Camera(Point{-50, -20}, 1));
  EXPECT_EQ(session.graph().nodes().size(), 1u);  // nothing placed

  QTest::simulateEvent(view.get(), false, Qt::Key_Space, {}, " ", false);
  EXPECT_FALSE(view->isSpaceHeld());
  EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
  view->setSession(nullptr);
}

// A held key acts once, on its first press.
TEST_F(CanvasCommandsTest, AHeldKeyActsOnceWhateverItsRepeats) {
  struct Case {
    const char* name;
    int key;
    bool selectParent;
    std::size_t nodes;     // after the key was held
    bool pendingDeletion;  // a deletion shown, waiting for a second Delete
  } cases[] = {
      {"Delete shows the deletion and never confirms it", Qt::Key_Delete, true, 3, true},
      {"Backspace likewise", Qt::Key_Backspace, true, 3, true},
      {"R places one rectangle", Qt::Key_R, false, 4, false},
      {"O places one circle", Qt::Key_O, false, 4, false},
      {"Tab adds one child", Qt::Key_Tab, true, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectSession session = ProjectSession::open(project(std::string("held ") + c.name + ".qmere"));
    const Node parent = addNodeAt(session, "Parent", {0, 0});
    addNodeAt(session, "Lone", {-160, 0});
    {
      CanvasInteraction adding;
      adding.selectOnly(parent.id);
      session.perform(*adding.addChild(session.graph(), [&] { return session.allocateHandle(); }));
    }
    auto view = makeView(session);
    QCursor::setPos(view->mapToGlobal(QPoint(60, 40)));
    if (c.selectParent) {
      view->interaction().selectOnly(parent.id);
      view->refreshUI();
    }
    holdKey(*view, c.key, 4);
    EXPECT_EQ(session.graph().nodes().size(), c.nodes);
    EXPECT_EQ(view->interaction().pendingDeletion().has_value(), c.pendingDeletion);
    EXPECT_EQ(beeps, 0);
    view->setSession(nullptr);
  }
}

TEST_F(CanvasCommandsTest, ManyPansMakeOneCameraWriteAndClosingKeepsTheCamera) {
  const auto file = project("pans.qmere");
  testing::ManualScheduler scheduler;
  Camera panned;
  {
    ProjectSession session = ProjectSession::open(file);
    addNodeAt(session, "Node", {0, 0});
    auto view = makeView(session);
    view->setScheduler(&scheduler);
    view->setCamera(Camera(Point{0, 0}, 1));
    QTest::keyPress(view.get(), Qt::Key_Space);
    mouse(*view, QEvent::MouseButtonPress, {200, 150});
    for (int i = 1; i <= 10; ++i) {
      mouse(*view, QEvent::MouseMove, {200.0 + 5 * i, 150.0 - 3 * i});
      scheduler.advance(40ms);
    }
    mouse(*view, QEvent::MouseButtonRelease, {250, 120});
    QTest::keyRelease(view.get(), Qt::Key_Space);
    panned = view->camera();
    EXPECT_EQ(panned, Camera(Point{-50, 30}, 1));
    EXPECT_EQ(scheduler.ran(), 0);
    scheduler.advance(500ms);
    EXPECT_EQ(scheduler.ran(), 1);
    EXPECT_EQ(session.viewState(), std::optional<Camera>(panned));

    // One more pan, then the project closes before the wait is over: the shell saves at once.
    view->pan(Size{10, 0});
    panned = view->camera();
    view->saveViewStateNow();
    view->setSession(nullptr);
    session.close();
  }
  scheduler.advance(1s);
  EXPECT_EQ(scheduler.ran(), 1);

  ProjectSession reopened = ProjectSession::open(file);
  auto view = std::make_unique<CanvasView>();
  view->resize(400, 300);
  view->setSession(&reopened);
  EXPECT_EQ(view->camera(), panned);
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, AStaleEditIsShownAsAnAlertAndTheCanvasFollowsTheFile) {
  const auto file = project("stale.qmere");
  ProjectSession session = ProjectSession::open(file);
  const Node node = addNodeAt(session, "Node", {0, 0});
  auto view = makeView(session);

  mouse(*view, QEvent::MouseButtonPress, {200, 150});
  mouse(*view, QEvent::MouseMove, {260, 150});
  {
    // Meanwhile another process moves the same node.
    ProjectSession other = ProjectSession::open(file);
    other.perform(Transaction{"Move Node", ChangeOrigin::agent,
                              {GraphOperation::setGeometry(node.id, node.geometry, NodeGeometry{{0, 300}, 1})}});
    other.close();
  }
  mouse(*view, QEvent::MouseButtonRelease, {260, 150});
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_FALSE(dialogs.alerts.front().alert.message.isEmpty());
  EXPECT_EQ(session.graph().nodes().get(node.id)->geometry.position, (Point{0, 300}));
  EXPECT_FALSE(view->interaction().isGesturing());
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, MenuItemsReachTheFocusedCanvasThroughTheResponderChain) {
  ProjectSession session = ProjectSession::open(project("menus.qmere"));
  addNodeAt(session, "A", {-60, 0});
  addNodeAt(session, "B", {60, 0});
  auto view = makeView(session);
  view->setCamera(Camera(Point{0, 0}, 8));
  EXPECT_FALSE(view->validate(MenuAction::zoomIn, {}).enabled);
  // The zoom commands glide: each check waits for the glide's end.
  auto settle = [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !view->cameraAnimator().isRunning(); }, 5000)); };
  view->perform(MenuAction::zoomOut, {});
  settle();
  EXPECT_DOUBLE_EQ(view->camera().zoom(), 6.4);
  view->perform(MenuAction::zoomToActualSize, {});
  settle();
  EXPECT_EQ(view->camera().zoom(), 1);
  view->perform(MenuAction::zoomIn, {});
  view->perform(MenuAction::zoomIn, {});  // starts from the first glide's target
  settle();
  EXPECT_DOUBLE_EQ(view->camera().zoom(), 1.5625);
  // The content fits at actual size, so fit centres it and stays at 1.
  view->perform(MenuAction::zoomToFit, {});
  settle();
  EXPECT_EQ(view->camera().zoom(), 1);
  EXPECT_EQ(view->camera().center, contentBounds(session.graph()).centre());

  EXPECT_FALSE(view->validate(MenuAction::bringToFront, {}).enabled);  // nothing selected
  view->perform(MenuAction::selectAll, {});
  EXPECT_EQ(view->interaction().selection().size(), 2u);
  const bool badges = view->showsAgentBadges();
  view->perform(MenuAction::toggleAgentBadges, {});
  EXPECT_EQ(view->showsAgentBadges(), !badges);
  EXPECT_EQ(preferences().boolean("showAgentBadges"), !badges);
  EXPECT_EQ(view->validate(MenuAction::toggleAgentBadges, {}).checked, !badges);
  view->setSession(nullptr);
}

TEST_F(CanvasCommandsTest, TheMenuBarReachesTheFocusedCanvasAndItsKeysPassTheCanvasBy) {
  ProjectSession session = ProjectSession::open(project("bar.qmere"));
  addNodeAt(session, "First", {-60, 0});
  addNodeAt(session, "Second", {60, 0});
  MenuBar bar("Quillmere", {});
  QMainWindow window;
  auto* view = new CanvasView;
  view->beep = [this] { ++beeps; };
  window.setCentralWidget(view);
  window.resize(600, 400);
  bar.attach(window, nullptr);
  view->setSession(&session);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 10000));

  bar.validateAll();
  EXPECT_EQ(bar.item(MenuID::edit, "Undo")->text(), "Undo Add Node");
  EXPECT_FALSE(bar.item(MenuID::edit, "Redo")->isEnabled());
  EXPECT_FALSE(bar.item(MenuID::edit, "Add Child")->isEnabled());
  EXPECT_TRUE(bar.item(MenuID::edit, "Select All")->isEnabled());

  // Ctrl+Z is the menu's; it undoes through the canvas. Ctrl+R places nothing.
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(session.graph().nodes().size(), 1u);
  QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(session.graph().nodes().size(), 1u);
  bar.validateAll();
  EXPECT_EQ(bar.item(MenuID::edit, "Redo")->text(), "Redo Add Node");

  ASSERT_TRUE(bar.trigger(bar.item(MenuID::edit, "Select All")));
  EXPECT_EQ(view->interaction().selection().size(), 1u);
  ASSERT_TRUE(bar.trigger(bar.item(MenuID::edit, "Add Child")));
  EXPECT_EQ(session.graph().nodes().size(), 2u);

  view->setCamera(Camera(Point{0, 0}, 8));
  bar.validateAll();
  EXPECT_FALSE(bar.item(MenuID::view, "Zoom In")->isEnabled());
  EXPECT_TRUE(bar.item(MenuID::view, "Zoom Out")->isEnabled());
  view->setSession(nullptr);
}

// D stands apart at the back; A, B and C overlap, from back to front; C is connected to D. Each
// arrange item is enabled exactly when its arrangement would change the order.
TEST_F(CanvasCommandsTest, ArrangeItemsAreEnabledExactlyWhenTheirArrangementWouldChangeTheOrder) {
  ProjectSession session = ProjectSession::open(project("arrange.qmere"));
  const Node d = addNodeWithZ(session, "D", {2000, 0}, 0);
  const Node a = addNodeWithZ(session, "A", {0, 0}, 1);
  const Node b = addNodeWithZ(session, "B", {60, 0}, 2);
  const Node c = addNodeWithZ(session, "C", {120, 0}, 3);
  const Edge connection{EdgeID::random(), c.id, d.id, EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt};
  session.perform(Transaction{"Connect", ChangeOrigin::user, {GraphOperation::insertEdge(connection)}});
  auto view = makeView(session);

  struct Case {
    const char* name;
    std::set<NodeID> nodes;
    bool selectsConnection;
    std::array<bool, 4> enabled;  // to front, forward, backward, to back
  } cases[] = {
      {"nothing selected", {}, false, {false, false, false, false}},
      {"the front-most of the overlapping nodes", {c.id}, false, {false, false, true, true}},
      {"the back-most node, overlapping none", {d.id}, false, {true, false, false, false}},
      {"the back-most of the overlapping nodes", {a.id}, false, {true, true, false, true}},
      {"the middle one", {b.id}, false, {true, true, true, true}},
      {"two at the back of the overlapping ones", {a.id, b.id}, false, {true, true, false, true}},
      {"the two in front", {b.id, c.id}, false, {false, false, true, true}},
      {"every node", {a.id, b.id, c.id, d.id}, false, {false, false, false, false}},
      {"a connection", {}, true, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.selectsConnection) view->interaction().selectOnly(connection.id);
    else view->interaction().select(c.nodes);
    view->refreshUI();
    for (std::size_t i = 0; i < std::size(arrangeItems); ++i) {
      const auto [item, action] = arrangeItems[i];
      SCOPED_TRACE(label(action));
      EXPECT_EQ(view->validate(item, {}).enabled, c.enabled[i]);
      EXPECT_EQ(view->interaction().arrange(action, session.graph()).has_value(), c.enabled[i]);
    }
  }
  view->setSession(nullptr);
}

// The menus ask the arrange items' state of the selection alone: moving the keyboard, pressing menu
// keys and opening the Arrange menu arrange no canvas; choosing an item arranges it once.
TEST_F(CanvasCommandsTest, FocusChangesMenuKeysAndTheArrangeMenuArrangeNoCanvas) {
  ProjectSession session = ProjectSession::open(project("asking.qmere"));
  const Node back = addNodeWithZ(session, "Back", {0, 0}, 1);
  const Node front = addNodeWithZ(session, "Front", {60, 0}, 2);
  MenuBar bar("Quillmere", {});
  QMainWindow window;
  auto* content = new QWidget;
  auto* view = new CanvasView(content);
  auto* field = new QLineEdit(content);
  view->setGeometry(0, 0, 600, 400);
  field->setGeometry(0, 400, 600, 30);
  window.setCentralWidget(content);
  window.resize(600, 460);
  bar.attach(window, nullptr);
  view->setSession(&session);
  view->setCamera(Camera(Point{0, 0}, 1));
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  const std::uint64_t before = arrangementsWorkedOut();
  // A real click on the back node selects it and gives the canvas the keyboard.
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(300 - 40, 200));
  ASSERT_EQ(view->interaction().selection(), std::set<NodeID>{back.id});
  ASSERT_TRUE(view->hasFocus());
  for (int round = 0; round < 3; ++round) {
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  }
  QMenuBar* menus = window.menuBar();
  QMenu* arrange = bar.menu(MenuID::arrange);
  QTest::mouseClick(menus, Qt::LeftButton, {}, menus->actionGeometry(arrange->menuAction()).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return arrange->isVisible(); }, 10000));
  EXPECT_TRUE(bar.item(MenuID::arrange, "Bring to Front")->isEnabled());
  EXPECT_TRUE(bar.item(MenuID::arrange, "Bring Forward")->isEnabled());
  EXPECT_FALSE(bar.item(MenuID::arrange, "Send Backward")->isEnabled());
  EXPECT_FALSE(bar.item(MenuID::arrange, "Send to Back")->isEnabled());
  QTest::keyClick(arrange, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !arrange->isVisible(); }, 10000));
  EXPECT_EQ(arrangementsWorkedOut(), before);

  // Bring to Front by its key: the one arrangement, and the back node comes to the front.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(arrangementsWorkedOut(), before + 1);
  EXPECT_GT(session.graph().nodes().get(back.id)->z, session.graph().nodes().get(front.id)->z);
  view->setSession(nullptr);
}

// The Arrange menu's items follow the draw order after another connection's change (the polling
// takes it in, through the session or the canvas showing it) and after the user's own arrangement,
// though the selection stays the same.
TEST_F(CanvasCommandsTest, TheArrangeMenuFollowsAChangeFromAnotherConnectionAndTheUsersOwn) {
  const std::filesystem::path file = project("followed.qmere");
  ProjectSession session = ProjectSession::open(file);
  const Node back = addNodeWithZ(session, "Back", {0, 0}, 1);
  addNodeWithZ(session, "Front", {60, 0}, 2);
  MenuBar bar("Quillmere", {});
  QMainWindow window;
  auto* view = new CanvasView;
  window.setCentralWidget(view);
  window.resize(600, 400);
  bar.attach(window, nullptr);
  view->setSession(&session);
  view->setCamera(Camera(Point{0, 0}, 1));
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  // The items as the user finds them: the Arrange menu opened from the menu bar, then closed.
  QMenuBar* menus = window.menuBar();
  QMenu* arrange = bar.menu(MenuID::arrange);
  const auto shownItems = [&] {
    QTest::mouseClick(menus, Qt::LeftButton, {}, menus->actionGeometry(arrange->menuAction()).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return arrange->isVisible(); }, 10000));
    std::array<bool, 4> enabled{};
    const char* titles[] = {"Bring to Front", "Bring Forward", "Send Backward", "Send to Back"};
    for (std::size_t i = 0; i < enabled.size(); ++i) enabled[i] = bar.item(MenuID::arrange, titles[i])->isEnabled();
    QTest::keyClick(arrange, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !arrange->isVisible(); }, 10000));
    return enabled;
  };
  const std::array<bool, 4> atTheBack{true, true, false, false}, inFront{false, false, true, true};

  // An assistant brings the back node to the front, through a session of its own.
  const auto assistantBringsItForward = [&] {
    ProjectSession assistant = ProjectSession::open(file);
    CanvasInteraction asking;
    asking.select({back.id});
    const std::optional<Transaction> forward = asking.arrange(ArrangeAction::bringToFront, assistant.graph());
    ASSERT_TRUE(forward);
    assistant.perform(*forward);
    assistant.close();
  };

  // A real click on the back node, where the front one does not cover it.
  QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center() - QPoint(40, 0));
  ASSERT_EQ(view->interaction().selection(), std::set<NodeID>{back.id});
  EXPECT_EQ(shownItems(), atTheBack);

  // An assistant brings it to the front.
  assistantBringsItForward();
  ASSERT_TRUE(session.refreshIfChangedElsewhere());  // the polling's look at the file
  ASSERT_EQ(view->interaction().selection(), std::set<NodeID>{back.id});
  EXPECT_EQ(shownItems(), inFront);

  // The user sends it back again by its key.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(view->interaction().selection(), std::set<NodeID>{back.id});
  EXPECT_EQ(shownItems(), atTheBack);

  // The assistant brings it forward once more, and the polling looks through the canvas that
  // shows the file, as the application's does.
  assistantBringsItForward();
  ASSERT_TRUE(view->refreshIfChangedElsewhere());
  ASSERT_EQ(view->interaction().selection(), std::set<NodeID>{back.id});
  EXPECT_EQ(shownItems(), inFront);
  view->setSession(nullptr);
}

// Deleting selections of every size with the real keys, then undoing and redoing: after each step
// the file holds what the canvas shows, and each undo gives back the very file and picture of before,
// whether the steps are written on the window's thread or, as large ones are, on a thread of their own.
TEST_F(CanvasCommandsTest, DeletingASelectionOfAnySizeAndUndoingItLeavesTheFileAndThePictureAsBefore) {
  struct Case {
    const char* name;
    int every;                // every nth node selected; 0: the last node alone; 1: Ctrl+A
    std::size_t largeFrom;    // steps of this many operations or more are written aside; 0: none
    int writtenAside;         // how many of the four steps are
  } cases[] = {{"one node", 0, 0, 0},
               {"every third node", 3, 0, 0},
               {"every node", 1, 0, 0},
               {"one node, below the size written aside", 0, 20, 0},
               {"every third node, written aside", 3, 20, 4},
               {"every node, written aside", 1, 20, 4}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = project("whole-" + std::to_string(run++) + ".qmere");
    ProjectSession session = ProjectSession::open(file);
    std::vector<NodeID> ids;
    session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      Transaction added{"Add Nodes", ChangeOrigin::user, {}};
      for (int i = 0; i < 30; ++i) {
        const Node node = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect,
                                     NodeGeometry{Point{(i % 6) * 90.0 - 240, (i / 6) * 60.0 - 120}, 0.5},
                                     "N" + std::to_string(i), "", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, true, Date{100}, ChangeOrigin::user, std::nullopt);
        added.operations.push_back(GraphOperation::insertNode(node));
        if (i > 0)
          added.operations.push_back(GraphOperation::insertEdge(
              Edge{EdgeID::random(), node.id, ids[static_cast<std::size_t>((i - 1) / 3)],
                   i % 5 ? EdgeKind::childOf : EdgeKind::relatesTo, i % 4 ? "" : "why", ChangeOrigin::user,
                   std::nullopt}));
        ids.push_back(node.id);
      }
      return added;
    });
    int writtenAside = 0;
    const struct Forget {
      ~Forget() { WriteAside::beforeWriting = nullptr; }
    } forget;
    if (c.largeFrom) {
      session.largeStepFrom = c.largeFrom;
      session.writeLargeStep = WriteAside::run;
      WriteAside::beforeWriting = [&] { ++writtenAside; };
    }
    MenuBar bar("Quillmere", {});
    QMainWindow window;
    auto* view = new CanvasView;
    view->beep = [this] { ++beeps; };
    window.setCentralWidget(view);
    window.resize(600, 400);
    bar.attach(window, nullptr);
    view->setSession(&session);
    view->setCamera(Camera(Point{0, 0}, 1));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 10000));
    const auto drawn = [&] {
      view->repaint();
      return view->grab().toImage();
    };
    const QImage before = drawn();
    ProjectStore reader = ProjectStore::open(file);
    const VersionID version = session.versionID();
    const SceneGraph stored = reader.loadGraph(version);
    ASSERT_EQ(stored, session.graph());

    if (c.every == 1) {
      QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    } else {
      std::set<NodeID> chosen;
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (c.every ? i % static_cast<std::size_t>(c.every) == 0 : i + 1 == ids.size()) chosen.insert(ids[i]);
      view->interaction().select(chosen);
      view->refreshUI();
    }
    QTest::keyClick(view, Qt::Key_Delete);
    if (view->interaction().pendingDeletion()) QTest::keyClick(view, Qt::Key_Delete);
    const SceneGraph deleted = session.graph();
    ASSERT_LT(deleted.nodes().size(), stored.nodes().size());
    if (c.every == 1) EXPECT_EQ(deleted.nodes().size(), 0u);
    EXPECT_EQ(reader.loadGraph(version), deleted);

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(session.graph(), stored);
    EXPECT_EQ(reader.loadGraph(version), stored);
    EXPECT_EQ(drawn(), before);

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(session.graph(), deleted);
    EXPECT_EQ(reader.loadGraph(version), deleted);

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(reader.loadGraph(version), stored);
    EXPECT_EQ(drawn(), before);
    EXPECT_EQ(writtenAside, c.writtenAside);
    WriteAside::beforeWriting = nullptr;
    reader.close();
    view->setSession(nullptr);
  }
}

// The whole canvas deleted, undone and redone with the keys on a session kept as the window keeps
// it (following the files beside the project, with a log keeper): another connection finds each
// step in the file, with the version's change stamp moved, as soon as the key returns.
TEST_F(CanvasCommandsTest, AnotherConnectionFindsEachWholeCanvasStepInTheFileWhenItsKeyReturns) {
  const std::filesystem::path file = project("whole-canvas.qmere");
  LogKeeper keeper;
  ProjectSession session = ProjectSession::open(file);
  session.store().database().requireFileAtPathForWrites();
  session.setLogKeeper(&keeper);
  // Enough rows for a step of the larger kind.
  constexpr int count = 600;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction added{"Add Nodes", ChangeOrigin::user, {}};
    std::vector<NodeID> ids;
    for (int i = 0; i < count; ++i) {
      const Node node = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect,
                                   NodeGeometry{Point{(i % 30) * 90.0 - 1300, (i / 30) * 60.0 - 600}, 0.5},
                                   "N" + std::to_string(i), "", std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, true, Date{100}, ChangeOrigin::user, std::nullopt);
      added.operations.push_back(GraphOperation::insertNode(node));
      if (i > 0)
        added.operations.push_back(GraphOperation::insertEdge(Edge{EdgeID::random(), node.id,
                                                                   ids[static_cast<std::size_t>((i - 1) / 2)],
                                                                   EdgeKind::childOf, "", ChangeOrigin::user,
                                                                   std::nullopt}));
      ids.push_back(node.id);
    }
    return added;
  });
  MenuBar bar("Quillmere", {});
  QMainWindow window;
  auto* view = new CanvasView;
  view->setDialogs(&dialogs);
  window.setCentralWidget(view);
  window.resize(600, 400);
  bar.attach(window, nullptr);
  view->setSession(&session);
  view->setCamera(Camera(Point{0, 0}, 1));
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 10000));
  ProjectStore reader = ProjectStore::open(file);
  const VersionID version = session.versionID();
  const SceneGraph stored = session.graph();
  ASSERT_EQ(reader.loadGraph(version), stored);
  const auto rows = [&](const char* table) {
    return reader.database()
        .scalar(std::string("SELECT count(*) FROM ") + table + " WHERE version_id = ?", {version.string()},
                [](const Row& row) { return row.integer(0); })
        .value_or(-1);
  };

  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(view->interaction().selection().size(), static_cast<std::size_t>(count));
  struct Step {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool empty;
  } steps[] = {{"Delete", Qt::Key_Delete, {}, true},
               {"Undo", Qt::Key_Z, Qt::ControlModifier, false},
               {"Redo", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true},
               {"Undo again", Qt::Key_Z, Qt::ControlModifier, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::optional<std::int64_t> stamp = reader.changeStamp(version);
    QTest::keyClick(view, step.key, step.modifiers);
    EXPECT_EQ(session.graph().nodes().size(), step.empty ? 0u : static_cast<std::size_t>(count));
    EXPECT_EQ(rows("nodes"), step.empty ? 0 : count);
    EXPECT_EQ(rows("edges"), step.empty ? 0 : count - 1);
    EXPECT_EQ(reader.loadGraph(version), step.empty ? SceneGraph() : stored);
    EXPECT_NE(reader.changeStamp(version), stamp);
  }
  EXPECT_EQ(dialogs.alerts.size(), 0u);
  reader.close();
  view->setSession(nullptr);
}

}  // namespace
}  // namespace quillmere
