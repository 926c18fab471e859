// The inspector's style, icons and properties tabs: their decisions as tables (the colour pop-up,
// the picture colour under reordered selections, the pickers' marks, the shared icon, property
// rows and empty texts), then the real tabs in a canvas window on a project, where every pick
// changes the selected nodes through the canvas in one undoable step.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include "Inspector/InspectorTabs.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "Pickers/IconGrid.hpp"
#include "Pickers/ShapePicker.hpp"
#include "Pickers/StylePicker.hpp"
#include "VersionsFixture.hpp"

namespace quillmere {
namespace {

// One node of a test table, filled by position, so the field order is part of each table row. In
// `{1, R, {}, {}, "Risk"}` the two empty braces leave colour and format unset and "Risk" lands in
// category; a new field belongs at the end, or the existing rows shift their values.
struct Spec {
  std::int64_t handle;
  NodeShape shape = NodeShape::roundedRect;
  std::optional<PaletteColour> colour = std::nullopt;
  std::optional<NodeFormat> format = std::nullopt;
  std::optional<std::string> category = std::nullopt;
  std::optional<std::string> icon = std::nullopt;
  std::string detail = "";
  std::optional<double> z = std::nullopt;
  std::string label = "";
};

// The handle also sets the position, 200 apart along x, so handle 3 sits at x 600 and nodes of one
// table do not share a place. The identifier is random, so its order says nothing about the
// handle's. The origin is the user, which the property rows show as "You" unless a test overwrites
// it.
Node makeNode(const Spec& s) {
  return Node::make(NodeID::random(), NodeHandle(s.handle), s.shape, NodeGeometry{{double(s.handle) * 200, 0}, 1},
                    s.label, s.detail, s.icon, s.category, s.colour, s.format, s.z, true, Date{100}, ChangeOrigin::user,
                    std::nullopt);
}

// A graph with the identifiers of its nodes in the order of the specs, because the random
// identifiers cannot be worked out from the specs afterwards.
struct Built {
  SceneGraph graph;
  std::vector<NodeID> ids;
};

Built build(const std::vector<Spec>& specs) {
  std::vector<Node> nodes;
  Built built;
  for (const Spec& s : specs) {
    nodes.push_back(makeNode(s));
    built.ids.push_back(nodes.back().id);
  }
  // The legend holds one category, "Risk", in red. Tables use it for a category that has a colour
  // and "Gone" for one that the legend does not know.
  built.graph = SceneGraph(nodes, {}, {NodeCategory{"Risk", PaletteColour::red, ""}});
  return built;
}

// Selects every node of the graph. The pointers lead into the graph held by `built`, so they are
// good only as long as it lives; passing a temporary works when the result is used up within the
// same full expression.
std::vector<const Node*> allSelected(const Built& built) {
  return selectedNodes(built.graph, std::set<NodeID>(built.ids.begin(), built.ids.end()));
}

const PaletteColour blue = PaletteColour::blue, red = PaletteColour::red, green = PaletteColour::green;
const NodeFormat full = NodeFormat::full, outline = NodeFormat::outline;
const NodeShape R = NodeShape::roundedRect;

// The first item reads "Automatic" as soon as one selected node has a category, whether or not the
// legend lists it, and "None" otherwise. The selection looks only at the nodes' own colours, so a
// node coloured by its category still counts as having none.
TEST(InspectorTabsDecisions, TheColourPopUpsFirstItemAndSelection) {
  using Selection = PopUpSelection;
  struct Case {
    const char* name;
    std::vector<Spec> nodes;
    QString first;
    // An optional inside an optional, with two different kinds of empty. `std::nullopt` means the
    // nodes disagree, as with one red and one plain; `std::optional<QString>()` is a set outer
    // value with an empty inner one, meaning they agree on having no colour of their own.
    Selection selected;
  } cases[] = {
      {"one red and one plain: mixed", {{1, R, red}, {2}}, "None", std::nullopt},
      {"two plain, one in a category", {{1}, {2, R, {}, {}, "Risk"}}, "Automatic", std::optional<QString>()},
      {"no category anywhere", {{1}, {2}}, "None", std::optional<QString>()},
      {"a category not in the legend still reads Automatic", {{1, R, {}, {}, "Gone"}}, "Automatic",
       std::optional<QString>()},
      {"all green", {{1, R, green}, {2, R, green}}, "None", std::optional<QString>("green")},
      {"green and red", {{1, R, green}, {2, R, red}}, "None", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = build(c.nodes);
    EXPECT_EQ(colourFirstItem(allSelected(built)), c.first);
    EXPECT_EQ(colourSelection(allSelected(built)), c.selected);
  }
}

// The picture colour comes from the first node in paint order that has a colour, its own or one
// its category has in the legend; nodes without one are passed over. With z 5 on handle 1 and z 1
// on handle 2, the second node is painted first, so its red and outline win although its handle is
// higher.
TEST(InspectorTabsDecisions, ThePictureColourAndShapeFormatComeFromPaintOrderWhateverTheSelectionOrder) {
  struct Case {
    const char* name;
    std::vector<Spec> nodes;
    std::optional<PaletteColour> colour;
    NodeFormat shapeFormat;  // with the file's format outline
  } cases[] = {
      {"nothing qualifies", {{1}, {2}}, std::nullopt, outline},
      {"the lowest in paint order wins", {{1, R, green, full}, {2, R, red, outline}}, green, full},
      {"z before handle", {{1, R, green, full, {}, {}, "", 5}, {2, R, red, outline, {}, {}, "", 1}}, red, outline},
      {"a category in the legend counts", {{1, R, {}, {}, "Risk"}, {2, R, green}}, red, outline},
      {"a category missing from the legend does not", {{1, R, {}, {}, "Gone"}, {2, R, green}}, green, outline},
      {"no own format: the file's", {{1, R, blue}}, blue, outline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = build(c.nodes);
    // Every order of the identifiers gives the same answer.
    std::vector<NodeID> ids = built.ids;
    std::sort(ids.begin(), ids.end());
    do {
      // The set is ordered by random identifier, so the paint order that the checks below depend
      // on has to come from `selectedNodes` and not from the container.
      const std::vector<const Node*> nodes = selectedNodes(built.graph, std::set<NodeID>(ids.begin(), ids.end()));
      EXPECT_EQ(pictureColour(built.graph, nodes), c.colour);
      // The file's format is outline here, so an expected full can only have come from the node
      // that supplied the colour, and outline is also what remains when no node qualifies.
      const ShapePickerState state = shapePickerState(built.graph, nodes, ColourSettings{true, outline});
      EXPECT_EQ(state.colour, c.colour);
      EXPECT_EQ(state.format, c.shapeFormat);
      const Node* first = firstInPaintOrder(built.graph, std::set<NodeID>(ids.begin(), ids.end()));
      // Compares addresses, not values: both functions have to lead to the same node object in the
      // graph, so the list can be relied on to begin with the node that is lowest in paint order.
      EXPECT_EQ(nodes.front(), first);
    } while (std::next_permutation(ids.begin(), ids.end()));
  }
}

// A format is marked only if all nodes agree, and having none counts as a value: full beside none
// marks nothing, while none beside none marks the default tile. The diamond note needs both a
// diamond and a detail text on the selected nodes, so neither a bare diamond nor a rectangle with
// detail brings it up.
TEST(InspectorTabsDecisions, StyleAndShapeMarksAndTheDiamondNote) {
  struct Case {
    const char* name;
    std::vector<Spec> nodes;
    // The file's two settings in order: whether colours are shown, then the default format. With
    // the first one false a red node still gives the shape picker no colour.
    ColourSettings file;
    StyleSelection format;
    std::optional<NodeShape> shape;
    bool colouredShapes;
    bool diamondNote;
  } cases[] = {
      {"all without a format mark the default", {{1, R, red}, {2}}, {true, full}, std::optional<NodeFormat>(),
       NodeShape::roundedRect, true, false},
      {"mixed formats mark nothing", {{1, R, {}, full}, {2}}, {true, outline}, std::nullopt, NodeShape::roundedRect,
       false, false},
      {"all full", {{1, R, {}, full}, {2, R, {}, full}}, {true, outline}, std::optional<NodeFormat>(full),
       NodeShape::roundedRect, false, false},
      {"hidden colours leave the shapes uncoloured", {{1, R, red}}, {false, outline}, std::optional<NodeFormat>(),
       NodeShape::roundedRect, false, false},
      {"a circle and a rectangle mark no shape", {{1, NodeShape::circle}, {2}}, {true, outline},
       std::optional<NodeFormat>(), std::nullopt, false, false},
      {"a diamond with detail adds the note", {{1, NodeShape::diamond, {}, {}, {}, {}, "why"}, {2, NodeShape::diamond}},
       {true, outline}, std::optional<NodeFormat>(), NodeShape::diamond, false, true},
      {"a diamond without detail does not", {{1, NodeShape::diamond}}, {true, outline}, std::optional<NodeFormat>(),
       NodeShape::diamond, false, false},
      {"a rectangle with detail does not", {{1, R, {}, {}, {}, {}, "why"}}, {true, outline},
       std::optional<NodeFormat>(), NodeShape::roundedRect, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = build(c.nodes);
    const std::vector<const Node*> nodes = allSelected(built);
    EXPECT_EQ(formatSelection(nodes), c.format);
    const ShapePickerState state = shapePickerState(built.graph, nodes, c.file);
    EXPECT_EQ(state.selected, c.shape);
    EXPECT_EQ(state.colour.has_value(), c.colouredShapes);
    EXPECT_EQ(showsDiamondNote(nodes), c.diamondNote);
  }
  // Reduces the options to their titles in order. That order matters beyond this test, because the
  // tests on real tabs pick tiles by index: 2 is "Full" in the nodes' picker, where the default
  // comes first, but 1 in the file's picker.
  const auto titles = [](const std::vector<StylePicker::Option>& options) {
    QStringList list;
    for (const auto& option : options) list << option.title;
    return list;
  };
  EXPECT_EQ(titles(nodeStyleOptions(full)), (QStringList{"Default: Full", "Outline", "Full"}));
  EXPECT_EQ(titles(nodeStyleOptions(outline)), (QStringList{"Default: Outline", "Outline", "Full"}));
  // The default option stands for having no format of its own, so it carries no value, yet its
  // tile still needs something to draw and takes the file's format for that.
  EXPECT_EQ(nodeStyleOptions(full)[0].value, std::nullopt);
  EXPECT_EQ(nodeStyleOptions(full)[0].drawn, full);
  // The file's picker has no default entry, since the file's format is itself what the nodes'
  // default refers to.
  EXPECT_EQ(titles(fileStyleOptions()), (QStringList{"Outline", "Full"}));
}

// Nodes without an icon do not spoil the agreement: "star" beside none gives "star", and only two
// different icons give nothing. This is looser than the rule for colours and formats, where a
// missing value beside a set one counts as mixed.
TEST(InspectorTabsDecisions, SharedIcons) {
  struct Case {
    const char* name;
    std::vector<Spec> nodes;
    std::optional<std::string> shared;
  } cases[] = {
      {"none carries one", {{1}, {2}}, std::nullopt},
      {"one with and one without share it", {{1, R, {}, {}, {}, "star"}, {2}}, "star"},
      {"the same on both", {{1, R, {}, {}, {}, "star"}, {2, R, {}, {}, {}, "star"}}, "star"},
      {"different ones", {{1, R, {}, {}, {}, "star"}, {2, R, {}, {}, {}, "flag"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sharedIcon(allSelected(build(c.nodes))), c.shared);
  }
}

// Covers the rows for one node and for one connection, then the choice between rows and an
// explaining text. In every case listed exactly one of the two is present: four rows and no text,
// or a text and no rows.
TEST(InspectorTabsDecisions, PropertyRowsAndEmptyTexts) {
  Node plain = makeNode({5, NodeShape::roundedRect, {}, {}, {}, {}, "Some detail", {}, "Plan"});
  // Has a detail text on purpose: a diamond does not show it, so its properties are expected to
  // lack the Detail row altogether, whereas the circle below, with no detail, keeps the row with
  // an empty value.
  Node diamond = makeNode({6, NodeShape::diamond, {}, {}, {}, {}, "kept", {}, ""});
  Node circle = makeNode({7, NodeShape::circle});
  circle.createdBy = ChangeOrigin::agent;
  const Edge child{EdgeID::random(), plain.id, diamond.id, EdgeKind::childOf, "", ChangeOrigin::user, std::nullopt};
  const Edge relates{EdgeID::random(), circle.id, plain.id, EdgeKind::relatesTo, "because", ChangeOrigin::user,
                     std::nullopt};
  const SceneGraph graph({plain, diamond, circle}, {child, relates});
  // Lacks the circle, so the circle's identifier in a selection stands for a node deleted in the
  // meantime, and an edge leading to it has an end that cannot be looked up.
  const SceneGraph withoutTarget({plain, diamond}, {child});
  const SceneGraph missingEnd = withoutTarget;  // the other end's node is not in this graph
  const Edge dangling{EdgeID::random(), plain.id, circle.id, EdgeKind::relatesTo, "", ChangeOrigin::user,
                      std::nullopt};

  using Rows = std::vector<PropertyRow>;
  EXPECT_EQ(nodeProperties(plain), (Rows{{"Title", "Plan"},
                                         {"Detail", "Some detail"},
                                         {"Created by", "You"},
                                         {"About", "n5 · Rectangle"}}));
  EXPECT_EQ(nodeProperties(diamond), (Rows{{"Title", ""}, {"Created by", "You"}, {"About", "n6 · Diamond"}}));
  EXPECT_EQ(nodeProperties(circle),
            (Rows{{"Title", ""}, {"Detail", ""}, {"Created by", "AI"}, {"About", "n7 · Circle"}}));
  // An end is named by its handle and title. The diamond has no title, so it shrinks to "n6" while
  // the other end reads "n5 Plan".
  EXPECT_EQ(edgeProperties(child, graph),
            (Rows{{"Text", ""}, {"Connects", "n5 Plan and n6"}, {"Type", "Child of"}, {"Created by", "You"}}));
  EXPECT_EQ(edgeProperties(relates, graph)[2], (PropertyRow{"Type", "Relates to"}));
  // An end that the graph does not hold becomes "?", and the end that is present keeps its full
  // name.
  EXPECT_EQ(edgeProperties(dangling, missingEnd)[1], (PropertyRow{"Connects", "n5 Plan and ?"}));

  struct Case {
    const char* name;
    const SceneGraph* graph;
    std::set<NodeID> nodes;
    std::set<EdgeID> edges;
    std::size_t rows;
    // Deleted nodes do not count towards the selection: the circle's identifier beside the live
    // node still gives that node's four rows instead of "2 selected". A node and a connection do
    // add up to 2, and having no graph at all reads the same as having nothing selected.
    std::optional<QString> empty;
  } cases[] = {
      {"one node", &graph, {plain.id}, {}, 4, std::nullopt},
      {"one connection", &graph, {}, {child.id}, 4, std::nullopt},
      {"a node and a connection", &graph, {plain.id}, {child.id}, 0,
       QString("2 selected. Select just one to see all of its text here.")},
      {"nothing", &graph, {}, {}, 0, QString("Select a node or connector to see all of its text here.")},
      {"no session", nullptr, {plain.id}, {}, 0, QString("Select a node or connector to see all of its text here.")},
      {"a deleted node and a live one", &withoutTarget, {plain.id, circle.id}, {}, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertiesContent content = propertiesContent(c.graph, c.nodes, c.edges);
    EXPECT_EQ(content.rows.size(), c.rows);
    EXPECT_EQ(content.emptyText, c.empty);
  }
}

// ---- Offscreen, in a canvas window on a project ----

class InspectorTabsTest : public testing::VersionsWindowTest {
 protected:
  // Inserts the node through the session in a user transaction and returns the copy made
  // beforehand. That copy does not follow later changes; it serves for its identifier, and
  // `stored` reads the current state.
  Node add(const Spec& spec) {
    Node made = makeNode(spec);
    session->perform(Transaction{"Add Node", ChangeOrigin::user, {GraphOperation::insertNode(made)}});
    return made;
  }
  // The refresh belongs to the selection here: tests read the inspector straight afterwards,
  // without running the event loop in between.
  void select(const std::set<NodeID>& nodes) {
    window->canvas().interaction().select(nodes);
    window->canvas().refreshUI();
  }
  // `setTab` is static and not tied to one inspector, so the reload is what brings this one to the
  // chosen tab. Each test sets its tab this way instead of relying on the one an earlier test
  // left.
  void show(LibraryTab tab) {
    SuggestionsViewController::setTab(tab);
    inspector().reload();
  }
  SuggestionsViewController& inspector() { return window->suggestions(); }
  /// A node of a new file selected in the Style tab of the shown window, its Colour list open.
  struct OpenColourList {
    Node node;
    // Guarded pointers, because a rebuild of the tab can destroy the combo box together with its
    // list. They turn null then, which lets a test tell a control that survived from one that was
    // replaced.
    QPointer<QComboBox> colours;
    QPointer<QWidget> list;
  };
  // The node has to be selected before the combo box is looked up, and the window exposed before
  // the list opens, since this list is a real window on screen. The checks inside are EXPECT
  // because ASSERT works only in functions returning void; callers must therefore assert the
  // pointers themselves before using them.
  OpenColourList openColourList(const std::filesystem::path& file) {
    open(file);
    OpenColourList opened{add({1}), {}, {}};
    show(LibraryTab::style);
    select({opened.node.id});
    window->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    opened.colours = only<QComboBox>();
    if (!opened.colours) return opened;
    EXPECT_EQ(opened.colours->currentText(), "None");
    opened.colours->showPopup();
    // The view sits inside a popup container that is a window of its own, and it is that window
    // which appears, closes and takes the Escape key.
    opened.list = opened.colours->view()->window();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.list && opened.list->isVisible(); }, 10000));
    return opened;
  }
  /// The poll's change cycle: another connection's commit taken in, the versions read again.
  void takeInOutsideChange() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(window->canvas().refreshIfChangedElsewhere());
    versions.reload();
    // Deferred deletions normally wait for the event loop. Carrying them out here means that a
    // control dropped by the reload is really gone, its guarded pointer null, before the test
    // looks again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  /// The texts of the list's labels, top to bottom.
  QStringList texts() {
    QStringList list;
    // `isVisibleTo` asks whether the label would show if the list did. Most tests leave the window
    // hidden, where `isVisible` would be false for every label.
    for (QLabel* label : inspector().list()->findChildren<QLabel*>())
      if (label->isVisibleTo(inspector().list())) list << label->text();
    return list;
  }
  // Returns the first visible label with exactly this text, or null when there is none, which one
  // test uses to show that a note is absent.
  QLabel* labelled(const QString& text) {
    for (QLabel* label : inspector().list()->findChildren<QLabel*>())
      if (label->text() == text && label->isVisibleTo(inspector().list())) return label;
    return nullptr;
  }
  // Finds the visible control of a type, the last one if there are several and null if there is
  // none. Tests call it again after a change instead of keeping the pointer, because a reload may
  // have put a new control in place of the old.
  template <class T>
  T* only() {
    const QList<T*> found = inspector().list()->findChildren<T*>();
    T* shown = nullptr;
    for (T* each : found)
      if (each->isVisibleTo(inspector().list())) shown = each;
    return shown;
  }
  // The title of the undo command as the menu would show it, which names the last step and so
  // tells which action the inspector recorded.
  std::optional<QString> undo() const { return window->canvas().validate(MenuAction::undo, {}).title; }
  // Reads the node as the session has it now. The node must still be in the graph, as the lookup
  // result is dereferenced directly. Operations that need the old value beside the new one take it
  // from here.
  const Node& stored(const Node& node) { return *session->graph().nodes().get(node.id); }
};

TEST_F(InspectorTabsTest, TheStyleTabShowsTheFileWithNothingSelectedAndChangesIt) {
  open(temp / "file.qmere");
  show(LibraryTab::style);
  EXPECT_EQ(texts(), (QStringList{"This File", "Default Style",
                                  "Nodes without a style of their own use this. Select nodes to change their colour, "
                                  "style and shape."}));
  auto* shows = only<QCheckBox>();
  ASSERT_NE(shows, nullptr);
  EXPECT_EQ(shows->text(), "Show colours");
  EXPECT_TRUE(shows->isChecked());
  auto* picker = only<StylePicker>();
  ASSERT_NE(picker, nullptr);
  // The file's picker lists outline before full, so the selected first tile means that a new file
  // starts with outline.
  EXPECT_TRUE(picker->tiles()[0].first->isSelected());

  picker->tiles()[1].first->click();
  EXPECT_EQ(window->canvas().colours().format, NodeFormat::full);
  // Looked up again because the click on the style tile changed the file, and the reload that
  // follows may have replaced the check box.
  shows = only<QCheckBox>();
  shows->click();
  EXPECT_FALSE(window->canvas().colours().showsColours);
  // The canvas's change comes back as a reload that mirrors it.
  EXPECT_FALSE(only<QCheckBox>()->isChecked());
  EXPECT_TRUE(only<StylePicker>()->tiles()[1].first->isSelected());
}

TEST_F(InspectorTabsTest, PickingAColourAStyleOrAShapeChangesTheSelectionInOneStep) {
  open(temp / "style.qmere");
  const Node a = add({1, NodeShape::roundedRect, PaletteColour::red});
  const Node b = add({2, NodeShape::diamond, {}, {}, {}, {}, "kept"});
  // Stays outside the selection, so each step can show that it leaves other nodes alone.
  const Node c = add({3});
  show(LibraryTab::style);
  select({a.id, b.id});
  EXPECT_EQ(texts().mid(0, 2), (QStringList{"Selected", "2 nodes"}));
  EXPECT_EQ(texts().count("A diamond shows only its title. Its detail text is kept, and shows again in another shape."),
            1);

  auto* colours = only<QComboBox>();
  ASSERT_NE(colours, nullptr);
  // Red beside no colour is mixed, so an extra entry takes index 0 and pushes "None" to 1. It is
  // disabled because it only describes the selection and cannot be chosen.
  EXPECT_EQ(colours->itemText(0), "Mixed");
  EXPECT_EQ(colours->currentIndex(), 0);
  auto* model = qobject_cast<QStandardItemModel*>(colours->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->isEnabled());
  EXPECT_EQ(colours->itemText(1), "None");
  const int teal = colours->findData(QString("teal"));
  ASSERT_GE(teal, 0);
  EXPECT_EQ(colours->itemText(teal), "Teal");
  EXPECT_FALSE(colours->itemIcon(teal).isNull());

  struct Step {
    const char* name;
    std::function<void()> pick;
    const char* undo;
    std::function<bool(const Node&)> changed;
  } steps[] = {
      {"colour",
       [&] {
         auto* popUp = only<QComboBox>();
         popUp->setCurrentIndex(popUp->findData(QString("teal")));
         // Setting the index from code does not emit `activated`, which Qt reserves for a choice
         // by the user, so the test has to send it for the pick to reach the tab.
         emit popUp->activated(popUp->currentIndex());
       },
       "Undo Set Colour", [](const Node& n) { return n.colour == PaletteColour::teal; }},
      {"style", [&] { only<StylePicker>()->tiles()[2].first->click(); }, "Undo Set Style",
       [](const Node& n) { return n.format == NodeFormat::full; }},
      {"shape", [&] { only<ShapePicker>()->tiles()[1].first->click(); }, "Undo Change Shape",
       [](const Node& n) { return n.shape == NodeShape::circle; }},
  };
  // One undo has to revert both nodes, which shows that the pick was a single step. The redo then
  // leaves the change in place, so the steps build up and the nodes end as teal, full circles for
  // the checks after the loop.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.pick();
    EXPECT_TRUE(step.changed(stored(a)));
    EXPECT_TRUE(step.changed(stored(b)));
    EXPECT_FALSE(step.changed(stored(c)));
    EXPECT_EQ(undo(), QString(step.undo));
    window->canvas().undo();
    EXPECT_FALSE(step.changed(stored(a)));
    EXPECT_FALSE(step.changed(stored(b)));
    window->canvas().redo();
    EXPECT_TRUE(step.changed(stored(b)));
  }
  // Now all teal, full circles: the pop-up and both pickers mark them.
  inspector().reload();
  EXPECT_EQ(only<QComboBox>()->currentText(), "Teal");
  EXPECT_TRUE(only<StylePicker>()->tiles()[2].first->isSelected());
  EXPECT_TRUE(only<ShapePicker>()->tiles()[1].first->isSelected());
  // "None" clears the own colour.
  auto* popUp = only<QComboBox>();
  // Index 0 is "None" by now: both nodes are teal, so the "Mixed" entry that held this place at
  // the start is gone.
  popUp->setCurrentIndex(0);
  emit popUp->activated(0);
  EXPECT_EQ(stored(a).colour, std::nullopt);
  EXPECT_EQ(undo(), QString("Undo Use Category Colour"));
}

// An assistant's change arriving while the Colour list is open: the list stays open over the pop-up
// that opened it, the colour chosen in it reaches the nodes, and the tab is rebuilt once it closed.
TEST_F(InspectorTabsTest, TheColourListStaysOpenWhileAnotherConnectionWritesAndItsChoiceIsStored) {
  const auto [a, colours, list] = openColourList(temp / "pop-up.qmere");
  ASSERT_TRUE(colours);
  ASSERT_TRUE(colours->isVisible());
  ASSERT_TRUE(list && list->isVisible());
  // The count taken with the list open is the baseline: it must not move while the list is up, and
  // must have grown after it closed.
  const int reloads = inspector().reloadCount();

  {
    // A second session on the same file plays the other connection. It commits and closes before
    // the window's canvas is asked to look for outside changes.
    ProjectSession assistant = ProjectSession::open(session->url());
    testing::performAddNode(assistant, "From Claude", ChangeOrigin::agent);
    assistant.close();
  }
  takeInOutsideChange();
  ASSERT_TRUE(colours);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(inspector().reloadCount(), reloads);

  // Teal chosen in the open list with the keyboard.
  QAbstractItemView* items = colours->view();
  // Only moves the highlight within the list; the Return key that follows is what makes the choice
  // and closes it.
  items->setCurrentIndex(items->model()->index(colours->findData(QString("teal")), 0));
  QTest::keyClick(items, Qt::Key_Return);
  EXPECT_FALSE(list && list->isVisible());
  EXPECT_EQ(stored(a).colour, PaletteColour::teal);
  EXPECT_EQ(undo(), QString("Undo Set Colour"));
  // The rebuild that waited, from the event loop; the new controls show from there too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return only<QComboBox>() && only<QComboBox>() != colours; }, 10000));
  EXPECT_GT(inspector().reloadCount(), reloads);
  EXPECT_EQ(only<QComboBox>()->currentText(), "Teal");
  window->window()->hide();
}

// The Colour list dismissed with Escape after another connection coloured the node under it:
// nothing is chosen, so nothing but the rebuild that waited for the list brings the tab up to date,
// and it does as soon as the list is gone.
TEST_F(InspectorTabsTest, TheColourListDismissedWithEscapeLeavesTheTabShowingWhatAnotherConnectionWrote) {
  const auto [a, colours, list] = openColourList(temp / "escape.qmere");
  ASSERT_TRUE(colours);
  ASSERT_TRUE(list && list->isVisible());

  // An assistant colours the node while the list is open; the poll takes it in.
  {
    ProjectSession assistant = ProjectSession::open(session->url());
    assistant.perform(Transaction{"Set Colour", ChangeOrigin::agent,
                                  {GraphOperation::setColour(a.id, std::nullopt, PaletteColour::teal)}});
    assistant.close();
  }
  takeInOutsideChange();
  ASSERT_TRUE(list && list->isVisible());

  // Escape pressed on the keyboard, through the window system to the open list.
  QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !list || !list->isVisible(); }, 10000));
  // Teal is the assistant's colour. Finding it still stored shows that Escape did not write the
  // "None" that the combo box displayed when the list opened.
  EXPECT_EQ(stored(a).colour, PaletteColour::teal);
  ASSERT_TRUE(QTest::qWaitFor([&] { return only<QComboBox>() && only<QComboBox>()->currentText() == "Teal"; }, 10000))
      << "the tab still shows " << (only<QComboBox>() ? only<QComboBox>()->currentText().toStdString() : "nothing");
  window->window()->hide();
}

// Another connection changes the selected node: the style tab keeps its controls for what they do
// not show (a title, a detail text, the paint order) and is built again, showing it, for a colour,
// a style or a shape.
TEST_F(InspectorTabsTest, TheStyleTabFollowsEveryChangeOfLookAndKeepsItsControlsForTheRest) {
  // Works for both pickers, whose tiles come as pairs of a widget and the value it stands for. A
  // value that has no tile counts as not selected, so the check fails instead of passing
  // unnoticed.
  const auto tileSelected = [](const auto& tiles, const auto& value) {
    for (const auto& [tile, shown] : tiles)
      if (shown == value) return tile->isSelected();
    return false;
  };
  const struct Case {
    const char* name;
    std::function<GraphOperation(const Node&)> change;
    // Whether the very same combo box must still be there afterwards. Title, detail text and paint
    // order keep it; colour, style and shape replace it.
    bool kept;
    std::function<bool()> shows;
  } cases[] = {
      {"a title", [](const Node& n) { return GraphOperation::setLabel(n.id, n.label, "Launch"); }, true,
       [this] { return only<QComboBox>()->currentText() == "None"; }},
      {"a detail text", [](const Node& n) { return GraphOperation::setDetail(n.id, n.detail, "Why"); }, true,
       [this] { return !labelled("A diamond shows only its title. Its detail text is kept, and shows again in another shape."); }},
      {"the paint order", [](const Node& n) { return GraphOperation::setZ(n.id, n.z, n.z + 5); }, true,
       [this] { return only<QComboBox>()->currentText() == "None"; }},
      {"a colour", [](const Node& n) { return GraphOperation::setColour(n.id, n.colour, PaletteColour::teal); }, false,
       [this] { return only<QComboBox>()->currentText() == "Teal"; }},
      {"a style", [](const Node& n) { return GraphOperation::setFormat(n.id, n.format, NodeFormat::full); }, false,
       [&] { return tileSelected(only<StylePicker>()->tiles(), std::optional(NodeFormat::full)); }},
      {"a shape", [](const Node& n) { return GraphOperation::setShape(n.id, n.shape, NodeShape::circle); }, false,
       [&] { return tileSelected(only<ShapePicker>()->tiles(), NodeShape::circle); }},
  };
  // Numbers the files so that every case starts from a new one, with a plain node and nothing left
  // over from the case before.
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(temp / ("look-" + std::to_string(++file) + ".qmere"));
    const Node node = add({1});
    show(LibraryTab::style);
    select({node.id});
    const QPointer<QComboBox> before = only<QComboBox>();
    ASSERT_TRUE(before);
    {
      ProjectSession assistant = ProjectSession::open(session->url());
      assistant.perform(Transaction{"Change", ChangeOrigin::agent, {c.change(stored(node))}});
      assistant.close();
    }
    takeInOutsideChange();
    ASSERT_NE(only<QComboBox>(), nullptr);
    // The check above rules out null, which matters here: a deleted combo box leaves `before`
    // null, and two nulls would otherwise compare as kept. A new control at the old address cannot
    // be mistaken for the old one either.
    EXPECT_EQ(only<QComboBox>() == before.data(), c.kept);
    EXPECT_TRUE(c.shows());
  }
}

