// Placement's index of a canvas: the node grid with its margins and bounds, the connection segments,
// building both from a graph and following a graph's later states part by part.
#include "Placement/PlacementIndex.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "NodeMetrics.hpp"

namespace quillmere::Placement {

namespace {

/// Beyond this many changed parts of either table, indexing afresh costs less than following.
constexpr std::size_t changedPartLimit = 256;

/// Every node's shape and geometry by id: a small table of positions (it stays in the caches)
/// into a dense array filled in the order the graph hands out its nodes. Looking up both ends of
/// every connection through it costs about one memory access per end, fewer than the graph's
/// own lookup, which matters when a canvas has ten thousand connections.
class NodeShapes {
 public:
  explicit NodeShapes(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity <<= 1;
    table_.assign(capacity, 0);
    mask_ = capacity - 1;
    entries_.reserve(count);
  }
  void insert(const Node& node) {
    entries_.push_back(Entry{node.id, node.geometry, node.shape});
    std::size_t i = hash(node.id) & mask_;
    while (table_[i] != 0) i = (i + 1) & mask_;
    table_[i] = static_cast<std::uint32_t>(entries_.size());
  }
  /// Copies the node's shape and geometry into `into`; false when the node is unknown.
  bool load(const NodeID& id, Node& into) const {
    for (std::size_t i = hash(id) & mask_; table_[i] != 0; i = (i + 1) & mask_) {
      const Entry& entry = entries_[table_[i] - 1];
      if (entry.id == id) {
        into.shape = entry.shape;
        into.geometry = entry.geometry;
        return true;
      }
    }
    return false;
  }

