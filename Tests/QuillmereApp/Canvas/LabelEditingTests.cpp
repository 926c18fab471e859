// In-place label editing: the hints' situation and the editor's geometry and font as tables; and
// the editor driven with QTest over real sessions: a double click edits a title, Tab commits and
// moves to the detail, Escape and a blank-only change write nothing, another process deleting the
// node closes the editor unwritten, undo while editing undoes typing only, Return during an input
// method's composition does not finish, a refused commit keeps the text, an assistant's text
// stored while typing is refused with an alert naming it and then overwritten only by a second
// Return, the font follows the drawn label, and the connection editor sits on the canvas colour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "AppShellFixture.hpp"
#include "Canvas/CanvasEditing.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "Labels/LabelLayout.hpp"
#include "NodeMetrics.hpp"
#include "Pasting.hpp"
#include "Rendering/Palette.hpp"
#include "Rendering/RenderFrame.hpp"
#include "System/Theme.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::AppShellTest;
using Context = ShortcutHints::Context;
using Kind = ShortcutHints::Context::Kind;

// ---- Plain decisions ----

TEST(LabelEditing, TheHintsShowTheFirstSituationThatHolds) {
  // Commenting, placing and a selected node are set beneath the edit, so a row built from this
  // passes only if hintContext looks at editing before all three.
  const auto editing = [](LabelRole field, bool hasDetail) {
    HintState state;
    state.editing = true;
    state.field = field;
    state.hasDetail = hasDetail;
    state.commenting = true;
    state.placing = true;
    state.selectedNodes = 1;
    return state;
  };
  // The rows run from the highest rank to the lowest, and most set a lower-ranking situation as
  // well. The row for one node also selects a connection, so it shows that nodes win over
  // connections. The pending deletion carries its count through to the hint, 3 in and 3 out.
  struct Case {
    const char* name;
    HintState state;
    Context context;
  } cases[] = {
      {"a pending deletion before editing", [&] { auto s = editing(LabelRole::title, true); s.pendingDeletion = 3; return s; }(),
       Context::confirmingDelete(3)},
      {"a connection drag before editing", [&] { auto s = editing(LabelRole::title, true); s.connecting = true; return s; }(),
       Context::of(Kind::connecting)},
      {"editing a title before commenting", editing(LabelRole::title, true), Context::editing(LabelRole::title, true)},
      {"editing a detail", editing(LabelRole::detail, true), Context::editing(LabelRole::detail, true)},
      {"editing a diamond or a connection", editing(LabelRole::title, false), Context::editing(LabelRole::title, false)},
      {"commenting before placing", [] { HintState s; s.commenting = true; s.placing = true; return s; }(),
       Context::of(Kind::commenting)},
      {"placing before the selection", [] { HintState s; s.placing = true; s.selectedNodes = 2; return s; }(),
       Context::of(Kind::placing)},
      {"one node", [] { HintState s; s.selectedNodes = 1; s.selectedEdges = 1; return s; }(), Context::of(Kind::selection)},
      {"several nodes", [] { HintState s; s.selectedNodes = 2; return s; }(), Context::of(Kind::multipleSelected)},
      {"connections only", [] { HintState s; s.selectedEdges = 2; return s; }(), Context::of(Kind::edgeSelected)},
      {"nothing", HintState{}, Context::of(Kind::idle)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hintContext(c.state), c.context);
  }
}

// The size is the product of zoom, layout size and scale, raised to 1 where it falls below: 2 × 11
// × 1.5 gives 33, while 0.05 × 9 × 1 gives 0.45 and so becomes 1.
TEST(LabelEditing, TheEditorFontFollowsZoomLayoutAndScaleButNeverBelowOnePoint) {
  struct Case {
    const char* name;
    double zoom, layoutSize, scale, expected;
  } cases[] = {
      {"actual size", 1, 15, 1, 15},
      {"zoomed and scaled", 2, 11, 1.5, 33},
      {"a shrunk layout", 0.5, 9, 1, 4.5},
      {"clamped to one point", 0.05, 9, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(editorFontSize(c.zoom, c.layoutSize, c.scale), c.expected);
  }
  // A connection's text has no layout to follow, so its size depends on the zoom alone: 22 at zoom
  // 2 means 11 at zoom 1, and 0.05 × 11 gives the 0.55 that is raised to 1. The width scales in
  // the same way from 140, which makes 70 at zoom 0.5.
  EXPECT_DOUBLE_EQ(edgeEditorFontSize(2), 22);
  EXPECT_DOUBLE_EQ(edgeEditorFontSize(0.05), 1);  // 0.55 would be unreadable and unsized
  EXPECT_DOUBLE_EQ(edgeEditorWidth(0.5), 70);
}

TEST(LabelEditing, TheEditorIsCentredVerticallyOnItsBoxAndAtLeastOneLineTall) {
  const Rect box(10, 100, 120, 40);  // centre y 120
  struct Case {
    const char* name;
    // The frame keeps the box's x and width and takes the larger of the two heights, half of it
    // above the centre and half below. For 18 that puts y at 120 − 9 = 111; for 80 it is 120 − 40
    // = 80, so the frame begins 20 above the box and ends 20 below it.
    double textHeight, lineHeight;
    Rect expected;
  } cases[] = {
      {"one line inside the box", 18, 18, Rect(10, 111, 120, 18)},
      {"an empty text still one line", 0, 18, Rect(10, 111, 120, 18)},
      {"more lines than the box grow both ways", 80, 18, Rect(10, 80, 120, 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nodeEditorFrame(box, c.textHeight, c.lineHeight), c.expected);
  }
  // This frame is centred both ways on the given point: x is 100 − 140 / 2 = 30. The text height
  // of 10 is raised to the line height of 14, so y is 50 − 14 / 2 = 43.
  EXPECT_EQ(edgeEditorFrame(Point{100, 50}, 140, 10, 14), Rect(30, 43, 140, 14));
}

TEST(LabelEditing, ADiamondsDetailIsEditedOverItsTitleBox) {
  const auto node = [](NodeShape shape) {
    return Node::make(NodeID::random(), NodeHandle(1), shape, NodeGeometry{{50, 20}, 2}, "T", "D", std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, Date{0}, ChangeOrigin::user,
                      std::nullopt);
  };
  const Node diamond = node(NodeShape::diamond);
  // A diamond offers its title box for either field, so an edit of its detail still gets a place
  // on the canvas.
  EXPECT_EQ(editorBox(diamond, LabelRole::detail), *textBox(diamond, LabelRole::title));
  const Node rect = node(NodeShape::roundedRect);
  EXPECT_EQ(editorBox(rect, LabelRole::detail), *textBox(rect, LabelRole::detail));
  // Without this check the rectangle's rows would also pass if editorBox returned the title's box
  // for both fields.
  EXPECT_NE(editorBox(rect, LabelRole::detail), editorBox(rect, LabelRole::title));
}

// ---- The editor on a real canvas ----

Node makeNode(const std::string& label, const std::string& detail, Point at, NodeShape shape, NodeHandle handle) {
  // The handle comes from the caller: a test that builds a graph by hand picks its own numbers,
  // while a node that goes into a session must take one from the session's allocator, as addNode
  // does. The date is fixed so that the node does not depend on the clock.
  return Node::make(NodeID::random(), handle, shape, NodeGeometry{at, 1}, label, detail, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, true, Date{100}, ChangeOrigin::user, std::nullopt);
}

Node addNode(ProjectSession& session, const std::string& label, Point at, NodeShape shape = NodeShape::roundedRect,
             const std::string& detail = "") {
  // The allocator is at hand only inside the callback, so the node is built there and carried out
  // through this optional. What is returned is the node as it was inserted; later edits do not
  // reach it, which is why the tests read the current text from the session's graph by the node's
  // id.
  std::optional<Node> made;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    made = makeNode(label, detail, at, shape, allocate());
    return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(*made)}};
  });
  return *made;
}

