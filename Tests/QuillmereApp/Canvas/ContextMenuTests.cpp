// The canvas's context menu: the items for a node, a diamond, a connection and the canvas; the
// Colour and Style submenus' first items and check marks; how a colour or style argument is read;
// the swatch shades. Then offscreen on real sessions: a selection kept by a right-click and coloured
// in one step, the five-point tolerance around a line at several zooms, placing at the clicked
// point, a refused reversal, an edit picked from a menu whose node another connection deleted
// while the menu was open, and a node placed from the menu or with R over another connection's.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "AppShellFixture.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/ContextMenu.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Rendering/Palette.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {
namespace {

using testing::AppShellTest;

/// The titles in order, "-" for a separator.
QStringList titles(const std::vector<ContextMenuItem>& items) {
  QStringList out;
  for (const ContextMenuItem& item : items) out << (item.command == ContextCommand::separator ? "-" : item.title);
  return out;
}

QStringList titles(const QMenu& menu) {
  QStringList out;
  for (const QAction* action : menu.actions()) out << (action->isSeparator() ? "-" : action->text());
  return out;
}

TEST(ContextMenuItems, EachTargetOffersItsItemsInOrder) {
  const QStringList nodeTail = {"Icon…",          "Colour",        "Style",        "Add Child",
                                "Tell Your Assistant…", "Properties", "-",            "Bring to Front",
                                "Bring Forward",  "Send Backward", "Send to Back", "-",
                                "Export Selection as PNG…", "-",   "Delete"};
  struct Case {
    const char* name;
    ContextTarget target;
    NodeShape shape;
    QStringList expected;
  } cases[] = {
      {"rectangle", ContextTarget::node, NodeShape::roundedRect, QStringList{"Edit Title", "Edit Detail"} + nodeTail},
      {"circle", ContextTarget::node, NodeShape::circle, QStringList{"Edit Title", "Edit Detail"} + nodeTail},
      {"diamond: no detail", ContextTarget::node, NodeShape::diamond, QStringList{"Edit Title"} + nodeTail},
      {"connection", ContextTarget::connection, NodeShape::roundedRect,
       {"Reverse Direction", "Edit Text", "Switch Type", "Properties", "-", "Delete"}},
      {"canvas", ContextTarget::canvas, NodeShape::roundedRect,
       {"Tell Your Assistant…", "-", "Rectangle Here", "Circle Here", "Diamond Here"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto items = contextMenuItems(c.target, c.shape);
    EXPECT_EQ(titles(items), c.expected);
    // Only the editing and commenting items of a node or connection carry its identifier.
    for (const ContextMenuItem& item : items) {
      const bool carries = item.command == ContextCommand::editTitle || item.command == ContextCommand::editDetail ||
                           item.command == ContextCommand::editConnectionText ||
                           item.command == ContextCommand::commentOnNode;
      EXPECT_EQ(item.carriesIdentifier, carries) << item.title.toStdString();
    }
  }
}

TEST(ContextMenuItems, ColourAndStyleChecksDescribeTheNode) {
  Node node;
  struct Case {
    const char* name;
    std::optional<PaletteColour> colour;
    std::optional<NodeFormat> format;
    std::optional<std::string> category;
    QString first;
    QString checkedColour;
    QString checkedStyle;
  } cases[] = {
      {"plain", std::nullopt, std::nullopt, std::nullopt, "None", "None", "File Default"},
      {"category, no own colour", std::nullopt, std::nullopt, "Risks", "Automatic", "Automatic", "File Default"},
      {"category and its own teal", PaletteColour::teal, NodeFormat::full, "Risks", "Automatic", "Teal", "Full Colour"},
      {"own yellow, outline", PaletteColour::yellow, NodeFormat::outline, std::nullopt, "None", "Yellow",
       "Outline and Icon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node.colour = c.colour;
    node.format = c.format;
    node.category = c.category;
    const auto colours = colourItems(node);
    ASSERT_EQ(colours.size(), 10u);
    EXPECT_EQ(colours[0].title, c.first);
    EXPECT_EQ(colours[0].argument, std::nullopt);
    EXPECT_TRUE(colours[1].isSeparator);
    QStringList checked, names;
    for (const ChoiceItem& item : colours) {
      if (item.checked) checked << item.title;
      if (item.argument) names << *item.argument;
    }
    EXPECT_EQ(checked, QStringList{c.checkedColour});
    EXPECT_EQ(names, (QStringList{"blue", "green", "orange", "purple", "pink", "teal", "red", "yellow"}));
    EXPECT_EQ(colours[2].title, "Blue");
    EXPECT_EQ(colours[2].swatch, PaletteColour::blue);

    const auto styles = styleItems(node);
    ASSERT_EQ(styles.size(), 4u);
    EXPECT_TRUE(styles[1].isSeparator);
    EXPECT_EQ(styles[0].argument, std::nullopt);
    EXPECT_EQ(styles[2].argument, QString("outline"));
    EXPECT_EQ(styles[3].argument, QString("full"));
    checked.clear();
    for (const ChoiceItem& item : styles)
      if (item.checked) checked << item.title;
    EXPECT_EQ(checked, QStringList{c.checkedStyle});
  }
}

TEST(ContextMenuItems, ArgumentsAreReadTrimmedAndCaseBlind) {
  struct Case {
    QVariant argument;
    std::optional<PaletteColour> colour;
    std::optional<NodeFormat> format;
  } cases[] = {
      {QString("blue"), PaletteColour::blue, std::nullopt},
      {QString(" \tTeal  "), PaletteColour::teal, std::nullopt},
      {QString("YELLOW"), PaletteColour::yellow, std::nullopt},
      {QString("magenta"), std::nullopt, std::nullopt},
      {QString("full"), std::nullopt, NodeFormat::full},
      {QString("\t OUTLINE "), std::nullopt, NodeFormat::outline},
      {QString("out line"), std::nullopt, std::nullopt},
      {QString(), std::nullopt, std::nullopt},
      {QVariant(), std::nullopt, std::nullopt},
      {QVariant(3), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.toString().toStdString());
    EXPECT_EQ(chosenColour(c.argument), c.colour);
    EXPECT_EQ(chosenNodeFormat(c.argument), c.format);
  }
}

TEST(ContextMenuItems, SwatchesUseTheModesShade) {
  for (const bool dark : {false, true}) {
    for (const PaletteColour colour : {PaletteColour::blue, PaletteColour::red}) {
      SCOPED_TRACE(dark ? "dark" : "light");
      const QImage image = swatchImage(colour, dark, 12, 2);
      ASSERT_EQ(image.size(), QSize(24, 24));
      EXPECT_EQ(image.pixelColor(12, 12).rgb(), Palette::shade(colour, dark).rgb());
      EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // outside the disc
      // The icon paints the same disc when asked at a scale.
      const QImage drawn = swatch(colour, dark, 12).pixmap(QSize(12, 12), 2.0).toImage();
      EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).rgb(), Palette::shade(colour, dark).rgb());
    }
  }
  EXPECT_NE(Palette::shade(PaletteColour::blue, false), Palette::shade(PaletteColour::blue, true));
}

// ---- Offscreen, on real sessions ----

Node addNodeAt(ProjectSession& session, const std::string& label, Point at, NodeShape shape = NodeShape::roundedRect) {
  std::optional<Node> made;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    made = Node::make(NodeID::random(), allocate(), shape, NodeGeometry{at, 1}, label, "", std::nullopt,
                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, Date{100}, ChangeOrigin::user,
                      std::nullopt);
    return Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(*made)}};
  });
  return *made;
}

