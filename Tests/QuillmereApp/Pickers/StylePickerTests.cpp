// The style and shape pickers: which tile is marked, the pictures' colours and the node they come
// from (stable whatever order the selection is in), the tiles' pictures sampled in light and dark
// (redrawn, not rebuilt, on a palette change), and clicks reporting the tile's value once.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <random>

#include "Pickers/ShapePicker.hpp"
#include "Pickers/StylePicker.hpp"
#include "Rendering/Palette.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::near;
using testing::PaletteScope;

const std::optional<NodeFormat> noFormat;
const std::optional<NodeFormat> outline = NodeFormat::outline;
const std::optional<NodeFormat> full = NodeFormat::full;

TEST(StylePickerDecisions, TileMarks) {
  struct Case {
    const char* name;
    StyleSelection selected;
    std::optional<NodeFormat> value;
    bool marked;
  };
  const Case cases[] = {
      {"absent marks the default tile", std::nullopt, noFormat, false},
      {"absent marks a matching format", std::nullopt, full, false},
      {"none marks the default tile", StyleSelection(noFormat), noFormat, true},
      {"none leaves a format", StyleSelection(noFormat), outline, false},
      {"a format marks its tile", StyleSelection(outline), outline, true},
      {"a format leaves another", StyleSelection(outline), full, false},
      {"a format leaves the default tile", StyleSelection(full), noFormat, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(styleTileMarked(c.selected, c.value), c.marked);
  }
}

TEST(StylePickerDecisions, PictureColours) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    EXPECT_EQ(pictureColours(std::nullopt, true, dark), (PictureColours{Palette::nodeStroke(dark), Palette::nodeFill(dark)}));
    EXPECT_EQ(pictureColours(PaletteColour::teal, false, dark),
              (PictureColours{Palette::shade(PaletteColour::teal, dark), Palette::nodeFill(dark)}));
    EXPECT_EQ(pictureColours(PaletteColour::teal, true, dark),
              (PictureColours{Palette::shade(PaletteColour::teal, dark), Palette::wash(PaletteColour::teal, dark, 2.2)}));
  }
}

Node makeNode(std::int64_t handle, double z) {
  return Node::make(NodeID::random(), NodeHandle(handle), NodeShape::roundedRect, {{0, 0}, 1}, "", "", {}, {}, {}, {}, z,
                    false, {}, ChangeOrigin::user, {});
}

TEST(StylePickerDecisions, FirstInPaintOrderIsStableWhateverTheSelectionOrder) {
  // Random identifiers order the selection set differently on every round; the answer must not move.
  std::mt19937 random(43);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<Node> nodes = {makeNode(4, 2), makeNode(7, 1), makeNode(2, 1), makeNode(9, 5)};
    std::shuffle(nodes.begin(), nodes.end(), random);
    const SceneGraph graph(nodes, {});
    std::set<NodeID> selection;
    for (const Node& node : nodes)
      if (node.handle.number != 9) selection.insert(node.id);
    selection.insert(NodeID::random());  // a node no longer in the graph is passed over
    const Node* first = firstInPaintOrder(graph, selection);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->handle.number, 2);  // lowest z, then lowest handle
  }
  EXPECT_EQ(firstInPaintOrder(SceneGraph(), {NodeID::random()}), nullptr);
  EXPECT_EQ(firstInPaintOrder(SceneGraph(), {}), nullptr);
}

std::vector<StylePicker::Option> styleOptions() {
  return {{"Default: Full", noFormat, full}, {"Outline", outline, outline}, {"Full", full, full}};
}

QColor pixel(StyleTile& tile, QPoint inPicture) {
  return tile.grab().toImage().pixelColor(tile.pictureRect().topLeft() + inPicture);
}

// Points of the card picture: inside the card above the divider, and the badge's dot.
const QPoint cardFill(50, 16);
const QPoint badgeDot(8, 11);

TEST(StylePickerWidget, MarksAndPicturesFollowTheAppearance) {
  PaletteScope light(Appearance::light);
  StylePicker picker(styleOptions(), PaletteColour::blue, StyleSelection(noFormat));
  picker.resize(3 * 80, picker.sizeHint().height());
  picker.show();
  ASSERT_EQ(picker.tiles().size(), 3u);
  EXPECT_TRUE(picker.tiles()[0].first->isSelected());
  EXPECT_FALSE(picker.tiles()[1].first->isSelected());
  EXPECT_FALSE(picker.tiles()[2].first->isSelected());
  EXPECT_EQ(picker.tiles()[0].first->toolTip(), "Default: Full");

  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    PaletteScope scope(appearance);  // the same picker, redrawn in the other mode
    const bool dark = appearance == Appearance::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    StyleTile& byDefault = *picker.tiles()[0].first;
    StyleTile& outlined = *picker.tiles()[1].first;
    EXPECT_TRUE(near(pixel(byDefault, cardFill), Palette::wash(PaletteColour::blue, dark, 2.2)));
    EXPECT_TRUE(near(pixel(outlined, cardFill), Palette::nodeFill(dark)));
    EXPECT_TRUE(near(pixel(outlined, badgeDot), Palette::shade(PaletteColour::blue, dark)));
    // The marked tile's border is the accent, 2 points wide; the others' is not.
    const QImage marked = byDefault.grab().toImage(), plain = outlined.grab().toImage();
    EXPECT_TRUE(near(marked.pixelColor(1, marked.height() / 2), Theme::current().accent));
    EXPECT_FALSE(near(plain.pixelColor(1, plain.height() / 2), Theme::current().accent));
  }
}