TEST_F(InspectorTabsTest, PickingAnIconPutsItOnTheSelectionAndEscapeClearsThenDismisses) {
  open(temp / "icons.qmere");
  const Node a = add({1});
  const Node b = add({2});
  show(LibraryTab::icons);
  // Kept for the whole test, unlike the style tab's controls: selection changes, picks and a
  // switch of tabs update or hide this grid without replacing it.
  IconGridView* grid = inspector().icons();
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->isVisibleTo(&inspector()));
  EXPECT_EQ(grid->hint()->text(), "Select a node to give it an icon.");
  ASSERT_FALSE(grid->buttons().empty());
  for (const auto& [key, button] : grid->buttons()) EXPECT_FALSE(button->isEnabled());

  select({a.id, b.id});
  EXPECT_EQ(grid->hint()->text(), "Click an icon to put it on all 2 selected nodes.");
  // Neither node has an icon yet, so the button for having none is the checked one. Clicking it
  // further down removes the icon again.
  EXPECT_TRUE(grid->buttons().at("")->isChecked());
  const auto picked = std::next(grid->buttons().begin());
  // The name is taken from the grid itself, so the test does not depend on a particular icon being
  // offered.
  const std::string slug = picked->first;
  picked->second->click();
  EXPECT_EQ(stored(a).icon, slug);
  EXPECT_EQ(stored(b).icon, slug);
  EXPECT_EQ(undo(), QString("Undo Set Icon"));
  EXPECT_TRUE(grid->buttons().at(slug)->isChecked());
  EXPECT_FALSE(grid->buttons().at("")->isChecked());
  grid->buttons().at("")->click();
  EXPECT_EQ(stored(a).icon, std::nullopt);

  // Another tab hides the grid; the icons tab shows it again, the same one.
  show(LibraryTab::style);
  EXPECT_FALSE(grid->isVisibleTo(&inspector()));
  inspector().beginIcons();
  EXPECT_EQ(inspector().icons(), grid);
  EXPECT_TRUE(grid->isVisibleTo(&inspector()));

  int dismissed = 0;
  inspector().onDismissIconSearch = [&] { ++dismissed; };
  QLineEdit* search = grid->searchField();
  search->setText("star");
  ASSERT_EQ(grid->query(), "star");
  // With a query Escape brings the full grid back and hands the keyboard back; without, it only
  // hands it back.
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_EQ(search->text(), "");
  EXPECT_EQ(grid->query(), "");
  EXPECT_EQ(dismissed, 1);
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_EQ(grid->query(), "");
  EXPECT_EQ(dismissed, 2);
}