/// A child-of connection from `child` to `parent`.
Edge connect(ProjectSession& session, const Node& child, const Node& parent) {
  Edge edge{EdgeID::random(), child.id, parent.id, EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt};
  session.perform(Transaction{"Connect", ChangeOrigin::user, {GraphOperation::insertEdge(edge)}});
  return edge;
}

/// The action titled so in the menu or its submenus.
QAction* findAction(const QMenu& menu, const QString& title) {
  for (QAction* action : menu.actions()) {
    if (action->text() == title) return action;
    if (action->menu())
      if (QAction* inner = findAction(*action->menu(), title)) return inner;
  }
  return nullptr;
}

class ContextMenuTest : public AppShellTest {
 protected:
  /// A shown view of 400 × 300 looking at the world origin: world (0, 0) is view (200, 150).
  std::unique_ptr<CanvasView> makeView(ProjectSession& session, double zoom = 1) {
    auto view = std::make_unique<CanvasView>();
    view->resize(400, 300);
    view->beep = [this] { ++beeps; };
    view->setDialogs(&dialogs);
    view->setSession(&session);
    view->setCamera(Camera(Point{0, 0}, zoom));
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
  }
  /// As makeView, with the keyboard: keys reach the view as a person's do.
  std::unique_ptr<CanvasView> makeActiveView(ProjectSession& session) {
    auto view = makeView(session);
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->setFocus();
    return view;
  }
  static std::optional<QString> undoTitle(const CanvasView& view) { return view.validate(MenuAction::undo, {}).title; }

