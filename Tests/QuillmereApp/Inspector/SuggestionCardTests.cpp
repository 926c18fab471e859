// The suggestion cards: their texts, fading, outline and drag image as tables, then a node card
// offscreen: its buttons, and the drag it starts once the pointer has moved more than 3 points,
// once per press, carrying the suggestion's identifier.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>

#include "Canvas/CanvasView.hpp"
#include "Inspector/SuggestionCard.hpp"
#include "InspectorFixture.hpp"

namespace quillmere {
namespace {

using testing::newNode;
using Status = Suggestion::Status;

// The fixed identifier is what the drag test later expects to find in the drag's data. Status,
// kind and origin keep their defaults, so a test sets only what it is about.
Suggestion nodeSuggestion(AgentTools::NewNode node, std::optional<std::int64_t> parent = std::nullopt,
                          std::optional<std::string> agent = "Claude") {
  Suggestion suggestion;
  suggestion.id = "9f1c";
  suggestion.nodes = {std::move(node)};
  if (parent) suggestion.parent = NodeHandle(*parent);
  suggestion.agentName = std::move(agent);
  return suggestion;
}

// The meta line joins the parts that apply, in a fixed order: where it was used, how many nodes
// lie below, the parent, the agent. Parts that do not apply leave no separator behind.
TEST(SuggestionCardDecisions, NodeCardTextsSayWhatApplies) {
  Suggestion byUser = nodeSuggestion(newNode(""));
  // The agent's name is still "Claude" here, so the empty meta line shows that the origin decides
  // whether an agent is named.
  byUser.createdBy = ChangeOrigin::user;
  struct Case {
    const char* name;
    Suggestion suggestion;
    // A missing parent title with a parent set stands for a parent that was deleted. A value in
    // usedIn is what turns "Add" into "Add Again".
    std::optional<QString> parentTitle, usedIn;
    QString title, meta, add, tooltip;
  } cases[] = {
      {"one node, no parent", nodeSuggestion(newNode("Idea")), std::nullopt, std::nullopt, "Idea", "✦ Claude", "Add",
       "Place it beside your ideas"},
      {"everything",
       nodeSuggestion(newNode("Idea", {newNode("a", {newNode("b")})}), 7),
       "Launch plan",
       "v2",
       "Idea",
       "✓ used in v2 · +2 below · for n7 Launch plan · ✦ Claude",
       "Add Again",
       "Place it under n7"},
      {"a deleted parent names the handle alone", nodeSuggestion(newNode("Idea", {newNode("a")}), 7, std::nullopt),
       std::nullopt, "another version", "Idea", "✓ used in another version · +1 below · for n7 · ✦ agent",
       "Add Again", "Place it under n7"},
      {"made by the user, untitled", byUser, std::nullopt, std::nullopt, "(untitled)", "", "Add",
       "Place it beside your ideas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nodeCardTitle(c.suggestion), c.title);
    EXPECT_EQ(nodeCardMeta(c.suggestion, c.parentTitle, c.usedIn), c.meta);
    EXPECT_EQ(addTitle(c.usedIn), c.add);
    EXPECT_EQ(addTooltip(c.suggestion), c.tooltip);
  }
  EXPECT_EQ(quotedNote("why not"), "“why not”");
  // An empty note gives no text at all, not an empty pair of quotation marks.
  EXPECT_EQ(quotedNote(""), "");
}

TEST(SuggestionCardDecisions, VersionCardTextsButtonsAndAlpha) {
  Suggestion suggestion;
  suggestion.kind = Suggestion::Kind::version;
  // Nodes are counted through all trees: A, its child a1 and B make the three in the texts below.
  suggestion.nodes = {newNode("A", {newNode("a1")}), newNode("B")};
  suggestion.agentName = "Claude";
  struct Case {
    const char* name;
    Status status;
    // These two vary apart from the status. A used suggestion whose accepted version no longer
    // exists has no name to open, so it offers "Accept" again, yet it stays faded and has no
    // "Dismiss".
    std::optional<QString> basedOn, acceptedAs;
    QString meta;
    std::vector<QString> buttons;
    double alpha;
  } cases[] = {
      {"new", Status::fresh, "v2", std::nullopt, "from v2 · 3 nodes · ✦ Claude", {"Side by Side", "Accept", "Dismiss"},
       1},
      {"accepted", Status::used, "v2", "v4", "✓ accepted as v4 · from v2 · 3 nodes · ✦ Claude",
       {"Side by Side", "Open v4"}, 0.55},
      {"accepted, its version gone", Status::used, std::nullopt, std::nullopt, "3 nodes · ✦ Claude",
       {"Side by Side", "Accept"}, 0.55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    suggestion.status = c.status;
    EXPECT_EQ(versionCardMeta(suggestion, c.basedOn, c.acceptedAs), c.meta);
    EXPECT_EQ(versionCardButtons(suggestion, c.acceptedAs), c.buttons);
    EXPECT_EQ(cardAlpha(suggestion), c.alpha);
  }
  // Covers the singular "1 node" and the title that stands in for an empty name.
  suggestion.nodes = {newNode("Only")};
  suggestion.name = "";
  EXPECT_EQ(versionCardMeta(suggestion, std::nullopt, std::nullopt), "1 node · ✦ Claude");
  EXPECT_EQ(versionCardTitle(suggestion), "Untitled direction");
}

// The limit counts lines, not nodes. A parent with children takes two lines, its own and one
// indented line with all its children, so three parents fill six and a fourth leaves only the
// ellipsis. Exactly six lines end without one.
TEST(SuggestionCardDecisions, OutlinesStopAfterSixLines) {
  using AgentTools::NewNode;
  // Each parent gets a titled child and an untitled one with a child of its own. The grandchild
  // must not show up, as the outline stops at the children.
  const auto parents = [](int count) {
    std::vector<NewNode> trees;
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      trees.push_back(newNode("P" + n, {newNode("c" + n), newNode("", {newNode("grandchild")})}));
    }
    return trees;
  };
  std::vector<NewNode> childless;
  for (int i = 1; i <= 7; ++i) childless.push_back(newNode("T" + std::to_string(i)));
  struct Case {
    const char* name;
    std::vector<NewNode> nodes;
    QString outline;
  } cases[] = {
      {"three parents: six lines", parents(3),
       "P1\n    c1 · (untitled)\nP2\n    c2 · (untitled)\nP3\n    c3 · (untitled)"},
      {"four parents", parents(4), "P1\n    c1 · (untitled)\nP2\n    c2 · (untitled)\nP3\n    c3 · (untitled)\n…"},
      {"seven childless", childless, "T1\nT2\nT3\nT4\nT5\nT6\n…"},
      {"six childless", std::vector<NewNode>(childless.begin(), childless.begin() + 6), "T1\nT2\nT3\nT4\nT5\nT6"},
      {"untitled", {newNode("")}, "(untitled)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionOutline(c.nodes), c.outline);
  }
}

// Checks the title's lines by measuring them instead of comparing fixed texts, because where a
// line breaks depends on the font installed.
TEST(SuggestionCardDecisions, TheGhostsTitleEndsInAnEllipsisWhenItDoesNotFit) {
  const QString longTitle = "A considerably longer title about the quarterly pricing review and its follow-ups";
  struct Case {
    const char* shape;
    QString title;
    bool cut;
  } cases[] = {
      {"rectangle", "Pricing", false},
      {"rectangle", longTitle, true},
      {"circle", longTitle, true},
      {"diamond", longTitle, true},
      {"circle", "Supercalifragilisticexpialidocious", true},
  };
  // The sizes only mean something if measured in the font the ghost's title is set in, so this
  // must stay in step with it.
  const qreal lineHeight = QFontMetricsF(systemFont(11, QFont::Medium)).height();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + ": " + c.title.toStdString());
    const GhostMetrics metrics = ghostMetrics(c.shape);
    const QStringList lines = ghostTitleLines(c.title, metrics);
    // The test has to stop here when there are no lines, since last() on an empty list is not
    // allowed.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().endsWith("…"), c.cut);
    // A title that fits must lose nothing: its lines joined by spaces give it back.
    if (!c.cut) EXPECT_EQ(lines.join(" "), c.title);
    // One line is accepted even if the box is lower than a line; beyond that, the lines together
    // must fit its height.
    EXPECT_LE(lines.size() * lineHeight, std::max(lineHeight, metrics.titleBox.height()));
    for (const QString& line : lines)
      EXPECT_LE(QFontMetricsF(systemFont(11, QFont::Medium)).horizontalAdvance(line), metrics.titleBox.width());
  }
  // Unlike the card, which writes "(untitled)", the ghost leaves an empty title out.
  EXPECT_TRUE(ghostTitleLines("", ghostMetrics("circle")).isEmpty());
}

// A missing or unknown shape falls back to the rounded rectangle, so a ghost can be drawn whatever
// shape the suggestion names.
TEST(SuggestionCardDecisions, GhostsAreThreeQuartersOfTheCanvasNodeAndDragsNeedMoreThanThreePoints) {
  struct Case {
    std::optional<std::string> shape;
    GhostMetrics metrics;
  } cases[] = {
      {"circle", {NodeShape::circle, {72, 72}, 36, {49.5, 25.5}}},
      {"rectangle", {NodeShape::roundedRect, {108, 72}, 12, {90, 33}}},
      {"diamond", {NodeShape::diamond, {144, 96}, 0, {66, 42}}},
      {std::nullopt, {NodeShape::roundedRect, {108, 72}, 12, {90, 33}}},
      {"hexagon", {NodeShape::roundedRect, {108, 72}, 12, {90, 33}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape.value_or("<none>"));
    EXPECT_EQ(ghostMetrics(c.shape), c.metrics);
  }
  struct Move {
    QPointF to;
    // The distance is measured in a straight line and must exceed 3: a move of (2.1, 2.1) is about
    // 2.97 long and starts nothing, while (2.2, 2.2) is about 3.11 and does.
    bool starts;
  } moves[] = {{{3, 0}, false}, {{0, -3}, false}, {{2.1, 2.1}, false}, {{3.01, 0}, true}, {{2.2, 2.2}, true}};
  for (const auto& m : moves) {
    SCOPED_TRACE(::testing::Message() << m.to.x() << ", " << m.to.y());
    EXPECT_EQ(startsDrag({10, 10}, QPointF(10, 10) + m.to), m.starts);
  }
}

class SuggestionCardTest : public testing::AppShellTest {
 protected:
  void TearDown() override {
    // The hook is static and the test's lambda refers to its local variables, so it must be
    // cleared before another test can start a drag through it.
    SuggestionCard::runDrag = nullptr;
    AppShellTest::TearDown();
  }
  // Builds the events as Qt does: a move names no button of its own but reports the left one as
  // held, and after a release none is held. sendEvent() delivers at once, so results can be
  // checked right after the call.
  static void mouse(QWidget& widget, QEvent::Type type, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, {});
    QApplication::sendEvent(&widget, &event);
  }
};

TEST_F(SuggestionCardTest, ANodeCardDragsItsIdentifierOncePerPress) {
  // The diamond's ghost has a size of its own, 144 by 96, so the drag image checked below cannot
  // come from a default shape.
  SuggestionCard card(nodeSuggestion(newNode("Idea", {}, "diamond"), 7), "Launch plan", std::nullopt);
  card.resize(256, card.sizeHint().height());
  card.show();
  std::vector<QByteArray> dragged;
  std::vector<QSize> images;
  // Takes the place of the real drag, which would wait for the user to drop. The data and the
  // image size are copied out during the call, while the drag is known to exist.
  SuggestionCard::runDrag = [&](QDrag& drag) {
    dragged.push_back(drag.mimeData()->data(CanvasView::suggestionType()));
    images.push_back(drag.pixmap().deviceIndependentSize().toSize());
  };
  mouse(card, QEvent::MouseButtonPress, {40, 20});
  // Exactly 3 points from the press, which is not yet enough. The next move reaches 4 and starts
  // the drag, and the one after that, though further away, must not start another.
  mouse(card, QEvent::MouseMove, {43, 20});
  EXPECT_TRUE(dragged.empty());
  mouse(card, QEvent::MouseMove, {44, 20});
  mouse(card, QEvent::MouseMove, {60, 30});
  ASSERT_EQ(dragged.size(), 1u);
  EXPECT_EQ(dragged[0], "9f1c");
  EXPECT_EQ(images[0], QSize(144, 96));
  mouse(card, QEvent::MouseButtonRelease, {60, 30});
  // A new press makes the card ready to drag again; this time the pointer moves straight down by
  // 10.
  mouse(card, QEvent::MouseButtonPress, {40, 20});
  mouse(card, QEvent::MouseMove, {40, 30});
  EXPECT_EQ(dragged.size(), 2u);

  int adds = 0, dismissals = 0;
  card.onAdd = [&] { ++adds; };
  card.onDismiss = [&] { ++dismissals; };
  EXPECT_EQ(card.addButton()->toolTip(), "Place it under n7");
  card.addButton()->click();
  ASSERT_NE(card.dismissButton(), nullptr);
  card.dismissButton()->click();
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(card.graphicsEffect(), nullptr);  // a new suggestion is opaque
}

// A used card gets its fade from the suggestion's status, and the untitled circle leaves the
// ghost's middle free of text, so its pixels can be checked.
TEST_F(SuggestionCardTest, UsedCardsAreFadedAndTheGhostHasNoTextForAnUntitledNode) {
  Suggestion used = nodeSuggestion(newNode("", {}, "circle"));
  used.status = Status::used;
  SuggestionCard card(used, std::nullopt, "v2");
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(card.graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_DOUBLE_EQ(fade->opacity(), 0.55);
  EXPECT_EQ(card.dismissButton(), nullptr);
  const QImage ghost = card.ghostImage();
  // The image is measured in device pixels; dividing by its pixel ratio makes the size the same on
  // every screen.
  EXPECT_EQ(ghost.size() / ghost.devicePixelRatio(), QSize(72, 72));
  EXPECT_EQ(ghost.pixelColor(0, 0).alpha(), 0);  // outside the circle
  // At the centre the circle's own fill must be nearly opaque, while the corner above lies outside
  // it and stays clear.
  EXPECT_GT(ghost.pixelColor(ghost.width() / 2, ghost.height() / 2).alpha(), 200);
}

}  // namespace
}  // namespace quillmere