 private:
  struct Entry {
    NodeID id;
    NodeGeometry geometry;
    NodeShape shape;
  };
  static std::size_t hash(const NodeID& id) {
    std::uint64_t a, b;
    std::memcpy(&a, id.uuid.bytes.data(), 8);
    std::memcpy(&b, id.uuid.bytes.data() + 8, 8);
    std::uint64_t h = (a ^ (b * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  std::vector<std::uint32_t> table_;  // 1 + position in `entries_`; 0 for an empty slot
  std::size_t mask_ = 0;
  std::vector<Entry> entries_;
};

Occupant occupant(const Node& node) { return Occupant{margin * node.geometry.scale, PlacementAnchor::node(node.id)}; }

/// Whether a change of the node moves its rectangle or its margin.
bool reshaped(const Node& before, const Node& after) {
  return before.shape != after.shape || !(before.geometry == after.geometry);
}

/// Whether a change of the node matters to placement: its rectangle, its margin or its z.
bool replaced(const Node& before, const Node& after) { return reshaped(before, after) || !(before.z == after.z); }

/// The parts in which two tables differ; absent when there are more than the limit.
template <class Table>
std::optional<std::vector<std::size_t>> changedParts(const Table& before, const Table& after) {
  std::vector<std::size_t> parts;
  for (std::size_t part = 0; part < Table::shardCount; ++part) {
    if (before.shard(part) == after.shard(part)) continue;
    if (parts.size() == changedPartLimit) return std::nullopt;
    parts.push_back(part);
  }
  return parts;
}

/// Calls `gone(id, value)` for each entry of the part that `after` lacks or holds changed, and
/// `came(id, value)` for each entry of `after` that the part lacked or held changed, as `changed`
/// judges.
template <class Map, class Changed, class Gone, class Came>
void compareParts(const Map* before, const Map* after, Changed&& changed, Gone&& gone, Came&& came) {
  if (before) {
    for (const auto& [id, value] : *before) {
      auto found = after ? after->find(id) : typename Map::const_iterator{};
      if (!after || found == after->end() || changed(value, found->second)) gone(id, value);
    }
  }
  if (after) {
    for (const auto& [id, value] : *after) {
      auto found = before ? before->find(id) : typename Map::const_iterator{};
      if (!before || found == before->end() || changed(found->second, value)) came(id, value);
    }
  }
}

}  // namespace

Rect spanned(Point a, Point b) {
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}

void Bounds::add(const Bounds& other) {
  minX = std::min(minX, other.minX);
  minY = std::min(minY, other.minY);
  maxX = std::max(maxX, other.maxX);
  maxY = std::max(maxY, other.maxY);
}

// MARK: - Occupancy

void Occupancy::count(const Rect& rect, double m) {
  negatedMinX_.add(-rect.minX());
  negatedMinY_.add(-rect.minY());
  maxX_.add(rect.maxX());
  maxY_.add(rect.maxY());
  widestOfAll_.add(m);
  if (m > ordinaryMarginLimit) {
    WideClass& wide = wide_[std::ilogb(m)];
    wide.entries.insert(rect, m);
    if (m > wide.widest) wide.widest = m;
  } else {
    widest_.add(m);
  }
}

void Occupancy::resetCounts() {
  widest_ = Largest(0);
  widestOfAll_ = Largest(0);
  negatedMinX_ = negatedMinY_ = maxX_ = maxY_ = Largest(-std::numeric_limits<double>::infinity());
  wide_.clear();
}

std::size_t Occupancy::insert(const Rect& rect, const Occupant& occupant) {
  // An entry the grid can never find is no obstacle, so its margin must not widen every look-up
  // (a node of infinite scale would otherwise make every candidate unplaceable).
  if (SpatialGrid::findable(rect)) count(rect, occupant.margin);
  return nodes_.insert(rect, occupant);
}

void Occupancy::remove(std::size_t position) {
  if (!nodes_.isPresent(position)) return;
  const Rect& rect = nodes_.rect(position);
  if (SpatialGrid::findable(rect)) {
    const double m = nodes_.item(position).margin;
    // Each call runs: every count must drop, whichever turns unknown.
    bool unknown = negatedMinX_.remove(-rect.minX());
    unknown |= negatedMinY_.remove(-rect.minY());
    unknown |= maxX_.remove(rect.maxX());
    unknown |= maxY_.remove(rect.maxY());
    unknown |= widestOfAll_.remove(m);
    unknown |= m > ordinaryMarginLimit || widest_.remove(m);
    if (unknown) stale_ = true;
  }
  nodes_.remove(position);
}

bool Occupancy::settle() {
  const bool compacting = nodes_.mostlyRemoved();
  if (compacting) nodes_.compact();
  if (stale_) {
    resetCounts();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_.isPresent(i) && SpatialGrid::findable(nodes_.rect(i))) count(nodes_.rect(i), nodes_.item(i).margin);
    }
    stale_ = false;
  }
  return compacting;
}

bool Occupancy::stillCrowds(const Blocker& blocker, const Rect& r, double own, double reach) {
  // The grid finds exactly the entries meeting the look-up, and tests each as `crowds` does.
  return blocker.rect.intersects(grown(r, std::max(reach, own))) &&
         blocker.rect.intersects(grown(r, std::max(own, blocker.margin)));
}

bool Occupancy::crowds(const Rect& r, double own, double reach, std::optional<Blocker>* blocker) const {
  auto tooClose = [&](const Rect& stored, double m) { return stored.intersects(grown(r, std::max(own, m))); };
  // Most entries keep the margin the candidate keeps: one that meets the candidate grown by its
  // own margin is too close whatever its margin, which then need not be read (a read from memory
  // far from the rectangle's). Such a blocker is kept with no margin of its own, which can only
  // make `stillCrowds` say no where a margin would have said yes.
  const Rect ownReach = grown(r, own);
  if (nodes_.anyEntry(grown(r, std::max(reach, own)), [&](const Rect& stored, const Occupant& occupant) {
        double kept = -std::numeric_limits<double>::infinity();
        if (!stored.intersects(ownReach)) {
          if (!tooClose(stored, occupant.margin)) return false;
          kept = occupant.margin;
        }
        if (blocker) *blocker = Blocker{stored, kept};
        return true;
      }))
    return true;
  for (const auto& [exponent, wide] : wide_) {
    Rect look = grown(r, std::max(wide.widest, own));
    if (SpatialGrid::findable(look)) {
      if (wide.entries.anyEntry(look, tooClose)) return true;
    } else {
      // A look-up too wide to be finite: test the class's entries one by one.
      for (std::size_t i = 0; i < wide.entries.rects().size(); ++i) {
        if (tooClose(wide.entries.rects()[i], wide.entries.items()[i])) return true;
      }
    }
  }
  return false;
}

// MARK: - Segments

bool Segments::cross(const Rect& rect) const {
  return grid_.anyEntry(rect, [&](const Rect&, const Obstacle& o) { return segmentIntersects(o.from, o.to, rect); });
}

std::size_t Segments::insert(const Edge& edge, const Node& source, const Node& target) {
  // From the source's outline toward the target's centre to the target's outline toward the source's.
  Point from = boundaryPoint(source, target.geometry.position);
  Point to = boundaryPoint(target, source.geometry.position);
  return grid_.insert(grown(spanned(from, to), 1), Obstacle{from, to, edge.id});
}

bool Segments::settle() {
  if (!grid_.mostlyRemoved()) return false;
  grid_.compact();
  return true;
}

// MARK: - Index

Index::Index(const SceneGraph& graph) { rebuild(graph, false); }

void Index::clear() { *this = Index(); }

void Index::rebuild(const SceneGraph& graph, bool kept) {
  graph_ = graph;
  indexed_ = true;
  nodes_ = Occupancy();
  lines_.reset();
  nodeAt_.clear();
  edgeAt_.clear();
  // Every use of the grids is a yes-or-no question (is any entry in the way), and the margins and
  // bounds kept beside them are maxima and minima, so the order in which the graph's tables hand
  // out nodes and connections cannot change a result.
  // A kept index puts them in by cell, row after row, so that the entries a look-up walks lie side
  // by side in memory: its many searches around crowded parts of a large canvas read them from the
  // caches instead of from a scattered table. A single run does not search enough to repay the sort.
  struct Entry {
    std::pair<double, double> cell;
    Rect rect;
    Occupant occupant;
  };
  std::vector<Entry> entries;
  entries.reserve(graph.nodes().size());
  topZ_ = Largest(-std::numeric_limits<double>::infinity());
  for (const auto& [id, node] : graph.nodes()) {
    const Rect rect = bounds(node);
    entries.push_back(Entry{SpatialGrid::cellOrder(rect, gridCellSize), rect, occupant(node)});
    topZ_.add(node.z);
  }
  if (kept) std::ranges::sort(entries, {}, &Entry::cell);
  nodes_.reserve(entries.size());
  for (const Entry& entry : entries) nodes_.insert(entry.rect, entry.occupant);
}

void Index::countZ(const SceneGraph& graph) {
  topZ_ = Largest(-std::numeric_limits<double>::infinity());
  for (const auto& [id, node] : graph.nodes()) topZ_.add(node.z);
}

double Index::topZ() const {
  if (graph_.nodes().empty()) return 0;
  return topZ_.count > 0 ? topZ_.value : std::numeric_limits<double>::quiet_NaN();
}

const Segments& Index::lines() const {
  if (lines_) return *lines_;
  // Built on first use: nodes without anchors never ask about connections, so a batch of loose
  // nodes skips this half of the work.
  lines_.emplace();
  lines_->reserve(graph_.edges().size());
  NodeShapes shapes(graph_.nodes().size());
  for (const auto& [id, node] : graph_.nodes()) shapes.insert(node);
  Node source, target;
  for (const auto& [id, edge] : graph_.edges()) {
    if (shapes.load(edge.source, source) && shapes.load(edge.target, target)) lines_->insert(edge, source, target);
  }
  return *lines_;
}

void Index::update(const SceneGraph& graph) {
  if (!indexed_) return rebuild(graph, true);
  if (graph.isIdentical(graph_)) return;
  auto nodeParts = changedParts(graph_.nodes(), graph.nodes());
  auto edgeParts = changedParts(graph_.edges(), graph.edges());
  if (!nodeParts || !edgeParts) return rebuild(graph, true);
  std::vector<NodeID> moved = followNodes(graph, *nodeParts);
  if (lines_) followEdges(graph, *edgeParts, moved);
  graph_ = graph;
}

std::vector<NodeID> Index::followNodes(const SceneGraph& graph, const std::vector<std::size_t>& parts) {
  std::vector<NodeID> moved;
  if (parts.empty()) return moved;
  if (nodeAt_.empty()) {
    const auto& grid = nodes_.entries();
    nodeAt_.reserve(grid.size() - grid.removedCount());
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (grid.isPresent(i)) nodeAt_[grid.item(i).anchor.nodeID] = i;
    }
  }
  bool topUnknown = false;
  for (std::size_t part : parts) {
    compareParts(
        graph_.nodes().shard(part), graph.nodes().shard(part), replaced,
        [&](const NodeID& id, const Node& node) {
          topUnknown |= topZ_.remove(node.z);
          auto at = nodeAt_.find(id);
          if (at == nodeAt_.end()) return;
          nodes_.remove(at->second);
          nodeAt_.erase(at);
        },
        [&](const NodeID& id, const Node& node) {
          topZ_.add(node.z);
          if (const Node* before = graph_.nodes().get(id); before && reshaped(*before, node)) moved.push_back(id);
          nodeAt_[id] = nodes_.insert(bounds(node), occupant(node));
        });
  }
  // The top node went or was lowered: only a look at every node can tell the new top.
  if (topUnknown) countZ(graph);
  if (nodes_.settle()) nodeAt_.clear();
  return moved;
}

void Index::followEdges(const SceneGraph& graph, const std::vector<std::size_t>& parts,
                        const std::vector<NodeID>& moved) {
  if (parts.empty() && moved.empty()) return;
  if (edgeAt_.empty()) {
    const auto& grid = lines_->entries();
    edgeAt_.reserve(grid.size() - grid.removedCount());
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (grid.isPresent(i)) edgeAt_[grid.item(i).edge] = i;
    }
  }
  auto drop = [&](const EdgeID& id) {
    auto at = edgeAt_.find(id);
    if (at == edgeAt_.end()) return;
    lines_->remove(at->second);
    edgeAt_.erase(at);
  };
  // A connection whose ends both exist: its segment from the ends as they are now.
  auto add = [&](const Edge& edge) {
    const Node* source = graph.nodes().get(edge.source);
    const Node* target = graph.nodes().get(edge.target);
    if (!source || !target) return;
    edgeAt_[edge.id] = lines_->insert(edge, *source, *target);
  };
  auto rewired = [](const Edge& a, const Edge& b) { return !(a.source == b.source && a.target == b.target); };
  std::unordered_set<EdgeID, TableHash, TableEqual> redrawn;
  for (std::size_t part : parts) {
    compareParts(
        graph_.edges().shard(part), graph.edges().shard(part), rewired,
        [&](const EdgeID& id, const Edge&) { drop(id); },
        [&](const EdgeID& id, const Edge& edge) {
          add(edge);
          redrawn.insert(id);
        });
  }
  // A node that moved or changed shape moves the segments of all its connections.
  for (const NodeID& node : moved) {
    for (const Edge& edge : graph.edgesTouching(node)) {
      if (!redrawn.insert(edge.id).second) continue;
      drop(edge.id);
      add(edge);
    }
  }
  if (lines_->settle()) edgeAt_.clear();
}

}  // namespace quillmere::Placement