TEST_F(InspectorTabsTest, ThePropertiesOfANodeAndOfAConnection) {
  open(temp / "properties.qmere");
  const Node plan = add({5, NodeShape::roundedRect, {}, {}, {}, {}, "", {}, "Plan"});
  const Node risk = add({6, NodeShape::diamond, {}, {}, {}, {}, "", {}, "Risk"});
  const Edge edge{EdgeID::random(), plan.id, risk.id, EdgeKind::relatesTo, "", ChangeOrigin::user, std::nullopt};
  session->perform(Transaction{"Connect", ChangeOrigin::user, {GraphOperation::insertEdge(edge)}});
  show(LibraryTab::properties);
  EXPECT_TRUE(inspector().emptyLabel()->isVisibleTo(&inspector()));
  EXPECT_EQ(inspector().emptyLabel()->text(), "Select a node or connector to see all of its text here.");

  select({plan.id});
  EXPECT_FALSE(inspector().emptyLabel()->isVisibleTo(&inspector()));
  // The node has no detail, so its row carries an empty value, and the tab writes "None" in its
  // place.
  EXPECT_EQ(texts(), (QStringList{"Title", "Plan", "Detail", "None", "Created by", "You", "About", "n5 · Rectangle"}));
  QLabel* value = labelled("Plan");
  ASSERT_NE(value, nullptr);
  // Titles are typed by users, so plain text keeps any markup in them as it was written instead of
  // letting the label interpret it.
  EXPECT_EQ(value->textFormat(), Qt::PlainText);
  EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
  QLabel* none = labelled("None");
  ASSERT_NE(none, nullptr);
  // The "None" stands in for a missing value and is not content, so it is drawn in the tertiary
  // colour and cannot be selected for copying.
  EXPECT_FALSE(none->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(none->palette().color(QPalette::WindowText), Theme::current().tertiary);

  // From here the inspector is told directly, without the canvas. It keeps nodes and connections
  // separately, so the nodes have to be cleared first for the connection to be the only thing
  // selected.
  inspector().selectionChanged({});
  inspector().edgeSelectionChanged({edge.id});
  EXPECT_EQ(texts(), (QStringList{"Text", "None", "Connects", "n5 Plan and n6 Risk", "Type", "Relates to",
                                  "Created by", "You"}));
  // The connection was not cleared, so the node joins it and the count reads 2, which replaces the
  // rows with the text.
  inspector().selectionChanged({plan.id});
  EXPECT_TRUE(inspector().emptyLabel()->isVisibleTo(&inspector()));
  EXPECT_EQ(inspector().emptyLabel()->text(), "2 selected. Select just one to see all of its text here.");
}

}  // namespace
}  // namespace quillmere
