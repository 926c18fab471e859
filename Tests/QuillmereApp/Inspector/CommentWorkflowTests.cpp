// The comment workflow in a real canvas window on the offscreen platform, with a comments database
// of its own per test: comment mode and the pending pin, adding drafts on nodes and on the canvas,
// a database that cannot be opened, another connection marking comments read, revealing a comment
// of another version, the pins' pixels and a press on a pin.
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "InspectorFixture.hpp"
#include "NodeMetrics.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/CommentStore.hpp"
#include "System/Theme.hpp"
#include "WidgetPixels.hpp"

namespace quillmere::testing {
namespace {

class CommentWorkflowTest : public InspectorTest {
 protected:
  void SetUp() override {
    savedDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((temp / "data").string()));
    InspectorTest::SetUp();
  }
  void TearDown() override {
    InspectorTest::TearDown();
    qputenv("XDG_DATA_HOME", savedDataHome_);
  }

  CanvasView& canvas() { return window->canvas(); }
  /// The window with the camera at actual size on the origin, so world points are easy to aim at.
  void openWindow() {
    InspectorTest::openWindow();
    canvas().setCamera(Camera(Point{0, 0}, 1));
  }
  QPoint viewPoint(Point world) {
    const Point p = canvas().camera().worldToView(Rect(0, 0, canvas().width(), canvas().height())).apply(world);
    return QPoint(int(std::lround(p.x)), int(std::lround(p.y)));
  }
  Point worldPoint(QPoint view) {
    return canvas().camera().viewToWorld(Rect(0, 0, canvas().width(), canvas().height())).apply(Point{double(view.x()), double(view.y())});
  }
  void click(QPoint at) { QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, at); }
  /// The view anchor of a node's pin: its frame's top-right corner.
  Point pinAnchorOf(const Node& node) {
    const Rect frame = bounds(node);
    return canvas().camera().worldToView(Rect(0, 0, canvas().width(), canvas().height())).apply(Point{frame.maxX(), frame.minY()});
  }

  QByteArray savedDataHome_;
};

TEST_F(CommentWorkflowTest, CommentModePlacesThePendingPinOnTheClickedNodeOrPoint) {
  const Node a = addNode("Launch plan", {-150, 0});
  const Node b = addNode("Budget", {150, 0});
  openWindow();
  canvas().toggleCommenting();
  ASSERT_TRUE(canvas().isCommenting());
  EXPECT_EQ(canvas().cursor().shape(), Qt::PointingHandCursor);

  click(viewPoint(a.geometry.position));
  EXPECT_EQ(canvas().pendingComment(), (CommentPin{a.id, std::nullopt, {}, {}}));
  EXPECT_EQ(canvas().interaction().selection(), std::set<NodeID>{a.id});
  EXPECT_EQ(window->suggestions().commentAnchor(), std::optional<std::optional<NodeID>>(a.id));

  // Another node moves the pin there; the first one's is gone.
  click(viewPoint(b.geometry.position));
  EXPECT_EQ(canvas().pendingComment(), (CommentPin{b.id, std::nullopt, {}, {}}));
  EXPECT_EQ(canvas().visiblePins().size(), 1u);

  // Empty canvas: a canvas pin at the clicked point, nothing selected.
  const QPoint empty = viewPoint({0, 200});
  click(empty);
  EXPECT_EQ(canvas().pendingComment(), (CommentPin{std::nullopt, worldPoint(empty), {}, {}}));
  EXPECT_TRUE(canvas().interaction().selection().empty());

  // Leaving comment mode with text in the composer keeps the pin; with an empty composer it goes.
  window->suggestions().composer().text()->setPlainText("half written");
  QTest::keyClick(&canvas(), Qt::Key_Escape);
  EXPECT_FALSE(canvas().isCommenting());
  EXPECT_TRUE(canvas().pendingComment().has_value());
  canvas().toggleCommenting();
  window->suggestions().composer().text()->clear();
  canvas().toggleCommenting();
  EXPECT_FALSE(canvas().isCommenting());
  EXPECT_FALSE(canvas().pendingComment().has_value());

  // Arming a shape leaves comment mode.
  canvas().toggleCommenting();
  canvas().toggleTool(NodeShape::circle);
  EXPECT_FALSE(canvas().isCommenting());
}

