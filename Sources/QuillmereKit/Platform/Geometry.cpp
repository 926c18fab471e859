// Rectangle arithmetic with the null rectangle, affine transforms and paths.
#include "Platform/Geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {
// Computes with rectangles, affine transforms and paths in double precision. The null rectangle,
// marked by an infinite origin, is the starting value for bounding boxes: united() returns the
// other operand, so points can be added one by one. Rectangles may have negative sizes, and the
// min and max accessors hide that from most of the arithmetic. Path shapes are built from move,
// line, cubic and close, which alone change the elements and the current point.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Control-point distance for a quarter ellipse drawn as one cubic.
constexpr double kKappa = 0.5522847498307936;
}  // namespace

Rect Rect::null() { return Rect(kInfinity, kInfinity, 0, 0); }

// A negative width or height is not empty; only exactly zero is.
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

bool Rect::contains(Point p) const {
  if (isNull()) return false;
  // The far edges are left out, so of two rectangles side by side only one claims a point on the
  // shared edge: (0, 0, 10, 10) holds (0, 5) but not (10, 5).
  return minX() <= p.x && p.x < maxX() && minY() <= p.y && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
  if (isNull() || other.isNull()) return false;
  // Here all edges count, unlike for points, so a rectangle contains itself.
  return minX() <= other.minX() && other.maxX() <= maxX() && minY() <= other.minY() &&
         other.maxY() <= maxY();
}

