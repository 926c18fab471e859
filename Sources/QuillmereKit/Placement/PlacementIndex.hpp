// What placement knows of a canvas before it places anything: the rectangles of its nodes with the
// clearance each keeps, and the visible segments of its connections, each in a spatial grid. A run
// over a small canvas builds them fresh; a long-lived session keeps one `Placement::Index` and
// brings it up to date with each new state of its graph, looking only at the parts of the graph's
// tables that changed, so that adding three nodes to a canvas of 50,000 costs what the three cost.
// Every question placement asks of them is a yes-or-no question, a largest margin or a bounding
// box, so a kept index answers exactly as one built afresh from the same graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Model/Graph.hpp"
#include "Placement/Placement.hpp"
#include "Placement/SpatialIndex.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere::Placement {

/// The rectangle grown by `by` on every side.
inline Rect grown(const Rect& r, double by) { return r.insetBy(-by, -by); }
/// The rectangle spanned by two points.
Rect spanned(Point a, Point b);
/// Whether the segment from a to b meets the closed rectangle (Liang–Barsky): touching the
/// boundary or a corner counts; a segment of length 0 meets it when its point lies in or on it.
bool segmentIntersects(Point a, Point b, const Rect& rect);

/// Item of the node grid: the clearance the node keeps and which node it is.
struct Occupant {
  double margin = 0;
  PlacementAnchor anchor;
};

/// Item of the connection grid: a connection's visible segment between its nodes' outlines.
struct Obstacle {
  Point from;
  Point to;
  EdgeID edge;  // the connection, so that a kept index can take its segment out again
};

/// The smallest and largest edges of a set of rectangles, exact whatever order they came in.
struct Bounds {
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();

  bool empty() const { return !(minX <= maxX); }
  void add(const Bounds& other);
};

/// The largest of numbers that can be taken out again, with how many of them equal it: only taking
/// out the last of those leaves it unknown.
struct Largest {
  double value;
  std::size_t count = 0;

  explicit Largest(double start) : value(start) {}
  void add(double v) {
    if (v > value) {
      value = v;
      count = 1;
    } else if (v == value) {
      ++count;
    }
  }
  /// Whether the largest is unknown now.
  bool remove(double v) { return v == value && count > 0 && --count == 0; }
};

/// The cell size of placement's grids: a node of scale 1 spans a cell or two.
inline constexpr double gridCellSize = 256;

/// A spatial grid whose entries can be taken out again: a removed entry stays in the grid but is
/// never found, until `compact` rebuilds the grid from the entries still in it.
template <class Item>
class RemovableGrid {
 public:
  RemovableGrid() : grid_(gridCellSize) {}

  std::size_t size() const { return items_.size(); }
  std::size_t removedCount() const { return removed_; }
  bool isPresent(std::size_t i) const { return present_[i] != 0; }
  const Rect& rect(std::size_t i) const { return grid_.rects()[i]; }
  const Item& item(std::size_t i) const { return items_[i]; }

  void reserve(std::size_t count) {
    grid_.reserve(count);
    items_.reserve(items_.size() + count);
    present_.reserve(present_.size() + count);
  }
  std::size_t insert(const Rect& rect, Item item) {
    items_.push_back(std::move(item));
    present_.push_back(1);
    return grid_.insert(rect);
  }
  void remove(std::size_t i) {
    if (!present_[i]) return;
    present_[i] = 0;
    ++removed_;
  }
  /// Whether `test(rect, item)` holds for some present entry intersecting the query.
  template <class Test>
  bool anyEntry(const Rect& query, Test&& test) const {
    return grid_.anyIntersecting(
        query, [&](std::size_t i) { return present_[i] != 0 && test(grid_.rects()[i], items_[i]); });
  }
  /// Whether most entries were removed, so that rebuilding the grid costs less than carrying them.
  bool mostlyRemoved() const { return removed_ > 64 && 2 * removed_ > items_.size(); }
  /// The grid again from the present entries alone, in their order.
  void compact() {
    RemovableGrid fresh;
    fresh.reserve(items_.size() - removed_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (present_[i]) fresh.insert(grid_.rects()[i], std::move(items_[i]));
    }
    *this = std::move(fresh);
  }

 private:
  SpatialGrid grid_;
  std::vector<Item> items_;
  std::vector<unsigned char> present_;
  std::size_t removed_ = 0;
};

/// The node rectangles with their clearances, and what the free-space test needs beside them: the
/// widest margin among them and the bounding box of them all. Margins above `ordinaryMarginLimit`
/// (nodes beyond scale 4, only in damaged files) are kept apart in classes by their power of two,
/// each looked up with the class's widest margin, so that one such node does not widen every look-up.
/// An entry the grid can never find (a null or non-finite rectangle) is no obstacle: it counts in
/// neither the margins nor the bounds.
class Occupancy {
 public:
  static constexpr double ordinaryMarginLimit = 64;

  void reserve(std::size_t count) { nodes_.reserve(count); }
  /// Stores the rectangle; its position in the grid.
  std::size_t insert(const Rect& rect, const Occupant& occupant);
  /// Takes the entry at that position out.
  void remove(std::size_t position);
  /// After removals: brings the widest margins and the bounds up to date (when a removed entry
  /// could have set them) and rebuilds the grid when most of it was removed. Whether positions
  /// changed.
  bool settle();