  int beeps = 0;
};

TEST_F(ContextMenuTest, ARightClickInsideTheSelectionKeepsItAndColoursItAllInOneStep) {
  ProjectSession session = ProjectSession::open(project("colour.qmere"));
  const Node a = addNodeAt(session, "A", {-150, 0});
  const Node b = addNodeAt(session, "B", {0, 0});
  const Node c = addNodeAt(session, "C", {150, -80});
  const Node d = addNodeAt(session, "D", {150, 80}, NodeShape::diamond);
  auto view = makeView(session);
  view->interaction().select({a.id, b.id, c.id});
  view->refreshUI();

  // The middle one of the three: the selection stays.
  std::unique_ptr<QMenu> menu = view->buildMenu({200, 150});
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(view->interaction().selection(), (std::set<NodeID>{a.id, b.id, c.id}));
  EXPECT_EQ(titles(*menu).first(2), (QStringList{"Edit Title", "Edit Detail"}));
  EXPECT_EQ(findAction(*menu, "Edit Title")->data(), QString::fromStdString(b.id.string()));
  // Without their callbacks the inspector's and the comments' items are off.
  EXPECT_FALSE(findAction(*menu, "Icon…")->isEnabled());
  EXPECT_FALSE(findAction(*menu, "Properties")->isEnabled());
  EXPECT_FALSE(findAction(*menu, "Tell Your Assistant…")->isEnabled());
  QAction* none = findAction(*menu, "None");
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->isChecked());
  QAction* blue = findAction(*menu, "Blue");
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->data(), QString("blue"));
  EXPECT_FALSE(blue->icon().isNull());
  blue->trigger();
  for (const Node& each : {a, b, c}) EXPECT_EQ(session.graph().nodes().get(each.id)->colour, PaletteColour::blue);
  EXPECT_EQ(session.graph().nodes().get(d.id)->colour, std::nullopt);
  EXPECT_EQ(undoTitle(*view), "Undo Set Colour");

  // The same colour again is no step at all, and no sound.
  menu = view->buildMenu({200, 150});
  EXPECT_TRUE(findAction(*menu, "Blue")->isChecked());
  EXPECT_FALSE(findAction(*menu, "None")->isChecked());
  const auto steps = session.undoLabel();
  findAction(*menu, "Blue")->trigger();
  EXPECT_EQ(session.undoLabel(), steps);
  EXPECT_EQ(beeps, 0);

  // One undo takes all three back.
  view->undo();
  for (const Node& each : {a, b, c}) EXPECT_EQ(session.graph().nodes().get(each.id)->colour, std::nullopt);

  // "Full Colour" from the Style submenu sets the format on the selection.
  menu = view->buildMenu({200, 150});
  EXPECT_TRUE(findAction(*menu, "File Default")->isChecked());
  findAction(*menu, "Full Colour")->trigger();
  for (const Node& each : {a, b, c}) EXPECT_EQ(session.graph().nodes().get(each.id)->format, NodeFormat::full);
  EXPECT_EQ(undoTitle(*view), "Undo Set Style");

  // An unselected node becomes the only selection; a diamond has no detail to edit.
  menu = view->buildMenu({350, 230});
  EXPECT_EQ(view->interaction().selection(), std::set<NodeID>{d.id});
  EXPECT_EQ(findAction(*menu, "Edit Detail"), nullptr);

  // With the inspector bound, "Icon…" and "Properties" call it.
  int icons = 0, properties = 0;
  view->onChooseIcon = [&] { ++icons; };
  view->onShowProperties = [&] { ++properties; };
  menu = view->buildMenu({350, 230});
  findAction(*menu, "Icon…")->trigger();
  findAction(*menu, "Properties")->trigger();
  EXPECT_EQ(icons, 1);
  EXPECT_EQ(properties, 1);
  view->setSession(nullptr);
  EXPECT_EQ(view->buildMenu({200, 150}), nullptr);
}

