// The engine behind `Placement::place`: one run over a batch of requests with the positions chosen
// so far, two spatial indexes (node rectangles, connection segments), the free-space and link
// tests that judge a candidate centre, and the searches built on them (a whole group fitted as one
// block, one node near an ideal point with a ring fallback, a column for nodes without anchors).
// Only `Placement.cpp` and the tests use this header; everyone else calls `Placement::place`.
//
// Every search is bounded: candidates with a non-finite edge are never free, and the ring and
// column searches give up after a fixed number of tries for a point right of all content that is
// free by construction. On ordinary canvases the bounds are never reached.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "Model/Graph.hpp"
#include "Placement/Placement.hpp"
#include "Placement/PlacementIndex.hpp"
#include "Placement/SpatialIndex.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere::Placement {

/// The side of the anchors on which new nodes go (y grows downwards: `down` points to +y).
enum class Side { down, right, up, left };

/// The size of a node of that shape and scale: base size × scale.
Size nodeSize(NodeShape shape, double scale);

class Engine {
 public:
  /// One group being placed: requests with equal anchor lists.
  struct Group {
    std::vector<std::size_t> members;  // request indices, ascending
    std::vector<Size> sizes;
    std::vector<double> scales;
    Rect anchor;                          // union of the anchors' rectangles
    Point centre;                         // mean of the anchors' rectangle centres
    double anchorScale = 1;               // largest scale among the anchors
    std::set<PlacementAnchor> siblings;  // every child of every anchor, existing or placed

    /// Cross coordinates of a row of the members centred on `cross`, 32 × each member's scale
    /// between neighbours.
    std::vector<double> centredCrosses(Side side, double cross) const;
  };

  /// Where the group's row lies: continuing an existing row of children at `main` (direction +1
  /// after its far end, −1 before its near end) or centred on the anchors (no main, direction 0).
  struct Row {
    std::optional<double> main;
    std::vector<double> crosses;
    double direction = 0;
  };

  /// Most rings a ring search walks (8 points on the first ring, 8 more on each further one).
  static constexpr int maxRings = 128;
  /// Most steps a ring point is pulled in toward the anchors.
  static constexpr int maxPullSteps = 1 << 14;
  /// Most columns of 64 places a column search walks.
  static constexpr int maxColumns = 256;
  /// Indexes every node of the graph; the segments of its connections are indexed when first
  /// asked about.
  Engine(const SceneGraph& graph, const std::vector<PlacementRequest>& requests);
  /// Works with an index of the graph kept by the caller (`index.graph()` must be `graph`), which
  /// the run only reads.
  Engine(const SceneGraph& graph, const std::vector<PlacementRequest>& requests, const Index& index);

  /// Places every request not recorded yet and returns the centre of each, by request index.
  std::vector<Point> run();

  // ---- Lookups ----

  /// The request's parents that are other requests of the batch or nodes of the graph, in order.
  std::vector<PlacementAnchor> validParents(std::size_t request) const;
  /// The valid parents, or when there are none the related anchors filtered the same way.
  std::vector<PlacementAnchor> anchors(std::size_t request) const;
  /// The anchor's rectangle: a placed request's, or an existing node's bounds; absent otherwise.
  std::optional<Rect> rect(const PlacementAnchor& anchor) const;
  /// Centres of the anchor's children: the graph's by handle number, then placed requests that
  /// name it as a parent, by index.
  std::vector<Point> children(const PlacementAnchor& anchor) const;
  /// A request's valid parents, or a node's parents in the graph by handle number.
  std::vector<PlacementAnchor> parentAnchors(const PlacementAnchor& anchor) const;
  /// The anchor's children as anchors, in the order of `children`.
  std::vector<PlacementAnchor> childAnchors(const PlacementAnchor& anchor) const;
  /// The rectangles of `childAnchors`, dropping absent ones.
  std::vector<Rect> childRects(const PlacementAnchor& anchor) const;

  // ---- Tests ----

  /// Whether a node of that size and scale centred there keeps more than the larger of the two
  /// margins from every node recorded so far. A candidate with a non-finite edge is never free.
  bool isFree(Point centre, Size size, double scale) const;
  /// Whether the straight link from `from` to `to` runs through a node: within 8 of an unrelated
  /// node, or through the central half of one in `ignoring`. Nodes holding an end are skipped.
  bool connectionCrossesNode(Point from, Point to, const std::set<PlacementAnchor>& ignoring) const;
  /// Whether some connection of the graph meets the rectangle.
  bool connectionCrosses(const Rect& rect) const;

  // ---- Searches ----

  /// One centre per group member for the cheapest block position that fits, or absent.
  std::optional<std::vector<Point>> blockFit(const Group& group, Side side, const Row& row) const;
  /// The best free point near `ideal`, falling back to a ring search around the anchors.
  Point search(const PlacementRequest& request, Point ideal, const Rect& anchor, Point centre,
               std::optional<Point> from, Side side, double anchorScale, double preferDirection,
               const std::set<PlacementAnchor>& siblings) const;
  /// The first free point on rings around `centre`, pulled in toward it as far as stays free.
  Point ringSearch(Point centre, const Rect& anchor, const PlacementRequest& request) const;
  /// The first free place in columns of 64 going down from `start`, columns stepping right.
  Point columnSearch(Point start, const PlacementRequest& request) const;

  // ---- The run ----

  /// The side on which a group with these anchors goes.
  Side side(const std::vector<PlacementAnchor>& anchors, bool isChild) const;
  /// Places a group (members ascending) next to its anchors, or loose when none has a rectangle.
  void placeGroup(const std::vector<std::size_t>& members, const std::vector<PlacementAnchor>& anchors);
  /// Places the members in a column right of all content.
  void placeLoose(const std::vector<std::size_t>& members);
  /// Records request m at p: an obstacle for everything placed after it.
  void record(std::size_t request, Point p);

  const std::vector<std::optional<Point>>& placed() const { return placed_; }
  /// The largest ordinary margin among the graph's nodes and the requests placed so far (0 at the
  /// start).
  double widestMargin() const { return std::max(index_->nodes().widestMargin(), placedNodes_.widestMargin()); }

 private:
  std::optional<Row> existingRow(const Group& group, Side side, const std::vector<PlacementAnchor>& anchors) const;
  /// A free point for the request beyond all content (right, else left, below, above), used when a
  /// bounded search gives up. Always finite.
  Point freePointBeyondContent(Size size, double scale, Point near) const;
  /// The bounds of the graph's nodes and the requests placed so far.
  Bounds content() const;

  const SceneGraph& graph_;
  const std::vector<PlacementRequest>& requests_;
  std::vector<std::optional<Point>> placed_;
  std::optional<Index> ownIndex_;  // the index of a run without a kept one
  const Index* index_;
  Occupancy placedNodes_;  // the requests placed so far
  /// Where a ring search found its first free point (or ran out of rings), and what it walked
  /// around: a search with the same centre, anchor reach, size and scale walks the same points.
  struct RingWalk {
    Point centre;
    double reach = 0;
    Size size;
    double scale = 1;
    int ring = 1;
    std::size_t point = 0;

    bool same(const RingWalk& other) const {
      return centre == other.centre && reach == other.reach && size == other.size && scale == other.scale;
    }
  };
  mutable std::optional<RingWalk> lastRingWalk_;
  // The entry that last kept a candidate from being free. Entries are only ever added during a run,
  // so it stays in the way of whatever it crowds.
  mutable std::optional<Occupancy::Blocker> lastBlocker_;
};

}  // namespace quillmere::Placement