// Tests of the editor in a shown view over a session on a real file. Each test declares its
// session before the view, so the view is destroyed first, and detaches the session at the end.
// Alerts land in the fixture's dialogs, where they stay listed until they are answered or cleared.
class LabelEditingTest : public AppShellTest {
 protected:
  /// A shown view of 400 × 300 at the world origin, zoom 1: world (0, 0) is view (200, 150).
  std::unique_ptr<CanvasView> makeView(ProjectSession& session) {
    auto view = std::make_unique<CanvasView>();
    view->resize(400, 300);
    view->beep = [] {};
    // With the fixture's dialogs in place, an alert becomes an entry that the tests can count,
    // read and answer, and no window waits for a user.
    view->setDialogs(&dialogs);
    view->setSession(&session);
    // The tests work out view positions from this camera and the 400 × 300 size: at zoom z the
    // world point (x, y) lies at (200 + z·x, 150 + z·y). Changing either one moves the points that
    // the tests click and the frames they expect.
    view->setCamera(Camera(Point{0, 0}, 1));
    view->show();
    view->activateWindow();
    // This has to be an EXPECT, because a gtest ASSERT returns without a value and this function
    // returns the view.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
  }

  // The time is given by the caller and stamped on both events, so whether two clicks make a
  // double click does not depend on how fast the test runs. The events go straight to the view and
  // are handled before sendEvent returns, even where a child widget lies under the point.
  void click(CanvasView& view, QPointF at, ulong time) {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // Qt reports the buttons still down after the event, so a release of the left button carries
      // none, while the press already includes it.
      const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
      event.setTimestamp(time);
      QApplication::sendEvent(&view, &event);
    }
  }
  // Two plain clicks 100 ms apart are sent and no double-click event, so the view has to recognise
  // the pair from the timestamps. The step of 5000 keeps the pair apart from earlier clicks: the
  // first call clicks at 5000 and 5100, the next at 10000 and 10100.
  void doubleClick(CanvasView& view, QPointF at) {
    clock += 5000;
    click(view, at, clock);
    click(view, at, clock + 100);
  }

  static void type(LabelEditor& editor, const QString& text) { QTest::keyClicks(&editor, text); }
  static void key(LabelEditor& editor, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(&editor, key, modifiers);
  }
  static QString selectedText(const LabelEditor& editor) { return editor.textCursor().selectedText(); }
  /// Replaces the open editor's whole text by typing.
  static void editorTypeAll(CanvasView& view, const QString& text) {
    // ASSERT needs a function that returns void, and it leaves only this helper; the calling test
    // continues after it.
    ASSERT_NE(view.labelEditor(), nullptr);
    view.labelEditor()->selectAll();
    type(*view.labelEditor(), text);
  }

  // In milliseconds, as event timestamps are. gtest builds a new fixture for each test, so every
  // test starts again from 0.
  ulong clock = 0;
};

