// Point-to-segment distance and Liang–Barsky clipping.
#include "SegmentGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

double distanceFrom(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  // Squared length: dividing the dot product by it gives t without a square root.
  double length = dx * dx + dy * dy;
  if (length <= 0) return std::hypot(p.x - a.x, p.y - a.y);
  // For a (0,0), b (10,0), p (13,4), t is 1.3, clamped to 1, and the distance is 5.
  double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

std::optional<Segment> clipSegment(Point a, Point b, const Rect& rect) {
  if (rect.isNull()) return std::nullopt;
  double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0, t1 = 1;
  // Each pair states p * t <= q for one edge. With x from -5 to 15 and edges 0 and 10, t runs from
  // 0.25 to 0.75.
  const double pairs[4][2] = {{-dx, a.x - rect.minX()},
                              {dx, rect.maxX() - a.x},
                              {-dy, a.y - rect.minY()},
                              {dy, rect.maxY() - a.y}};
  for (const auto& [p, q] : pairs) {
    if (p == 0) {
      // Parallel to this edge: q == 0 lies on the boundary and stays.
      if (q < 0) return std::nullopt;
    } else if (p < 0) {
      double r = q / p;
      if (r > t1) return std::nullopt;
      t0 = std::max(t0, r);
    } else {
      double r = q / p;
      if (r < t0) return std::nullopt;
      t1 = std::min(t1, r);
    }
  }
  return Segment{{a.x + t0 * dx, a.y + t0 * dy}, {a.x + t1 * dx, a.y + t1 * dy}};
}

}  // namespace quillmere
