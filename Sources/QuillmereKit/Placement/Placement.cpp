// Placement of new nodes: the engine's indexes and lookups, the free-space and link tests, the
// block, point, ring and column searches, and the run over a batch. The order of every step (batch
// parents first, groups by first occurrence, members ascending, candidates by cost then creation
// order) decides the result, so none of it may come from hash order.
#include "Placement/Placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>

#include "NodeMetrics.hpp"
#include "Placement/PlacementEngine.hpp"

namespace quillmere::Placement {

namespace {

// Seeks a centre for each request of a batch, clear of other nodes and near its parents or related
// nodes. The run releases requests once their batch parents are placed, groups them by equal
// anchors and tries each group as one block, then member by member on a lattice, then on rings,
// and last beyond all content; groups without a placed anchor go into columns beside the content.
// Each chosen point is recorded in the engine, where the anchor lookups and the free-space test
// read it, so later requests see earlier ones and the order of calls shapes the result.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool isVertical(Side side) { return side == Side::down || side == Side::up; }

// The direction in which a side leads along its axis. Canvas y grows downwards, so down and right
// are positive.
double sign(Side side) { return side == Side::down || side == Side::right ? 1 : -1; }

/// The edge of a rectangle facing the side.
double edge(Side side, const Rect& r) {
  switch (side) {
    case Side::down: return r.maxY();
    case Side::right: return r.maxX();
    case Side::up: return r.minY();
    case Side::left: return r.minX();
  }
  // Reached only by a value outside the enumeration; it is then treated as down, as in sidesFrom.
  return r.maxY();
}

/// The side itself followed by its fallback sides; the last is always the opposite side.
std::array<Side, 4> sidesFrom(Side side) {
  // Searches price a side by its position in this list: index 0 is free, 1 and 2 cost the same,
  // and 3 costs double. Reordering a row therefore changes costs as well as ties.
  switch (side) {
    case Side::down: return {Side::down, Side::right, Side::left, Side::up};
    case Side::right: return {Side::right, Side::down, Side::up, Side::left};
    case Side::up: return {Side::up, Side::right, Side::left, Side::down};
    case Side::left: return {Side::left, Side::down, Side::up, Side::right};
  }
  return {Side::down, Side::right, Side::left, Side::up};
}

// The searches work in two axes relative to a side: main runs away from the anchor, cross runs
// along the row of siblings. For a vertical side main is y and cross is x; for a horizontal side
// they swap, so one formula serves all four sides.
double mainExtent(Side side, Size size) { return isVertical(side) ? size.height : size.width; }
double crossExtent(Side side, Size size) { return isVertical(side) ? size.width : size.height; }
double crossOf(Side side, Point p) { return isVertical(side) ? p.x : p.y; }
double mainOf(Side side, Point p) { return isVertical(side) ? p.y : p.x; }
// The inverse of mainOf and crossOf: both must use the same side, or the coordinates come out
// exchanged.
Point pointAt(Side side, double main, double cross) {
  return isVertical(side) ? Point{cross, main} : Point{main, cross};
}
double crossMax(Side side, const Rect& r) { return isVertical(side) ? r.maxX() : r.maxY(); }
double crossMin(Side side, const Rect& r) { return isVertical(side) ? r.minX() : r.minY(); }

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double distance(Point a, Point b) {
  double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

/// Ascending cost, ties by creation order. Not-a-number costs (only from non-finite input) sort
/// last, so the order stays a strict weak order.
template <class Candidate>
bool cheaper(const Candidate& a, const Candidate& b) {
  // Exactly one not-a-number: the other candidate goes first. With two of them the costs are
  // skipped and creation order decides, because comparing them directly would break the ordering
  // std::sort requires.
  bool aNaN = std::isnan(a.cost), bNaN = std::isnan(b.cost);
  if (aNaN != bNaN) return bNaN;
  if (!aNaN && a.cost != b.cost) return a.cost < b.cost;
  return a.order < b.order;
}

/// The multiple of a search's unit added for a link tier: through a node, crossing a connection,
/// clear.
double linkPenalty(int tier) { return tier == 2 ? 4 : tier == 1 ? 1.25 : 0; }

}  // namespace

// Clips the segment against the four edges in turn, keeping the part from t0 to t1 that is still
// inside; it misses once that part is empty. From (0,0) to (10,0) against x 4 to 6 and y -1 to 1,
// the left edge raises t0 to 0.4, the right lowers t1 to 0.6, and the result is true. Merely
// touching an edge counts as a hit.
bool segmentIntersects(Point a, Point b, const Rect& rect) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0, t1 = 1;
  const double pairs[4][2] = {
      {-dx, a.x - rect.minX()}, {dx, rect.maxX() - a.x}, {-dy, a.y - rect.minY()}, {dy, rect.maxY() - a.y}};
  for (const auto& [p, q] : pairs) {
    // The segment runs parallel to this edge, so it is either wholly outside it (q negative) or
    // the edge cannot shorten it. The division below needs p to be non-zero.
    if (p == 0) {
      if (q < 0) return false;
      continue;
    }
    double r = q / p;
    // A negative p means the segment enters through this edge and can only raise t0; a positive p
    // means it leaves and can only lower t1.
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  return true;
}

Size nodeSize(NodeShape shape, double scale) {
  Size base = baseSize(shape);
  return {base.width * scale, base.height * scale};
}

// ---- Engine creation and recording ----

Engine::Engine(const SceneGraph& graph, const std::vector<PlacementRequest>& requests)
    : graph_(graph), requests_(requests), placed_(requests.size()), ownIndex_(std::in_place, graph),
      index_(&*ownIndex_) {}

// Borrows the caller's index through a pointer, so that index must outlive the engine. Nothing is
// indexed here and ownIndex_ stays empty.
Engine::Engine(const SceneGraph& graph, const std::vector<PlacementRequest>& requests, const Index& index)
    : graph_(graph), requests_(requests), placed_(requests.size()), index_(&index) {}

// Joins the indexed nodes of the graph with the requests placed so far, so the result can grow
// with each record.
Bounds Engine::content() const {
  Bounds all = index_->nodes().content();
  all.add(placedNodes_.content());
  return all;
}

// Updates both views of a placed request together: placed_ is what rect and childAnchors read,
// placedNodes_ is what isFree and the link test read. Setting only one would let a later request
// hang from a node it could also be put on top of. The index is left unchanged, which is why
// several runs can share one.
void Engine::record(std::size_t request, Point p) {
  const PlacementRequest& r = requests_[request];
  placed_[request] = p;
  placedNodes_.insert(Rect::centred(p, nodeSize(r.shape, r.scale)),
                      Occupant{margin * r.scale, PlacementAnchor::newNode(static_cast<std::int64_t>(request))});
}

// ---- Lookups ----

namespace {
/// The anchors of the list that name another request of the batch or a node of the graph, in
/// order, duplicates kept.
std::vector<PlacementAnchor> validAnchors(const std::vector<PlacementAnchor>& list, std::size_t request,
                                          std::size_t count, const SceneGraph& graph) {
  std::vector<PlacementAnchor> out;
  for (const PlacementAnchor& a : list) {
    // An index must lie inside the batch and must not be the request's own. For request 1 of 3,
    // indexes 0 and 2 pass while -1, 1 and 3 are dropped; a node anchor passes only if the graph
    // has that node.
    bool valid = a.kind == PlacementAnchor::Kind::newNode
                     ? a.index >= 0 && a.index < static_cast<std::int64_t>(count) &&
                           a.index != static_cast<std::int64_t>(request)
                     : graph.nodes().contains(a.nodeID);
    if (valid) out.push_back(a);
  }
  return out;
}
}  // namespace

std::vector<PlacementAnchor> Engine::validParents(std::size_t request) const {
  return validAnchors(requests_[request].parents, request, requests_.size(), graph_);
}

// Related anchors count only when no parent is valid; the two lists are never mixed. The result is
// also the key by which run groups requests.
std::vector<PlacementAnchor> Engine::anchors(std::size_t request) const {
  std::vector<PlacementAnchor> out = validParents(request);
  if (!out.empty()) return out;
  return validAnchors(requests_[request].related, request, requests_.size(), graph_);
}

// Absent for an anchor that cannot be used yet or at all: a request still unplaced, an index
// outside the batch, or a node not in the graph. Callers skip such anchors rather than fail.
std::optional<Rect> Engine::rect(const PlacementAnchor& anchor) const {
  if (anchor.kind == PlacementAnchor::Kind::newNode) {
    if (anchor.index < 0 || anchor.index >= static_cast<std::int64_t>(requests_.size())) return std::nullopt;
    auto j = static_cast<std::size_t>(anchor.index);
    if (!placed_[j]) return std::nullopt;
    return Rect::centred(*placed_[j], nodeSize(requests_[j].shape, requests_[j].scale));
  }
  const Node* node = graph_.nodes().get(anchor.nodeID);
  if (!node) return std::nullopt;
  return bounds(*node);
}

namespace {
/// The graph's nodes among `ids`, sorted by handle number.
std::vector<const Node*> nodesByHandle(const SceneGraph& graph, const std::set<NodeID>& ids) {
  // The set iterates by identifier, so the nodes are collected first and then put into handle
  // order, which the child and parent lists built from them keep.
  std::vector<const Node*> out;
  for (const NodeID& id : ids) {
    if (const Node* node = graph.nodes().get(id)) out.push_back(node);
  }
  std::sort(out.begin(), out.end(), [](const Node* a, const Node* b) { return a->handle < b->handle; });
  return out;
}
}  // namespace

// Lists the graph's children first, by handle, then the batch requests naming this anchor as a
// parent, by index. Only placed requests appear, which is what lets children read their point
// without a check.
std::vector<PlacementAnchor> Engine::childAnchors(const PlacementAnchor& anchor) const {
  std::vector<PlacementAnchor> out;
  if (anchor.kind == PlacementAnchor::Kind::node) {
    for (const Node* child : nodesByHandle(graph_, graph_.children(anchor.nodeID))) {
      out.push_back(PlacementAnchor::node(child->id));
    }
  }
  for (std::size_t k = 0; k < placed_.size(); ++k) {
    if (!placed_[k]) continue;
    const auto& parents = requests_[k].parents;
    if (std::find(parents.begin(), parents.end(), anchor) != parents.end()) {
      out.push_back(PlacementAnchor::newNode(static_cast<std::int64_t>(k)));
    }
  }
  return out;
}

// Both lookups rely on childAnchors: it returns only nodes the graph holds and requests that have
// a point.
std::vector<Point> Engine::children(const PlacementAnchor& anchor) const {
  std::vector<Point> out;
  for (const PlacementAnchor& child : childAnchors(anchor)) {
    if (child.kind == PlacementAnchor::Kind::node) {
      out.push_back(graph_.nodes().at(child.nodeID).geometry.position);
    } else {
      out.push_back(*placed_[static_cast<std::size_t>(child.index)]);
    }
  }
  return out;
}

std::vector<PlacementAnchor> Engine::parentAnchors(const PlacementAnchor& anchor) const {
  if (anchor.kind == PlacementAnchor::Kind::newNode) {
    if (anchor.index < 0 || anchor.index >= static_cast<std::int64_t>(requests_.size())) return {};
    return validParents(static_cast<std::size_t>(anchor.index));
  }
  std::vector<PlacementAnchor> out;
  for (const Node* parent : nodesByHandle(graph_, graph_.parents(anchor.nodeID))) {
    out.push_back(PlacementAnchor::node(parent->id));
  }
  return out;
}

std::vector<Rect> Engine::childRects(const PlacementAnchor& anchor) const {
  std::vector<Rect> out;
  for (const PlacementAnchor& child : childAnchors(anchor)) {
    if (auto r = rect(child)) out.push_back(*r);
  }
  return out;
}

// Lays the members side by side with the whole run centred on cross, each gap scaled by the member
// before it. Two members 100 wide with a gap of 20 around 0 take 220, so x starts at -110 and the
// centres fall at -60 and 60. The last member's gap is left out of the total, or the run would sit
// off centre.
std::vector<double> Engine::Group::centredCrosses(Side side, double cross) const {
  double extents = 0, gaps = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    extents += crossExtent(side, sizes[i]);
    if (i + 1 < sizes.size()) gaps += siblingGap * scales[i];
  }
  double x = cross - (extents + gaps) / 2;
  std::vector<double> out;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    double c = crossExtent(side, sizes[i]);
    out.push_back(x + c / 2);
    x = x + c + siblingGap * scales[i];
  }
  return out;
}