// "None" or "Automatic" follows the node's own category: the legend may not list it (an assistant
// set a category and no colour for it), or list categories the node is not in.
TEST_F(ContextMenuTest, TheColourMenusFirstItemFollowsTheNodesOwnCategory) {
  ProjectSession session = ProjectSession::open(project("categories.qmere"));
  const Node listed = addNodeAt(session, "Listed", {-150, 0});
  const Node unlisted = addNodeAt(session, "Unlisted", {0, 0});
  const Node plain = addNodeAt(session, "Plain", {150, 0});
  session.perform(Transaction{"Categorise",
                              ChangeOrigin::agent,
                              {GraphOperation::setCategories({}, {NodeCategory{"Risks", PaletteColour::red, ""}}),
                               GraphOperation::setCategory(listed.id, std::nullopt, "Risk"),
                               GraphOperation::setCategory(unlisted.id, std::nullopt, "Ideas")}});
  auto view = makeView(session);
  const struct {
    const char* name;
    Point at;
    const char* first;
  } cases[] = {{"in a listed category", {50, 150}, "Automatic"},
               {"in a category the legend lacks", {200, 150}, "Automatic"},
               {"in no category", {350, 150}, "None"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QMenu> menu = view->buildMenu(c.at);
    ASSERT_NE(menu, nullptr);
    QAction* colour = findAction(*menu, "Colour");
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(colour->menu(), nullptr);
    EXPECT_EQ(colour->menu()->actions().front()->text(), c.first);
    EXPECT_TRUE(colour->menu()->actions().front()->isChecked());
  }
  EXPECT_EQ(view->interaction().selection(), std::set<NodeID>{plain.id});
  view->setSession(nullptr);
}

TEST_F(ContextMenuTest, FiveViewPointsAroundALineOpenTheConnectionMenuAtEveryZoom) {
  ProjectSession session = ProjectSession::open(project("line.qmere"));
  const Node parent = addNodeAt(session, "Parent", {-200, 0});
  const Node child = addNodeAt(session, "Child", {200, 0});
  const Edge edge = connect(session, child, parent);
  for (const double zoom : {0.5, 1.0, 2.0, 4.0}) {
    SCOPED_TRACE(zoom);
    auto view = makeView(session, zoom);
    // World x = 0 is the middle of the line, away from both nodes.
    std::unique_ptr<QMenu> menu = view->buildMenu({200, 154});
    EXPECT_EQ(titles(*menu).first(), "Reverse Direction");
    EXPECT_EQ(view->interaction().selectedEdges(), std::set<EdgeID>{edge.id});
    EXPECT_EQ(findAction(*menu, "Edit Text")->data(), QString::fromStdString(edge.id.string()));
    ASSERT_TRUE(view->contextPoint().has_value());
    EXPECT_NEAR(view->contextPoint()->y, 4 / zoom, 1e-9);

    view->clearSelection();
    menu = view->buildMenu({200, 156});
    EXPECT_EQ(titles(*menu).first(), "Tell Your Assistant…");
    EXPECT_TRUE(view->interaction().selectedEdges().empty());
    view->setSession(nullptr);
  }
}

TEST_F(ContextMenuTest, TheCanvasMenuKeepsTheSelectionAndPlacesAtTheClickedPoint) {
  ProjectSession session = ProjectSession::open(project("here.qmere"));
  const Node a = addNodeAt(session, "A", {0, 0});
  auto view = makeView(session);
  view->interaction().select({a.id});
  view->refreshUI();

  std::unique_ptr<QMenu> menu = view->buildMenu({300, 250});  // world (100, 100)
  EXPECT_EQ(titles(*menu), (QStringList{"Tell Your Assistant…", "-", "Rectangle Here", "Circle Here", "Diamond Here"}));
  EXPECT_EQ(view->interaction().selection(), std::set<NodeID>{a.id});
  findAction(*menu, "Circle Here")->trigger();

  ASSERT_EQ(session.graph().nodes().size(), 2u);
  ASSERT_EQ(view->interaction().selection().size(), 1u);
  const Node* circle = session.graph().nodes().get(*view->interaction().selection().begin());
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->shape, NodeShape::circle);
  EXPECT_EQ(circle->geometry.position, (Point{100, 100}));
  EXPECT_EQ(view->interaction().editing(), circle->id);
  EXPECT_EQ(view->interaction().editingField(), LabelRole::title);
  EXPECT_EQ(session.undoLabel(), "Add Circle");  // the menu's Undo is the open editor's typing

  // The comment item reaches the comments workflow with no node.
  std::vector<std::optional<NodeID>> comments;
  view->onComment = [&](std::optional<NodeID> node) { comments.push_back(node); };
  menu = view->buildMenu({20, 20});
  findAction(*menu, "Tell Your Assistant…")->trigger();
  EXPECT_EQ(comments, std::vector<std::optional<NodeID>>{std::nullopt});
  view->setSession(nullptr);
}