TEST_F(CommentWorkflowTest, DraftsTakeThePendingPinsPlaceAndClearIt) {
  const Node a = addNode("Launch plan", {0, 0});
  openWindow();
  canvas().toggleCommenting();
  const QPoint empty = viewPoint({-300, 200});
  click(empty);
  const Point at = worldPoint(empty);

  EXPECT_FALSE(versions.addComment(" \n\t ", std::nullopt));  // blank: nothing stored
  EXPECT_TRUE(versions.addComment("  on the canvas \n", std::nullopt));
  EXPECT_FALSE(canvas().pendingComment().has_value());
  ASSERT_EQ(versions.draftComments().size(), 1u);
  EXPECT_EQ(versions.draftComments()[0].body, "on the canvas");
  EXPECT_EQ(versions.draftComments()[0].position, at);
  EXPECT_EQ(canvas().commentPins(), (std::vector<CommentPin>{CommentPin{std::nullopt, at, {QString::fromStdString(versions.draftComments()[0].id)}, {"on the canvas"}}}));

  // A node comment stores no point even while a canvas pin is pending.
  click(empty);
  EXPECT_TRUE(versions.addComment("on the node", a.id));
  EXPECT_FALSE(canvas().pendingComment().has_value());
  ASSERT_EQ(versions.draftComments().size(), 2u);
  EXPECT_EQ(versions.draftComments()[0].nodeID, a.id);
  EXPECT_EQ(versions.draftComments()[0].nodeTitle, "Launch plan");
  EXPECT_FALSE(versions.draftComments()[0].position.has_value());
  EXPECT_TRUE(errors.empty());
}

TEST_F(CommentWorkflowTest, AnUnavailableDatabaseOrProjectIDAlertsAndKeepsThePendingPin) {
  const Node a = addNode("Launch plan", {0, 0});
  // The data folder lies below a plain file, so the comments database cannot be made.
  std::ofstream(temp / "blocked") << "a file";
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((temp / "blocked" / "data").string()));
  openWindow();
  canvas().toggleCommenting();
  click(viewPoint(a.geometry.position));

  EXPECT_FALSE(versions.addComment("keep me", a.id));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("comments database could not be opened"), std::string::npos) << errors[0];
  EXPECT_EQ(canvas().pendingComment(), (CommentPin{a.id, std::nullopt, {}, {}}));
  EXPECT_EQ(versions.commentStore(), nullptr);

  // The next call tries the database again; a project without an id is reported too.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((temp / "data").string()));
  versions.projectID.reset();
  EXPECT_FALSE(versions.addComment("keep me", a.id));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[1].find("project id"), std::string::npos) << errors[1];
  EXPECT_TRUE(canvas().pendingComment().has_value());
}

