// Keeping a canvas's spatial index: the first graph is entered whole; later graphs that share
// parts with it swap out only the parts of the node and connection tables that differ, plus the
// connections whose end nodes changed shape or place. Entries that left stay in the grids as dead
// slots until they outnumber the live ones, when the index is built afresh.
#include "Placement/SceneIndex.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "NodeMetrics.hpp"

namespace quillmere {

namespace {

// Node rectangles are about 150 × 100 at scale 1, so one spans a node cell or two; connections of a
// laid-out canvas span a few hundred units.
constexpr double nodeCellSize = 512;
constexpr double edgeCellSize = 256;
// A connection spanning more cells than this is kept in a grid of cells 16 times as large: a
// canvas of long connections (a row of children fanning out to a parent far away) would otherwise
// fill the fine grid's entry budget and leave the rest to a list that every look-up reads whole.
constexpr double longEdgeCellSize = 16 * edgeCellSize;
constexpr double mostFineCells = 16;

/// Whether the span covers more than `mostFineCells` cells of the fine grid.
bool isLong(const Rect& span) {
  const auto cells = [](double low, double high) {
    return std::floor(high / edgeCellSize) - std::floor(low / edgeCellSize) + 1;
  };
  return cells(span.minX(), span.maxX()) * cells(span.minY(), span.maxY()) > mostFineCells;
}

/// Beyond this many changed parts of either table, indexing afresh costs less than swapping parts.
constexpr std::size_t changedPartLimit = 128;

Rect spanOf(Point a, Point b) {
  return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

/// Whether the outline (what a connection's ends depend on) differs between two states of a node.
bool outlineChanged(const Node& before, const Node& after) {
  return before.shape != after.shape || !(before.geometry == after.geometry);
}

}  // namespace

SceneIndex::SceneIndex() : nodeGrid_(nodeCellSize), edgeGrid_(edgeCellSize), longEdgeGrid_(longEdgeCellSize) {}

namespace {
std::atomic<std::uint64_t> builds{0};
thread_local std::uint64_t buildsHere = 0;
}  // namespace

std::uint64_t SceneIndex::buildCount() { return builds.load(std::memory_order_relaxed); }
std::uint64_t SceneIndex::buildCountOnThisThread() { return buildsHere; }

void SceneIndex::rebuild(const SceneGraph& graph) {
  builds.fetch_add(1, std::memory_order_relaxed);
  ++buildsHere;
  graph_ = graph;
  built_ = true;
  nodeGrid_ = SpatialGrid(nodeCellSize);
  nodeSlots_.clear();
  liveNodes_ = 0;
  nodeGrid_.reserve(graph.nodes().size());
  nodeSlots_.reserve(graph.nodes().size());
  // Nodes go in by cell, row after row, so that the entries a look-up walks lie side by side in
  // memory rather than scattered in the order of the graph's tables.
  {
    struct Entry {
      std::pair<double, double> cell;
      std::size_t part;
      const Node* node;
    };
    std::vector<Entry> entries;
    entries.reserve(graph_.nodes().size());
    for (std::size_t part = 0; part < parts; ++part) {
      nodeSlotsByPart_[part].clear();
      if (const auto* shard = graph_.nodes().shard(part)) {
        for (const auto& [id, node] : *shard)
          entries.push_back(Entry{SpatialGrid::cellOrder(visualBounds(node), nodeCellSize), part, &node});
      }
    }
    std::ranges::sort(entries, {}, &Entry::cell);
    for (const Entry& entry : entries) nodeSlotsByPart_[entry.part].push_back(addNode(*entry.node));
  }  // freed before the connections' scratch is taken, which keeps the peak of a large canvas down
  edgeGrid_ = SpatialGrid(edgeCellSize);
  longEdgeGrid_ = SpatialGrid(longEdgeCellSize);
  fineEdgeSlots_.clear();
  longEdgeSlots_.clear();
  edgeSlots_.clear();
  edgeAlive_.clear();
  edgeTable_.clear();
  liveEdges_ = 0;
  labelledEdges_ = 0;
  // Connections too, by the cell where their span starts. The scratch holds the connection, not
  // its ends, whose second working-out costs less than a copy of every connection's ids would
  // weigh at the peak.
  struct Span {
    std::pair<double, double> cell;
    const Edge* edge;
  };
  std::vector<Span> spans;
  spans.reserve(graph.edges().size());
  for (const auto& [id, edge] : graph_.edges()) {
    if (std::optional<EdgeEnds> ends = endsOf(edge))
      spans.push_back(Span{SpatialGrid::cellOrder(spanOf(ends->from, ends->to), edgeCellSize), &edge});
  }
  std::ranges::sort(spans, {}, &Span::cell);
  edgeGrid_.reserve(spans.size());
  fineEdgeSlots_.reserve(spans.size());
  edgeSlots_.reserve(spans.size());
  edgeAlive_.reserve(spans.size());
  std::size_t tableSize = 64;
  while (tableSize < 2 * spans.size()) tableSize *= 2;
  edgeTable_.assign(tableSize, 0);
  for (const Span& span : spans) addEdge(*span.edge);
}

std::uint32_t SceneIndex::addNode(const Node& node) {
  const auto slot = static_cast<std::uint32_t>(nodeGrid_.insert(visualBounds(node)));
  nodeSlots_.push_back(&node);
  ++liveNodes_;
  return slot;
}

std::optional<SceneIndex::EdgeEnds> SceneIndex::endsOf(const Edge& edge) const {
  const Node* source = graph_.nodes().get(edge.source);
  const Node* target = graph_.nodes().get(edge.target);
  if (!source || !target) return std::nullopt;
  return EdgeEnds{edge.id,
                  edge.source,
                  edge.target,
                  edge.kind,
                  !edge.label.empty(),
                  boundaryPoint(*source, target->geometry.position),
                  boundaryPoint(*target, source->geometry.position)};
}

void SceneIndex::addEdge(const Edge& edge) {
  if (std::optional<EdgeEnds> ends = endsOf(edge)) addEnds(std::move(*ends));
}

void SceneIndex::addEnds(EdgeEnds ends) {
  removeEdge(ends.edge);
  if ((liveEdges_ + 1) * 2 > edgeTable_.size()) growEdgeTable();
  // Each grid holds only its own connections (a grid of mostly unfindable entries reads them all
  // on every look-up), with the slot of each of its positions.
  const auto slot = static_cast<std::uint32_t>(edgeSlots_.size());
  const Rect span = spanOf(ends.from, ends.to);
  if (isLong(span)) {
    longEdgeGrid_.insert(span);
    longEdgeSlots_.push_back(slot);
  } else {
    edgeGrid_.insert(span);
    fineEdgeSlots_.push_back(slot);
  }
  ++liveEdges_;
  if (ends.labelled) ++labelledEdges_;
  edgeSlots_.push_back(std::move(ends));
  edgeAlive_.push_back(true);
  placeInEdgeTable(slot + 1);
}

void SceneIndex::placeInEdgeTable(std::uint32_t entry) {
  const std::size_t mask = edgeTable_.size() - 1;
  std::size_t i = TableHash()(edgeSlots_[entry - 1].edge) & mask;
  while (edgeTable_[i] != 0) i = (i + 1) & mask;
  edgeTable_[i] = entry;
}

void SceneIndex::growEdgeTable() {
  std::vector<std::uint32_t> old = std::move(edgeTable_);
  edgeTable_.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (std::uint32_t entry : old) {
    if (entry != 0) placeInEdgeTable(entry);
  }
}

const std::uint32_t* SceneIndex::findEdge(const EdgeID& edge) const {
  if (edgeTable_.empty()) return nullptr;
  const std::size_t mask = edgeTable_.size() - 1;
  for (std::size_t i = TableHash()(edge) & mask;; i = (i + 1) & mask) {
    const std::uint32_t entry = edgeTable_[i];
    if (entry == 0) return nullptr;
    if (edgeSlots_[entry - 1].edge == edge) return &edgeTable_[i];
  }
}

void SceneIndex::removeEdge(const EdgeID& edge) {
  const std::uint32_t* found = findEdge(edge);
  if (!found) return;
  std::size_t hole = static_cast<std::size_t>(found - edgeTable_.data());
  edgeAlive_[*found - 1] = false;
  if (edgeSlots_[*found - 1].labelled) --labelledEdges_;
  --liveEdges_;
  // Later entries of the probe run move back into the hole unless that would put them before
  // their home position, so that every live entry stays reachable without tombstones.
  const std::size_t mask = edgeTable_.size() - 1;
  for (std::size_t j = (hole + 1) & mask; edgeTable_[j] != 0; j = (j + 1) & mask) {
    const std::size_t home = TableHash()(edgeSlots_[edgeTable_[j] - 1].edge) & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      edgeTable_[hole] = edgeTable_[j];
      hole = j;
    }
  }
  edgeTable_[hole] = 0;
}

void SceneIndex::update(const SceneGraph& graph) {
  if (built_ && graph_.isIdentical(graph)) return;
  if (!built_) return rebuild(graph);
  std::vector<std::size_t> nodeParts, edgeParts;
  for (std::size_t part = 0; part < parts; ++part) {
    if (graph_.nodes().shard(part) != graph.nodes().shard(part)) nodeParts.push_back(part);
    if (graph_.edges().shard(part) != graph.edges().shard(part)) edgeParts.push_back(part);
  }
  if (nodeParts.size() > changedPartLimit || edgeParts.size() > changedPartLimit) return rebuild(graph);

  const SceneGraph before = graph_;
  graph_ = graph;
  // Nodes: every node of a changed part moved to new storage. A node whose bounds stayed keeps its
  // slot, pointed at its new storage; the others leave their slots dead and take new ones, so a
  // one-node change leaves one dead slot, not a part's worth.
  std::vector<NodeID> reshaped;  // nodes whose connections' ends may have moved
  std::unordered_map<NodeID, std::uint32_t, TableHash, TableEqual> slotOf;
  for (std::size_t part : nodeParts) {
    slotOf.clear();
    for (std::uint32_t slot : nodeSlotsByPart_[part]) slotOf.emplace(nodeSlots_[slot]->id, slot);
    nodeSlotsByPart_[part].clear();
    if (const auto* now = graph_.nodes().shard(part)) {
      for (const auto& [id, node] : *now) {
        const auto found = slotOf.find(id);
        const Node* previous = found == slotOf.end() ? nullptr : nodeSlots_[found->second];
        if (!previous || outlineChanged(*previous, node)) reshaped.push_back(id);
        if (previous && visualBounds(*previous) == visualBounds(node)) {
          nodeSlots_[found->second] = &node;
          nodeSlotsByPart_[part].push_back(found->second);
          slotOf.erase(found);
        } else {
          nodeSlotsByPart_[part].push_back(addNode(node));
        }
      }
    }
    for (const auto& [id, slot] : slotOf) {
      nodeSlots_[slot] = nullptr;
      --liveNodes_;
    }
  }
  // Connections that left, came or changed; a removed node has lost its connections already.
  for (std::size_t part : edgeParts) {
    const auto* old = before.edges().shard(part);
    const auto* now = graph_.edges().shard(part);
    if (old) {
      for (const auto& [id, edge] : *old) {
        const Edge* current = now ? graph_.edges().get(id) : nullptr;
        if (!current || !(*current == edge)) removeEdge(id);
      }
    }
    if (now) {
      for (const auto& [id, edge] : *now) {
        if (!findEdge(id)) addEdge(edge);
      }
    }
  }
  for (const NodeID& node : reshaped) {
    for (const Edge& edge : graph_.edgesTouching(node)) {
      removeEdge(edge.id);
      addEdge(edge);
    }
  }
  // Dead slots cost every query a look; once they outnumber the live ones, start over.
  if (nodeSlots_.size() > 2 * liveNodes_ + 1024 || edgeSlots_.size() > 2 * liveEdges_ + 1024)
    rebuild(graph);
}

std::vector<const Node*> SceneIndex::nodesIn(const Rect& rect) const {
  std::vector<const Node*> found;
  nodeGrid_.forEachIntersecting(rect, [&](std::size_t slot) {
    if (const Node* node = nodeSlots_[slot]) found.push_back(node);
  });
  std::sort(found.begin(), found.end(), [](const Node* a, const Node* b) { return stacksBelow(*a, *b); });
  return found;
}

const Node* SceneIndex::topmostNode(Point point) const {
  const Node* top = nullptr;
  nodeGrid_.anyIntersecting(Rect(point.x, point.y, 0, 0), [&](std::size_t slot) {
    const Node* node = nodeSlots_[slot];
    if (node && contains(*node, point) && (!top || stacksBelow(*top, *node))) top = node;
    return false;
  });
  return top;
}

void SceneIndex::edgesMeeting(const Rect& rect, std::vector<const EdgeEnds*>& out) const {
  out.clear();
  edgeGrid_.forEachIntersecting(rect, [&](std::size_t position) {
    const std::uint32_t slot = fineEdgeSlots_[position];
    if (edgeAlive_[slot]) out.push_back(&edgeSlots_[slot]);
  });
  longEdgeGrid_.forEachIntersecting(rect, [&](std::size_t position) {
    const std::uint32_t slot = longEdgeSlots_[position];
    if (edgeAlive_[slot]) out.push_back(&edgeSlots_[slot]);
  });
  // By id, so that what overlaps is drawn in the same order from frame to frame, and after the
  // index was built afresh or its slots reused (a deletion undone).
  std::sort(out.begin(), out.end(), [](const EdgeEnds* a, const EdgeEnds* b) { return IDLess()(a->edge, b->edge); });
}

const SceneIndex::EdgeEnds* SceneIndex::ends(const EdgeID& edge) const {
  const std::uint32_t* found = findEdge(edge);
  return found ? &edgeSlots_[*found - 1] : nullptr;
}

}  // namespace quillmere