TEST_F(ContextMenuTest, ReversingIntoALoopBeepsAndChangesNothing) {
  ProjectSession session = ProjectSession::open(project("loop.qmere"));
  const Node top = addNodeAt(session, "Top", {-200, -100});
  const Node middle = addNodeAt(session, "Middle", {200, -100});
  const Node bottom = addNodeAt(session, "Bottom", {0, 200});
  // Bottom is a child of both; reversing bottom → top would make top a child of bottom, whose
  // other parent (middle) is a child of top: a loop.
  connect(session, middle, top);
  const Edge direct = connect(session, bottom, top);
  connect(session, bottom, middle);
  auto view = makeView(session, 0.5);
  const SceneGraph before = session.graph();
  const auto label = session.undoLabel();

  // The middle of bottom → top lies at world (-100, 50), view (150, 175).
  std::unique_ptr<QMenu> menu = view->buildMenu({150, 175});
  ASSERT_EQ(view->interaction().selectedEdges(), std::set<EdgeID>{direct.id});
  QAction* reverse = findAction(*menu, "Reverse Direction");
  ASSERT_TRUE(reverse->isEnabled());
  reverse->trigger();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(session.graph(), before);
  EXPECT_EQ(session.undoLabel(), label);
  view->setSession(nullptr);
}

