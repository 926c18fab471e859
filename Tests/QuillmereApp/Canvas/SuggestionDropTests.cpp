// Suggestions reaching the canvas, offscreen on real sessions: drags sent to the canvas directly
// (the ring follows the pointer, a drag from another application is refused, a drop on a node or
// on empty canvas reaches onDropSuggestion), and through the window and the versions controller:
// a drop on n3 places under n3 whatever the suggestion names, a drop on the canvas places at the
// point, Add places under the named parent or as a new root once it is gone, always in one undo
// step, a tree that makes no node is refused with an alert, and accepting a suggested version from
// its card switches the canvas to it.
#include <gtest/gtest.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLayout>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>

#include "Inspector/SuggestionCard.hpp"
#include "InspectorFixture.hpp"
#include "NodeMetrics.hpp"
#include "Store/Database.hpp"

namespace quillmere {
namespace {

using testing::InspectorTest;
using testing::newNode;

class SuggestionDropTest : public InspectorTest {
 protected:
  /// The mime data of a dragged suggestion.
  static std::unique_ptr<QMimeData> suggestionData(const std::string& id) {
    auto data = std::make_unique<QMimeData>();
    data->setData(CanvasView::suggestionType(), QByteArray::fromStdString(id));
    return data;
  }

  /// Where a world point shows in the canvas.
  static QPointF viewPoint(const CanvasView& canvas, Point world) {
    const Point at = canvas.camera().worldToView(Rect(0, 0, canvas.width(), canvas.height())).apply(world);
    return {at.x, at.y};
  }

