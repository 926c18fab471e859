// The overview a thumbnail draws of a canvas too large to be drawn as it is, sampled pixel by pixel:
// two crowded clusters with empty canvas between them, one plain and one coloured, each a field of
// nodes around a far denser core, and a lone node off to the side.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>
#include <numbers>
#include <vector>

#include "Labels/ExportBounds.hpp"
#include "NodeMetrics.hpp"
#include "Rendering/Palette.hpp"
#include "Start/Thumbnails.hpp"
#include "System/Theme.hpp"

namespace quillmere {
namespace {

class Canvas {
 public:
  /// `count` nodes spread evenly over the disc of `radius` around `centre`, each the child of a
  /// near neighbour in the disc.
  void disc(Point centre, double radius, int count, std::optional<PaletteColour> colour) {
    const std::size_t first = nodes_.size();
    for (int i = 0; i < count; ++i) {
      // The sunflower's spiral: even spacing without a grid's rows.
      const double r = radius * std::sqrt((i + 0.5) / count);
      const double angle = i * std::numbers::pi * (3 - std::sqrt(5.0));
      add(Point{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)}, colour);
      if (i >= 21) connect(nodes_.size() - 1, first + static_cast<std::size_t>(i - 21));
    }
  }

  void add(Point at, std::optional<PaletteColour> colour) {
    nodes_.push_back(Node::make(NodeID::random(), NodeHandle(static_cast<std::int64_t>(nodes_.size()) + 1),
                                NodeShape::roundedRect, NodeGeometry{at, 1}, "Idea", "", std::nullopt, std::nullopt,
                                colour, std::nullopt, std::nullopt, false, Date{0}, ChangeOrigin::user, std::nullopt));
  }

  SceneGraph graph() const { return SceneGraph(nodes_, edges_); }

 private:
  void connect(std::size_t child, std::size_t parent) {
    edges_.push_back(Edge{EdgeID::random(), nodes_[child].id, nodes_[parent].id, EdgeKind::childOf, "",
                          ChangeOrigin::user, std::nullopt});
  }

  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
};

/// A thumbnail and where the canvas's points fall in it.
struct Picture {
  QImage image;
  Rect bounds;
  double scale;

  QPoint at(Point world) const {
    return QPoint(static_cast<int>((world.x - bounds.minX()) * scale), static_cast<int>((world.y - bounds.minY()) * scale));
  }
  /// The mean colour of the pixels within `radius` of `centre` (in pixels).
  QColor mean(QPoint centre, int radius) const {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
      for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        r += pixel.redF(), g += pixel.greenF(), b += pixel.blueF(), ++n;
      }
    return QColor::fromRgbF(static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n));
  }
};

Picture thumbnailOf(const SceneGraph& graph, const Theme& theme) {
  const std::optional<QImage> image = thumbnailImage(graph, 2, theme);
  EXPECT_TRUE(image);
  const Rect bounds = exportBounds(graph);
  const double scale = 2 * thumbnailFit(bounds.size);
  EXPECT_TRUE(drawsOverview(scale));
  return Picture{image ? image->convertToFormat(QImage::Format_ARGB32) : QImage(), bounds, scale};
}

/// How far a colour stands out from the canvas: its grey's distance from the canvas's grey.
int standing(const QColor& colour, bool dark) { return std::abs(qGray(colour.rgb()) - qGray(Palette::canvas(dark).rgb())); }

double hueDistance(const QColor& a, const QColor& b) {
  const double d = std::abs(a.hueF() - b.hueF());
  return std::min(d, 1 - d);
}

Theme themeOf(Appearance appearance) { return Theme::make(Theme::standardPalette(appearance)); }