// ---- Tests ----

bool Engine::isFree(Point centre, Size size, double scale) const {
  // Candidates are judged by the node's rectangle against both its own margin and those of its
  // neighbours, so the area searched is grown by the larger of the two.
  Rect r = Rect::centred(centre, size);
  double own = margin * scale;
  double reach = widestMargin();
  // A rectangle the grid cannot look up counts as taken, since an empty answer from the grid would
  // prove nothing there.
  if (!SpatialGrid::findable(grown(r, std::max(reach, own)))) return false;
  // Neighbouring candidates are often blocked by the same node, so the last blocker is tried
  // before the two lookups. It is tested afresh against this rectangle, so a remembered blocker
  // cannot give a wrong answer, only save time.
  if (lastBlocker_ && Occupancy::stillCrowds(*lastBlocker_, r, own, reach)) return false;
  // A wide entry leaves no blocker behind; the last ordinary one stays a good first guess.
  return !index_->nodes().crowds(r, own, reach, &lastBlocker_) && !placedNodes_.crowds(r, own, reach, &lastBlocker_);
}

// Whether a straight link between the points would run through a node, in the graph or placed in
// this run. Nodes in ignoring, the siblings, are tested with their rectangle inset by a quarter of
// its width and height, so a link may clip their rim; other nodes are tested grown by 8.
bool Engine::connectionCrossesNode(Point from, Point to, const std::set<PlacementAnchor>& ignoring) const {
  Rect look = grown(spanned(from, to), 1);
  auto through = [&](const Rect& r, const Occupant& occupant) {
    if (r.contains(from) || r.contains(to)) return false;  // a node at an end of the link
    Rect t = ignoring.count(occupant.anchor) ? r.insetBy(r.width() / 4, r.height() / 4) : grown(r, 8);
    return segmentIntersects(from, to, t);
  };
  return index_->nodes().anyEntry(look, through) || placedNodes_.anyEntry(look, through);
}