TEST_F(LabelEditingTest, ADoubleClickEditsTheTitleAndReturnCommitsIt) {
  ProjectSession session = ProjectSession::open(project("double.qmere"));
  const Node node = addNode(session, "Idea", {0, 0});
  auto view = makeView(session);
  // The title lies above the divider, 8 points below the centre.
  doubleClick(*view, {200, 140});
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(view->interaction().editing(), node.id);
  EXPECT_EQ(editor->toPlainText(), "Idea");
  // The whole title is selected when the editor opens, so the typing further down replaces it
  // without a selectAll.
  EXPECT_EQ(selectedText(*editor), "Idea");
  // The hint offers the detail although this node's detail is empty: the rounded rectangle has
  // room for one, and that is what counts. A diamond gives false here.
  EXPECT_EQ(view->hints()->current(), Context::editing(LabelRole::title, true));
  // The drawn title is left out while the editor lies over it.
  EXPECT_EQ(view->frame().editingNode, node.id);
  // Below the toolbar, so every floating panel stays above it.
  const QObjectList& children = view->children();
  // Qt stacks sibling widgets in the order of this list, the last on top, so a smaller index means
  // lying beneath.
  EXPECT_LT(children.indexOf(editor), children.indexOf(view->toolbar()));

  type(*editor, "Plan");
  // Shift-Return breaks the line and leaves the editor open, which is where the line feed in the
  // stored title comes from. The keypad's Enter, a key of its own in Qt, commits just as Return
  // does.
  key(*editor, Qt::Key_Return, Qt::ShiftModifier);
  type(*editor, "B");
  EXPECT_NE(view->labelEditor(), nullptr);
  key(*editor, Qt::Key_Enter);
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Plan\nB");
  EXPECT_EQ(session.undoLabel(), "Edit Label");
  // The frame must give the node's title back once the editor is gone, or the label would stay
  // undrawn.
  EXPECT_FALSE(view->frame().editingNode);
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, TheInsertionPointIsDrawnInTheAccentNotInTheTextColour) {
  ProjectSession session = ProjectSession::open(project("caret.qmere"));
  addNode(session, "Idea", {0, 0});
  auto view = makeView(session);
  doubleClick(*view, {200, 140});
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  // A text widget draws its insertion point only while it has the focus, and the window system may
  // grant that late, so the test waits for it before it takes the picture.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, 10000));
  type(*editor, "Plan");
  EXPECT_EQ(editor->caretColour(), Theme::current().accent);

  const QImage shot = editor->grab().toImage();
  // cursorRect is measured from the viewport, while the picture shows the whole editor, so the
  // rectangle is moved by the viewport's position inside the editor.
  const QRect caret = editor->cursorRect().translated(editor->viewport()->pos());
  const auto rowsIn = [&](const QColor& colour) {
    // Counts the caret's rows whose pixel in its leftmost column comes close to the colour. The
    // rectangle is in widget coordinates and the picture in device pixels, so each position is
    // multiplied by the ratio: at a ratio of 2, row 10 is read from picture row 20.
    int rows = 0;
    const double ratio = shot.devicePixelRatio();
    for (int y = caret.top(); y <= caret.bottom(); ++y)
      rows += testing::near(shot.pixelColor(int(caret.left() * ratio), int(y * ratio)), colour, 8);
    return rows;
  };
  // Half the height leaves room for rows at the ends that blend with the background. For a caret
  // 18 rows high, at least 9 must show the accent and fewer than 9 the text colour.
  EXPECT_GE(rowsIn(Theme::current().accent), caret.height() / 2);
  EXPECT_LT(rowsIn(Theme::current().label), caret.height() / 2);
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, PastingAnEmptyClipboardKeepsTheEditorAndItsText) {
  ProjectSession session = ProjectSession::open(project("paste.qmere"));
  const Node node = addNode(session, "Idea", {0, 0});
  auto view = makeView(session);
  view->editTitle(node.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  // The editor opens with the title selected, and a paste would replace it. Moving to the end
  // drops the selection, so the pasted word is added after "Idea".
  editor->moveCursor(QTextCursor::End);
  testing::expectPasteSurvivesAnEmptyClipboard(editor, [&] { return editor->toPlainText(); });
  // The pointer is compared, not just checked for null, so an editor that was closed and opened
  // again would fail here too.
  ASSERT_EQ(view->labelEditor(), editor);
  EXPECT_EQ(editor->toPlainText(), "Ideapasted");
  key(*editor, Qt::Key_Return);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Ideapasted");
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, TabCommitsTheTitleAndShowsTheDetailSelectedThenGoesBack) {
  ProjectSession session = ProjectSession::open(project("tab.qmere"));
  const Node node = addNode(session, "Title", {0, 0}, NodeShape::roundedRect, "Some detail");
  auto view = makeView(session);
  view->editTitle(node.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  // The title is selected on opening, so this replaces "Title" as a whole. The same holds for
  // "More" typed after the switch to the detail.
  type(*editor, "New");
  key(*editor, Qt::Key_Tab);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "New");
  EXPECT_EQ(session.undoLabel(), "Edit Label");
  ASSERT_EQ(view->labelEditor(), editor);  // the same editor, now over the detail
  EXPECT_EQ(view->interaction().editingField(), LabelRole::detail);
  EXPECT_EQ(editor->toPlainText(), "Some detail");
  EXPECT_EQ(selectedText(*editor), "Some detail");
  EXPECT_FALSE(editor->document()->isUndoAvailable());  // no typing history from the title
  EXPECT_EQ(view->hints()->current(), Context::editing(LabelRole::detail, true));

  type(*editor, "More");
  // Qt delivers Shift-Tab as a key of its own, Key_Backtab. With two fields, going back and going
  // on lead to the same place, so both keys commit the open field and show the other.
  key(*editor, Qt::Key_Backtab, Qt::ShiftModifier);  // Shift-Tab switches too
  EXPECT_EQ(session.graph().nodes().get(node.id)->detail, "More");
  EXPECT_EQ(session.undoLabel(), "Edit Detail");
  EXPECT_EQ(view->interaction().editingField(), LabelRole::title);
  // The title shown is the one stored by the first Tab, not the "Title" the node was created with:
  // each switch loads the field from the current graph.
  EXPECT_EQ(editor->toPlainText(), "New");
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, TabInADiamondDoesNothing) {
  ProjectSession session = ProjectSession::open(project("diamond.qmere"));
  const Node node = addNode(session, "Choice", {0, 0}, NodeShape::diamond);
  auto view = makeView(session);
  view->editTitle(node.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(view->hints()->current(), Context::editing(LabelRole::title, false));
  type(*editor, "Maybe");
  // A diamond has no second field to move to, so Tab neither commits nor inserts a tab character:
  // the typed text stays in the editor, the graph keeps "Choice", and the last undo step is still
  // the insertion.
  key(*editor, Qt::Key_Tab);
  EXPECT_EQ(view->labelEditor(), editor);
  EXPECT_EQ(editor->toPlainText(), "Maybe");
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Choice");
  EXPECT_EQ(session.undoLabel(), "Add Node");
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, EscapeAndABlankOnlyChangeLeaveTheGraphAsItWas) {
  ProjectSession session = ProjectSession::open(project("escape.qmere"));
  const Node node = addNode(session, "Keep", {0, 0});
  auto view = makeView(session);

  view->editTitle(node.id);
  type(*view->labelEditor(), "Gone");
  key(*view->labelEditor(), Qt::Key_Escape);
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Keep");
  // The undo label names the last transaction, so "Add Node" shows that nothing was written, not
  // even a change back to the same text.
  EXPECT_EQ(session.undoLabel(), "Add Node");
  // Escape ends the edit but not the selection, so the node can be worked on at once.
  EXPECT_EQ(view->interaction().selection(), std::set<NodeID>{node.id});
  EXPECT_FALSE(view->interaction().editing());

  view->editTitle(node.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  // Only the blanks around the title differ from what is stored. The commit ignores them when it
  // looks for a change, so Return closes the editor without a transaction and without an alert.
  editor->setPlainText("  Keep \n");
  key(*editor, Qt::Key_Return);
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_EQ(session.undoLabel(), "Add Node");
  EXPECT_TRUE(dialogs.alerts.empty());
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, AnotherProcessDeletingTheEditedNodeClosesTheEditorUnwritten) {
  const auto file = project("deleted.qmere");
  ProjectSession session = ProjectSession::open(file);
  const Node node = addNode(session, "Doomed", {0, 0});
  const Node other = addNode(session, "Other", {200, 0});
  auto view = makeView(session);
  view->editTitle(node.id);
  type(*view->labelEditor(), "Typed");
  {
    // A second session on the same file plays the other process. Its deletion can reach the first
    // session only through the file, so the open editor knows nothing of it until the refresh
    // below.
    ProjectSession agent = ProjectSession::open(file);
    agent.perform(Transaction{"Delete", ChangeOrigin::agent, {GraphOperation::deleteNode(node)}});
    agent.close();
  }
  ASSERT_TRUE(session.refreshIfChangedElsewhere());  // the polling's look at the file
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_FALSE(view->interaction().editing());
  EXPECT_FALSE(session.graph().nodes().contains(node.id));
  EXPECT_EQ(session.graph().nodes().get(other.id)->label, "Other");
  // What was typed is not lost without a word: the alert says what went and holds the text.
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  EXPECT_EQ(dialogs.alerts.front().alert.typed, "Typed");
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, UndoWhileEditingUndoesTypingOnly) {
  ProjectSession session = ProjectSession::open(project("undo.qmere"));
  const Node node = addNode(session, "Start", {0, 0});
  auto view = makeView(session);
  view->editTitle(node.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  // Opening selects the whole title; End drops the selection, so the X is added to the text and
  // does not replace it.
  key(*editor, Qt::Key_End);
  type(*editor, "X");
  EXPECT_EQ(editor->toPlainText(), "StartX");
  // While the editor is open the view answers for its typing history: the menu item is named after
  // typing, and undo and redo act on the editor's document and not on the session.
  EXPECT_EQ(view->validate(MenuAction::undo, {}).title, "Undo Typing");
  EXPECT_TRUE(view->validate(MenuAction::undo, {}).enabled);
  view->undo();
  EXPECT_EQ(editor->toPlainText(), "Start");
  view->redo();
  EXPECT_EQ(editor->toPlainText(), "StartX");
  while (editor->document()->isUndoAvailable()) view->undo();
  // Undoing until nothing is left ends at the text the edit began with, not at an empty editor:
  // filling the editor is not a step that can be undone.
  EXPECT_EQ(editor->toPlainText(), "Start");
  // The file's history was never touched: the node is still there, under its own title.
  EXPECT_TRUE(session.graph().nodes().contains(node.id));
  EXPECT_EQ(session.undoLabel(), "Add Node");
  EXPECT_EQ(view->labelEditor(), editor);

  // The text is back to what is stored, so a Return now would write nothing. One more character
  // makes it a real change and gives the file's history an "Edit Label" to undo.
  type(*editor, "!");
  key(*editor, Qt::Key_Return);
  EXPECT_EQ(session.undoLabel(), "Edit Label");
  view->undo();  // now the canvas transaction, never a keystroke
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Start");
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, ReturnDuringACompositionDoesNotFinish) {
  ProjectSession session = ProjectSession::open(project("compose.qmere"));
  const Node node = addNode(session, "", {0, 0});
  auto view = makeView(session);
  view->editTitle(node.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  // An event with a preedit string and no commit string starts a composition: the characters are
  // shown in the editor but are not yet part of its document.
  QInputMethodEvent preedit(QStringLiteral("にほん"), {});
  QApplication::sendEvent(editor, &preedit);
  EXPECT_TRUE(editor->isComposing());
  // During a composition these three keys belong to the input method: Return accepts a candidate,
  // and Escape drops it. If the editor acted on them, the word would be cut off halfway or the
  // whole edit lost.
  key(*editor, Qt::Key_Return);
  key(*editor, Qt::Key_Tab);
  key(*editor, Qt::Key_Escape);
  EXPECT_EQ(view->labelEditor(), editor);
  EXPECT_EQ(session.undoLabel(), "Add Node");

  // An empty preedit together with a commit string ends the composition and puts the final
  // characters into the document. From here Return finishes the edit again.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("日本"));
  QApplication::sendEvent(editor, &commit);
  EXPECT_FALSE(editor->isComposing());
  key(*editor, Qt::Key_Return);
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "日本");
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, ARefusedCommitReopensTheEditorHoldingTheTypedText) {
  const auto file = project("refused.qmere");
  ProjectSession session = ProjectSession::open(file);
  const Node node = addNode(session, "Old", {0, 0}, NodeShape::roundedRect, "Detail");
  auto view = makeView(session);
  view->editTitle(node.id);
  editorTypeAll(*view, "Mine");
  {
    // Meanwhile an assistant renames the same node: this edit's old title is stale.
    ProjectSession agent = ProjectSession::open(file);
    // setLabel carries the text it expects to find as well as the new one. This change turns "Old"
    // into "Theirs", so the open edit, which also starts from "Old", no longer matches the file.
    agent.perform(Transaction{"Rename", ChangeOrigin::agent, {GraphOperation::setLabel(node.id, "Old", "Theirs")}});
    agent.close();
  }
  key(*view->labelEditor(), Qt::Key_Return);
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  // Nothing here asked the session to refresh: the refused commit itself brought its graph up to
  // the file's state.
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Theirs");
  // The editor is fetched again, since the refusal may have put another one in the place of the
  // one that Return was sent to.
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(view->interaction().editing(), node.id);
  EXPECT_EQ(view->interaction().editingField(), LabelRole::title);
  EXPECT_EQ(editor->toPlainText(), "Mine");
  // The typed text is where the reopened editor starts, so undo cannot lead back to the title that
  // is no longer stored.
  EXPECT_FALSE(editor->document()->isUndoAvailable());

  // Committed again on the fresh title, it goes through.
  key(*editor, Qt::Key_Return);
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Mine");
  // The first alert is never answered and stays in the list, so a count of 1 means that the second
  // Return raised none.
  EXPECT_EQ(dialogs.alerts.size(), 1u);

  // A refused switch stays on the field typed in, with the text.
  view->editDetail(node.id);
  editorTypeAll(*view, "Mine too");
  {
    ProjectSession agent = ProjectSession::open(file);
    agent.perform(Transaction{"Redo", ChangeOrigin::agent, {GraphOperation::setDetail(node.id, "Detail", "Theirs")}});
    agent.close();
  }
  // Tab commits the detail before it switches, so a refusal must also stop the switch. Otherwise
  // the typed detail would vanish behind the title.
  key(*view->labelEditor(), Qt::Key_Tab);
  EXPECT_EQ(dialogs.alerts.size(), 2u);
  ASSERT_NE(view->labelEditor(), nullptr);
  EXPECT_EQ(view->interaction().editingField(), LabelRole::detail);
  EXPECT_EQ(view->labelEditor()->toPlainText(), "Mine too");
  view->setSession(nullptr);
}

// The polling has already shown the assistant's text when Return is pressed: the commit still
// starts from the text editing began with, so the file refuses it instead of overwriting theirs.
TEST_F(LabelEditingTest, AnAssistantsTextStoredWhileTypingIsNeverOverwrittenUnseen) {
  // One row for each kind of text the editor can hold: begin opens the edit, theirs is the
  // assistant's change to the same text, and stored reads that text back from a graph.
  struct Case {
    const char* name;
    std::function<void(CanvasView&, const Node&, const Edge&)> begin;
    std::function<Transaction(const Node&, const Edge&)> theirs;
    std::function<std::string(const SceneGraph&, const Node&, const Edge&)> stored;
    const char* message;
  };
  // Returns a copy of the node as it stands in the given graph, so the rows can take a text from
  // it without holding on to the graph.
  const auto nodeOf = [](const SceneGraph& graph, const Node& node) { return *graph.nodes().get(node.id); };
  const Case cases[] = {
      {"a title", [](CanvasView& view, const Node& node, const Edge&) { view.editTitle(node.id); },
       [](const Node& node, const Edge&) {
         return Transaction{"Edit", ChangeOrigin::agent, {GraphOperation::setLabel(node.id, "Alpha", "Bravo")}};
       },
       [&](const SceneGraph& graph, const Node& node, const Edge&) { return nodeOf(graph, node).label; },
       "This title was changed to “Bravo” while you were editing it."},
      {"a detail", [](CanvasView& view, const Node& node, const Edge&) { view.editDetail(node.id); },
       [](const Node& node, const Edge&) {
         return Transaction{"Edit", ChangeOrigin::agent, {GraphOperation::setDetail(node.id, "Alpha", "Bravo")}};
       },
       [&](const SceneGraph& graph, const Node& node, const Edge&) { return nodeOf(graph, node).detail; },
       "This detail was changed to “Bravo” while you were editing it."},
      {"a connection's text", [](CanvasView& view, const Node&, const Edge& edge) { view.editConnectionText(edge.id); },
       [](const Node&, const Edge& edge) {
         return Transaction{"Edit", ChangeOrigin::agent, {GraphOperation::setEdgeLabel(edge.id, "Alpha", "Bravo")}};
       },
       [](const SceneGraph& graph, const Node&, const Edge& edge) { return graph.edges().get(edge.id)->label; },
       "This connection’s text was changed to “Bravo” while you were editing it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row works on a file named after it, so no row starts from the nodes that an earlier one
    // stored.
    const auto file = project(std::string("stale ") + c.name + ".qmere");
    ProjectSession session = ProjectSession::open(file);
    // Title, detail and the connection's text all begin as "Alpha", so the same change from
    // "Alpha" to "Bravo" and the same checks serve all three rows.
    const Node node = addNode(session, "Alpha", {-150, 0}, NodeShape::roundedRect, "Alpha");
    const Node other = addNode(session, "B", {150, 0});
    const Edge edge{EdgeID::random(), node.id, other.id, EdgeKind::childOf, "Alpha", ChangeOrigin::user, std::nullopt};
    session.perform(Transaction{"Connect", ChangeOrigin::user, {GraphOperation::insertEdge(edge)}});
    // Opens the file anew on each call, so it reports what is stored and not what the session
    // under test has in memory. The temporary session lives until the end of the statement, by
    // which time the text has been copied out.
    const auto onDisk = [&] { return c.stored(ProjectSession::open(file).graph(), node, edge); };
    auto view = makeView(session);
    dialogs.alerts.clear();

    c.begin(*view, node, edge);
    editorTypeAll(*view, "Charlie");
    {
      ProjectSession assistant = ProjectSession::open(file);
      assistant.perform(c.theirs(node, edge));
      assistant.close();
    }
    ASSERT_TRUE(session.refreshIfChangedElsewhere());  // the polling's look at the file
    // The refresh changes the node under the open editor, yet the editor must stay open and must
    // not load the new text over the typed one.
    ASSERT_NE(view->labelEditor(), nullptr);
    EXPECT_EQ(view->labelEditor()->toPlainText(), "Charlie");

    key(*view->labelEditor(), Qt::Key_Return);
    EXPECT_EQ(onDisk(), "Bravo");
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(), c.message);
    ASSERT_NE(view->labelEditor(), nullptr);
    EXPECT_EQ(view->labelEditor()->toPlainText(), "Charlie");

    // Told, the user stores the typed text over theirs.
    key(*view->labelEditor(), Qt::Key_Return);
    EXPECT_EQ(view->labelEditor(), nullptr);
    EXPECT_EQ(onDisk(), "Charlie");
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    view->setSession(nullptr);
  }
}

/// The keys that commit an edit, and so can be refused: Return, and Tab on to the detail.
struct RefusingKey {
  const char* name;
  Qt::Key refusedBy;
};
// Tab commits only where there is a detail to move to, so the tests that go through this table use
// rounded rectangles; in a diamond Tab does nothing and no refusal would come.
constexpr RefusingKey refusingKeys[] = {{"Return", Qt::Key_Return}, {"Tab to the detail", Qt::Key_Tab}};

// Refused once and told what the assistant stored, the user's next Return stores the typed text,
// whichever key the refusal came from.
TEST_F(LabelEditingTest, AfterARefusalTheNextReturnStoresTheTypedText) {
  for (const RefusingKey& c : refusingKeys) {
    SCOPED_TRACE(c.name);
    const auto file = project(std::string("refused by ") + c.name + ".qmere");
    ProjectSession session = ProjectSession::open(file);
    const Node node = addNode(session, "Alpha", {0, 0}, NodeShape::roundedRect, "Detail");
    auto view = makeView(session);
    dialogs.alerts.clear();
    view->editTitle(node.id);
    editorTypeAll(*view, "Mine");
    {
      ProjectSession assistant = ProjectSession::open(file);
      // The session is not refreshed after this, so it still holds "Alpha" when the key is
      // pressed, and the difference comes to light only as the commit meets the file.
      assistant.perform(Transaction{"Edit", ChangeOrigin::agent, {GraphOperation::setLabel(node.id, "Alpha", "Bravo")}});
      assistant.close();
    }
    key(*view->labelEditor(), c.refusedBy);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    ASSERT_NE(view->labelEditor(), nullptr);
    // After a refused Tab the title must still be the open field, because the Return that follows
    // stores the text into whichever field is open.
    EXPECT_EQ(view->interaction().editingField(), LabelRole::title);
    EXPECT_EQ(view->labelEditor()->toPlainText(), "Mine");

    key(*view->labelEditor(), Qt::Key_Return);
    EXPECT_EQ(view->labelEditor(), nullptr);
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(ProjectSession::open(file).graph().nodes().get(node.id)->label, "Mine");
    view->setSession(nullptr);
  }
}

// A server retitling the node every 0.2 s changes it again while the alert is up and after it,
// before and after the polling looks: the user, told once, stores the typed text with the next
// Return over whatever stands by then, and is not asked again.
TEST_F(LabelEditingTest, ToldOnceTheUsersReturnStoresOverAnAssistantThatKeepsRetitling) {
  for (const RefusingKey& c : refusingKeys) {
    SCOPED_TRACE(c.name);
    const auto file = project(std::string("retitled after ") + c.name + ".qmere");
    ProjectSession session = ProjectSession::open(file);
    const Node node = addNode(session, "Alpha", {0, 0}, NodeShape::roundedRect, "Detail");
    auto view = makeView(session);
    dialogs.alerts.clear();
    // Stays open through the whole row, unlike the assistants of the other tests, because it has
    // to write again and again between the user's steps.
    ProjectSession assistant = ProjectSession::open(file);
    // Numbers the assistant's titles: 1 causes the refusal, 2 and 3 are stored while the alert is
    // up, 4 after it is answered, and 5 during the second edit.
    int round = 0;
    const auto retitle = [&] {
      const std::string next = "Assistant " + std::to_string(++round);
      assistant.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
        // The expected text is read from the graph the transaction is built on, so a retitling
        // goes through whatever is stored by then, even the user's own "Mine" in the last round.
        const std::string& current = graph.nodes().get(node.id)->label;
        return Transaction{"Rename", ChangeOrigin::agent, {GraphOperation::setLabel(node.id, current, next)}};
      });
    };
    const auto onDisk = [&] { return ProjectSession::open(file).graph().nodes().get(node.id)->label; };

    view->editTitle(node.id);
    editorTypeAll(*view, "Mine");
    retitle();
    key(*view->labelEditor(), c.refusedBy);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts.front().alert.message.toStdString(),
              "This title was changed to “Assistant 1” while you were editing it.");
    ASSERT_NE(view->labelEditor(), nullptr);

    retitle();
    ASSERT_TRUE(session.refreshIfChangedElsewhere());  // the polling shows it under the alert
    retitle();
    // Answering takes the alert out of the list, so the empty list further down shows that the
    // next Return raised no new one.
    dialogs.answerAlert(0);
    retitle();  // not yet seen by the polling
    ASSERT_NE(view->labelEditor(), nullptr);
    EXPECT_EQ(view->labelEditor()->toPlainText(), "Mine");

    // The file holds "Assistant 4" by now, a title the alert never named. The user's consent
    // covers whatever is stored when this Return arrives, or an assistant that writes often enough
    // could keep the user from ever saving.
    key(*view->labelEditor(), Qt::Key_Return);
    EXPECT_EQ(view->labelEditor(), nullptr);
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(onDisk(), "Mine");
    EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Mine");
    EXPECT_EQ(session.undoLabel(), "Edit Label");

    // A new edit is guarded again: the assistant's next title refuses it.
    view->editTitle(node.id);
    editorTypeAll(*view, "Mine again");
    retitle();
    key(*view->labelEditor(), Qt::Key_Return);
    // The list was empty before this edit, so this one alert belongs to it: the consent given for
    // the first edit ended with that edit's commit.
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(onDisk(), "Assistant 5");
    assistant.close();
    view->setSession(nullptr);
  }
}

TEST_F(LabelEditingTest, AnEditLeftAsItBeganKeepsTheAssistantsText) {
  const auto file = project("untouched.qmere");
  ProjectSession session = ProjectSession::open(file);
  const Node node = addNode(session, "Alpha", {0, 0});
  auto view = makeView(session);
  view->editTitle(node.id);
  {
    ProjectSession assistant = ProjectSession::open(file);
    assistant.perform(Transaction{"Edit", ChangeOrigin::agent, {GraphOperation::setLabel(node.id, "Alpha", "Bravo")}});
    assistant.close();
  }
  ASSERT_TRUE(session.refreshIfChangedElsewhere());
  // The editor still shows "Alpha" while the session already holds "Bravo". Whether there is
  // something to store is judged against the text the edit began with; compared with the current
  // one, the untouched "Alpha" would look like a change and undo the assistant's.
  key(*view->labelEditor(), Qt::Key_Return);
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "Bravo");
  EXPECT_TRUE(dialogs.alerts.empty());
  view->setSession(nullptr);
}

