#include "Rendering/GridRenderer.hpp"

#include <QPainter>
#include <cmath>
#include <cstdint>
#include <optional>

#include "GridLevels.hpp"

namespace quillmere {

namespace {

// Index ranges are checked as doubles before any conversion: a far-off or infinite camera from a
// damaged file must not turn into undefined integer conversions.
constexpr double largestIndex = 1e12;

struct IndexRange {
  std::int64_t first = 0;
  std::int64_t last = -1;
  bool empty() const { return last < first; }
};

std::optional<IndexRange> indexRange(double min, double max, double origin, double spacing) {
  const double first = std::ceil((min - origin) / spacing);
  const double last = std::floor((max - origin) / spacing);
  if (!std::isfinite(first) || !std::isfinite(last)) return std::nullopt;
  if (std::abs(first) > largestIndex || std::abs(last) > largestIndex) return std::nullopt;
  return IndexRange{static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)};
}

// The dot's first device pixel is one before the pixel nearest the grid point.
double dotOrigin(double point, double scale) { return (std::round(scale * point) - 1) / scale; }

}  // namespace

void GridRenderer::collect(std::vector<QRectF>& rects, const Rect& bounds, Point origin,
                           double spacing, double backingScale, bool skipEvenEven) {
  rects.clear();
  if (!(spacing > 0) || !std::isfinite(spacing) || !(backingScale > 0)) return;
  const auto columns = indexRange(bounds.minX(), bounds.maxX(), origin.x, spacing);
  const auto rows = indexRange(bounds.minY(), bounds.maxY(), origin.y, spacing);
  if (!columns || !rows || columns->empty() || rows->empty()) return;
  const double side = dotPixels / backingScale;
  for (std::int64_t i = rows->first; i <= rows->last; ++i) {
    const double y = dotOrigin(origin.y + spacing * static_cast<double>(i), backingScale);
    for (std::int64_t j = columns->first; j <= columns->last; ++j) {
      if (skipEvenEven && i % 2 == 0 && j % 2 == 0) continue;
      const double x = dotOrigin(origin.x + spacing * static_cast<double>(j), backingScale);
      rects.emplace_back(x, y, side, side);
    }
  }
}

void GridRenderer::draw(QPainter& painter, const Camera& camera, const Rect& bounds, const Rect& area,
                        double backingScale, const QColor& colour) {
  const auto levels = GridLevels::levels(camera.zoom());
  const Point origin = camera.worldToView(bounds).apply(Point{0, 0});
  // A dot reaches from a pixel and a half before its grid point to its side after it: grid points
  // that far outside the area may still colour its pixels, even beyond the bounds, where a pan
  // brings in the dots of points that were inside.
  const double reach = (dotPixels + 2) / backingScale;
  const Rect points = area.insetBy(-reach, -reach);
  if (points.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  auto fill = [&](const GridLevel& level, bool fine) {
    collect(rects_, points, origin, level.screenSpacing, backingScale, fine);
    if (rects_.empty()) return;
    QColor c = colour;
    c.setAlphaF(static_cast<float>(colour.alphaF() * level.alpha));
    painter.setBrush(c);
    painter.drawRects(rects_.data(), static_cast<int>(rects_.size()));
  };
  fill(levels.coarse, false);
  if (levels.fine.alpha >= minimumAlpha) fill(levels.fine, true);
  painter.restore();
}

}  // namespace quillmere