// Looks only at the lines of the index. Placing a request records no line, so links to nodes
// placed during this run are not counted.
bool Engine::connectionCrosses(const Rect& rect) const { return index_->lines().cross(rect); }

// ---- Searches ----

namespace {
/// Whether member i of a block candidate stands closer than the larger of two members' margins
/// (less 0.01, so that exactly the margin apart is allowed) to an earlier member. Large groups
/// keep the earlier members in a grid so that each check looks only at its neighbours.
class BlockMembers {
 public:
  // Keeps a reference to the scales, which must outlive this object. The largest scale bounds how
  // far any member's margin can reach, and so how far a grid lookup must look.
  explicit BlockMembers(const std::vector<double>& scales) : scales_(scales) {
    for (double s : scales) {
      if (s > largestScale_) largestScale_ = s;
    }
  }
  // Needed before each block candidate, because fits takes the number of stored rectangles as the
  // index of the next member.
  void reset() {
    rects_.clear();
    if (grid_) grid_.emplace(256);
  }
  bool fits(const Rect& rect) {
    std::size_t i = rects_.size();
    auto tooClose = [&](std::size_t j) {
      // The larger scale of the pair decides the margin: members of scale 1 and 2 must stand two
      // margins apart.
      return grown(rect, margin * std::max(scales_[i], scales_[j]) - 0.01).intersects(rects_[j]);
    };
    bool clash = false;
    // The grid is created at the first member, while rects_ is still empty, so it holds every
    // member of the candidate. Groups of up to 24 use the plain loop instead.
    if (!grid_ && scales_.size() > kGridFrom) grid_.emplace(256);
    if (grid_) {
      Rect look = grown(rect, margin * std::max(scales_[i], largestScale_));
      if (SpatialGrid::findable(look)) {
        clash = grid_->anyIntersecting(look, tooClose);
      } else {
        for (std::size_t j = 0; j < i && !clash; ++j) clash = tooClose(j);
      }
      // Stored even after a clash or when the lookup was not possible: the grid's entry numbers
      // are used as indexes into rects_, so both must grow in step.
      grid_->insert(rect);
    } else {
      for (std::size_t j = 0; j < i && !clash; ++j) clash = tooClose(j);
    }
    rects_.push_back(rect);
    return !clash;
  }