  // Qt delivers moves and drops only to the widget that accepted the drag's enter event, so each
  // helper enters first, as a real drag would have.
  static bool enter(CanvasView& canvas, QPointF at, const QMimeData& data) {
    QDragEnterEvent event(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&canvas, &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  /// Sends a drag-move event; answers whether the canvas accepted it.
  static bool move(CanvasView& canvas, QPointF at, const QMimeData& data) {
    if (!enter(canvas, at, data)) return false;
    QDragMoveEvent event(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&canvas, &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  }
  /// Drops at `at` after the drag entered at `from` (by default the same point).
  static bool drop(CanvasView& canvas, QPointF at, const QMimeData& data, std::optional<QPointF> from = {}) {
    if (!enter(canvas, from.value_or(at), data)) return false;
    QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&canvas, &event);
    return event.isAccepted();
  }

  /// The parent of the node titled `title`, by title; "" for a root; "<missing>" without the node.
  std::string parentOf(const std::string& title) {
    const SceneGraph& graph = session->graph();
    for (const auto& [id, node] : graph.nodes()) {
      if (node.label != title) continue;
      for (const auto& [edgeID, edge] : graph.edges())
        if (edge.kind == EdgeKind::childOf && edge.source == id) return graph.nodes().get(edge.target)->label;
      return "";
    }
    return "<missing>";
  }
  const Node* titled(const std::string& title) {
    for (const auto& [id, node] : session->graph().nodes())
      if (node.label == title) return &node;
    return nullptr;
  }

  QWidget source;  // stands in for the card a drag comes from
};

TEST_F(SuggestionDropTest, TheRingFollowsTheDragAndForeignDragsAreRefused) {
  const Node left = addNode("Left", {-100, 0});
  const Node right = addNode("Right", {100, 0});
  CanvasView canvas;
  canvas.resize(400, 300);
  canvas.setSession(session.get());
  canvas.setCamera(Camera(Point{0, 0}, 1));
  std::vector<std::tuple<QString, std::optional<NodeID>, Point>> drops;
  canvas.onDropSuggestion = [&](const QString& ref, std::optional<NodeID> node, Point at) {
    drops.emplace_back(ref, node, at);
  };
  QObject* from = &source;
  canvas.dragSource = [&](const QDropEvent&) { return from; };
  const auto data = suggestionData("s-1");

  EXPECT_TRUE(enter(canvas, {100, 150}, *data));
  EXPECT_EQ(canvas.dropTarget(), left.id);
  EXPECT_TRUE(move(canvas, {300, 150}, *data));
  EXPECT_EQ(canvas.dropTarget(), right.id);
  EXPECT_TRUE(move(canvas, {200, 30}, *data));
  EXPECT_EQ(canvas.dropTarget(), std::nullopt);
  EXPECT_TRUE(move(canvas, {300, 150}, *data));
  QDragLeaveEvent leave;
  QApplication::sendEvent(&canvas, &leave);
  EXPECT_EQ(canvas.dropTarget(), std::nullopt);

  // Text, or a suggestion from another application, is refused and drops nothing.
  QMimeData text;
  text.setText("hello");
  EXPECT_FALSE(move(canvas, {100, 150}, text));
  EXPECT_FALSE(drop(canvas, {100, 150}, text));
  from = nullptr;
  EXPECT_FALSE(move(canvas, {100, 150}, *data));
  EXPECT_EQ(canvas.dropTarget(), std::nullopt);
  EXPECT_FALSE(drop(canvas, {100, 150}, *data));
  EXPECT_TRUE(drops.empty());

  // The drop decides by the node under it, not by the last ring.
  from = &source;
  EXPECT_TRUE(drop(canvas, {300, 150}, *data, QPointF(200, 30)));
  EXPECT_TRUE(drop(canvas, {200, 30}, *data));
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(std::get<0>(drops[0]), "s-1");
  EXPECT_EQ(std::get<1>(drops[0]), right.id);
  EXPECT_EQ(std::get<1>(drops[1]), std::nullopt);
  EXPECT_EQ(std::get<2>(drops[1]), (Point{0, -120}));
  EXPECT_EQ(canvas.dropTarget(), std::nullopt);
}

TEST_F(SuggestionDropTest, DropsPlaceUnderTheNodeHitOrAtThePoint) {
  addNode("Seven", {-300, 0});
  const Node three = addNode("Three", {0, 0});
  const std::string under = suggestNode(newNode("Under", {newNode("Child")}), 1);
  const std::string free = suggestNode(newNode("Free"), 1);
  CanvasWindowController& shown = openWindow();
  CanvasView& canvas = shown.canvas();
  canvas.setCamera(Camera(Point{0, 0}, 1));
  canvas.dragSource = [this](const QDropEvent&) { return &source; };

  EXPECT_TRUE(drop(canvas, viewPoint(canvas, three.geometry.position), *suggestionData(under)));
  EXPECT_EQ(parentOf("Under"), "Three");  // not Seven, the parent it names
  EXPECT_EQ(parentOf("Child"), "Under");
  EXPECT_EQ(stored(under).status, Suggestion::Status::used);
  EXPECT_EQ(stored(under).usedVersionID, session->versionID());
  EXPECT_EQ(canvas.interaction().selection().size(), 2u);

  EXPECT_TRUE(drop(canvas, viewPoint(canvas, {-300, -250}), *suggestionData(free)));
  EXPECT_EQ(parentOf("Free"), "");
  ASSERT_NE(titled("Free"), nullptr);
  EXPECT_EQ(titled("Free")->geometry.position, (Point{-300, -250}));
  EXPECT_TRUE(errors.empty());
}

// An assistant's add_nodes arriving while a card is dragged: the change cycle runs inside the
// drag's nested loop, which also delivers deferred deletes. The dragged card (and the drag it
// started) must stand until the drag ends; the drop places by identifier; the list is rebuilt
// from the event loop afterwards.
TEST_F(SuggestionDropTest, AChangeDuringACardsDragRebuildsTheListOnlyAfterTheDropPlacedIt) {
  const std::string idea = suggestNode(newNode("Idea", {newNode("a")}));
  openWindow();
  SuggestionsViewController::setTab(LibraryTab::suggestions);
  SuggestionsViewController::setKind(Suggestion::Kind::nodes);
  SuggestionsViewController& inspector = window->suggestions();
  inspector.reload();
  CanvasView& canvas = window->canvas();
  canvas.setCamera(Camera(Point{0, 0}, 1));
  canvas.dragSource = [this](const QDropEvent&) { return &source; };
  const QPointer<SuggestionCard> card =
      qobject_cast<SuggestionCard*>(inspector.list()->layout()->itemAt(0)->widget());
  ASSERT_TRUE(card);
  const int reloads = inspector.reloadCount();

  std::string later;
  bool dragged = false;
  SuggestionCard::runDrag = [&](QDrag& drag) {
    dragged = true;
    EXPECT_TRUE(inspector.isDragging());
    later = suggestNode(newNode("Later"));
    versions.reload();  // the poll's change cycle
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card);
    EXPECT_TRUE(drop(canvas, viewPoint(canvas, {-300, -250}), *drag.mimeData()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card);
    EXPECT_EQ(inspector.reloadCount(), reloads);
  };
  const auto mouse = [&](QEvent::Type type, QPointF at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, card->mapToGlobal(at), button, Qt::LeftButton, {});
    QApplication::sendEvent(card, &event);
  };
  mouse(QEvent::MouseButtonPress, {40, 20});
  mouse(QEvent::MouseMove, {60, 30});
  SuggestionCard::runDrag = nullptr;
  ASSERT_TRUE(dragged);
  EXPECT_FALSE(inspector.isDragging());

  // The drop placed the suggestion at the drop point, as one root.
  ASSERT_NE(titled("Idea"), nullptr);
  EXPECT_EQ(titled("Idea")->geometry.position, (Point{-300, -250}));
  EXPECT_EQ(parentOf("Idea"), "");
  EXPECT_EQ(parentOf("a"), "Idea");
  EXPECT_EQ(stored(idea).status, Suggestion::Status::used);
  EXPECT_TRUE(errors.empty());

  // Once the drag is over, one rebuild from the event loop lists what the assistant added.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(card);
  EXPECT_EQ(inspector.reloadCount(), reloads + 1);
  std::vector<std::string> listed;
  QLayout* list = inspector.list()->layout();
  for (int i = 0; i < list->count(); ++i)
    if (auto* shown = qobject_cast<SuggestionCard*>(list->itemAt(i)->widget())) listed.push_back(shown->suggestion().id);
  EXPECT_EQ(listed, std::vector<std::string>{later});
}

TEST_F(SuggestionDropTest, AddPlacesUnderTheNamedParentOrAsANewRootInOneUndoStep) {
  const Node parent = addNode("Launch plan", {0, 0});
  const std::string first = suggestNode(newNode("Idea", {newNode("a"), newNode("b")}), parent.handle.number);
  openWindow();
  SuggestionsViewController::setTab(LibraryTab::suggestions);
  SuggestionsViewController::setKind(Suggestion::Kind::nodes);
  window->suggestions().reload();
  QLayout* list = window->suggestions().list()->layout();
  auto* card = qobject_cast<SuggestionCard*>(list->itemAt(0)->widget());
  ASSERT_NE(card, nullptr);
  const std::size_t before = session->graph().nodes().size();
  card->addButton()->click();
  EXPECT_EQ(parentOf("Idea"), "Launch plan");
  EXPECT_EQ(session->graph().nodes().size(), before + 3);
  EXPECT_EQ(session->undoLabel(), "Add Suggestion “Idea”");
  EXPECT_EQ(window->canvas().interaction().selection().size(), 3u);
  ASSERT_TRUE(session->undo());
  EXPECT_EQ(session->graph().nodes().size(), before);

  // Once the parent is gone, Add places a new root; no error.
  session->perform(Transaction{"Delete", ChangeOrigin::user, {GraphOperation::deleteNode(parent)}});
  versions.placeSuggestion(QString::fromStdString(first), std::nullopt, std::nullopt);
  EXPECT_EQ(parentOf("Idea"), "");
  EXPECT_EQ(parentOf("a"), "Idea");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(session->undoLabel(), "Add Suggestion “Idea”");
}

TEST_F(SuggestionDropTest, WhenMarkingItUsedFailsThePlacedNodesAreStillSelected) {
  const std::string idea = suggestNode(newNode("Idea", {newNode("a")}));
  openWindow();
  SuggestionsViewController::setTab(LibraryTab::suggestions);
  SuggestionsViewController::setKind(Suggestion::Kind::nodes);
  window->suggestions().reload();
  auto* card = qobject_cast<SuggestionCard*>(window->suggestions().list()->layout()->itemAt(0)->widget());
  ASSERT_NE(card, nullptr);
  session->store().database().execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON suggestions BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::size_t before = session->graph().nodes().size();

  card->addButton()->click();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(session->graph().nodes().size(), before + 2);
  EXPECT_EQ(session->undoLabel(), "Add Suggestion “Idea”");
  std::set<NodeID> placed;
  for (const char* title : {"Idea", "a"}) {
    ASSERT_NE(titled(title), nullptr) << title;
    placed.insert(titled(title)->id);
  }
  EXPECT_EQ(window->canvas().interaction().selection(), placed);
  EXPECT_EQ(stored(idea).status, Suggestion::Status::fresh);
}

TEST_F(SuggestionDropTest, ATreeThatMakesNoNodeIsRefusedAndStaysNew) {
  const std::string bad = suggestNode(newNode("Odd", {}, "hexagon"));
  openWindow();
  const std::size_t before = session->graph().nodes().size();
  versions.placeSuggestion(QString::fromStdString(bad), std::nullopt, std::nullopt);
  EXPECT_EQ(errors, std::vector<std::string>{"That suggestion can't be placed; it doesn't make a valid node."});
  EXPECT_EQ(session->graph().nodes().size(), before);
  EXPECT_EQ(stored(bad).status, Suggestion::Status::fresh);
  EXPECT_TRUE(window->canvas().interaction().selection().empty());
  versions.placeSuggestion("no-such-suggestion", std::nullopt, std::nullopt);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SuggestionDropTest, AcceptingFromACardShowsTheNewVersion) {
  const VersionID first = session->versionID();
  const std::string id = suggestVersion({newNode("North", {newNode("n1")}), newNode("South")}, "Bolder");
  openWindow();
  SuggestionsViewController::setTab(LibraryTab::suggestions);
  window->suggestions().select(Suggestion::Kind::version);
  QLayout* list = window->suggestions().list()->layout();
  auto* card = qobject_cast<VersionSuggestionCard*>(list->itemAt(0)->widget());
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(card->buttons().size(), 3u);
  EXPECT_EQ(card->buttons()[1]->text(), "Accept");
  card->buttons()[1]->click();
  EXPECT_TRUE(errors.empty());
  EXPECT_NE(session->versionID(), first);
  EXPECT_TRUE(versions.seen.contains(session->versionID()));
  EXPECT_EQ(session->graph().nodes().size(), 3u);
  EXPECT_EQ(stored(id).usedVersionID, session->versionID());

  // Its card now opens that version; accepting it again is refused by the store.
  preferences().set("suggestionsShowUsed", true);
  window->suggestions().reload();
  card = qobject_cast<VersionSuggestionCard*>(list->itemAt(0)->widget());
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(card->buttons().size(), 2u);
  EXPECT_EQ(card->buttons()[1]->text(), "Open v2");
  versions.acceptVersionSuggestion(QString::fromStdString(id));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "It was already accepted as v2.");
}

TEST_F(SuggestionDropTest, AcceptingWhatTheComparePaneShowsKeepsTheCanvasAndComparesTheNewVersion) {
  const VersionID first = session->versionID();
  const std::string id = suggestVersion({newNode("North")}, "Bolder");
  openWindow();
  versions.comparing = VersionsController::CompareTarget{QString::fromStdString(id)};
  versions.acceptVersionSuggestion(QString::fromStdString(id));
  EXPECT_EQ(session->versionID(), first);
  ASSERT_TRUE(versions.comparing);
  const auto* compared = std::get_if<VersionID>(&versions.comparing->target);
  ASSERT_NE(compared, nullptr);
  EXPECT_EQ(stored(id).usedVersionID, *compared);
  EXPECT_TRUE(versions.seen.contains(*compared));
}

}  // namespace
}  // namespace quillmere
