// The canvas's hover texts and passive pills: the texts of the status line and the suggestion pill,
// where the hover pill goes, which text wins under the pointer (tables over small graphs), and a
// real canvas on a real session showing a clipped title, a badge's assistant and nothing while a
// label is edited, the rest delay run on a fake clock.
#include <QApplication>
#include <cmath>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "AppShellFixture.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasHover.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/HoverPill.hpp"
#include "Canvas/ShortcutHints.hpp"
#include "Labels/EdgeHitTest.hpp"
#include "NodeMetrics.hpp"
#include "Session/ManualScheduler.hpp"
#include "System/Theme.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using namespace std::chrono_literals;

// Tests that expect a hover text count on this title being cut inside a node at scale 1. If it
// were short enough to fit, the hit tests would find nothing to show. The wrapping test joins two
// copies to get well over three lines at a width of 120.
const std::string longTitle =
    "A title far too long for any rounded rectangle to show whole at even its smallest size, so the "
    "canvas cuts it short and ends its last visible line with an ellipsis";

// Each call draws a fresh random ID, so two nodes with the same title still count as different
// nodes. The handle is chosen by the caller and is kept distinct within a graph. At scale 1 the
// tests reach the title 20 above `at` and the detail 30 below it.
Node makeNode(int handle, Point at, std::string title, double z = 1, ChangeOrigin origin = ChangeOrigin::user,
              std::optional<std::string> agent = std::nullopt, std::string detail = "") {
  return Node::make(NodeID::random(), NodeHandle{handle}, NodeShape::roundedRect, NodeGeometry{at, 1},
                    std::move(title), std::move(detail), std::nullopt, std::nullopt, std::nullopt, std::nullopt, z,
                    false, Date{100}, origin, std::move(agent));
}

// ---- Texts ----

TEST(CanvasPillTexts, SuggestionCountsVersionsFirstInSingularOrPlural) {
  // The struct takes nodes before versions while the text names versions first, so {2, 1} reads "1
  // version, 2 nodes". A zero count drops its part, and when neither count is positive there is no
  // text at all, as the -1 row shows.
  struct Case {
    int nodes, versions;
    std::optional<QString> expected;
  } cases[] = {
      {0, 0, std::nullopt},
      {1, 0, QStringLiteral("✦ 1 node")},
      {0, 1, QStringLiteral("✦ 1 version")},
      {2, 1, QStringLiteral("✦ 1 version, 2 nodes")},
      {1, 3, QStringLiteral("✦ 3 versions, 1 node")},
      {-1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nodes << " nodes, " << c.versions << " versions");
    EXPECT_EQ(suggestionPillText(c.nodes, c.versions), c.expected);
  }
}

TEST(CanvasPillTexts, StatusLineNamesTheAssistantsAndEscapesTheirNames) {
  // No assistants gives no value rather than an empty string, for the plain text and the markup
  // alike. Callers must check before dereferencing, which the tests below skip because they always
  // pass names.
  EXPECT_EQ(statusLineText({}), std::nullopt);
  EXPECT_EQ(statusLineText({"Claude"}), QStringLiteral("● Claude connected"));
  EXPECT_EQ(statusLineText({"Claude", "Cursor"}), QStringLiteral("● Claude, Cursor connected"));
  EXPECT_EQ(statusLineMarkup({}, Qt::green, Qt::gray), std::nullopt);

  // The name goes into rich text, so its angle brackets and ampersand have to be escaped.
  // Unescaped, "<b>" would turn into formatting and vanish from the line.
  const QString markup = *statusLineMarkup({"<b>Evil</b> & co"}, QColor(0, 200, 0), Qt::gray);
  EXPECT_TRUE(markup.contains("&lt;b&gt;Evil&lt;/b&gt; &amp; co connected")) << markup.toStdString();
  EXPECT_FALSE(markup.contains("<b>"));
  EXPECT_TRUE(markup.contains("font-size:9px"));
  EXPECT_TRUE(markup.contains("font-size:11px"));
  // The first colour passed in is written out with its alpha, so QColor(0, 200, 0) becomes
  // rgba(0,200,0,255).
  EXPECT_TRUE(markup.contains("rgba(0,200,0,255)"));
  QLabel shown;
  shown.setTextFormat(Qt::RichText);
  shown.setText(markup);
  // Parsing the markup back into plain text shows what a reader sees: the name with its literal
  // "<b>", not bold letters and not the escape sequences.
  QTextDocument document;
  document.setHtml(markup);
  EXPECT_EQ(document.toPlainText(), QStringLiteral("● <b>Evil</b> & co connected"));
}