 private:
  static constexpr std::size_t kGridFrom = 24;
  const std::vector<double>& scales_;
  double largestScale_ = 0;
  std::vector<Rect> rects_;
  std::optional<SpatialGrid> grid_;
};
}  // namespace

// Tries to place the whole group as one row, keeping its spacing, and returns one point per member
// or nothing. Candidates vary the side, the row (0 to 2) and a shift along the row. One member
// that is not free, or whose link runs through a node, rejects the candidate; crossing a
// connection only makes it dearer.
std::optional<std::vector<Point>> Engine::blockFit(const Group& group, Side side, const Row& row) const {
  struct Candidate {
    double cost;
    int order;
    Side side;
    int sideIndex;
    int row;
    int shift;
  };
  // The first member stands for the group in all costs and shift widths, so members of mixed sizes
  // still move together by one common step.
  const double s0 = group.scales[0];
  const Size size0 = group.sizes[0];
  const double e0 = mainExtent(side, size0);
  const double step = rowGap * s0 + e0;

  std::vector<Candidate> candidates;
  auto sides = sidesFrom(side);
  int order = 0;
  for (int k = 0; k < 4; ++k) {
    Side t = sides[k];
    double slot = crossExtent(t, size0) + siblingGap * s0;
    // Leaving the preferred side costs about one row with its two gaps, and the opposite side
    // twice that. With a gap of 40 and an extent of 80, the four sides start at 0, 160, 160 and
    // 320.
    double base = k == 0 ? 0 : (2 * rowGap * s0 + e0) * (k == 3 ? 2 : 1);
    // Beside an existing row, a shift back would lead into the children already there, so only
    // shifts in the direction of growth are offered.
    bool forwardOnly = k == 0 && row.direction != 0;
    for (int r = 0; r < 3; ++r) {
      for (int shift = forwardOnly ? 0 : -3; shift <= 3; ++shift) {
        candidates.push_back({base + r * step + std::abs(shift) * slot, order++, t, k, r, shift});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(), cheaper<Candidate>);

  std::optional<std::vector<Point>> bestPoints;
  double bestTotal = 0;
  const std::size_t count = group.members.size();
  BlockMembers members(group.scales);
  for (const Candidate& c : candidates) {
    // A total starts at the candidate's cost and crossings only add to it. With costs ascending,
    // no later candidate can beat a best total already below the current cost.
    if (bestPoints && bestTotal < c.cost) break;
    Side t = c.side;
    // The prepared row belongs to the preferred side alone. A fallback side may have the other
    // cross axis, so the group is centred afresh there.
    std::vector<double> crosses = c.sideIndex == 0 ? row.crosses : group.centredCrosses(t, crossOf(t, group.centre));
    // For a row growing backwards the factor is -1, which turns a positive shift into a move
    // further away from the existing children.
    double factor = c.sideIndex == 0 && row.direction != 0 ? row.direction : 1;
    double slot = crossExtent(t, size0) + siblingGap * s0;
    double total = c.cost;
    std::vector<Point> points;
    points.reserve(count);
    bool rejected = false;
    members.reset();
    for (std::size_t i = 0; i < count && !rejected; ++i) {
      Size size = group.sizes[i];
      double s = group.scales[i];
      double e = mainExtent(t, size);
      // The gap to the anchor is rowGap times the mean of the two scales: scales 1 and 2 give one
      // and a half gaps.
      double g = (group.anchorScale + s) * (rowGap / 2);
      // Row 0 on the preferred side lines up with the existing children when there are any;
      // otherwise the row is measured from the anchor's edge. Facing down from an edge at 100,
      // with e 80 and g 40, row 0 is centred at 180 and row 1 at 300, which leaves 40 between
      // them.
      double main = c.sideIndex == 0 && c.row == 0 && row.main
                        ? *row.main
                        : edge(t, group.anchor) + sign(t) * (e / 2 + g + (e + g) * c.row);
      double cross = crosses[i] + slot * c.shift * factor;
      Point p = pointAt(t, main, cross);
      Rect r = Rect::centred(p, size);
      // The fits call must come first and run for each member in turn, because it also stores the
      // rectangle the following members are checked against.
      if (!members.fits(r) || !isFree(p, size, s) || connectionCrossesNode(group.centre, p, group.siblings)) {
        rejected = true;
        break;
      }
      if (connectionCrosses(r)) total += 1.25 * step;
      points.push_back(p);
    }
    if (!rejected && (!bestPoints || total < bestTotal)) {
      bestPoints = std::move(points);
      bestTotal = total;
    }
  }
  return bestPoints;
}

// Places one member when the group does not fit as a block. It prices a lattice of points on all
// four sides, mostly by distance from the ideal point, and turns to the rings when the lattice
// offers nothing or only something dear. It records nothing; the caller does.
Point Engine::search(const PlacementRequest& request, Point ideal, const Rect& anchor, Point centre,
                     std::optional<Point> from, Side side, double anchorScale, double preferDirection,
                     const std::set<PlacementAnchor>& siblings) const {
  struct Candidate {
    double cost;
    int order;
    Point point;
  };
  const Size size = nodeSize(request.shape, request.scale);
  const double s = request.scale;
  const double e0 = mainExtent(side, size);
  const double base = 2 * rowGap * s + e0;
  const double unit = rowGap * s + e0;
  const double g = (s + anchorScale) * (rowGap / 2);

  std::vector<Candidate> candidates;
  // The ideal point, 4 depths of 25 points on the preferred side and 4 depths of 13 on each of the
  // other three: 1 + 100 + 156 = 257.
  candidates.reserve(257);
  int order = 0;
  candidates.push_back({0, order++, ideal});
  auto sides = sidesFrom(side);
  for (int k = 0; k < 4; ++k) {
    Side t = sides[k];
    double sideCost = k == 0 ? 0 : k == 3 ? 2 * base : base;
    // The preferred side is swept around the ideal point, the others around the centre of the
    // anchors, since the ideal cross position has no meaning on a different axis.
    double origin = k == 0 ? crossOf(t, ideal) : crossOf(t, centre);
    int n = k == 0 ? 12 : 6;
    bool directionPenalty = k == 0 && preferDirection != 0;
    double e = mainExtent(t, size), c = crossExtent(t, size);
    double half = g + e / 2, depthStep = g + e, crossStep = siblingGap * s + c;
    for (int q = 0; q <= 3; ++q) {
      double main = edge(t, anchor) + sign(t) * (half + q * depthStep);
      for (int o = -n; o <= n; ++o) {
        Point p = pointAt(t, main, origin + o * crossStep);
        // Points against the direction in which an existing row grows cost one base more. With
        // direction 1, offset -2 pays it and offset 2 does not.
        double cost = sideCost + distance(p, ideal) + (directionPenalty && preferDirection * o < 0 ? base : 0);
        candidates.push_back({cost, order++, p});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(), cheaper<Candidate>);

  // The worse condition is tested first, so a point that has both gets tier 2. Without a starting
  // point for the link, tier 2 cannot occur.
  auto tierOf = [&](Point p) {
    if (from && connectionCrossesNode(*from, p, siblings)) return 2;
    if (connectionCrosses(Rect::centred(p, size))) return 1;
    return 0;
  };

  struct Best {
    Point point;
    double total;
    int tier;
  };
  std::optional<Best> best;
  for (const Candidate& c : candidates) {
    // Penalties are never negative, so a dearer candidate cannot win any more. One of equal cost
    // is still looked at, because it may tie on the total with a better tier.
    if (best && c.cost > best->total) break;
    if (!isFree(c.point, size, s)) continue;
    int tier = tierOf(c.point);
    double total = c.cost + unit * linkPenalty(tier);
    if (!best || total < best->total || (total == best->total && tier < best->tier)) best = Best{c.point, total, tier};
  }
  // Good enough to skip the rings. The limit equals the penalty of tier 2, so even a free ideal
  // point whose link passes through a node is accepted at exactly 4 units.
  if (best && best->total <= 4 * unit) return best->point;

  Point ring = ringSearch(centre, anchor, request);
  // The ring point is priced with the same penalty and distance but no side cost. On a tie the
  // lattice point wins.
  double ringCost = unit * linkPenalty(tierOf(ring)) + distance(ring, ideal);
  if (best && best->total <= ringCost) return best->point;
  return ring;
}

namespace {
/// The cosine and sine of each of ring j's 8 × j angles, starting straight down and turning
/// clockwise on screen. Every ring search walks the same rings, and on a crowded canvas walks
/// dozens of them, so each thread keeps those it has computed.
const std::vector<Point>& ringDirections(int j) {
  thread_local std::vector<std::vector<Point>> rings;
  // Growing the outer list may move the rings in it, so a returned reference must not be kept
  // across a call for a higher ring. ringSearch holds one ring at a time.
  if (rings.size() <= static_cast<std::size_t>(j)) rings.resize(static_cast<std::size_t>(j) + 1);
  std::vector<Point>& ring = rings[static_cast<std::size_t>(j)];
  if (ring.empty()) {
    ring.reserve(static_cast<std::size_t>(8 * j));
    for (int k = 0; k < 8 * j; ++k) {
      // Ring 1 has 8 points 45 degrees apart, ring 2 has 16 at 22.5 degrees, so points stay about
      // equally dense as the radius grows. The added quarter turn puts k = 0 straight below the
      // centre.
      double angle = 2 * std::numbers::pi * k / (8.0 * j) + std::numbers::pi / 2;
      ring.push_back(Point{std::cos(angle), std::sin(angle)});
    }
  }
  return ring;
}
}  // namespace

// Walks outwards around the anchors and takes the first free point. Rings lie one node extent plus
// a gap apart, counted from half the anchor's larger side. After the last ring it falls back to a
// point beyond all content.
Point Engine::ringSearch(Point centre, const Rect& anchor, const PlacementRequest& request) const {
  const Size size = nodeSize(request.shape, request.scale);
  const double s = request.scale;
  const double spacing = siblingGap * s + std::max(size.width, size.height);
  const double reach = std::max(anchor.width(), anchor.height()) / 2;
  // Entries are only ever added during a run, so a point found taken stays taken: a search that
  // walks the rings another one walked (the next member of a group beside the same anchors) starts
  // at the point where that one stopped.
  RingWalk walk{centre, reach, size, s};
  int firstRing = 1;
  std::size_t firstPoint = 0;
  if (lastRingWalk_ && lastRingWalk_->same(walk)) {
    firstRing = lastRingWalk_->ring;
    firstPoint = lastRingWalk_->point;
  }
  for (int j = firstRing; j <= maxRings; ++j) {
    double radius = spacing * j + reach;
    const std::vector<Point>& directions = ringDirections(j);
    for (std::size_t k = j == firstRing ? firstPoint : 0; k < directions.size(); ++k) {
      const double cosine = directions[k].x, sine = directions[k].y;
      Point p{centre.x + radius * cosine, centre.y + radius * sine};
      if (!isFree(p, size, s)) continue;
      // The position on the ring is remembered before the pull, since a later walk resumes by ring
      // and point number, not by where the node ended up.
      walk.ring = j;
      walk.point = k;
      lastRingWalk_ = walk;
      // Pull the point in along its angle as far as it stays free.
      for (int pull = 0; pull < maxPullSteps; ++pull) {
        // Each step moves in by half the node's margin, and the radius must stay positive so that
        // the point does not pass through the centre.
        double inner = radius - margin / 2 * s;
        if (inner <= 0) break;
        Point q{centre.x + inner * cosine, centre.y + inner * sine};
        if (!isFree(q, size, s)) break;
        radius = inner;
        p = q;
      }
      return p;
    }
  }
  // Marks the rings as exhausted: the next walk of the same kind starts past maxRings, skips the
  // loop and goes directly to the fallback.
  walk.ring = maxRings + 1;
  walk.point = 0;
  lastRingWalk_ = walk;
  return freePointBeyondContent(size, s, centre);
}

// Tries 64 places downwards from the start, then moves right by the node's width plus 120 and
// begins again at the same height.
Point Engine::columnSearch(Point start, const PlacementRequest& request) const {
  const Size size = nodeSize(request.shape, request.scale);
  const double s = request.scale;
  for (int i = 0; i < maxColumns; ++i) {
    double x = start.x + (size.width + 120) * i;
    for (int j = 0; j < 64; ++j) {
      Point p{x, start.y + (size.height + siblingGap * s) * j};
      if (isFree(p, size, s)) return p;
    }
  }
  return freePointBeyondContent(size, s, start);
}

// The last resort of the ring and column searches. It steps outside the bounds of everything
// placed and always returns a finite point, also for non-finite sizes or positions.
Point Engine::freePointBeyondContent(Size size, double scale, Point near) const {
  double w = std::isfinite(size.width) ? std::abs(size.width) : 0;
  double h = std::isfinite(size.height) ? std::abs(size.height) : 0;
  const Bounds all = content();
  if (all.empty()) return isFinite(near) ? near : Point{w / 2, h / 2};
  double own = margin * scale;
  double widest = std::max(index_->nodes().widestOfAll(), placedNodes_.widestOfAll());
  // Wide enough for the largest margin on the canvas or the node's own, whichever is greater, plus
  // 120.
  double gap = std::max(widest, std::isfinite(own) ? std::abs(own) : 0) + 120;
  // A coordinate of near that is not finite is replaced by the middle of the content on that axis.
  double x = std::isfinite(near.x) ? near.x : all.minX + (all.maxX - all.minX) / 2;
  double y = std::isfinite(near.y) ? near.y : all.minY + (all.maxY - all.minY) / 2;
  std::optional<Point> firstFinite;
  // Right of everything, else left, below, above; the gap doubles while rounding swallows it.
  for (int direction = 0; direction < 4; ++direction) {
    double g = gap;
    for (int attempt = 0; attempt < 64; ++attempt, g *= 2) {
      Point p = direction == 0   ? Point{all.maxX + g + w / 2, y}
                : direction == 1 ? Point{all.minX - g - w / 2, y}
                : direction == 2 ? Point{x, all.maxY + g + h / 2}
                                 : Point{x, all.minY - g - h / 2};
      // Doubling the gap only leads further out, so once a point overflows this direction is given
      // up.
      if (!isFinite(p)) break;
      if (!firstFinite) firstFinite = p;
      if (isFree(p, size, scale)) return p;
    }
  }
  // With no free point found, the first finite one is returned without being free; the origin
  // remains only if every try overflowed.
  return firstFinite.value_or(Point{0, 0});
}

// ---- The run ----

Side Engine::side(const std::vector<PlacementAnchor>& anchors, bool isChild) const {
  // Picks the side on which a group hangs. Related nodes go to the right; children follow the
  // summed offsets of existing children from their anchors, then the way the anchors hang from
  // their own parents, and otherwise go down.
  if (!isChild) return Side::right;
  double dx = 0, dy = 0;
  auto significant = [&] { return std::abs(dx) > 1e-9 || std::abs(dy) > 1e-9; };
  auto decide = [&] {
    // Vertical is favoured: horizontal wins only when it is more than twice as strong. Offsets of
    // 150 across and 100 down give down, 250 across and 100 down give right.
    if (std::abs(dx) <= 2 * std::abs(dy)) return dy >= 0 ? Side::down : Side::up;
    return dx >= 0 ? Side::right : Side::left;
  };
  for (const PlacementAnchor& a : anchors) {
    auto r = rect(a);
    if (!r) continue;
    Point c = r->centre();
    for (Point p : children(a)) {
      dx += p.x - c.x;
      dy += p.y - c.y;
    }
  }
  // Children spread evenly around an anchor cancel out and give no direction. For finite input at
  // most 1e-9 is left on each axis then, so the second pass adds to the same sums without a reset.
  if (significant()) return decide();
  // Follow the direction in which the anchors themselves hang from their parents.
  for (const PlacementAnchor& a : anchors) {
    auto r = rect(a);
    if (!r) continue;
    Point c = r->centre();
    for (const PlacementAnchor& q : parentAnchors(a)) {
      auto rq = rect(q);
      if (!rq) continue;
      Point cq = rq->centre();
      std::vector<Point> kids = children(q);
      if (kids.empty()) kids.push_back(c);
      for (Point k : kids) {
        dx += k.x - cq.x;
        dy += k.y - cq.y;
      }
    }
  }
  if (significant()) return decide();
  return Side::down;
}

std::optional<Engine::Row> Engine::existingRow(const Group& group, Side side,
                                               const std::vector<PlacementAnchor>& anchors) const {
  // With several anchors there is no single row of children to continue, so the group is centred
  // instead.
  if (anchors.size() != 1) return std::nullopt;
  const double e0 = mainExtent(side, group.sizes[0]);
  const double g0 = (group.anchorScale + group.scales[0]) * (rowGap / 2);
  const double ideal0 = edge(side, group.anchor) + sign(side) * (e0 / 2 + g0);
  std::vector<Rect> row;
  for (const Rect& r : childRects(anchors[0])) {
    // A child belongs to the row if its centre lies within half a member's extent of where a fresh
    // row would stand. With that at 180 and an extent of 80, centres from 140 to 220 count.
    if (std::abs(mainOf(side, r.centre()) - ideal0) <= e0 / 2) row.push_back(r);
  }
  if (row.empty()) return std::nullopt;

  double sum = 0;
  double far = -kInfinity, near = kInfinity;
  for (const Rect& r : row) {
    sum += mainOf(side, r.centre());
    far = std::max(far, crossMax(side, r));
    near = std::min(near, crossMin(side, r));
  }
  const double mu = sum / static_cast<double>(row.size());

  std::vector<double> after;
  double x = far;
  // Continues past the far end of the row. With the end at 300, members 100 wide and a gap of 20,
  // the centres are 370 and 490.
  for (std::size_t k = 0; k < group.sizes.size(); ++k) {
    double c = crossExtent(side, group.sizes[k]), gap = siblingGap * group.scales[k];
    after.push_back(x + gap + c / 2);
    x = x + gap + c;
  }
  // Only the first member is tested here, to choose the end at which to grow; blockFit and search
  // check every member. If the far end is taken, the near end is returned untested.
  if (isFree(pointAt(side, mu, after[0]), group.sizes[0], group.scales[0])) return Row{mu, after, 1};

  std::vector<double> before;
  x = near;
  // Mirrors the loop above from the near end, so the first member is again the one closest to the
  // existing children.
  for (std::size_t k = 0; k < group.sizes.size(); ++k) {
    double c = crossExtent(side, group.sizes[k]);
    x = x - siblingGap * group.scales[k];
    before.push_back(x - c / 2);
    x = x - c;
  }
  return Row{mu, before, -1};
}

// Places all members sharing one list of anchors and records each of them, which run relies on to
// finish. A block that fits is recorded whole; otherwise the members are searched for one by one.
void Engine::placeGroup(const std::vector<std::size_t>& members, const std::vector<PlacementAnchor>& anchors) {
  std::vector<Rect> rects;
  for (const PlacementAnchor& a : anchors) {
    if (auto r = rect(a)) rects.push_back(*r);
  }
  // Either there are no valid anchors or none has a place yet, as for the request released first
  // from a cycle.
  if (rects.empty()) {
    placeLoose(members);
    return;
  }
  // Members have equal anchors, so the first one decides for all whether the group hangs as
  // children or as related nodes.
  const bool isChild = !validParents(members[0]).empty();
  const Side groupSide = side(anchors, isChild);

  Group group;
  group.members = members;
  for (std::size_t m : members) {
    group.sizes.push_back(nodeSize(requests_[m].shape, requests_[m].scale));
    group.scales.push_back(requests_[m].scale);
  }
  group.anchor = Rect::null();
  double sumX = 0, sumY = 0;
  for (const Rect& r : rects) {
    group.anchor = group.anchor.united(r);
    sumX += r.midX();
    sumY += r.midY();
  }
  // The mean of the anchors' centres, not the middle of their union: centres at x 0, 0 and 300
  // give 100. Links are tested as if they started here.
  group.centre = {sumX / static_cast<double>(rects.size()), sumY / static_cast<double>(rects.size())};
  group.anchorScale = 1;
  bool first = true;
  for (const PlacementAnchor& a : anchors) {
    double s = 1;
    if (a.kind == PlacementAnchor::Kind::newNode) {
      s = requests_[static_cast<std::size_t>(a.index)].scale;
    } else if (const Node* node = graph_.nodes().get(a.nodeID)) {
      s = node->geometry.scale;
    }
    // The first scale replaces the initial 1 instead of being compared with it, so anchors at 0.5
    // and 0.75 give 0.75.
    group.anchorScale = first ? s : std::max(group.anchorScale, s);
    first = false;
  }
  // Existing children of the anchors are siblings, which the link test treats more leniently.
  for (const PlacementAnchor& a : anchors) {
    for (const PlacementAnchor& child : childAnchors(a)) group.siblings.insert(child);
  }

  Row row;
  if (auto existing = existingRow(group, groupSide, anchors)) {
    row = std::move(*existing);
  } else {
    row = Row{std::nullopt, group.centredCrosses(groupSide, crossOf(groupSide, group.centre)), 0};
  }

  if (auto points = blockFit(group, groupSide, row)) {
    for (std::size_t i = 0; i < members.size(); ++i) record(members[i], (*points)[i]);
    return;
  }
  // Each point is recorded before the next search, so members searched singly keep clear of one
  // another.
  for (std::size_t i = 0; i < members.size(); ++i) {
    const PlacementRequest& request = requests_[members[i]];
    double e = mainExtent(groupSide, group.sizes[i]);
    double main = row.main ? *row.main
                           : edge(groupSide, group.anchor) +
                                 sign(groupSide) * (e / 2 + (group.anchorScale + group.scales[i]) * (rowGap / 2));
    Point ideal = pointAt(groupSide, main, row.crosses[i]);
    Point p = search(request, ideal, group.anchor, group.centre, group.centre, groupSide, group.anchorScale,
                     row.direction, group.siblings);
    record(members[i], p);
  }
}

void Engine::placeLoose(const std::vector<std::size_t>& members) {
  // The content is every node and placed request the index can find; a damaged node with a
  // non-finite rectangle is no obstacle and does not push loose nodes away.
  const Bounds all = content();
  // Empty content has no right edge; infinity marks that case, and the column then starts at the
  // origin.
  double right = all.empty() ? kInfinity : all.maxX;
  double x0 = 0, y = 0;
  if (std::isfinite(right)) {
    x0 = right + 120;
    y = all.minY;
  }
  for (std::size_t m : members) {
    const PlacementRequest& request = requests_[m];
    Size size = nodeSize(request.shape, request.scale);
    Point p = columnSearch({x0 + size.width / 2, y + size.height / 2}, request);
    record(m, p);
    // The next member starts below where this one actually landed. With heights of 80 and a gap of
    // 20 from y 0, the centres fall at 40 and 140.
    y = p.y + size.height / 2 + siblingGap * request.scale;
  }
}

// Works in rounds until every request has a point. Requests recorded beforehand, as placeDropped
// does with the first, are kept and act as obstacles and anchors.
std::vector<Point> Engine::run() {
  const std::size_t count = requests_.size();
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < count; ++i)
    if (!placed_[i]) pending.push_back(i);

  auto waits = [&](std::size_t i) {
    for (const PlacementAnchor& a : requests_[i].parents) {
      if (a.kind != PlacementAnchor::Kind::newNode) continue;
      // Indexes outside the batch and a request naming itself are not waited for, as they would
      // never be placed first.
      if (a.index < 0 || a.index >= static_cast<std::int64_t>(count) || a.index == static_cast<std::int64_t>(i)) continue;
      if (!placed_[static_cast<std::size_t>(a.index)]) return true;
    }
    return false;
  };

  while (!pending.empty()) {
    std::vector<std::size_t> batch;
    for (std::size_t i : pending) {
      if (!waits(i)) batch.push_back(i);
    }
    // Batch parents that form a cycle release their first request alone.
    if (batch.empty()) batch.push_back(pending.front());

    std::vector<std::vector<PlacementAnchor>> groupAnchors;
    std::vector<std::vector<std::size_t>> groupMembers;
    std::map<std::vector<PlacementAnchor>, std::size_t> groupOf;
    for (std::size_t i : batch) {
      // The key keeps order and duplicates, so requests listing A, B and B, A form two groups. The
      // map only finds a group; the vectors hold the order in which groups are placed.
      std::vector<PlacementAnchor> key = anchors(i);
      // The key is copied into the map here, which is why it may still be moved into groupAnchors
      // below.
      auto [it, inserted] = groupOf.emplace(key, groupAnchors.size());
      if (inserted) {
        groupAnchors.push_back(std::move(key));
        groupMembers.emplace_back();
      }
      groupMembers[it->second].push_back(i);
    }
    for (std::size_t g = 0; g < groupAnchors.size(); ++g) placeGroup(groupMembers[g], groupAnchors[g]);

    // The batch is never empty and placeGroup records all its members, so each round shortens
    // pending and every entry of placed_ is set when the loop ends.
    std::erase_if(pending, [&](std::size_t i) { return placed_[i].has_value(); });
  }

  std::vector<Point> out;
  out.reserve(count);
  for (const auto& p : placed_) out.push_back(*p);
  return out;
}

// ---- Public operations ----

std::vector<Point> place(const std::vector<PlacementRequest>& requests, const SceneGraph& graph) {
  if (requests.empty()) return {};
  Engine engine(graph, requests);
  return engine.run();
}

std::vector<Point> place(const std::vector<PlacementRequest>& requests, const SceneGraph& graph, const Index& index) {
  if (requests.empty()) return {};
  // An index of another graph would place against the wrong canvas: such a run indexes afresh.
  if (!index.graph().isIdentical(graph)) return place(requests, graph);
  Engine engine(graph, requests, index);
  return engine.run();
}

// Places the batch as usual, then shifts it as a whole so that the first request lands on the
// given point, which keeps its layout. If another member then hits a node of the graph, the layout
// is dropped and the rest are placed anew around the first.
std::vector<Point> placeDropped(const std::vector<PlacementRequest>& requests, const SceneGraph& graph, Point at) {
  if (requests.empty()) return {};
  std::vector<Point> moved = place(requests, graph);
  const double dx = at.x - moved[0].x, dy = at.y - moved[0].y;
  for (Point& p : moved) p = Point{p.x + dx, p.y + dy};
  // The batch is free among itself wherever it goes; only the graph's nodes can be in its way.
  const Engine graphOnly(graph, requests);
  bool clear = true;
  // Starts at 1 because the first request stays at the drop point whether that is free or not.
  for (std::size_t i = 1; i < requests.size() && clear; ++i)
    clear = graphOnly.isFree(moved[i], nodeSize(requests[i].shape, requests[i].scale), requests[i].scale);
  if (clear) return moved;
  Engine engine(graph, requests);
  // Must precede run, which then leaves the first request where it is.
  engine.record(0, at);
  return engine.run();
}

// Places a batch of one with the node as its only parent, so it follows the same rules as any
// other child. The single request guarantees that the first element exists.
Point child(const Node& parent, NodeShape shape, double scale, const SceneGraph& graph) {
  std::vector<PlacementRequest> requests{PlacementRequest{shape, scale, {PlacementAnchor::node(parent.id)}, {}}};
  return place(requests, graph)[0];
}

}  // namespace quillmere::Placement