TEST(LabelEditing, StoringOverTheCurrentTextStartsEachTextChangeFromItAndDropsWhatItAlreadyHolds) {
  Node node = makeNode("Theirs", "Their detail", {0, 0}, NodeShape::roundedRect, NodeHandle(1));
  // With an icon already set, the edit's assumption that there was none is as stale as its "Old"
  // title, so the icon's start has to be replaced too.
  node.icon = "rocket";
  Node other = makeNode("Other", "", {300, 0}, NodeShape::roundedRect, NodeHandle(2));
  const Edge edge{EdgeID::random(), node.id, other.id, EdgeKind::childOf, "their text", ChangeOrigin::agent, {}};
  // The graph is built directly, with no session or file, since overCurrentText needs only an edit
  // and the graph to fit it to.
  const SceneGraph graph({node, other}, {edge}, {});
  const NodeID gone = NodeID::random();
  using Op = GraphOperation;
  // Each row gives an edit and the operations expected from it. An operation keeps its new value
  // and takes its old one from the graph, so "Old" to "Mine" becomes "Theirs" to "Mine". If the
  // new value is already there it is dropped, which can leave the transaction empty.
  const struct {
    const char* name;
    std::vector<GraphOperation> edit;
    std::vector<GraphOperation> stored;
  } cases[] = {
      {"a title", {Op::setLabel(node.id, "Old", "Mine")}, {Op::setLabel(node.id, "Theirs", "Mine")}},
      {"a detail", {Op::setDetail(node.id, "Old", "Mine")}, {Op::setDetail(node.id, "Their detail", "Mine")}},
      {"a connection's text",
       {Op::setEdgeLabel(edge.id, "Old", "Mine")},
       {Op::setEdgeLabel(edge.id, "their text", "Mine")}},
      {"a title with an icon token",
       {Op::setLabel(node.id, "Old", "Mine"), Op::setIcon(node.id, std::nullopt, "star")},
       {Op::setLabel(node.id, "Theirs", "Mine"), Op::setIcon(node.id, "rocket", "star")}},
      {"the text it already holds",
       {Op::setLabel(node.id, "Old", "Theirs"), Op::setIcon(node.id, std::nullopt, "rocket")},
       {}},
      {"a node gone meanwhile (left for the graph to refuse)", {Op::setLabel(gone, "Old", "Mine")},
       {Op::setLabel(gone, "Old", "Mine")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Transaction rebased = overCurrentText(Transaction{"Edit Label", ChangeOrigin::user, c.edit}, graph);
    // Label and origin must survive the rewrite, since the undo menu shows the label and the
    // change has to count as the user's.
    EXPECT_EQ(rebased.label, "Edit Label");
    EXPECT_EQ(rebased.origin, ChangeOrigin::user);
    EXPECT_EQ(rebased.operations, c.stored);
  }
}

TEST(LabelEditing, TheStaleEditAlertShowsTheStartOfALongTextOnOneLine) {
  const EditTarget title{NodeID::random(), std::nullopt, LabelRole::title};
  // An empty text gets a sentence of its own, as there would be nothing to show between the
  // quotation marks.
  EXPECT_EQ(staleEditAlert(title, "").message.toStdString(), "This title was cleared while you were editing it.");
  EXPECT_EQ(staleEditAlert(title, "Two\nlines").message.toStdString(),
            "This title was changed to “Two lines” while you were editing it.");
  // The blank is the 80th character, right where the cut falls: the alert shows the 79 letters
  // with the ellipsis directly behind them. The 100000 characters after it show that the message
  // does not grow with the text.
  const std::string longText = std::string(79, 'x') + " " + std::string(100000, 'y');
  EXPECT_EQ(staleEditAlert(title, longText).message.toStdString(),
            "This title was changed to “" + std::string(79, 'x') + "…” while you were editing it.");
}

TEST_F(LabelEditingTest, TheFontShrinksAsALongTitleIsTypedIntoASmallCircleAndGrowsBack) {
  ProjectSession session = ProjectSession::open(project("circle.qmere"));
  const Node node = addNode(session, "", {0, 0}, NodeShape::circle);
  auto view = makeView(session);
  // At a zoom other than 1, a frame or font size that misses the factor no longer matches by
  // chance.
  view->setCamera(Camera(Point{0, 0}, 2));
  view->editTitle(node.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  const double start = editor->font().pointSizeF();
  type(*editor, "A");
  const double oneLetter = editor->font().pointSizeF();
  // A single letter fits at the size that the empty editor starts with, so the size changes only
  // when the text needs it.
  EXPECT_DOUBLE_EQ(oneLetter, start);
  type(*editor, " considerably longer title than a circle holds");
  const double long_ = editor->font().pointSizeF();
  EXPECT_LT(long_, oneLetter);
  // Centred on the title box: the node sits at the view's centre, zoom 2.
  const Rect title = *textBox(*session.graph().nodes().get(node.id), LabelRole::title);
  // Widget geometry is in whole pixels while the title box, scaled by 2, need not be, hence the
  // tolerance of 1 in the checks below.
  const QRect frame = editor->geometry();
  EXPECT_NEAR(frame.y() + frame.height() / 2.0, 150 + 2 * title.midY(), 1);
  EXPECT_NEAR(frame.x(), 200 + 2 * title.minX(), 1);
  EXPECT_NEAR(frame.width(), 2 * title.width(), 1);
  // The drawn label would take the same size: zoom × the layout's (whole-point) size, in view points.
  const LabelLayout layout(editor->toPlainText().toStdString(), NodeShape::circle, LabelRole::title);
  // Font sizes are in points of 1/72 inch, so multiplying by the screen's dots per inch and
  // dividing by 72 gives pixels: at 96 dpi, 12 points are 16 pixels. The layout's size is rounded
  // before the zoom is applied, so 10.4 would count as 10 and give 20 at zoom 2.
  EXPECT_NEAR(long_ * editor->logicalDpiY() / 72.0, 2 * std::round(layout.fontSize()), 1e-6);

  editor->selectAll();
  type(*editor, "A");
  EXPECT_DOUBLE_EQ(editor->font().pointSizeF(), oneLetter);

  // The editor follows the camera.
  view->setCamera(Camera(Point{0, 0}, 1));
  // The text has not changed, so only the zoom, going from 2 to 1, halves the size. The open
  // editor has to be laid out again when the camera moves, not just when something is typed.
  EXPECT_DOUBLE_EQ(editor->font().pointSizeF(), oneLetter / 2);
  view->setSession(nullptr);
}

// The editor's text sits where the label is drawn: it breaks into the same lines at the same places,
// whatever the zoom (unhinted design metrics, and a wrapping width scaled with the whole-pixel font).
TEST_F(LabelEditingTest, TheEditorBreaksATitleIntoTheLinesOfTheDrawnLabel) {
  const std::string titles[] = {"Launch plan for the spring release", "Quarterly review of the onboarding metrics",
                                "Why do customers churn after the first invoice?", "Ship it",
                                "Internationalisation and accessibility requirements",
                                // Control characters an assistant wrote or a paste brought: the label
                                // breaks at a vertical tab, a form feed and a next line.
                                "Launch\vplan for the spring\freview", "Next\u0085line of a title",
                                "Ring\x07 the bell and\x1B escape twice over"};
  // Uneven zooms are the hard ones: a layout size of 15 at zoom 1.37 comes to 20.55, between two
  // whole pixels, and a wrapping width that ignored the rounding would break long titles
  // elsewhere.
  const double zooms[] = {0.5, 0.8, 1, 1.37, 2, 3.3};
  ProjectSession session = ProjectSession::open(project("wrap.qmere"));
  // The nodes all lie on the same spot, which does no harm because the editor is opened by id and
  // not by a click.
  std::vector<Node> nodes;
  for (const std::string& title : titles) nodes.push_back(addNode(session, title, {0, 0}));
  auto view = makeView(session);
  for (const Node& node : nodes) {
    const LabelLayout label(node.label, node.shape, LabelRole::title);
    // A truncated label has fewer lines than the full text in the editor, so the two could not be
    // compared line by line.
    ASSERT_FALSE(label.isTruncated()) << node.label;
    std::vector<std::int64_t> labelStarts;
    for (const TextLineRef& line : label.lines()) labelStarts.push_back(line->stringRange().location);
    for (const double zoom : zooms) {
      SCOPED_TRACE(node.label + " at zoom " + std::to_string(zoom));
      view->setCamera(Camera(Point{0, 0}, zoom));
      view->editTitle(node.id);
      LabelEditor* editor = view->labelEditor();
      ASSERT_NE(editor, nullptr);
      // A line's start is counted from its own block, so the block's position is added to get an
      // offset into the whole text, which is what the label's line ranges hold. The end of a block
      // takes up one position, just as the line feed does in the title.
      std::vector<std::int64_t> editorStarts;
      for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i)
          editorStarts.push_back(block.position() + block.layout()->lineAt(i).textStart());
      EXPECT_EQ(editorStarts, labelStarts);
      // Escape leaves the title as it was.
      key(*editor, Qt::Key_Escape);
      // The editor must be gone before the next zoom, so that each round opens a new one and does
      // not go on with an edit begun at another size.
      ASSERT_EQ(view->labelEditor(), nullptr);
    }
  }
  view->setSession(nullptr);
}

TEST(LabelEditing, TheEditorShowsTheLineEndingsOfTheDrawnLabelAsLineFeeds) {
  // Only the vertical tab, the form feed and the next line character become line feeds; bell,
  // escape and tab stay. Since one character replaces one, a line starts at the same offset in the
  // editor as in the drawn label, and the tests that compare line starts depend on that.
  struct Case {
    QString text, shown;
  } cases[] = {
      {"plain", "plain"},
      {"a\vb\fc", "a\nb\nc"},
      {QString("next") + QChar(0x85) + "line", "next\nline"},
      {"a\nb\r\nc", "a\nb\r\nc"},  // the editor's own line ends stay as they are
      {"bell\x07 escape\x1B tab\t", "bell\x07 escape\x1B tab\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(labelEditorText(c.text), c.shown);
    EXPECT_EQ(labelEditorText(c.text).size(), c.text.size());  // one for one: offsets stay
  }
}

// Control characters pasted into a title once broke the editor's lines in other places than the
// drawn label's. Pasted, they break where the label will; committed, the label breaks there; a title
// opened and left as it was stores nothing, its characters kept.
TEST_F(LabelEditingTest, PastedControlCharactersBreakTheEditorWhereTheLabelBreaks) {
  ProjectSession session = ProjectSession::open(project("controls.qmere"));
  const Node node = addNode(session, "", {0, 0});
  const Node stored = addNode(session, "Kept\vas\fstored", {0, 200});
  auto view = makeView(session);
  // Looks the editor up on each call, so it serves both edits below, but it may be called only
  // while an editor is open.
  const auto editorStarts = [&] {
    std::vector<std::int64_t> starts;
    for (QTextBlock block = view->labelEditor()->document()->begin(); block.isValid(); block = block.next())
      for (int i = 0; i < block.layout()->lineCount(); ++i)
        starts.push_back(block.position() + block.layout()->lineAt(i).textStart());
    return starts;
  };
  const auto labelStarts = [](const std::string& title) {
    std::vector<std::int64_t> starts;
    const LabelLayout layout(title, NodeShape::roundedRect, LabelRole::title);
    for (const TextLineRef& line : layout.lines()) starts.push_back(line->stringRange().location);
    return starts;
  };

  view->editTitle(stored.id);
  ASSERT_NE(view->labelEditor(), nullptr);
  // In "Kept\vas\fstored" the breaks are at offsets 4 and 7, so both sides must report lines
  // starting at 0, 5 and 8.
  EXPECT_EQ(editorStarts(), labelStarts(stored.label));
  key(*view->labelEditor(), Qt::Key_Return);
  // The editor showed line feeds in place of the stored characters. The commit must not take that
  // difference for an edit, or merely opening a title would rewrite it.
  EXPECT_EQ(session.graph().nodes().get(stored.id)->label, "Kept\vas\fstored");
  EXPECT_EQ(session.undoLabel(), "Add Node");

  view->editTitle(node.id);
  ASSERT_NE(view->labelEditor(), nullptr);
  // The literal is split after \x07 and the next line character is added as a QChar, because a hex
  // escape takes in all the hex digits that follow: the F of "Four" would become part of it.
  QGuiApplication::clipboard()->setText("One\vTwo\fThree\x07" "Four\x1B" + QString(QChar(0x85)) + "Five");
  QTest::keySequence(view->labelEditor(), QKeySequence::Paste);
  // The line starts are taken before Return, which closes the editor. Three of the pasted
  // characters break the line, at offsets 3, 7 and 19, so the four lines begin at 0, 4, 8 and 20.
  const std::vector<std::int64_t> whileTyped = editorStarts();
  EXPECT_EQ(whileTyped.size(), 4u);
  key(*view->labelEditor(), Qt::Key_Return);
  const std::string title = session.graph().nodes().get(node.id)->label;
  // A changed title is stored as the editor shows it: line feeds where the breaks were pasted,
  // with the bell and escape characters kept.
  EXPECT_EQ(title, "One\nTwo\nThree\x07" "Four\x1B\nFive");
  EXPECT_EQ(labelStarts(title), whileTyped);

  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, AConnectionsTextIsEditedOnTheCanvasColour) {
  ProjectSession session = ProjectSession::open(project("edge.qmere"));
  const Node a = addNode(session, "A", {-150, 0});
  const Node b = addNode(session, "B", {150, 0});
  const Edge edge{EdgeID::random(), a.id, b.id, EdgeKind::childOf, "old", ChangeOrigin::user, std::nullopt};
  session.perform(Transaction{"Connect", ChangeOrigin::user, {GraphOperation::insertEdge(edge)}});
  auto view = makeView(session);
  view->editConnectionText(edge.id);
  LabelEditor* editor = view->labelEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->toPlainText(), "old");
  EXPECT_EQ(editor->width(), 140);
  // The editor sits on the middle of the connection: between nodes at −150 and 150 that is the
  // world origin, which this camera shows at (200, 150).
  EXPECT_NEAR(editor->geometry().center().x(), 200, 1);
  EXPECT_NEAR(editor->geometry().center().y(), 150, 1);
  EXPECT_EQ(editor->palette().color(QPalette::Base), Palette::canvas(Theme::current().dark));
  // The colour in the palette is painted behind the text only if the viewport fills its own
  // background.
  EXPECT_TRUE(editor->viewport()->autoFillBackground());
  EXPECT_EQ(view->hints()->current(), Context::editing(LabelRole::title, false));
  key(*editor, Qt::Key_Tab);  // nothing for a connection
  EXPECT_EQ(view->labelEditor(), editor);
  editorTypeAll(*view, "new");
  key(*editor, Qt::Key_Return);
  EXPECT_EQ(session.graph().edges().get(edge.id)->label, "new");
  EXPECT_EQ(session.undoLabel(), "Edit Connection Text");
  view->setSession(nullptr);
}

TEST_F(LabelEditingTest, APressElsewhereCommitsTheOpenEdit) {
  ProjectSession session = ProjectSession::open(project("press.qmere"));
  const Node node = addNode(session, "Before", {0, 0});
  auto view = makeView(session);
  view->editTitle(node.id);
  editorTypeAll(*view, "After");
  // The step in time keeps this press from pairing with an earlier one into a double click. The
  // point (20, 20) is the world point (−180, −130), well away from the node in the middle.
  clock += 5000;
  click(*view, {20, 20}, clock);
  EXPECT_EQ(view->labelEditor(), nullptr);
  EXPECT_EQ(session.graph().nodes().get(node.id)->label, "After");
  view->setSession(nullptr);
}

}  // namespace
}  // namespace quillmere