// Each cluster holds some 18,000 nodes in a thumbnail a few hundred pixels wide: a field of about
// one node per pixel around a core of several per pixel.
TEST(ThumbnailOverview, ACrowdedCanvasShowsWhereItsNodesLieHowDenseAndInWhatColour) {
  constexpr double radius = 10'000;
  const Point plain{0, 0}, coloured{4 * radius, 0}, lone{2 * radius, -0.9 * radius};
  Canvas canvas;
  for (const auto& [centre, colour] : {std::pair{plain, std::optional<PaletteColour>()},
                                       std::pair{coloured, std::optional(PaletteColour::green)}}) {
    canvas.disc(centre, radius, 12'000, colour);
    canvas.disc(centre, radius / 4, 6'000, colour);
  }
  canvas.add(lone, std::nullopt);
  const SceneGraph graph = canvas.graph();

  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const Theme theme = themeOf(appearance);
    SCOPED_TRACE(theme.dark ? "dark" : "light");
    const Picture picture = thumbnailOf(graph, theme);
    ASSERT_FALSE(picture.image.isNull());
    const QRgb background = Palette::canvas(theme.dark).rgb();

    // Between the clusters the canvas shows, untouched.
    const QPoint gapFrom = picture.at(Point{1.5 * radius, -0.5 * radius});
    const QPoint gapTo = picture.at(Point{2.5 * radius, 0.5 * radius});
    int touched = 0;
    for (int y = gapFrom.y(); y <= gapTo.y(); ++y)
      for (int x = gapFrom.x(); x <= gapTo.x(); ++x) touched += picture.image.pixel(x, y) != background;
    EXPECT_EQ(touched, 0) << "pixels drawn in the empty space between the clusters";

    // A lone node far from the rest still shows.
    int loneStands = 0;
    const QPoint loneAt = picture.at(lone);
    for (int y = loneAt.y() - 1; y <= loneAt.y() + 1; ++y)
      for (int x = loneAt.x() - 1; x <= loneAt.x() + 1; ++x)
        loneStands = std::max(loneStands, standing(picture.image.pixelColor(x, y), theme.dark));
    EXPECT_GT(loneStands, 24);

    const QColor green = Palette::shade(PaletteColour::green, theme.dark);
    for (const Point centre : {plain, coloured}) {
      SCOPED_TRACE(centre.x == 0 ? "plain cluster" : "green cluster");
      const QColor core = picture.mean(picture.at(centre), 2);
      const QColor field = picture.mean(picture.at(Point{centre.x, centre.y + 0.7 * radius}), 2);
      // Inside the cluster everything is drawn, and the crowded core deeper than the field around it.
      EXPECT_GT(standing(field, theme.dark), 30);
      EXPECT_GT(standing(core, theme.dark), standing(field, theme.dark) + 30) << "the cluster is one flat colour";
      if (centre.x == coloured.x)
        for (const QColor& sample : {core, field}) {
          EXPECT_LT(hueDistance(sample, green), 0.04) << "hue " << sample.hueF() << " against " << green.hueF();
          EXPECT_GT(sample.saturationF(), 0.15);
        }
      else
        EXPECT_LT(field.saturationF(), 0.05);
    }
  }
}

// Where the overview shows nodes larger than a pixel, each is drawn at its size in its own colour,
// as a smaller canvas's thumbnail shows it.
TEST(ThumbnailOverview, NodesLargerThanAPixelAreDrawnWholeInTheirColour) {
  Canvas canvas;
  const Point plain{0, 0}, coloured{3000, 1200};
  canvas.add(plain, std::nullopt);
  canvas.add(coloured, PaletteColour::orange);
  const SceneGraph graph = canvas.graph();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const Theme theme = themeOf(appearance);
    SCOPED_TRACE(theme.dark ? "dark" : "light");
    const Picture picture = thumbnailOf(graph, theme);
    ASSERT_FALSE(picture.image.isNull());
    const Size size = baseSize(NodeShape::roundedRect);
    ASSERT_GT(size.width * picture.scale, 4);
    ASSERT_GT(size.height * picture.scale, 4);
    EXPECT_EQ(picture.image.pixel(picture.at(plain)), Palette::nodeStroke(theme.dark).rgb());
    EXPECT_EQ(picture.image.pixel(picture.at(coloured)), Palette::shade(PaletteColour::orange, theme.dark).rgb());
    EXPECT_EQ(picture.image.pixel(picture.at(Point{1500, 600 + size.height})), Palette::canvas(theme.dark).rgb());
  }
}

}  // namespace
}  // namespace quillmere