// Cut hard where it met the toolbar, the line read "● Claude Code, cursor-agent con".
TEST(CanvasPillTexts, AStatusLineTooWideEndsInAnEllipsis) {
  const std::vector<QString> names{"Claude Code", "cursor-agent"};
  const QFont font = QApplication::font();
  // Measures with the same font that is handed to statusLineMarkup for the cutting, otherwise the
  // two widths could not be compared. The document margin is set to zero because Qt's default
  // would be added to idealWidth.
  const auto shown = [&](const QString& markup) {
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(markup);
    return std::pair(document.toPlainText(), document.idealWidth());
  };
  // Without a width the line is never cut, which gives the full text and its natural width. The
  // table works from that measured width because it changes with the application font of the
  // machine.
  const auto [whole, wholeWidth] = shown(*statusLineMarkup(names, Qt::green, Qt::gray));
  ASSERT_EQ(whole, "● Claude Code, cursor-agent connected");
  // Rounding up and adding 1 keeps the "just room" row clear of fractional text widths. The last
  // row uses a fixed 60, far less than both names need, to show that the dot survives a severe
  // cut.
  struct Case {
    const char* name;
    qreal width;
    bool cut;
  } cases[] = {
      {"room to spare", wholeWidth + 20, false},
      {"just room", std::ceil(wholeWidth) + 1, false},
      {"a little short", wholeWidth - 20, true},
      {"one name's room", 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [text, width] = shown(*statusLineMarkup(names, Qt::green, Qt::gray, c.width, font));
    if (c.cut) {
      EXPECT_TRUE(text.startsWith("● ")) << text.toStdString();
      EXPECT_TRUE(text.endsWith("…")) << text.toStdString();
      // Dropping the ellipsis must leave an exact beginning of the full line: "● Claude Code,
      // cur…" becomes "● Claude Code, cur". This rules out cuts in the middle and lost spaces.
      EXPECT_TRUE(whole.startsWith(text.chopped(1))) << text.toStdString();
      EXPECT_LE(width, c.width);
    } else {
      EXPECT_EQ(text, whole);
    }
  }
}

// A known identifier is turned into its friendly name and an unknown one is shown as it stands. A
// missing name and an empty one are treated alike, so the text never ends in a bare "Added by".
TEST(CanvasPillTexts, BadgesNameTheAssistantFriendlyOrAnAgent) {
  EXPECT_EQ(agentBadgeText(std::string("claude-code")), "Added by Claude Code");
  EXPECT_EQ(agentBadgeText(std::string("My Bot")), "Added by My Bot");
  EXPECT_EQ(agentBadgeText(std::nullopt), "Added by an agent");
  EXPECT_EQ(agentBadgeText(std::string()), "Added by an agent");
}

// ---- Placing the pill ----

TEST(CanvasHoverPill, MaximumSizeFollowsTheView) {
  // The width is the view's less 20, held between 40 and 340; the height is the view's less 22, at
  // least 20. A 300 × 200 view gives 280 × 178, while 50 × 30 would give 30 × 8 and is raised to
  // 40 × 20. The lower bounds keep the size usable even for an empty view.
  struct Case {
    const char* name;
    QSize view, expected;
  } cases[] = {
      {"wide and tall", {1200, 800}, {340, 778}},
      {"just under the cap", {300, 200}, {280, 178}},
      {"narrower than 60", {50, 30}, {40, 20}},
      {"tiny", {0, 0}, {40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hoverPillMaximumSize(c.view), c.expected);
  }
}

TEST(CanvasHoverPill, HangsBelowRightOfItsAnchorAndStaysFourInsideTheView) {
  const QSize view(400, 300);
  // The pill starts 4 right of and below the anchor, then is pushed back from the far edges: at x
  // 350 it would start at 354, but 400 - 4 - 100 allows 296. The near edges have the last word, so
  // a pill 500 wide starts at 4 rather than -104 and overflows to the right, keeping the start of
  // its text in view.
  struct Case {
    const char* name;
    QSize pill;
    Point anchor;
    QPoint expected;
  } cases[] = {
      {"room enough", {100, 20}, {50, 60}, {54, 64}},
      {"near the right edge", {100, 20}, {350, 60}, {296, 64}},
      {"near the bottom edge", {100, 20}, {50, 290}, {54, 276}},
      {"in the bottom-right corner", {100, 20}, {399, 299}, {296, 276}},
      {"left of the view", {100, 20}, {-50, -50}, {4, 4}},
      {"wider than the view", {500, 20}, {50, 60}, {4, 64}},
      {"taller than the view", {100, 400}, {50, 60}, {54, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeHoverPill(c.pill, c.anchor, view), QRect(c.expected, c.pill));
  }
}

TEST(CanvasHoverPill, WrapsWithinTheSizeAndCutsTheLastLine) {
  const QFont font = HoverPill::font();
  const HoverPillText shortText = hoverPillText("Added by Claude", font, 340, 500);
  EXPECT_EQ(shortText.lines, QStringList{"Added by Claude"});
  EXPECT_LE(shortText.size.width(), 340);

  // A line break in the text is kept as a break in the pill, even where both parts would fit on
  // one line.
  const HoverPillText lines = hoverPillText("first\nsecond", font, 340, 500);
  EXPECT_EQ(lines.lines, (QStringList{"first", "second"}));

  const QString many = QString::fromStdString(longTitle + " " + longTitle);
  const HoverPillText wrapped = hoverPillText(many, font, 120, 500);
  EXPECT_GT(wrapped.lines.size(), 3);
  EXPECT_LE(wrapped.size.width(), 120);
  // With height to spare the text wraps to its end, so an ellipsis here would mean that words were
  // dropped without need.
  EXPECT_FALSE(wrapped.lines.back().endsWith(u'…'));

  // Two line heights plus 1 holds two lines but not a third, whatever the font measures. The rest
  // of the text must then be given up for an ellipsis on the second line.
  const int lineHeight = QFontMetrics(font).height();
  const HoverPillText cut = hoverPillText(many, font, 120, 2 * lineHeight + 1);
  ASSERT_EQ(cut.lines.size(), 2);
  EXPECT_TRUE(cut.lines.back().endsWith(u'…')) << cut.lines.back().toStdString();
  EXPECT_LE(cut.size.height(), 2 * lineHeight + 1);

  HoverPill pill;
  // The limit passed to show applies to the text. The returned size includes the padding, at most
  // 12 more in width and 6 more in height.
  const QSize size = pill.show(many, {120, 2 * lineHeight + 1});
  EXPECT_LE(size.width(), 120 + 12);
  EXPECT_LE(size.height(), 2 * lineHeight + 1 + 6);
  EXPECT_TRUE(pill.isVisible() || pill.isVisibleTo(nullptr) || !pill.isHidden());
  // With this attribute Qt delivers mouse events to whatever lies beneath the pill, so it can
  // cover part of the canvas without blocking it.
  EXPECT_TRUE(pill.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// ---- What the pointer rests on ----

TEST(CanvasHoverStep, KeepsTheSameTextWhereverItHangsAndRestartsOtherwise) {
  const NodeID node = NodeID::random();
  const HoverLabel shown{"whole", {0, 0}, node};
  // Text and node together identify a label; the anchor does not. That is why moving from {0, 0}
  // to {40, 9} keeps the pill, while equal text on another node starts a new wait. No hit means
  // hide whatever was shown, and a new hit hides first and then waits.
  struct Case {
    const char* name;
    std::optional<HoverLabel> shown, hit;
    HoverStep expected;
  } cases[] = {
      {"nothing shown, nothing hit", std::nullopt, std::nullopt, HoverStep::hide},
      {"nothing shown, a hit", std::nullopt, shown, HoverStep::hideAndWait},
      {"same text, moved anchor", shown, HoverLabel{"whole", {40, 9}, node}, HoverStep::keep},
      {"same text, other node", shown, HoverLabel{"whole", {0, 0}, NodeID::random()}, HoverStep::hideAndWait},
      {"same text, no node", shown, HoverLabel{"whole", {0, 0}, std::nullopt}, HoverStep::hideAndWait},
      {"other text", shown, HoverLabel{"detail", {0, 0}, node}, HoverStep::hideAndWait},
      {"left the text", shown, std::nullopt, HoverStep::hide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hoverStep(c.shown, c.hit), c.expected);
  }
}

class CanvasHoverHit : public ::testing::Test {
 protected:
  // These tests call hoverHit directly with no widget or timer, so the bounds stand in for the
  // view's size and the layout caches live in the fixture.
  const Rect bounds{0, 0, 800, 600};
  LabelLayoutCache labels{64};
  EdgeLabelLayoutCache edgeLabels{64};

  // Takes a world point and converts it with the same camera that hoverHit gets, so a test can
  // name one spot on a node at any zoom. At zoom 2 the world point (0, -20) becomes the view point
  // (400, 260), as the camera's centre falls in the middle of the 800 × 600 bounds.
  std::optional<HoverLabel> hit(const SceneGraph& graph, Point world, double zoom = 1, bool badges = true,
                                std::optional<HoverLabel> pin = std::nullopt) {
    const Camera camera(Point{0, 0}, zoom);
    const Point view = camera.worldToView(bounds).apply(world);
    return hoverHit(HoverScene{graph, camera, bounds, badges}, view, pin, labels, edgeLabels);
  }
};

TEST_F(CanvasHoverHit, ClippedTextsOfTheTopmostNodeOnly) {
  const Node cut = makeNode(1, {0, 0}, longTitle, 1, ChangeOrigin::user, std::nullopt, longTitle + " detail");
  const Node fits = makeNode(2, {500, 0}, "Short", 1);
  // Three nodes share one place, with z values 1, 5 and 2. The one with z 5 decides although it is
  // not last in the list, and since its title fits, the search ends with nothing instead of going
  // on to the cut title below.
  const Node above = makeNode(3, {500, 0}, "Fits", 5);
  const Node below = makeNode(4, {500, 0}, longTitle, 2);
  const SceneGraph graph({cut, fits, above, below}, {});
  const Point title{0, -20};
  const Point detail{0, 30};

  auto label = hit(graph, title);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text.toStdString(), longTitle);
  EXPECT_EQ(label->node, cut.id);
  // The anchor is in world units and hangs from the pointer, not from the node. At zoom 1 it lies
  // at -20 + 14 = -6; at zoom 2 the same 14 view points are 7 world units, which gives -13.
  EXPECT_EQ(label->anchor, (Point{0, -20 + 14}));

  label = hit(graph, title, 2);  // 14 view points below the pointer at any zoom
  ASSERT_TRUE(label);
  EXPECT_EQ(label->anchor, (Point{0, -20 + 7}));

  label = hit(graph, detail);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text.toStdString(), longTitle + " detail");

  EXPECT_EQ(hit(graph, {500, -20}), std::nullopt) << "a fitting title hides the cut one beneath it";
  EXPECT_EQ(hit(graph, {300, 0}), std::nullopt) << "empty canvas";
}

TEST_F(CanvasHoverHit, BadgesOnlyWhenShownAndAtZoomPointFourOrMore) {
  // The titles differ on purpose. "Plan" fits, so with its badge out of play there is nothing to
  // show, while the second node's cut title can take over at the very same point.
  const Node named = makeNode(1, {0, 0}, "Plan", 1, ChangeOrigin::agent, "claude-code");
  const Node nameless = makeNode(2, {400, 0}, longTitle, 1, ChangeOrigin::agent);
  const SceneGraph graph({named, nameless}, {});
  // agentBadgeRect returns an optional. Dereferencing it unchecked relies on both nodes having the
  // agent origin.
  const Rect badge = *agentBadgeRect(named);
  const Point onBadge{badge.midX(), badge.midY()};
  const Point besideBadge{badge.maxX() + 3, badge.midY()};  // within 4 view points
  const Rect otherBadge = *agentBadgeRect(nameless);
  const Point onOtherBadge{otherBadge.midX(), otherBadge.midY()};

  // The lower zoom bound is inclusive: 0.4 still shows the text and 0.39 does not. The last two
  // rows probe one point with badges on and off, which shows that a visible badge wins over the
  // cut title beneath it.
  struct Case {
    const char* name;
    Point at;
    double zoom;
    bool badges;
    std::optional<QString> expected;
  } cases[] = {
      {"on the badge", onBadge, 1, true, QStringLiteral("Added by Claude Code")},
      {"3 points beside it", besideBadge, 1, true, QStringLiteral("Added by Claude Code")},
      {"badges hidden", onBadge, 1, false, std::nullopt},
      {"zoom 0.4", onBadge, 0.4, true, QStringLiteral("Added by Claude Code")},
      {"zoom below 0.4", onBadge, 0.39, true, std::nullopt},
      {"no agent name", onOtherBadge, 1, true, QStringLiteral("Added by an agent")},
      {"badge hidden: the clipped title instead", onOtherBadge, 1, false, QString::fromStdString(longTitle)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto label = hit(graph, c.at, c.zoom, c.badges);
    EXPECT_EQ(label ? std::optional<QString>(label->text) : std::nullopt, c.expected);
  }
  const auto label = hit(graph, onBadge);
  ASSERT_TRUE(label);
  // A badge's text hangs from the badge's bottom-right corner, not from the pointer, so the anchor
  // stays put while the pointer moves over the badge.
  EXPECT_EQ(label->anchor, (Point{badge.maxX(), badge.maxY()}));
  EXPECT_EQ(label->node, named.id);
}

TEST_F(CanvasHoverHit, CutConnectionLabelsComeBeforeNodesAndPinsBeforeAll) {
  // Two rows of nodes put the connection labels midway between them, at (0, 0) and (0, 300). The
  // upper label is cut and the lower one fits. Node d has a cut title as well, reached at (300,
  // 280).
  const Node a = makeNode(1, {-300, 0}, "A");
  const Node b = makeNode(2, {300, 0}, "B");
  const Node c = makeNode(3, {-300, 300}, "C");
  const Node d = makeNode(4, {300, 300}, longTitle);
  const std::string longLabel = longTitle;
  const Edge cutEdge{EdgeID::random(), a.id, b.id, EdgeKind::relatesTo, longLabel, {}, {}};
  const Edge shortEdge{EdgeID::random(), c.id, d.id, EdgeKind::relatesTo, "short", {}, {}};
  const SceneGraph graph({a, b, c, d}, {cutEdge, shortEdge});

  const Rect pill = *labelRect(graph, cutEdge);
  auto label = hit(graph, {0, 0});
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text.toStdString(), longLabel);
  // A connection's label carries no node, and its anchor is the bottom-left corner of the label's
  // rectangle.
  EXPECT_EQ(label->node, std::nullopt);
  EXPECT_EQ(label->anchor, (Point{pill.minX(), pill.maxY()}));

  EXPECT_EQ(hit(graph, {0, 300}), std::nullopt) << "a label that fits shows nothing";

  // A pin comes back unchanged, anchor included, whatever lies under the pointer. It is tried over
  // the cut connection label and over d's cut title; the same point without the pin then finds d,
  // so there was a text for the pin to override.
  const HoverLabel pin{"a comment", {1, 2}, std::nullopt};
  EXPECT_EQ(hit(graph, {0, 0}, 1, true, pin), pin);
  EXPECT_EQ(hit(graph, {300, 280}, 1, true, pin), pin);
  label = hit(graph, {300, 280});
  ASSERT_TRUE(label);
  EXPECT_EQ(label->node, d.id);
}

// ---- A real canvas ----

class CanvasHoverView : public testing::AppShellTest {
 protected:
  // Time passes only when a test calls advance, so the rest delay can be checked to the
  // millisecond without sleeping. As a fixture member it outlives the views, which are local to
  // the tests and hold its address.
  testing::ManualScheduler scheduler;

  /// A shown view of 600 × 400 at the world origin, zoom 1: world (0, 0) is view (300, 200).
  std::unique_ptr<CanvasView> makeView(ProjectSession& session) {
    // The view is given a plain pointer to the session. Each test therefore declares the session
    // before the view, so that the view is destroyed first, and detaches it with
    // setSession(nullptr) at the end.
    auto view = std::make_unique<CanvasView>();
    view->resize(600, 400);
    view->setScheduler(&scheduler);
    view->setSession(&session);
    view->setCamera(Camera(Point{0, 0}, 1));
    view->show();
    // Child widgets count as visible only while their parents are, so the visibility checks on the
    // pill and the status line need the view to be on screen first.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
  }

  // The node enters through a transaction, the same path that edits take, under the origin stored
  // in the node itself. An agent's node is thus also recorded as an agent's change.
  static NodeID add(ProjectSession& session, const Node& node) {
    session.perform(Transaction{"Add Node", node.createdBy, {GraphOperation::insertNode(node)}});
    return node.id;
  }

  // sendEvent delivers at once, so a test can check the result on the next line. The event goes
  // straight to the view even where a child lies under the point, and it carries no pressed
  // button, which makes it a hover and not a drag.
  static void move(CanvasView& view, QPoint to) {
    QMouseEvent event(QEvent::MouseMove, QPointF(to), view.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  }
};

TEST_F(CanvasHoverView, RestingOnAClippedTitleShowsItWholeBelowThePointer) {
  ProjectSession session = ProjectSession::create(temp / "hover.qmere");
  add(session, makeNode(1, {0, 0}, longTitle));
  const auto view = makeView(session);
  const QPoint title(300, 180);

  move(*view, title);
  EXPECT_TRUE(view->isHoverPending());
  // 499 ms and then 1 ms pin the delay to exactly 500 ms: one step earlier the pill must still be
  // hidden.
  scheduler.advance(499ms);
  EXPECT_FALSE(view->hoverPill()->isVisible());
  scheduler.advance(1ms);
  ASSERT_TRUE(view->hoverLabel());
  EXPECT_EQ(view->hoverLabel()->text.toStdString(), longTitle);
  ASSERT_TRUE(view->hoverPill()->isVisible());
  EXPECT_EQ(view->hoverPill()->text().toStdString(), longTitle);
  const QRect frame = view->hoverPill()->geometry();
  // 4 right of and below the anchor, 14 under the pointer; a wide pill is pushed back inside.
  EXPECT_EQ(frame.top(), 180 + 14 + 4);
  // The pill would start at 300 + 4 = 304. One at the full width of 352 ends beyond the view from
  // there, so it is moved back to 600 - 4 - 352 = 244.
  EXPECT_EQ(frame.left(), std::min(304, 600 - 4 - frame.width()));
  EXPECT_LE(frame.width(), 340 + 12);
  EXPECT_TRUE(view->rect().adjusted(4, 4, -4, -4).contains(frame));

  // Moving within the title keeps the pill where it is, without a new wait.
  move(*view, title + QPoint(6, 2));
  EXPECT_FALSE(view->isHoverPending());
  EXPECT_EQ(view->hoverPill()->geometry(), frame);

  // The pill is painted: its inside is the window colour, not the canvas.
  const QImage image = view->grab().toImage();
  // Two points in from the left edge is still padding, so no letter can spoil the colour sample.
  const QColor inside = image.pixelColor(frame.left() + 2, frame.center().y());
  EXPECT_TRUE(testing::near(inside, Theme::current().window, 8)) << inside.name().toStdString();
  // and it holds dark text somewhere on its first line
  bool text = false;
  // The scan skips the padding, 6 at each side and 3 at the top, and stops at the first pixel that
  // clearly differs from the window colour. The tolerance is wider than above so that slight
  // colour differences don't pass for text.
  for (int x = frame.left() + 6; x < frame.right() - 6 && !text; ++x)
    for (int y = frame.top() + 3; y < frame.top() + 15 && !text; ++y)
      text = !testing::near(image.pixelColor(x, y), Theme::current().window, 40);
  EXPECT_TRUE(text);

  // Leaving the view hides it at once; so does the camera moving.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view.get(), &leave);
  EXPECT_FALSE(view->hoverPill()->isVisible());
  EXPECT_FALSE(view->hoverLabel());
  // Leaving cleared the label, so coming back to the same title is a new hit and takes the full
  // 500 ms again.
  move(*view, title);
  scheduler.advance(500ms);
  EXPECT_TRUE(view->hoverPill()->isVisible());
  view->pan(Size{10, 0});
  EXPECT_FALSE(view->hoverPill()->isVisible());
  view->setSession(nullptr);
}

TEST_F(CanvasHoverView, ClicksPassThroughThePillAndAMoveAwayCancelsTheWait) {
  ProjectSession session = ProjectSession::create(temp / "through.qmere");
  add(session, makeNode(1, {0, 0}, longTitle));
  const auto view = makeView(session);
  move(*view, {300, 180});
  scheduler.advance(200ms);
  // The move comes 200 ms into the wait. Advancing a whole second afterwards goes well past the
  // original deadline, so a timer left running would show the pill.
  move(*view, {20, 20});  // empty canvas
  EXPECT_FALSE(view->isHoverPending());
  scheduler.advance(1s);
  EXPECT_FALSE(view->hoverPill()->isVisible());

  move(*view, {300, 180});
  scheduler.advance(500ms);
  ASSERT_TRUE(view->hoverPill()->isVisible());
  const QPoint onPill = view->hoverPill()->geometry().center();
  // childAt skips widgets that are transparent for the mouse, so finding no child at the pill's
  // centre means that a click there reaches the canvas.
  EXPECT_EQ(view->childAt(onPill), nullptr) << "the pill never takes the mouse";
  view->setSession(nullptr);
}

TEST_F(CanvasHoverView, BadgesNameTheirAssistant) {
  ProjectSession session = ProjectSession::create(temp / "badges.qmere");
  const Node named = makeNode(1, {-150, 0}, "Plan", 1, ChangeOrigin::agent, "claude-code");
  const Node nameless = makeNode(2, {150, 0}, "Risks", 1, ChangeOrigin::agent);
  add(session, named);
  add(session, nameless);
  const auto view = makeView(session);
  // Converts with the view's own camera over a 600 × 400 rectangle, which has to match the size
  // set in makeView or the pointer would miss the badge.
  const auto badgeAt = [&](const Node& node) {
    const Rect badge = *agentBadgeRect(node);
    const Point p = view->camera().worldToView(Rect(0, 0, 600, 400)).apply(Point{badge.midX(), badge.midY()});
    return QPoint(int(p.x), int(p.y));
  };
  move(*view, badgeAt(named));
  scheduler.advance(500ms);
  ASSERT_TRUE(view->hoverLabel());
  EXPECT_EQ(view->hoverLabel()->text, "Added by Claude Code");
  // Both badges give a text, but a different one on a different node, so the old pill goes at once
  // and the new one needs its own wait.
  move(*view, badgeAt(nameless));
  EXPECT_FALSE(view->hoverPill()->isVisible()) << "another text: the pill goes at once";
  scheduler.advance(500ms);
  ASSERT_TRUE(view->hoverLabel());
  EXPECT_EQ(view->hoverLabel()->text, "Added by an agent");

  view->toggleAgentBadges();
  move(*view, badgeAt(named));
  scheduler.advance(500ms);
  EXPECT_FALSE(view->hoverLabel()) << "badges hidden: the title fits, nothing to show";
  view->toggleAgentBadges();
  view->setSession(nullptr);
}

TEST_F(CanvasHoverView, NothingWhileALabelIsEdited) {
  ProjectSession session = ProjectSession::create(temp / "editing.qmere");
  const NodeID node = add(session, makeNode(1, {0, 0}, longTitle));
  const auto view = makeView(session);
  move(*view, {300, 180});
  scheduler.advance(500ms);
  ASSERT_TRUE(view->hoverPill()->isVisible());

  // Editing is started on the interaction directly, so refreshUI is called for the view to take
  // notice. The small move stays on the cut title, where the pill would otherwise be kept; no wait
  // may start either.
  view->interaction().beginEditing(node, LabelRole::title);
  view->refreshUI();
  move(*view, {302, 181});
  EXPECT_FALSE(view->hoverPill()->isVisible());
  EXPECT_FALSE(view->isHoverPending());
  scheduler.advance(1s);
  EXPECT_FALSE(view->hoverPill()->isVisible());
  view->setSession(nullptr);
}

TEST_F(CanvasHoverView, ARemovedNodeTakesItsPillAlong) {
  ProjectSession session = ProjectSession::create(temp / "removed.qmere");
  const Node node = makeNode(1, {0, 0}, longTitle);
  add(session, node);
  const auto view = makeView(session);
  move(*view, {300, 180});
  scheduler.advance(500ms);
  ASSERT_TRUE(view->hoverPill()->isVisible());
  // The pointer does not move and the clock does not advance here. The change to the session alone
  // has to take the pill away, or it would go on describing a node that is gone.
  session.perform(Transaction{"Delete", ChangeOrigin::agent, {GraphOperation::deleteNode(node)}});
  EXPECT_FALSE(view->hoverPill()->isVisible());
  view->setSession(nullptr);
}

TEST_F(CanvasHoverView, StatusLineAndSuggestionPillFollowTheirValues) {
  ProjectSession session = ProjectSession::create(temp / "status.qmere");
  const auto view = makeView(session);
  view->resize(1000, 400);  // wide enough that the hints stay beside the toolbar
  // Taken before any assistant is connected, as the resting place to which the hints must return
  // once the status line is gone.
  const int hintsBottom = view->hints()->geometry().bottom();

  view->setConnectedAgents({"Claude", "Cursor"});
  ASSERT_TRUE(view->agentStatus()->isVisible());
  QTextDocument shown;
  shown.setHtml(view->agentStatus()->text());
  EXPECT_EQ(shown.toPlainText(), QStringLiteral("● Claude, Cursor connected"));
  // QRect::bottom() is the last row inside the rectangle, one less than top plus height. The extra
  // -1 therefore means a gap of 14 below the status line, and likewise 8 between hints and status
  // line and 16 right of the suggestion pill.
  EXPECT_EQ(view->agentStatus()->geometry().bottom(), 400 - 14 - 1);
  ASSERT_TRUE(view->hints()->isVisible());
  EXPECT_EQ(view->hints()->geometry().bottom(), view->agentStatus()->geometry().top() - 8 - 1);

  view->setConnectedAgents({});
  EXPECT_FALSE(view->agentStatus()->isVisible());
  EXPECT_EQ(view->hints()->geometry().bottom(), hintsBottom);
  view->resize(600, 400);

  // The versions controller may also assign the names and refresh.
  view->connectedAgents = {"Claude"};
  view->refreshUI();
  EXPECT_TRUE(view->agentStatus()->isVisible());

  view->setUnseenSuggestions({2, 1});
  ASSERT_TRUE(view->suggestionPill()->isVisible());
  EXPECT_EQ(view->suggestionPill()->text(), QStringLiteral("✦ 1 version, 2 nodes"));
  EXPECT_EQ(view->suggestionPill()->geometry().right(), 600 - 16 - 1);
  view->setUnseenSuggestions({1, 0});
  EXPECT_EQ(view->suggestionPill()->text(), QStringLiteral("✦ 1 node"));
  view->setUnseenSuggestions({0, 0});
  EXPECT_FALSE(view->suggestionPill()->isVisible());

  int clicks = 0;
  // The pill was hidden by the zero counts just before, so it has to be brought back before it can
  // be clicked.
  view->setUnseenSuggestions({1, 0});
  view->suggestionPill()->onClick = [&] { ++clicks; };
  QTest::mouseClick(view->suggestionPill(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  view->setSession(nullptr);
}

TEST_F(CanvasHoverView, StatusLineDotIsGreen) {
  ProjectSession session = ProjectSession::create(temp / "green.qmere");
  const auto view = makeView(session);
  view->setConnectedAgents({"Claude"});
  const QImage image = view->agentStatus()->grab().toImage();
  const QColor green = Theme::current().green;
  bool found = false;
  // Only the first 12 columns are searched, where the dot stands at the start of the line. The
  // tolerance of 40 allows for the softened edges of so small a glyph.
  for (int x = 0; x < std::min(12, image.width()) && !found; ++x)
    for (int y = 0; y < image.height() && !found; ++y) found = testing::near(image.pixelColor(x, y), green, 40);
  EXPECT_TRUE(found);
  view->setSession(nullptr);
}

}  // namespace
}  // namespace quillmere
