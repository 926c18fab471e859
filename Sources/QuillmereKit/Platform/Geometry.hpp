// Geometry values in double precision: points, sizes, rectangles, affine transforms and paths.
// World coordinates grow rightwards in x and downwards in y. Rectangles follow the classic
// drawing-library rules: the null rectangle (the union of nothing) intersects and contains nothing,
// rectangles that only touch intersect, and a point lies inside when minX <= x < maxX and
// minY <= y < maxY.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillmere {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point origin, Size size) : origin(origin), size(size) {}
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  /// The union of nothing: intersects nothing, contains nothing, is the identity of `united`.
  static Rect null();
  /// A rectangle of the given size centred on a point.
  static Rect centred(Point centre, Size size) {
    return Rect(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
  }

  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  /// Null, or zero width or height.
  bool isEmpty() const;
  /// The same rectangle with non-negative width and height.
  Rect standardized() const {
    if (isNull()) return *this;
    Rect r = *this;
    if (r.size.width < 0) {
      r.origin.x += r.size.width;
      r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
      r.origin.y += r.size.height;
      r.size.height = -r.size.height;
    }
    return r;
  }

  // Inline: placement and drawing ask these millions of times per call.
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return std::abs(size.width); }
  double height() const { return std::abs(size.height); }
  Point centre() const { return {midX(), midY()}; }

  bool contains(Point p) const;
  /// Whether `other` lies wholly inside (a null `other` is contained by no rectangle).
  bool contains(const Rect& other) const;
  bool intersects(const Rect& other) const {
    if (isNull() || other.isNull()) return false;
    return minX() <= other.maxX() && other.minX() <= maxX() && minY() <= other.maxY() && other.minY() <= maxY();
  }
  Rect intersection(const Rect& other) const;
  Rect united(const Rect& other) const;
  /// Shrinks by dx on the left and right and dy on the top and bottom (grows when negative);
  /// a rectangle that would get a negative width or height becomes null.
  Rect insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
  }
  Rect offsetBy(double dx, double dy) const;

  friend bool operator==(const Rect& a, const Rect& b);
};

/// The transform x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double tx, double ty);
  static AffineTransform scale(double sx, double sy);
  /// First this transform, then `next`.
  AffineTransform concatenating(const AffineTransform& next) const;
  AffineTransform translatedBy(double tx, double ty) const;
  AffineTransform scaledBy(double sx, double sy) const;
  /// The inverse, or the same transform when it cannot be inverted.
  AffineTransform inverted() const;
  bool isIdentity() const { return *this == AffineTransform{}; }

  Point apply(Point p) const;
  Size apply(Size s) const;
  /// The bounding box of the transformed corners.
  Rect apply(const Rect& r) const;

  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

/// A path of moves, lines, cubic curves and closes.
class Path {
 public:
  enum class ElementKind { move, line, cubic, close };
  struct Element {
    ElementKind kind;
    Point points[3];  // move/line: points[0]; cubic: control 1, control 2, end
    friend bool operator==(const Element& a, const Element& b);
  };

  void move(Point p);
  void line(Point p);
  void cubic(Point control1, Point control2, Point end);
  void close();
  void addRect(const Rect& r);
  /// A rectangle whose corners are quarter ellipses of the given radii (clamped to half the sides),
  /// drawn clockwise in a y-down system from the top edge, each corner one cubic.
  void addRoundedRect(const Rect& r, double cornerWidth, double cornerHeight);
  /// An ellipse inscribed in the rectangle, as four cubics.
  void addEllipse(const Rect& r);
  void append(const Path& other, const AffineTransform& transform = {});

  const std::vector<Element>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  Point currentPoint() const { return current_; }
  /// The smallest rectangle holding every point, control points included; null for an empty path.
  Rect boundingBox() const;
  Path transformed(const AffineTransform& t) const;

  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<Element> elements_;
  Point current_;
  Point subpathStart_;
};

}  // namespace quillmere