TEST_F(ContextMenuTest, AnEditPickedAfterAnotherConnectionDeletedItsThingSelectsNothingAndOpensNoEditor) {
  struct Case {
    const char* item;
    QPoint press;  // in the view: on the parent node, or on the middle of its connection
  } cases[] = {
      {"Edit Title", {50, 150}},
      {"Edit Detail", {50, 150}},
      {"Edit Text", {200, 152}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const auto file = project(std::string(c.item) + ".qmere");
    ProjectSession session = ProjectSession::open(file);
    const Node parent = addNodeAt(session, "Parent", {-150, 0});
    const Node child = addNodeAt(session, "Child", {150, 0});
    const Edge edge = connect(session, child, parent);
    auto view = makeView(session);

    // A right press on the real view opens the menu, the user's choice still to come.
    QTest::mousePress(view->windowHandle(), Qt::RightButton, {}, c.press);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QPointer<QMenu> open(menu);
    QTest::mouseRelease(view->windowHandle(), Qt::RightButton, {}, c.press);
    ASSERT_TRUE(open);
    QAction* item = findAction(*menu, c.item);
    ASSERT_NE(item, nullptr);

    // Meanwhile an assistant deletes the parent and its connection; the change arrives under the menu.
    ProjectSession other = ProjectSession::open(file);
    other.perform(Transaction{"Delete", ChangeOrigin::agent,
                              {GraphOperation::deleteEdge(edge), GraphOperation::deleteNode(parent)}});
    ASSERT_TRUE(session.refreshIfChangedElsewhere());
    ASSERT_TRUE(open);

    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    EXPECT_TRUE(view->interaction().selection().empty());
    EXPECT_TRUE(view->interaction().selectedEdges().empty());
    EXPECT_EQ(view->interaction().editing(), std::nullopt);
    EXPECT_EQ(view->interaction().editingEdge(), std::nullopt);
    EXPECT_EQ(view->labelEditor(), nullptr);
    EXPECT_FALSE(view->validate(MenuAction::deleteSelection, {}).enabled);
    other.close();
    view->setSession(nullptr);
  }
}

// Another connection adds a node on top, and the view has not taken it in yet, when the user places
// one (with R under the pointer, or with the canvas menu's "Rectangle Here"), and writes again as
// soon as it can: the new node goes above every node in the file before it, its title editor opens
// and the title typed there is stored.
TEST_F(ContextMenuTest, ANodePlacedAsAnotherConnectionWritesGoesOnTopAndKeepsItsTitleEditor) {
  const struct {
    const char* road;
    bool fromMenu;  // else R
  } cases[] = {{"R", false}, {"Rectangle Here", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    const auto file = project(std::string(c.road) + ".qmere");
    ProjectSession session = ProjectSession::open(file);
    addNodeAt(session, "Mine", {-100, 0});
    auto view = makeActiveView(session);
    ASSERT_TRUE(view->isActiveWindow());
    const QPoint at(300, 150);  // world (100, 0)

    QPointer<QMenu> menu;
    if (c.fromMenu) {
      QTest::mousePress(view->windowHandle(), Qt::RightButton, {}, at);
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      QTest::mouseRelease(view->windowHandle(), Qt::RightButton, {}, at);
      ASSERT_TRUE(menu);
    } else {
      QCursor::setPos(view->mapToGlobal(at));
    }
    // Meanwhile an assistant adds a node high in the draw order, where the user places theirs.
    std::optional<Node> theirs;
    {
      ProjectSession assistant = ProjectSession::open(file);
      assistant.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        theirs = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{{100, 0}, 1}, "Theirs",
                            "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 50.0, true, Date{100},
                            ChangeOrigin::agent, "Claude");
        return Transaction{"Add Node", ChangeOrigin::agent, {GraphOperation::insertNode(*theirs)}};
      });
      assistant.close();
    }
    ASSERT_EQ(session.graph().nodes().size(), 1u) << "the view took the change in before the user acted";
    // And it writes again the moment the view takes that in, unless the view holds the write lock
    // (it would wait): before the user's node is in the file, and only then.
    ProjectSession assistant = ProjectSession::open(file);
    std::optional<NodeID> again;
    view->onGraphChange = [&] {
      if (again || session.graph().nodes().size() != 2 || session.store().database().transactionDepth() > 0) return;
      assistant.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        const Node node = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{{-100, 120}, 1},
                                     "Again", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 60.0, true,
                                     Date{100}, ChangeOrigin::agent, "Claude");
        again = node.id;
        return Transaction{"Add Node", ChangeOrigin::agent, {GraphOperation::insertNode(node)}};
      });
    };

    if (c.fromMenu) {
      QAction* item = findAction(*menu, "Rectangle Here");
      ASSERT_NE(item, nullptr);
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    } else {
      QTest::keyClick(view.get(), Qt::Key_R);
    }
    ASSERT_GE(session.graph().nodes().size(), 3u);
    ASSERT_NE(view->labelEditor(), nullptr) << "the new node's title editor did not open";
    ASSERT_TRUE(view->interaction().editing());
    const NodeID placed = *view->interaction().editing();
    for (const auto& [id, node] : session.graph().nodes())
      if (id != placed) EXPECT_GT(session.graph().nodes().get(placed)->z, node.z) << node.label;

    QTest::keyClicks(view->labelEditor(), "Placed");
    QTest::keyClick(view->labelEditor(), Qt::Key_Return);
    EXPECT_TRUE(dialogs.alerts.empty()) << dialogs.alertTexts();
    EXPECT_EQ(view->labelEditor(), nullptr);
    ASSERT_NE(session.graph().nodes().get(placed), nullptr);
    EXPECT_EQ(session.graph().nodes().get(placed)->label, "Placed");
    EXPECT_TRUE(session.graph().nodes().contains(theirs->id));
    view->onGraphChange = nullptr;
    assistant.close();
    view->setSession(nullptr);
  }
}