// Another connection makes the open comments database refuse new rows, then accept them again.
void refuseNewComments(bool refuse) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((CommentStore::directory() / CommentStore::fileName).c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 2000);
  const char* sql = refuse ? "CREATE TRIGGER refuse BEFORE INSERT ON comments BEGIN SELECT RAISE(ABORT, 'refused'); END"
                           : "DROP TRIGGER refuse";
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(CommentWorkflowTest, ADraftTheDatabaseRefusedKeepsItsPinAndTextForTheNextTry) {
  const Node a = addNode("Launch plan", {0, 0});
  openWindow();
  ASSERT_TRUE(versions.addComment("an earlier one", a.id));  // the comments database is open
  struct Case {
    const char* name;
    Point click;  // in the world
    std::optional<NodeID> node;
  } cases[] = {{"a node's pin", a.geometry.position, a.id}, {"a pin on the canvas", {-300, 200}, std::nullopt}};
  CommentComposer& composer = window->suggestions().composer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    canvas().toggleCommenting();
    QApplication::processEvents();  // the comments tab takes its room beside the canvas
    const QPoint at = viewPoint(c.click);
    const CommentPin pending{c.node, c.node ? std::nullopt : std::optional(worldPoint(at)), {}, {}};
    click(at);
    ASSERT_EQ(canvas().pendingComment(), pending);
    refuseNewComments(true);
    composer.text()->setPlainText("keep me");
    QTest::keyClick(composer.text(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(canvas().pendingComment(), pending);
    EXPECT_EQ(composer.text()->toPlainText(), "keep me");

    // Accepted again, the same key stores the draft at the pin's place.
    refuseNewComments(false);
    QTest::keyClick(composer.text(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(canvas().pendingComment().has_value());
    ASSERT_FALSE(versions.draftComments().empty());
    const Comment added = versions.draftComments()[0];
    EXPECT_EQ(added.body, "keep me");
    EXPECT_EQ(added.nodeID, pending.node);
    EXPECT_EQ(added.position, pending.position);
    if (canvas().isCommenting()) canvas().toggleCommenting();
  }
}

TEST_F(CommentWorkflowTest, AnotherConnectionMarkingCommentsReadShowsOnTheNextPoll) {
  const Node a = addNode("Launch plan", {0, 0});
  openWindow();
  ASSERT_TRUE(versions.addComment("first", a.id));
  ASSERT_TRUE(versions.addComment("second", a.id));
  ASSERT_EQ(canvas().commentPins().size(), 1u);
  std::vector<std::string> ids;
  for (const Comment& comment : versions.comments) ids.push_back(comment.id);

  CommentStore server = CommentStore::open(CommentStore::directory());
  server.post(ids, Date::now());
  server.markRead(ids, std::string("Claude Code"), Date::now());

  // What the project controller's poll does every eighth tick.
  ASSERT_NE(versions.commentStore(), nullptr);
  ASSERT_NE(versions.commentStore()->dataVersion(), versions.commentsDataVersion);
  versions.reloadComments();
  versions.changed();
  EXPECT_EQ(versions.commentStore()->dataVersion(), versions.commentsDataVersion);
  ASSERT_EQ(versions.comments.size(), 2u);
  for (const Comment& comment : versions.comments) {
    EXPECT_EQ(comment.status(), Comment::Status::read);
    EXPECT_EQ(comment.readBy, "Claude Code");
  }
  EXPECT_TRUE(versions.draftComments().empty());
  EXPECT_TRUE(canvas().commentPins().empty());
}

TEST_F(CommentWorkflowTest, RevealingACommentOfAnotherVersionSwitchesToItFirst) {
  const Node a = addNode("Launch plan", {0, 0});
  openWindow();
  const VersionID first = session->versionID();
  ASSERT_TRUE(versions.addComment("look here", a.id));
  const Comment comment = versions.draftComments().at(0);
  versions.copyVersion();
  ASSERT_NE(session->versionID(), first);
  EXPECT_TRUE(canvas().commentPins().empty());  // drafts of v1 have no pins on v2

  versions.revealComment(comment);
  EXPECT_EQ(session->versionID(), first);
  EXPECT_EQ(canvas().commentPins().size(), 1u);
}

TEST_F(CommentWorkflowTest, PinsAreDrawnInTheirBoxAndAPressSelectsTheNewestDraft) {
  PaletteScope light(Appearance::light);
  const Node a = addNode("Launch plan", {0, 0});
  openWindow();
  for (const char* body : {"one", "two", "three"}) ASSERT_TRUE(versions.addComment(body, a.id));
  const std::string newest = versions.draftComments().at(0).id;  // newest first
  ASSERT_EQ(canvas().commentPins().size(), 1u);
  EXPECT_EQ(canvas().commentPins()[0].texts, (std::vector<QString>{"one", "two", "three"}));

  const Point anchor = pinAnchorOf(a);
  const Rect box = PinGeometry::box(anchor, false);
  const QImage image = canvas().grab().toImage();
  const double unit = box.width() / 24;  // the symbol's 24-point grid
  const QColor inside = image.pixelColor(int(box.minX() + 5 * unit), int(box.minY() + 10 * unit));
  const QColor outside = image.pixelColor(int(box.maxX() + 12), int(box.midY()));
  const QColor accent = Theme::current().accent;
  EXPECT_TRUE(near(inside, accent, 40)) << inside.name().toStdString() << " vs " << accent.name().toStdString();
  EXPECT_FALSE(near(outside, accent, 40)) << outside.name().toStdString();

  // A press on the pin selects its node and its newest draft; a press elsewhere ends that.
  click(QPoint(int(box.midX()), int(box.midY())));
  EXPECT_EQ(canvas().interaction().selection(), std::set<NodeID>{a.id});
  EXPECT_EQ(versions.selectedCommentID, QString::fromStdString(newest));
  EXPECT_FALSE(versions.isCommentFocused);
  EXPECT_EQ(canvas().selectedComment(), QString::fromStdString(newest));
  // The selected pin grows to 28 points with its halo (the inspector opened, so the view moved).
  const Point moved = pinAnchorOf(a);
  const Rect big = PinGeometry::box(moved, true);
  const QImage selected = canvas().grab().toImage();
  const QColor background = selected.pixelColor(int(big.minX() - 3), int(big.midY() - 30));
  QColor halo = accent;
  halo.setAlphaF(0.22f);
  const QColor inHalo = selected.pixelColor(int(big.minX() - 3), int(big.midY()));
  EXPECT_TRUE(near(inHalo, blend(halo, background), 8)) << inHalo.name().toStdString();
  const Rect movedBox = PinGeometry::box(moved, false);
  click(viewPoint({0, 200}));
  EXPECT_FALSE(versions.selectedCommentID.has_value());
  EXPECT_FALSE(canvas().selectedComment().has_value());

  // The pin's hover text is every draft, one per line.
  const auto hover = canvas().commentPinHover(Point{movedBox.midX(), movedBox.midY()});
  ASSERT_TRUE(hover.has_value());
  EXPECT_EQ(hover->text, "one\ntwo\nthree");
  EXPECT_EQ(hover->node, a.id);
}

TEST_F(CommentWorkflowTest, APressOnACanvasPinFocusesItsComment) {
  addNode("Launch plan", {0, 0});
  openWindow();
  canvas().toggleCommenting();
  const QPoint at = viewPoint({-250, 150});
  click(at);
  // The pending pin has no hover text.
  EXPECT_FALSE(canvas().commentPinHover(Point{double(at.x()) + 2, double(at.y()) - 10}).has_value());
  ASSERT_TRUE(versions.addComment("here", std::nullopt));
  canvas().toggleCommenting();
  click(QPoint(at.x() + 5, at.y() - 10));
  EXPECT_EQ(versions.selectedCommentID, QString::fromStdString(versions.draftComments().at(0).id));
  EXPECT_TRUE(versions.isCommentFocused);
  EXPECT_TRUE(canvas().interaction().selection().empty());
}

}  // namespace
}  // namespace quillmere::testing