// At the inspector's width the desktop's face, wider than the one the tile was drawn for, would cut
// "Default: Outline": a title takes a smaller size (down to 8 points) before it is cut at its end.
TEST(StylePickerWidget, ATitleShrinksToFitBeforeItIsCut) {
  const std::vector<StylePicker::Option> options = {
      {"Default: Outline", noFormat, outline}, {"Outline", outline, outline}, {"Full", full, full}};
  for (const int width : {240, 256}) {
    SCOPED_TRACE(width);
    StylePicker picker(options, PaletteColour::blue, std::nullopt);
    picker.resize(width, picker.sizeHint().height());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    for (const auto& [tile, value] : picker.tiles()) {
      SCOPED_TRACE(tile->title().toStdString());
      EXPECT_EQ(tile->shownTitle(), tile->title());
      EXPECT_GE(tile->titleFont().pixelSize(), 8);
    }
    EXPECT_EQ(picker.tiles()[1].first->titleFont().pixelSize(), 10);  // "Outline" keeps the full size
  }
  // Too long for any size: cut at its end, at the least size.
  StylePicker narrow({{"A title far too long for any tile", noFormat, outline}}, PaletteColour::blue, std::nullopt);
  narrow.resize(80, narrow.sizeHint().height());
  narrow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
  StyleTile& tile = *narrow.tiles()[0].first;
  EXPECT_EQ(tile.titleFont().pixelSize(), 8);
  EXPECT_TRUE(tile.shownTitle().endsWith(QChar(0x2026)));
}

TEST(StylePickerWidget, UncolouredPictureIgnoresTheColour) {
  PaletteScope dark(Appearance::dark);
  StylePicker picker({{"Plain", noFormat, std::nullopt}}, PaletteColour::red, std::nullopt);
  picker.resize(80, picker.sizeHint().height());
  StyleTile& tile = *picker.tiles()[0].first;
  EXPECT_FALSE(tile.isSelected());
  EXPECT_TRUE(near(pixel(tile, cardFill), Palette::nodeFill(true)));
  EXPECT_TRUE(near(pixel(tile, badgeDot), Palette::nodeStroke(true)));
}

TEST(StylePickerWidget, ClickReportsTheValueOnce) {
  StylePicker picker(styleOptions(), PaletteColour::green, StyleSelection(full));
  picker.resize(240, picker.sizeHint().height());
  picker.show();
  std::vector<std::optional<NodeFormat>> picked;
  picker.onPick = [&](std::optional<NodeFormat> value) { picked.push_back(value); };
  QTest::mouseClick(picker.tiles()[0].first, Qt::LeftButton);  // reports the value, not the drawn format
  QTest::mouseClick(picker.tiles()[2].first, Qt::LeftButton);  // the marked tile still reports
  picker.tiles()[1].first->click();                             // the accessibility press
  EXPECT_EQ(picked, (std::vector<std::optional<NodeFormat>>{noFormat, full, outline}));
}

TEST(ShapePickerWidget, TilesMarksTooltipsAndPictures) {
  struct Case {
    std::optional<NodeShape> selected;
    std::optional<PaletteColour> colour;
    NodeFormat format;
    Appearance appearance;
  };
  const Case cases[] = {
      {NodeShape::diamond, PaletteColour::purple, NodeFormat::full, Appearance::light},
      {std::nullopt, std::nullopt, NodeFormat::full, Appearance::dark},
      {NodeShape::circle, PaletteColour::orange, NodeFormat::outline, Appearance::dark},
  };
  // A point inside each shape, clear of the title and detail bars.
  const std::map<NodeShape, QPoint> inside = {
      {NodeShape::roundedRect, {12, 30}}, {NodeShape::circle, {22, 20}}, {NodeShape::diamond, {20, 20}}};
  for (const Case& c : cases) {
    PaletteScope scope(c.appearance);
    const bool dark = c.appearance == Appearance::dark;
    SCOPED_TRACE(::testing::Message() << "selected " << (c.selected ? int(*c.selected) : -1) << (dark ? " dark" : " light"));
    ShapePicker picker(c.selected, c.colour, c.format);
    picker.resize(240, picker.sizeHint().height());
    ASSERT_EQ(picker.tiles().size(), 3u);
    const PictureColours colours = pictureColours(c.colour, c.format == NodeFormat::full, dark);
    const char* titles[] = {"Rectangle", "Circle", "Diamond"};
    for (std::size_t i = 0; i < 3; ++i) {
      auto [tile, shape] = picker.tiles()[i];
      EXPECT_EQ(tile->title(), titles[i]);
      EXPECT_EQ(tile->isSelected(), c.selected == shape);
      EXPECT_TRUE(near(pixel(*tile, inside.at(shape)), colours.fill));
    }
    EXPECT_EQ(picker.tiles()[0].first->toolTip(), "Rectangle");
    EXPECT_EQ(picker.tiles()[2].first->toolTip(),
              "Diamond: a title only. Detail text is kept, and shows again in another shape.");
  }
}

TEST(ShapePickerWidget, ClickReportsTheShapeOnce) {
  ShapePicker picker(NodeShape::circle, PaletteColour::pink, NodeFormat::outline);
  picker.resize(240, picker.sizeHint().height());
  picker.show();
  std::vector<NodeShape> picked;
  picker.onPick = [&](NodeShape shape) { picked.push_back(shape); };
  QTest::mouseClick(picker.tiles()[2].first, Qt::LeftButton);
  QTest::mouseClick(picker.tiles()[1].first, Qt::LeftButton);
  EXPECT_EQ(picked, (std::vector<NodeShape>{NodeShape::diamond, NodeShape::circle}));
}

}  // namespace
}  // namespace quillmere