  /// An ordinary entry that crowded a rectangle: searches step in small moves, so the entry in the
  /// way of one candidate is often in the way of the next, and testing it first spares a look-up.
  struct Blocker {
    Rect rect;
    double margin = 0;  // the entry's margin, or −∞ when the entry was in the way whatever its margin
  };
  /// Whether some entry stands closer to `r` than the larger of its own margin and `own`. `reach`
  /// (at least the widest ordinary margin stored) sizes the look-up around r. When an ordinary
  /// entry is in the way and `blocker` is given, it is stored there.
  bool crowds(const Rect& r, double own, double reach, std::optional<Blocker>* blocker = nullptr) const;
  /// Whether `blocker` crowds `r` as `crowds` would find it, with the same `own` and `reach`; a
  /// blocker kept without its margin may say no where `crowds` says yes, never the other way.
  static bool stillCrowds(const Blocker& blocker, const Rect& r, double own, double reach);
  /// Whether `test(rect, occupant)` holds for some entry intersecting the query.
  template <class Test>
  bool anyEntry(const Rect& query, Test&& test) const {
    return nodes_.anyEntry(query, std::forward<Test>(test));
  }

  /// The largest ordinary margin stored (0 when none).
  double widestMargin() const { return widest_.value; }
  /// The largest margin of all, wide ones included.
  double widestOfAll() const { return widestOfAll_.value; }
  /// The bounds of every findable entry.
  Bounds content() const { return {-negatedMinX_.value, -negatedMinY_.value, maxX_.value, maxY_.value}; }
  const RemovableGrid<Occupant>& entries() const { return nodes_; }

 private:
  struct WideClass {
    double widest = 0;
    SpatialIndex<double> entries{256};  // the node's rectangle with its margin
  };
  /// Counts a findable entry into the margins, the bounds and the wide classes.
  void count(const Rect& rect, double margin);
  void resetCounts();

  RemovableGrid<Occupant> nodes_;
  Largest widest_{0};
  Largest widestOfAll_{0};
  Largest negatedMinX_{-std::numeric_limits<double>::infinity()};
  Largest negatedMinY_{-std::numeric_limits<double>::infinity()};
  Largest maxX_{-std::numeric_limits<double>::infinity()};
  Largest maxY_{-std::numeric_limits<double>::infinity()};
  std::map<int, WideClass> wide_;
  bool stale_ = false;  // a removal left a margin or an edge of the bounds unknown
};

/// The visible segments of a graph's connections whose ends both exist, exactly as
/// `segment(graph, edge)` draws them.
class Segments {
 public:
  /// Whether some segment meets the rectangle.
  bool cross(const Rect& rect) const;
  /// Stores the connection's segment between the two nodes; its position in the grid.
  std::size_t insert(const Edge& edge, const Node& source, const Node& target);
  void remove(std::size_t position) { grid_.remove(position); }
  /// Rebuilds the grid when most of it was removed; whether positions changed.
  bool settle();
  const RemovableGrid<Obstacle>& entries() const { return grid_; }
  void reserve(std::size_t count) { grid_.reserve(count); }

 private:
  RemovableGrid<Obstacle> grid_;
};

/// What placement knows of one graph: its nodes, and its connections once a run asked about them.
/// Kept by a long-lived owner (a session) and brought up to date with `update` before each run;
/// `place(requests, graph, index)` then places exactly as `place(requests, graph)` would.
class Index {
 public:
  Index() = default;
  Index(Index&&) noexcept = default;
  Index& operator=(Index&&) noexcept = default;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  /// Builds the index of `graph` afresh.
  explicit Index(const SceneGraph& graph);

  /// Brings the index up to date with `graph`. When the graph descends from the one indexed last
  /// (their tables share most parts), only the nodes and connections of the changed parts are
  /// looked at; otherwise everything is indexed afresh.
  void update(const SceneGraph& graph);
  /// Forgets the graph and the memory the index holds.
  void clear();

  /// The graph indexed last.
  const SceneGraph& graph() const { return graph_; }
  /// The largest z of its nodes, where new nodes go on top: 0 for an empty graph, not a number
  /// when no node has a z that compares.
  double topZ() const;
  const Occupancy& nodes() const { return nodes_; }
  /// The connections' segments, built when first asked for and kept up to date from then on.
  const Segments& lines() const;

 private:
  /// Indexes `graph` afresh; `kept` for an index that will serve many runs.
  void rebuild(const SceneGraph& graph, bool kept);
  /// Follows the nodes of the changed parts (and the top z); the nodes that moved or changed shape.
  std::vector<NodeID> followNodes(const SceneGraph& graph, const std::vector<std::size_t>& parts);
  /// Follows the connections of the changed parts and those of the moved nodes.
  void followEdges(const SceneGraph& graph, const std::vector<std::size_t>& parts, const std::vector<NodeID>& moved);

  void countZ(const SceneGraph& graph);

  SceneGraph graph_;
  bool indexed_ = false;
  Occupancy nodes_;
  Largest topZ_{-std::numeric_limits<double>::infinity()};
  mutable std::optional<Segments> lines_;
  // Where each node's and connection's entry lies in its grid; made when first needed (empty
  // until then) and dropped when a grid is compacted.
  std::unordered_map<NodeID, std::size_t, TableHash, TableEqual> nodeAt_;
  std::unordered_map<EdgeID, std::size_t, TableHash, TableEqual> edgeAt_;
};

}  // namespace quillmere::Placement
