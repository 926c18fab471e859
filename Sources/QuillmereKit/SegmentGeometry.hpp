// Two small pieces of segment geometry shared by the connection hit test and the renderers: the
// distance of a point from a segment and the clipping of a segment to a rectangle.
#pragma once

#include <optional>

#include "Platform/Geometry.hpp"

namespace quillmere {

/// A directed segment between two points.
struct Segment {
  Point from;
  Point to;

  friend bool operator==(const Segment&, const Segment&) = default;
};

/// The distance from p to the nearest point of the segment a–b (to a when the ends coincide).
double distanceFrom(Point p, Point a, Point b);

/// The part of the segment from a to b inside the rectangle, boundary included, in the direction
/// from a to b (Liang–Barsky); a segment touching only the boundary or a corner gives that part,
/// possibly a single point twice. Nothing when no part of it lies inside.
std::optional<Segment> clipSegment(Point a, Point b, const Rect& rect);

}  // namespace quillmere
