#include "Start/ThumbnailOverview.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Export/PNGExporter.hpp"
#include "NodeMetrics.hpp"
#include "Rendering/Palette.hpp"

namespace quillmere {

namespace {

/// How much of its pixel a node under a pixel counts for, however small it is: enough that a lone
/// node shows, little enough that a field of about one node per pixel reads as a tone lighter than
/// a node's own colour, not as a block of it.
constexpr float nodePresence = 0.5f;
/// The most a crowd of connections darkens a pixel, and how fast it gets there per pixel of line.
constexpr float lineInkMost = 0.55f;
constexpr float lineInkRate = 0.8f;
/// How much more a coloured node weighs than a plain one in its pixel's hue: colour is what a
/// person set apart, and should not drown in the grey of the nodes around it.
constexpr float colourWeight = 3.0f;
/// How far the busiest pixels go past a node's own colour, away from the canvas.
constexpr float crowdDepth = 0.45f;
/// The crowd (in nodes' presence per pixel) that counts as busiest when no pixel is busier: below
/// it, a canvas's crowds are not drawn as deep as they go.
constexpr float leastBusiest = 4.0f;
/// The share of crowded pixels taken as the busiest, so that a few nodes stacked on one spot do
/// not pale every other crowd.
constexpr double busiestShare = 0.99;

struct Colour {
  float r, g, b;
  /// Its weight in the mean hue of a pixel.
  float weight = 1;
};

Colour colourOf(const QColor& colour) {
  return {static_cast<float>(colour.redF()), static_cast<float>(colour.greenF()), static_cast<float>(colour.blueF())};
}

Colour coloured(const QColor& colour) {
  Colour weighed = colourOf(colour);
  weighed.weight = colourWeight;
  return weighed;
}

/// What falls in each pixel, summed over the canvas.
class Density {
 public:
  Density(int width, int height)
      : width_(width), height_(height), size_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
        cover_(size_), count_(size_), weight_(size_), r_(size_), g_(size_), b_(size_), line_(size_) {}

  int width() const { return width_; }
  int height() const { return height_; }