Rect Rect::intersection(const Rect& other) const {
  // Rectangles that only touch pass this test and give a result without area, not null: (0, 0, 10,
  // 10) and (10, 0, 5, 5) give (10, 0, 0, 5).
  if (!intersects(other)) return null();
  double x0 = std::max(minX(), other.minX());
  double y0 = std::max(minY(), other.minY());
  double x1 = std::min(maxX(), other.maxX());
  double y1 = std::min(maxY(), other.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::united(const Rect& other) const {
  if (isNull()) return other.standardized();
  if (other.isNull()) return standardized();
  // A rectangle of zero size still counts as a place: (0, 0, 0, 0) united with (4, 3, 0, 0) is (0,
  // 0, 4, 3). The bounding boxes below rely on this.
  double x0 = std::min(minX(), other.minX());
  double y0 = std::min(minY(), other.minY());
  double x1 = std::max(maxX(), other.maxX());
  double y1 = std::max(maxY(), other.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::offsetBy(double dx, double dy) const {
  if (isNull()) return *this;
  return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

bool operator==(const Rect& a, const Rect& b) {
  // Null rectangles are equal whatever their other fields hold. The rest compare as stored, so
  // (10, 0, -10, 5) differs from (0, 0, 10, 5) though both cover the same area.
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a.origin == b.origin && a.size == b.size;
}

AffineTransform AffineTransform::translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

AffineTransform AffineTransform::scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::concatenating(const AffineTransform& n) const {
  // Order matters: scaling by 2 and then moving by 5 takes x = 1 to 7, the other way round to 12.
  return {a * n.a + b * n.c,           a * n.b + b * n.d,           c * n.a + d * n.c,
          c * n.b + d * n.d,           tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::translatedBy(double x, double y) const {
  // The new step comes before the existing transform, so a translation added to a scale of 2 is
  // itself doubled.
  return translation(x, y).concatenating(*this);
}

AffineTransform AffineTransform::scaledBy(double sx, double sy) const {
  return scale(sx, sy).concatenating(*this);
}

AffineTransform AffineTransform::inverted() const {
  double det = a * d - b * c;
  // Callers get no sign of failure here, only the unchanged transform. For a scale of 2 with tx =
  // 10 the determinant is 4 and the inverse has a = 0.5 and tx = -5.
  if (det == 0 || !std::isfinite(det)) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Size AffineTransform::apply(Size s) const {
  // A size has no position, so tx and ty are left out. A mirroring transform can make the result
  // negative.
  return {a * s.width + c * s.height, b * s.width + d * s.height};
}

Rect AffineTransform::apply(const Rect& r) const {
  if (r.isNull()) return r;
  // All four corners are needed, since a rotation can make any of them the extreme one. A quarter
  // turn (a = 0, b = 1, c = -1, d = 0) takes (0, 0, 4, 2) to (-2, 0, 2, 4).
  Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  Rect out = Rect::null();
  for (const Point& p : corners) out = out.united(Rect(p.x, p.y, 0, 0));
  return out;
}

bool operator==(const Path::Element& a, const Path::Element& b) {
  if (a.kind != b.kind) return false;
  // Compares only the points this kind uses: three for a cubic, none for a close, one otherwise.
  int count = a.kind == Path::ElementKind::cubic ? 3 : a.kind == Path::ElementKind::close ? 0 : 1;
  for (int i = 0; i < count; ++i)
    if (!(a.points[i] == b.points[i])) return false;
  return true;
}

void Path::move(Point p) {
  elements_.push_back({ElementKind::move, {p, {}, {}}});
  current_ = subpathStart_ = p;
}

void Path::line(Point p) {
  elements_.push_back({ElementKind::line, {p, {}, {}}});
  current_ = p;
}

void Path::cubic(Point c1, Point c2, Point end) {
  elements_.push_back({ElementKind::cubic, {c1, c2, end}});
  current_ = end;
}

void Path::close() {
  elements_.push_back({ElementKind::close, {}});
  // Closing returns to the start of the subpath, so a line added next begins there.
  current_ = subpathStart_;
}

void Path::addRect(const Rect& r) {
  move({r.minX(), r.minY()});
  line({r.maxX(), r.minY()});
  line({r.maxX(), r.maxY()});
  line({r.minX(), r.maxY()});
  close();
}

void Path::addRoundedRect(const Rect& r, double cw, double ch) {
  // Radii beyond half a side are cut to it: 80 on a width of 100 becomes 50. A negative radius
  // becomes 0, which gives a plain rectangle.
  cw = std::clamp(cw, 0.0, r.width() / 2);
  ch = std::clamp(ch, 0.0, r.height() / 2);
  if (cw == 0 || ch == 0) {
    addRect(r);
    return;
  }
  double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
  double kx = cw * kKappa, ky = ch * kKappa;
  move({x0 + cw, y0});
  line({x1 - cw, y0});
  // Each control point lies on the straight edge, kx or ky beyond the curve's end. With x1 = 100
  // and cw = 20 the curve leaves at x = 80 with its control at about 91.05.
  cubic({x1 - cw + kx, y0}, {x1, y0 + ch - ky}, {x1, y0 + ch});
  line({x1, y1 - ch});
  cubic({x1, y1 - ch + ky}, {x1 - cw + kx, y1}, {x1 - cw, y1});
  line({x0 + cw, y1});
  cubic({x0 + cw - kx, y1}, {x0, y1 - ch + ky}, {x0, y1 - ch});
  line({x0, y0 + ch});
  cubic({x0, y0 + ch - ky}, {x0 + cw - kx, y0}, {x0 + cw, y0});
  close();
}

void Path::addEllipse(const Rect& r) {
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  double kx = rx * kKappa, ky = ry * kKappa;
  // Starts at the rightmost point and passes the bottom, left and top, which is clockwise with y
  // growing downwards.
  move({cx + rx, cy});
  cubic({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  cubic({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  cubic({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  cubic({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  close();
}

void Path::append(const Path& other, const AffineTransform& t) {
  for (const Element& e : other.elements_) {
    switch (e.kind) {
      case ElementKind::move: move(t.apply(e.points[0])); break;
      case ElementKind::line: line(t.apply(e.points[0])); break;
      case ElementKind::cubic:
        // Transforming the control points gives exactly the transformed curve, because the
        // transform is affine.
        cubic(t.apply(e.points[0]), t.apply(e.points[1]), t.apply(e.points[2]));
        break;
      case ElementKind::close: close(); break;
    }
  }
}

Rect Path::boundingBox() const {
  Rect box = Rect::null();
  for (const Element& e : elements_) {
    int count = e.kind == ElementKind::cubic ? 3 : e.kind == ElementKind::close ? 0 : 1;
    // A cubic stays within the hull of its points, so the box holds the whole curve but can be
    // larger than it.
    for (int i = 0; i < count; ++i) box = box.united(Rect(e.points[i].x, e.points[i].y, 0, 0));
  }
  return box;
}

Path Path::transformed(const AffineTransform& t) const {
  Path p;
  p.append(*this, t);
  return p;
}

}  // namespace quillmere