// Nodes placed with R one after another, while another connection adds nodes between them (high and
// low in the draw order; some taken in by the view before the next R, some only as R writes): each
// node placed goes above every node in the file before it.
TEST_F(ContextMenuTest, EachNodePlacedGoesAboveEveryNodeBeforeIt) {
  const auto file = project("stack.qmere");
  ProjectSession session = ProjectSession::open(file);
  addNodeAt(session, "Mine", {-100, 0});
  auto view = makeActiveView(session);
  ASSERT_TRUE(view->isActiveWindow());
  QCursor::setPos(view->mapToGlobal(QPoint(300, 150)));
  const struct {
    const char* name;
    std::optional<double> theirZ;  // none: nobody else writes before this R
    bool takenInFirst;
  } steps[] = {{"the first", std::nullopt, false},
               {"after theirs on top, taken in", 50, true},
               {"after theirs on top, met as R writes", 80, false},
               {"after theirs below, taken in", -20, true},
               {"after nobody else's", std::nullopt, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.theirZ) {
      ProjectSession assistant = ProjectSession::open(file);
      assistant.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
        const Node node = Node::make(NodeID::random(), allocate(), NodeShape::roundedRect, NodeGeometry{{0, 90}, 1},
                                     "Theirs", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, *step.theirZ,
                                     true, Date{100}, ChangeOrigin::agent, "Claude");
        return Transaction{"Add Node", ChangeOrigin::agent, {GraphOperation::insertNode(node)}};
      });
      assistant.close();
      if (step.takenInFirst) ASSERT_TRUE(view->refreshIfChangedElsewhere());
    }
    QTest::keyClick(view.get(), Qt::Key_R);
    ASSERT_NE(view->labelEditor(), nullptr);
    const NodeID placed = *view->interaction().editing();
    QTest::keyClicks(view->labelEditor(), "Placed");
    QTest::keyClick(view->labelEditor(), Qt::Key_Return);
    ASSERT_EQ(view->labelEditor(), nullptr);
    const SceneGraph& graph = session.graph();
    for (const auto& [id, node] : graph.nodes())
      if (id != placed) EXPECT_GT(graph.nodes().get(placed)->z, node.z) << node.label;
  }
  view->setSession(nullptr);
}

}  // namespace
}  // namespace quillmere