  /// A node over `rect` (pixels) in `colour`: its area where it covers pixels, and one node's
  /// presence at its centre, shared by the four pixels nearest to it.
  void addNode(const QRectF& rect, bool round, Colour colour) {
    if (!(rect.width() > 0 && rect.height() > 0 && std::isfinite(rect.right()) && std::isfinite(rect.bottom())))
      return;
    // Shapes too small to show their form count by their area alone.
    const bool traced = round && rect.width() >= 2 && rect.height() >= 2;
    const float areaShare = round && !traced ? static_cast<float>(std::numbers::pi / 4) : 1.0f;
    const int x0 = std::max(0, static_cast<int>(std::floor(rect.left())));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(rect.right())) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(rect.top())));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(rect.bottom())) - 1);
    for (int y = y0; y <= y1; ++y) {
      const double overlapY = std::min<double>(y + 1, rect.bottom()) - std::max<double>(y, rect.top());
      if (overlapY <= 0) continue;
      for (int x = x0; x <= x1; ++x) {
        const double overlapX = std::min<double>(x + 1, rect.right()) - std::max<double>(x, rect.left());
        if (overlapX <= 0) continue;
        const float covered =
            traced ? ellipseShare(rect, x, y) : static_cast<float>(overlapX * overlapY) * areaShare;
        add(x, y, covered, 0, colour);
      }
    }
    const double cx = rect.center().x() - 0.5, cy = rect.center().y() - 0.5;
    const int ix = static_cast<int>(std::floor(cx)), iy = static_cast<int>(std::floor(cy));
    const auto ax = static_cast<float>(cx - ix), ay = static_cast<float>(cy - iy);
    add(ix, iy, 0, (1 - ax) * (1 - ay), colour);
    add(ix + 1, iy, 0, ax * (1 - ay), colour);
    add(ix, iy + 1, 0, (1 - ax) * ay, colour);
    add(ix + 1, iy + 1, 0, ax * ay, colour);
  }

  /// A connection from `from` to `to` (pixels): the length of it that runs through each pixel,
  /// shared between the two pixels nearest across its way.
  void addLine(QPointF from, QPointF to) {
    const double dx = to.x() - from.x(), dy = to.y() - from.y();
    const bool steep = std::abs(dy) > std::abs(dx);
    // Walk along the major axis a: one step per column (or row) it crosses.
    double a0 = steep ? from.y() : from.x(), a1 = steep ? to.y() : to.x();
    double b0 = steep ? from.x() : from.y(), b1 = steep ? to.x() : to.y();
    if (a0 > a1) {
      std::swap(a0, a1);
      std::swap(b0, b1);
    }
    const double run = a1 - a0;
    if (!(run > 1e-9 && std::isfinite(run) && std::isfinite(b0) && std::isfinite(b1))) return;
    const double slope = (b1 - b0) / run;
    const double perUnit = std::sqrt(1 + slope * slope);
    const int last = static_cast<int>(std::floor(a1));
    for (int a = static_cast<int>(std::floor(a0)); a <= last; ++a) {
      const double start = std::max<double>(a, a0), end = std::min<double>(a + 1, a1);
      if (end <= start) continue;
      const auto length = static_cast<float>((end - start) * perUnit);
      const double across = b0 + slope * ((start + end) / 2 - a0) - 0.5;
      const int b = static_cast<int>(std::floor(across));
      const auto share = static_cast<float>(across - b);
      addLine(steep, a, b, length * (1 - share));
      addLine(steep, a, b + 1, length * share);
    }
  }

  /// The picture: connections under nodes on the canvas colour.
  QImage paint(const Theme& theme) const {
    const Colour canvas = colourOf(Palette::canvas(theme.dark));
    const Colour line = colourOf(Palette::edge(theme.dark));
    const float busiest = busiestCrowd();
    const float depthPerLog = crowdDepth / std::log(busiest);
    QImage image(width_, height_, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    for (int y = 0; y < height_; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width_; ++x) {
        const std::size_t i = index(x, y);
        const float lineInk = lineInkMost * (1 - std::exp(-lineInkRate * line_[i]));
        Colour out{canvas.r + (line.r - canvas.r) * lineInk, canvas.g + (line.g - canvas.g) * lineInk,
                   canvas.b + (line.b - canvas.b) * lineInk};
        if (weight_[i] > 0) {
          const float crowd = nodePresence * count_[i];
          const float ink = std::max(std::min(1.0f, cover_[i]), std::sqrt(std::min(1.0f, crowd)));
          // A crowd past one node's full presence goes deeper, the busiest pixels deepest: darker
          // on a light canvas, lighter on a dark one, in the same hue.
          const float depth = crowd > 1 ? std::min(crowdDepth, depthPerLog * std::log(crowd)) : 0;
          const auto deepen = [&](float c) { return theme.dark ? 1 - (1 - c) * (1 - depth) : c * (1 - depth); };
          const Colour node{deepen(r_[i] / weight_[i]), deepen(g_[i] / weight_[i]), deepen(b_[i] / weight_[i])};
          out = {out.r + (node.r - out.r) * ink, out.g + (node.g - out.g) * ink, out.b + (node.b - out.b) * ink};
        }
        row[x] = qRgb(channel(out.r), channel(out.g), channel(out.b));
      }
    }
    return image;
  }

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  void add(int x, int y, float covered, float present, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const std::size_t i = index(x, y);
    cover_[i] += covered;
    count_[i] += present;
    const float weight = (covered + nodePresence * present) * colour.weight;
    weight_[i] += weight;
    r_[i] += colour.r * weight;
    g_[i] += colour.g * weight;
    b_[i] += colour.b * weight;
  }

  void addLine(bool steep, int a, int b, float length) {
    const int x = steep ? b : a, y = steep ? a : b;
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || length <= 0) return;
    line_[index(x, y)] += length;
  }

  /// The share of pixel (x, y) inside the ellipse that fills `rect`, from four by four samples.
  static float ellipseShare(const QRectF& rect, int x, int y) {
    const double cx = rect.center().x(), cy = rect.center().y();
    const double rx = rect.width() / 2, ry = rect.height() / 2;
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
      for (int sx = 0; sx < 4; ++sx) {
        const double px = (x + (sx + 0.5) / 4 - cx) / rx, py = (y + (sy + 0.5) / 4 - cy) / ry;
        inside += px * px + py * py <= 1;
      }
    return static_cast<float>(inside) / 16;
  }

  /// The crowd that is drawn deepest: that of the busiest crowded pixels, at least leastBusiest.
  float busiestCrowd() const {
    std::vector<float> crowds;
    for (const float count : count_)
      if (nodePresence * count > 1) crowds.push_back(nodePresence * count);
    if (crowds.empty()) return leastBusiest;
    const auto at = crowds.begin() + static_cast<std::ptrdiff_t>(busiestShare * static_cast<double>(crowds.size() - 1));
    std::nth_element(crowds.begin(), at, crowds.end());
    return std::max(leastBusiest, *at);
  }

  static int channel(float value) { return std::clamp(static_cast<int>(std::lround(value * 255)), 0, 255); }

  int width_, height_;
  std::size_t size_;
  std::vector<float> cover_, count_, weight_, r_, g_, b_, line_;
};

}  // namespace

std::optional<QImage> overviewImage(const SceneGraph& graph, const Rect& bounds, double scale, const Theme& theme) {
  const double width = std::ceil(scale * bounds.width());
  const double height = std::ceil(scale * bounds.height());
  if (!(width >= 1 && height >= 1 && width <= PNGExporter::largestSide && height <= PNGExporter::largestSide))
    return std::nullopt;
  const auto toPixels = [&](Point world) {
    return QPointF((world.x - bounds.minX()) * scale, (world.y - bounds.minY()) * scale);
  };

  Density density(static_cast<int>(width), static_cast<int>(height));
  for (const auto& [id, edge] : graph.edges()) {
    const Node* from = graph.nodes().get(edge.source);
    const Node* to = graph.nodes().get(edge.target);
    if (from && to) density.addLine(toPixels(from->geometry.position), toPixels(to->geometry.position));
  }
  const Colour plain = colourOf(Palette::nodeStroke(theme.dark));
  for (const auto& [id, node] : graph.nodes()) {
    const Rect world = quillmere::bounds(node);
    const QPointF corner = toPixels(Point{world.minX(), world.minY()});
    const QRectF rect(corner, QSizeF((world.maxX() - world.minX()) * scale, (world.maxY() - world.minY()) * scale));
    const std::optional<PaletteColour> colour = graph.colour(node);
    density.addNode(rect, node.shape == NodeShape::circle,
                    colour ? coloured(Palette::shade(*colour, theme.dark)) : plain);
  }
  QImage image = density.paint(theme);
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace quillmere
