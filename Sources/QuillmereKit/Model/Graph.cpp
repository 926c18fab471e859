// Node and connection values with their JSON forms, and the scene graph: its builder, its
// readers, the connection rules and the loop search, and `apply`, the one way a graph changes.
#include "Model/Graph.hpp"

#include <algorithm>
#include <span>
#include <cassert>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include "Operations/GraphOperation.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere {

// Writes a whole number without a fraction: 3.0 becomes the integer 3, while 2.5 stays a double.
// Negative zero comes out as plain 0.
Json jsonNumber(double value) {
  constexpr double exact = 9007199254740992.0;  // 2^53
  // The range test has to come before the cast, since converting a double that a 64-bit integer
  // cannot hold is undefined. Up to 2^53 every integer has its own double, so the cast loses
  // nothing.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= exact)
    return static_cast<std::int64_t>(value);
  return value;
}

// The range is tested before the cast, so an unknown code gives nothing instead of an enumerator
// that does not exist: 2 is accepted, 3 and -1 are not. A shape with a higher code stays
// unreadable until the bound is raised.
std::optional<NodeShape> nodeShapeFromRawValue(std::int64_t code) {
  if (code < 0 || code > 2) return std::nullopt;
  return static_cast<NodeShape>(code);
}

// Accepts 0 and 1. As with the shapes, the bound has to grow together with the enumeration.
std::optional<EdgeKind> edgeKindFromRawValue(std::int64_t code) {
  if (code < 0 || code > 1) return std::nullopt;
  return static_cast<EdgeKind>(code);
}

// Applied twice, it gives back the kind it started from.
EdgeKind otherKind(EdgeKind kind) { return kind == EdgeKind::childOf ? EdgeKind::relatesTo : EdgeKind::childOf; }

Json toJSON(NodeShape shape) { return static_cast<int>(shape); }

NodeShape nodeShapeFromJSON(const JSONReader& reader) {
  std::int64_t code = reader.integer();
  auto shape = nodeShapeFromRawValue(code);
  // The dereference below has no check of its own and relies on corrupted() not returning.
  if (!shape) reader.corrupted("Cannot initialize NodeShape from invalid Int value " + std::to_string(code));
  return *shape;
}

// The position is a two-element array, x first, and the numbers go through jsonNumber, so a node
// at (10, 20.5) is written as [10, 20.5].
Json NodeGeometry::toJSON() const {
  return Json{{"position", Json::array({jsonNumber(position.x), jsonNumber(position.y)})},
              {"scale", jsonNumber(scale)}};
}

NodeGeometry NodeGeometry::fromJSON(const JSONReader& reader) {
  NodeGeometry g;
  auto point = reader["position"].elements();
  // Checked before the two elements are indexed. A longer array is refused as well as a shorter
  // one, and the error is reported at the position, not at the whole geometry.
  if (point.size() != 2) reader["position"].corrupted("A point is an array of two numbers.");
  g.position = {point[0].number(), point[1].number()};
  g.scale = reader["scale"].number();
  return g;
}

Node Node::make(NodeID id, NodeHandle handle, NodeShape shape, NodeGeometry geometry, std::string label,
                std::string detail, std::optional<std::string> icon, std::optional<std::string> category,
                std::optional<PaletteColour> colour, std::optional<NodeFormat> format, std::optional<double> z,
                bool userPlaced, Date createdAt, ChangeOrigin createdBy, std::optional<std::string> agentName) {
  Node n;
  n.id = id;
  n.handle = handle;
  n.shape = shape;
  n.geometry = geometry;
  n.label = std::move(label);
  n.detail = std::move(detail);
  n.icon = std::move(icon);
  n.category = std::move(category);
  n.colour = colour;
  n.format = format;
  // Without a z of its own a node takes its handle number. Draw order sorts by z and then by
  // handle, so node 7 lies above nodes 1 to 6 as long as they all kept their defaults.
  n.z = z.value_or(static_cast<double>(handle.number));
  n.userPlaced = userPlaced;
  n.createdAt = createdAt;
  n.createdBy = createdBy;
  n.agentName = std::move(agentName);
  return n;
}

namespace {
EdgeKind kindFromJSON(const JSONReader& reader) {
  std::int64_t code = reader.integer();
  auto kind = edgeKindFromRawValue(code);
  if (!kind) reader.corrupted("Cannot initialize EdgeKind from invalid Int value " + std::to_string(code));
  return *kind;
}
}  // namespace

// Absent optional fields are left out rather than written as null. The detail is written even when
// empty, and fromJSON reads a missing detail as empty too.
Json Node::toJSON() const {
  Json j{{"id", id.toJSON()},
         {"handle", handle.toJSON()},
         {"shape", static_cast<int>(shape)},
         {"geometry", geometry.toJSON()},
         {"label", label},
         {"detail", detail},
         {"z", jsonNumber(z)},
         {"userPlaced", userPlaced},
         {"createdAt", jsonNumber(createdAt.sinceReferenceDate)},
         {"createdBy", quillmere::toJSON(createdBy)}};
  if (icon) j["icon"] = *icon;
  if (category) j["category"] = *category;
  // The namespace has to be spelled out: inside this member the bare name toJSON finds the member
  // itself, which hides the free functions.
  if (colour) j["colour"] = quillmere::toJSON(*colour);
  if (format) j["format"] = quillmere::toJSON(*format);
  if (agentName) j["agentName"] = *agentName;
  return j;
}

// Detail, z and createdBy have defaults when they are missing: an empty text, the handle number
// and the user. The handle must be read before z, because that default is taken from it.
Node Node::fromJSON(const JSONReader& reader) {
  Node n;
  n.id = NodeID::fromJSON(reader["id"]);
  n.handle = NodeHandle::fromJSON(reader["handle"]);
  n.shape = nodeShapeFromJSON(reader["shape"]);
  n.geometry = NodeGeometry::fromJSON(reader["geometry"]);
  n.label = reader["label"].string();
  n.detail = reader.optionalString("detail").value_or("");
  n.icon = reader.optionalString("icon");
  n.category = reader.optionalString("category");
  if (auto colour = reader.optionalString("colour")) n.colour = paletteColourFromName(*colour);
  if (auto format = reader.optionalString("format")) n.format = nodeFormatFromName(*format);
  n.z = reader.optionalNumber("z").value_or(static_cast<double>(n.handle.number));
  n.userPlaced = reader["userPlaced"].boolean();
  n.createdAt = Date{reader["createdAt"].number()};
  auto createdBy = reader.optional("createdBy");
  // A record that does not say who created it counts as the user's, whereas an origin that is
  // present but unknown is refused by changeOriginFromJSON.
  n.createdBy = createdBy ? changeOriginFromJSON(*createdBy) : ChangeOrigin::user;
  n.agentName = reader.optionalString("agentName");
  return n;
}

// Two absent texts are equal, but an absent text differs from an empty one. Present texts are
// compared by canonical equivalence, so a precomposed "é" equals an "e" followed by a combining
// acute accent.
bool textsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || unicode::canonicallyEqual(*a, *b);
}

// Compares every field, including who made the node and when. The deleteNode operation relies on
// this to refuse a node that was changed in any way after the operation was made.
bool operator==(const Node& a, const Node& b) {
  return a.id == b.id && a.handle == b.handle && a.shape == b.shape && a.geometry == b.geometry &&
         unicode::canonicallyEqual(a.label, b.label) && unicode::canonicallyEqual(a.detail, b.detail) &&
         textsEqual(a.icon, b.icon) && textsEqual(a.category, b.category) && a.colour == b.colour &&
         a.format == b.format && a.z == b.z && a.userPlaced == b.userPlaced && a.createdAt == b.createdAt &&
         a.createdBy == b.createdBy && textsEqual(a.agentName, b.agentName);
}

// Swaps the ends alone; the id, kind, label and origin stay. Since the id is the same, the result
// cannot be inserted while the original is still in the graph: insertEdge would throw
// duplicateEdge.
Edge Edge::reversed() const {
  Edge e = *this;
  std::swap(e.source, e.target);
  return e;
}

Json Edge::toJSON() const {
  Json j{{"id", id.toJSON()},
         {"source", source.toJSON()},
         {"target", target.toJSON()},
         {"kind", static_cast<int>(kind)},
         {"label", label},
         {"createdBy", quillmere::toJSON(createdBy)}};
  if (agentName) j["agentName"] = *agentName;
  return j;
}

// A missing label reads as empty and a missing origin as the user. Self-loops and ends that do not
// exist are not looked at here, but when the connection enters a graph.
Edge Edge::fromJSON(const JSONReader& reader) {
  Edge e;
  e.id = EdgeID::fromJSON(reader["id"]);
  e.source = NodeID::fromJSON(reader["source"]);
  e.target = NodeID::fromJSON(reader["target"]);
  e.kind = kindFromJSON(reader["kind"]);
  e.label = reader.optionalString("label").value_or("");
  auto createdBy = reader.optional("createdBy");
  e.createdBy = createdBy ? changeOriginFromJSON(*createdBy) : ChangeOrigin::user;
  e.agentName = reader.optionalString("agentName");
  return e;
}

// The deleteEdge operation compares with this, so a connection whose label changed in the meantime
// is no longer the one expected.
bool operator==(const Edge& a, const Edge& b) {
  return a.id == b.id && a.source == b.source && a.target == b.target && a.kind == b.kind &&
         unicode::canonicallyEqual(a.label, b.label) && a.createdBy == b.createdBy &&
         textsEqual(a.agentName, b.agentName);
}

// MARK: GraphError

namespace {
// Indexed by the integer value of GraphError::Kind, so the order here must be that of the
// enumeration. A new kind needs an entry at the same place in this table and in the one below.
constexpr std::string_view kGraphErrorNames[] = {
    "duplicateNode", "duplicateHandle", "missingNode",     "nodeMismatch",    "nodeHasEdges",
    "staleGeometry", "staleLabel",      "staleDetail",     "staleIcon",       "staleShape",
    "staleCategory", "staleColour",     "staleFormat",     "staleZ",          "staleUserPlaced",
    "duplicateEdge", "duplicateConnection", "selfLoop",    "cycle",           "missingEndpoint",
    "missingEdge",   "edgeMismatch",    "staleEdgeLabel",  "staleCategories",
};
// Whole literals rather than texts put together from the table above: what() may not throw, and
// the pointer it returns has to outlive the error.
constexpr const char* kGraphErrorWhat[] = {
    "GraphError.duplicateNode", "GraphError.duplicateHandle", "GraphError.missingNode",
    "GraphError.nodeMismatch",  "GraphError.nodeHasEdges",    "GraphError.staleGeometry",
    "GraphError.staleLabel",    "GraphError.staleDetail",     "GraphError.staleIcon",
    "GraphError.staleShape",    "GraphError.staleCategory",   "GraphError.staleColour",
    "GraphError.staleFormat",   "GraphError.staleZ",          "GraphError.staleUserPlaced",
    "GraphError.duplicateEdge", "GraphError.duplicateConnection", "GraphError.selfLoop",
    "GraphError.cycle",         "GraphError.missingEndpoint", "GraphError.missingEdge",
    "GraphError.edgeMismatch",  "GraphError.staleEdgeLabel",  "GraphError.staleCategories",
};

using K = GraphError::Kind;

// The kinds that ofNode may build. Its one use is inside an assert, which vanishes under NDEBUG,
// hence maybe_unused. A new kind that names a single node must be listed, or the assert in ofNode
// fails.
[[maybe_unused]] bool namesOneNode(K kind) {
  switch (kind) {
    case K::duplicateNode:
    case K::missingNode:
    case K::nodeMismatch:
    case K::nodeHasEdges:
    case K::staleGeometry:
    case K::staleLabel:
    case K::staleDetail:
    case K::staleIcon:
    case K::staleShape:
    case K::staleCategory:
    case K::staleColour:
    case K::staleFormat:
    case K::staleZ:
    case K::staleUserPlaced:
    case K::selfLoop:
    case K::missingEndpoint: return true;
    default: return false;
  }
}

// The counterpart for ofEdge. A duplicate connection is not among these, because it is told by its
// ends and kind, not by an id.
[[maybe_unused]] bool namesOneEdge(K kind) {
  return kind == K::duplicateEdge || kind == K::missingEdge || kind == K::edgeMismatch ||
         kind == K::staleEdgeLabel;
}
}  // namespace

// The index is not checked, so the kind must be one of the enumerators that have an entry in the
// table.
std::string_view caseName(GraphError::Kind kind) { return kGraphErrorNames[static_cast<int>(kind)]; }

// Sets the kind and the node and leaves the other fields at their defaults, which keeps two such
// errors equal when kind and node agree.
GraphError GraphError::ofNode(Kind kind, const NodeID& node) {
  assert(namesOneNode(kind));
  GraphError e;
  e.kind = kind;
  e.node = node;
  return e;
}

GraphError GraphError::ofEdge(Kind kind, const EdgeID& edge) {
  assert(namesOneEdge(kind));
  GraphError e;
  e.kind = kind;
  e.edge = edge;
  return e;
}

// Carries the disputed handle but neither of the two nodes, so its sentence can speak of "another
// node" without saying which.
GraphError GraphError::duplicateHandle(NodeHandle handle) {
  GraphError e;
  e.kind = Kind::duplicateHandle;
  e.handle = handle;
  return e;
}

// The source goes into node and the target into otherNode; wording() reads them back as "from" and
// "to" in that order.
GraphError GraphError::duplicateConnection(const NodeID& source, const NodeID& target, EdgeKind kind) {
  GraphError e;
  e.kind = Kind::duplicateConnection;
  e.node = source;
  e.otherNode = target;
  e.edgeKind = kind;
  return e;
}

// The child is the source of the refused connection and the parent its target. Exchanging them
// would turn the sentence round.
GraphError GraphError::cycle(const NodeID& child, const NodeID& parent) {
  GraphError e;
  e.kind = Kind::cycle;
  e.node = child;
  e.otherNode = parent;
  return e;
}

GraphError GraphError::staleCategories() {
  GraphError e;
  e.kind = Kind::staleCategories;
  return e;
}

const char* GraphError::what() const noexcept { return kGraphErrorWhat[static_cast<int>(kind)]; }

// Fields that a kind does not use are compared too. That works because the factories above leave
// them at their defaults.
bool operator==(const GraphError& a, const GraphError& b) {
  return a.kind == b.kind && a.node == b.node && a.otherNode == b.otherNode && a.edge == b.edge &&
         a.handle == b.handle && a.edgeKind == b.edgeKind;
}

namespace {
// "n" and the number, built by appending: g++ 12 warns falsely (-Wrestrict) on the inlined
// `"n" + std::string` of NodeHandle::description() at high optimisation.
std::string handleText(NodeHandle handle) {
  std::string text = "n";
  text += std::to_string(handle.number);
  return text;
}

// The sentences, with nodes and connections named by the caller's choice.
template <class NodeName, class EdgeName>
std::string wording(const GraphError& error, NodeName nodeName, EdgeName edgeName) {
  // Both names are made before the kind is looked at, so nodeName and edgeName must cope with the
  // default id of a field that the error never set. The second node is named just in the two cases
  // that need it.
  const std::string node = nodeName(error.node);
  const std::string edge = edgeName(error.edge);
  auto stale = [&](std::string_view what) {
    return "the " + std::string(what) + " of " + node + " is no longer the one the change started from.";
  };
  // There is no default case, so a compiler that warns about incomplete switches can point at a
  // new kind without a sentence. Until it has one, such a kind falls through to its bare case
  // name.
  switch (error.kind) {
    case K::duplicateNode: return node + " is already in the canvas.";
    case K::duplicateHandle: return "another node already has the handle " + handleText(error.handle) + ".";
    case K::missingNode: return node + " is not in the canvas.";
    case K::nodeMismatch: return node + " is not the node the change expected to delete.";
    case K::nodeHasEdges: return node + " still has connections.";
    case K::staleGeometry: return stale("position or size");
    case K::staleLabel: return stale("title");
    case K::staleDetail: return stale("detail");
    case K::staleIcon: return stale("icon");
    case K::staleShape: return stale("shape");
    case K::staleCategory: return stale("category");
    case K::staleColour: return stale("colour");
    case K::staleFormat: return stale("format");
    case K::staleZ: return stale("stacking order");
    case K::staleUserPlaced: return stale("placement");
    case K::duplicateEdge: return edge + " is already in the canvas.";
    case K::duplicateConnection:
      // A child-of connection runs from the child to the parent, so "from" names the child.
      return std::string(error.edgeKind == EdgeKind::childOf ? "a child-of" : "a relates-to") + " connection from " +
             node + " to " + nodeName(error.otherNode) + " already exists.";
    case K::selfLoop: return node + " cannot be connected to itself.";
    case K::cycle:
      return "making " + node + " a child of " + nodeName(error.otherNode) + " closes a loop of child-of connections.";
    case K::missingEndpoint: return "a connection ends at " + node + ", which is not in the canvas.";
    case K::missingEdge: return edge + " is not in the canvas.";
    case K::edgeMismatch: return edge + " is not the connection the change expected to delete.";
    case K::staleEdgeLabel: return "the label of " + edge + " is no longer the one the change started from.";
    case K::staleCategories: return "the legend is no longer the one the change started from.";
  }
  return std::string(caseName(error.kind));
}

std::string nodeByID(const NodeID& id) { return "node " + id.string(); }
std::string edgeByID(const EdgeID& id) { return "connection " + id.string(); }
}  // namespace

std::string describe(const GraphError& error) { return wording(error, nodeByID, edgeByID); }

// Names nodes by their handles, as in "node n12", looked up in the graph given. An id the graph
// does not hold, as with missingNode, falls back to the id itself.
std::string describe(const GraphError& error, const SceneGraph& graph) {
  auto nodeName = [&](const NodeID& id) {
    const Node* node = graph.nodes().get(id);
    return node ? "node " + handleText(node->handle) : nodeByID(id);
  };
  auto edgeName = [&](const EdgeID& id) {
    const Edge* edge = graph.edges().get(id);
    if (!edge) return edgeByID(id);
    const Node* source = graph.nodes().get(edge->source);
    const Node* target = graph.nodes().get(edge->target);
    // A connection is named by its two ends, so both must be found; with one missing, the id is
    // used instead of half a name.
    if (!source || !target) return edgeByID(id);
    return "the connection from " + handleText(source->handle) + " to " + handleText(target->handle);
  };
  return wording(error, nodeName, edgeName);
}

// Any kind other than emptyName is worded as a full legend. The 8 is part of the sentence and is
// not counted from the names, so a different limit for the legend has to be changed here as well.
std::string describe(const Legend::Refusal& refusal, std::string_view requestedName) {
  if (refusal.kind == Legend::Refusal::Kind::emptyName) return "a category needs a name.";
  std::string names;
  for (const std::string& name : refusal.names) {
    // Puts the comma before each name except the first, so two names give "A, B" and one name
    // gives no comma.
    if (!names.empty()) names += ", ";
    names += name;
  }
  return "the legend already has 8 categories (" + names + "); use one of them for \"" + std::string(requestedName) +
         "\" rather than adding another.";
}

// MARK: SceneGraph

SceneGraph::SceneGraph() {
  // Every empty graph shares one storage until it changes.
  static const std::shared_ptr<const Storage> empty = std::make_shared<Storage>();
  // The static pointer keeps one reference for itself, so the use count is at least 2 here. That
  // makes write() copy before the first change, and the shared empty storage is never written.
  storage_ = empty;
}

namespace {
// An open-addressing table for bulk checks and counts: flat arrays and no allocation per entry,
// so that a hundred thousand ids stay within the caches.
template <class K, class V, class Same>
class FlatMap {
 public:
  // The capacity is a power of two, at least 16 and at least twice the expected count: for 100
  // keys it doubles from 16 up to 256, since 128 is still below 200. The table does not grow
  // later, so expected must be a true upper bound: a search for a new key ends at an empty slot,
  // and one must always be left.
  explicit FlatMap(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity <<= 1;
    slots_.resize(capacity);
    // With a power of two, hash & mask_ equals the remainder by the capacity. For 256 slots the
    // mask is 255.
    mask_ = capacity - 1;
  }
  /// The value under the key, stored as `value` when the key was new; and whether it was.
  template <class Hash>
  std::pair<V*, bool> insert(const K& key, V value, Hash hash) {
    // Linear probing: start at the slot the hash gives and step on by one, wrapping round, so that
    // slot 255 of 256 is followed by slot 0.
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = {key, std::move(value), true};
        ++size_;
        return {&slot.value, true};
      }
      // The value already stored is kept and the one passed in is dropped. The pointer stays valid
      // for the life of the table, because the slots are not reallocated after construction.
      if (Same()(slot.key, key)) return {&slot.value, false};
    }
  }
  template <class Hash>
  V* find(const K& key, Hash hash) {
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      // There is no removal, so an empty slot proves that the key is absent: insert would have put
      // it here at the latest.
      if (!slot.used) return nullptr;
      if (Same()(slot.key, key)) return &slot.value;
    }
  }
  std::size_t size() const { return size_; }

 private:
  struct Slot {  // key, value and mark together: one cache line per probe
    K key{};
    V value{};
    // A mark of its own, instead of a reserved key, lets every possible key be stored, the default
    // one included.
    bool used = false;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

template <class K, class Same>
class FlatSet {
 public:
  explicit FlatSet(std::size_t expected) : map_(expected) {}
  /// Whether the value was new.
  template <class Hash>
  bool insert(const K& key, Hash hash) {
    // The 0 is a filler for the map's value; what counts is whether the key was new.
    return map_.insert(key, 0, hash).second;
  }
  template <class Hash>
  bool contains(const K& key, Hash hash) {
    return map_.find(key, hash) != nullptr;
  }

 private:
  FlatMap<K, std::uint8_t, Same> map_;
};

// What makes two connections the same apart from their ids. Direction and kind count, so A to B
// may exist once as child-of and once as relates-to, and B to A as relates-to is different again.
struct Shape {
  NodeID source, target;
  EdgeKind kind = EdgeKind::childOf;
};

struct SameShape {
  bool operator()(const Shape& a, const Shape& b) const {
    return a.kind == b.kind && TableEqual()(a.source, b.source) && TableEqual()(a.target, b.target);
  }
};

// The target's hash is multiplied by 31 because a plain exclusive-or would give A to B and B to A
// the same value. The result is mixed once more since FlatMap picks the slot from the low bits
// alone.
std::size_t shapeHash(const Shape& s) {
  return TableHash::mix(TableHash()(s.source) ^ (TableHash()(s.target) * 31) ^ static_cast<std::size_t>(s.kind));
}
}  // namespace

// Builds a graph in bulk through the Loader, nodes first because each connection is checked
// against them. The first refusal is thrown as a GraphError.
SceneGraph::SceneGraph(std::vector<Node> nodes, std::vector<Edge> edges, std::vector<NodeCategory> categories) {
  // The sizes are read before the lists are emptied, and they are exact upper bounds, as the
  // loader's fixed tables require.
  Loader loader(nodes.size(), edges.size());
  for (Node& node : nodes) loader.add(std::move(node));
  // The list's own storage is tens of megabytes for a large canvas: given back before the
  // connections are built, not at the peak of the load.
  std::vector<Node>().swap(nodes);
  for (Edge& edge : edges) loader.add(std::move(edge));
  // Swapping with a temporary frees the memory, whereas clear() would keep the capacity.
  std::vector<Edge>().swap(edges);
  *this = std::move(loader).finish(std::move(categories));
}

// A refusal discards the whole graph, so values are stored as soon as they pass their checks; the
// checks and their order are those of insertNode and insertEdge (loops left to one search at the
// end). The index lists are sorted once at the end rather than kept sorted, which would cost the
// square of a hub's connections.
struct SceneGraph::Loader::State {
  State(std::size_t nodes, std::size_t edges) : ids(nodes), handles(nodes), shapes(edges) {
    // Replaces the empty storage that the default constructor shares among graphs. storage()
    // writes without asking write() for a copy, so it must have one of its own.
    graph.storage_ = std::make_shared<Storage>();
    Storage& s = storage();
    s.nodes.reserve(nodes);
    s.handles.reserve(nodes);
    s.edges.reserve(edges);
    // A node has at most one incidence list, so the node count is enough.
    s.incidence.reserve(nodes);
  }
  // The graph's storage is this loader's alone until it is finished.
  Storage& storage() { return const_cast<Storage&>(*graph.storage_); }

  SceneGraph graph;
  TableHash hash;
  // The ids added so far. Nodes are checked against them for duplicates and connections for
  // existing ends, without a look into the graph's own tables.
  FlatSet<NodeID, TableEqual> ids;
  FlatSet<NodeHandle, TableEqual> handles;
  FlatSet<Shape, SameShape> shapes;
  // Set by the first connection. A node added after it trips the assert in add, since the ends of
  // earlier connections were already judged by the nodes known then.
  bool edgesBegun = false;
};

// The counts size tables that cannot grow, so they must not be lower than what is added later.
SceneGraph::Loader::Loader(std::size_t expectedNodes, std::size_t expectedEdges)
    : state_(std::make_unique<State>(expectedNodes, expectedEdges)) {}
// The special members are defined here, where State is complete; a unique_ptr cannot delete an
// incomplete type.
SceneGraph::Loader::Loader(Loader&&) noexcept = default;
SceneGraph::Loader& SceneGraph::Loader::operator=(Loader&&) noexcept = default;
SceneGraph::Loader::~Loader() = default;

void SceneGraph::Loader::add(Node&& node) {
  State& st = *state_;
  assert(!st.edgesBegun);
  // Copied out first, because the node is moved into the table below while its id and handle are
  // still needed.
  const NodeID id = node.id;
  const NodeHandle handle = node.handle;
  // The id is checked before the handle, so a node that repeats both is reported as duplicateNode.
  // When the handle is refused the id stays in the set, which does no harm because the loader is
  // given up after a throw.
  if (!st.ids.insert(id, st.hash)) throw GraphError::ofNode(K::duplicateNode, id);
  if (!st.handles.insert(handle, st.hash)) throw GraphError::duplicateHandle(handle);
  Storage& s = st.storage();
  s.nodes.insert(id, std::move(node));
  s.handles.insert(handle, id);
}

void SceneGraph::Loader::add(Edge&& edge) {
  State& st = *state_;
  st.edgesBegun = true;
  // Copies, since the edge is moved from in the next check and the errors and index entries still
  // need its parts.
  const EdgeID id = edge.id;
  const NodeID source = edge.source, target = edge.target;
  const EdgeKind kind = edge.kind;
  Storage& s = st.storage();
  // The connection is stored before its ends are checked. After any throw below the graph is
  // therefore half built, and the loader must be dropped.
  if (!s.edges.tryInsert(id, std::move(edge))) throw GraphError::ofEdge(K::duplicateEdge, id);
  if (source == target) throw GraphError::ofNode(K::selfLoop, source);
  if (!st.ids.contains(source, st.hash)) throw GraphError::ofNode(K::missingEndpoint, source);
  if (!st.ids.contains(target, st.hash)) throw GraphError::ofNode(K::missingEndpoint, target);
  if (!st.shapes.insert({source, target, kind}, shapeHash)) throw GraphError::duplicateConnection(source, target, kind);
  // Each connection is entered twice, once in the list of either end. An entry holds the other
  // end, and its last field tells whether the list's owner is the source.
  for (auto [end, incident] : {std::pair{source, Incident{id, target, kind, true}},
                               std::pair{target, Incident{id, source, kind, false}}}) {
    auto& list = s.incidence.upsert(end);
    if (list.empty()) list.reserve(2);  // a leaf or a link in a chain: one allocation
    // Appended without regard to order; finish sorts every list before anything searches it.
    list.push_back(incident);
  }
}

// Works on an expiring loader and leaves it without a state, so nothing may be added afterwards.
// The categories are taken over unchecked.
SceneGraph SceneGraph::Loader::finish(std::vector<NodeCategory> categories) && {
  State& st = *state_;
  Storage& s = st.storage();
  s.categories = std::move(categories);
  // insertEdge and detach find their place in these lists by binary search on the connection id,
  // so a list left unsorted would lead them to the wrong entry.
  s.incidence.forEachMap([](auto& map) {
    for (auto& [node, list] : map) {
      std::sort(list.begin(), list.end(), [](const Incident& a, const Incident& b) { return IDLess()(a.edge, b.edge); });
    }
  });
  // add does not look for loops, so this is where they are refused. The connection found names the
  // child and the parent for the error.
  if (auto loop = st.graph.edgeInLoop()) throw GraphError::cycle(loop->source, loop->target);
  st.graph.assertInvariants();
  // Moved out before the state is released, because the state owns the graph.
  SceneGraph graph = std::move(st.graph);
  state_.reset();
  return graph;
}

// Copy on write. After B = A both hold one storage; the first write to B copies it, and later
// writes find a count of 1 and change it in place. References for writing must be taken from the
// result, since those obtained earlier may point into the storage that other graphs still use.
SceneGraph::Storage& SceneGraph::write() {
  if (storage_.use_count() > 1) storage_ = std::make_shared<Storage>(*storage_);
  // Safe: the storage was created non-const and is now held by this graph alone.
  return const_cast<Storage&>(*storage_);
}

// The check walks the whole graph, so it is compiled in debug builds alone.
void SceneGraph::assertInvariants() const {
#ifndef NDEBUG
  assert(checkInvariants());
#endif
}

// Goes through the handle index to the id and from there to the node; null when no node bears the
// handle.
const Node* SceneGraph::node(NodeHandle handle) const {
  const NodeID* id = storage_->handles.get(handle);
  return id ? storage_->nodes.get(*id) : nullptr;
}

// Returns copies in ascending order of connection id, the order of the incidence list. A node
// without connections has no list and gives an empty result.
std::vector<Edge> SceneGraph::edgesTouching(const NodeID& node) const {
  std::vector<Edge> result;
  if (const auto* incidents = storage_->incidence.get(node)) {
    result.reserve(incidents->size());
    for (const Incident& i : *incidents) result.push_back(storage_->edges.at(i.edge));
  }
  return result;
}

std::set<NodeID> SceneGraph::parents(const NodeID& node) const {
  std::set<NodeID> result;
  if (const auto* incidents = storage_->incidence.get(node)) {
    for (const Incident& i : *incidents) {
      // An outgoing child-of entry means that this node is the child, so the other end is a
      // parent. children() reads the same list with the direction reversed.
      if (i.kind == EdgeKind::childOf && i.outgoing) result.insert(i.other);
    }
  }
  return result;
}

std::set<NodeID> SceneGraph::children(const NodeID& node) const {
  std::set<NodeID> result;
  if (const auto* incidents = storage_->incidence.get(node)) {
    for (const Incident& i : *incidents) {
      if (i.kind == EdgeKind::childOf && !i.outgoing) result.insert(i.other);
    }
  }
  return result;
}

// The result includes the node itself and doubles as the set of visited nodes. If d is a child of
// b and c and both are children of a, then a is reached twice but pushed once.
std::set<NodeID> SceneGraph::ancestors(const NodeID& node) const {
  std::set<NodeID> result{node};
  std::vector<NodeID> stack{node};
  while (!stack.empty()) {
    NodeID current = stack.back();
    stack.pop_back();
    for (const NodeID& parent : parents(current)) {
      if (result.insert(parent).second) stack.push_back(parent);
    }
  }
  return result;
}

// A node counts as its own ancestor. insertEdge asks with the source as candidate and the target
// as node: with c under b and b under a, connecting a as a child of c is refused because a is
// found above c.
bool SceneGraph::isAncestor(const NodeID& candidate, const NodeID& node) const {
  // Whether ancestors(node) holds candidate. Two searches take turns, one up from node through its
  // parents and one down from candidate through its children; the first to run out of nodes
  // decides "no", so the check costs what the smaller side holds: a chain built top-down (a
  // fresh leaf under a deep parent) or bottom-up costs one step per connection, not the chain.
  if (candidate == node) return true;
  struct Search {
    std::unordered_set<NodeID, TableHash, TableEqual> seen;
    std::vector<NodeID> stack;
    bool outgoing;  // up: the node is the child of the connection
  };
  Search up{{node}, {node}, true};
  Search down{{candidate}, {candidate}, false};
  // One node of the search; true when it reached the other search's start.
  auto step = [&](Search& search, const NodeID& goal) {
    NodeID current = search.stack.back();
    search.stack.pop_back();
    const auto* incidents = storage_->incidence.get(current);
    // No incidence list means no connections at all, so this side has nothing more to add.
    if (!incidents) return false;
    for (const Incident& i : *incidents) {
      if (i.kind != EdgeKind::childOf || i.outgoing != search.outgoing) continue;
      if (i.other == goal) return true;
      // A node reachable by several paths is expanded once, which keeps the cost in proportion to
      // the connections seen.
      if (search.seen.insert(i.other).second) search.stack.push_back(i.other);
    }
    return false;
  };
  // Either search alone would settle the question, so the first one to run dry has seen all it can
  // reach and the answer is no. For a new leaf n4 under n3 in a long chain, the downward search
  // ends in the first round, as n4 has no connections yet.
  while (!up.stack.empty() && !down.stack.empty()) {
    if (step(up, candidate) || step(down, node)) return true;
  }
  return false;
}

// Gives the nodes asked for plus every descendant left without a surviving parent. With d under b
// and c, and both under a, deleting a takes b and c and then d, while deleting b alone leaves d,
// because c still holds it. Ids that are not in the graph are passed over.
std::set<NodeID> SceneGraph::cascadeDeletionOf(const std::vector<NodeID>& ids) const {
  std::unordered_set<NodeID, TableHash, TableEqual> result;
  std::vector<NodeID> stack;
  for (const NodeID& id : ids) {
    if (storage_->nodes.contains(id) && result.insert(id).second) stack.push_back(id);
  }
  while (!stack.empty()) {
    NodeID current = stack.back();
    stack.pop_back();
    const auto* incidents = storage_->incidence.get(current);
    if (!incidents) continue;
    for (const Incident& i : *incidents) {
      if (i.kind != EdgeKind::childOf || i.outgoing) continue;
      const NodeID& child = i.other;
      // A child passed over earlier is looked at again each time another of its parents is taken,
      // so the order in which parents are popped does not change the result.
      if (result.count(child)) continue;
      // The child goes when every one of its parents goes.
      bool orphaned = true;
      // The child has a list for certain, because the connection just followed ends at it.
      for (const Incident& up : storage_->incidence.at(child)) {
        if (up.kind == EdgeKind::childOf && up.outgoing && !result.count(up.other)) {
          orphaned = false;
          break;
        }
      }
      if (orphaned) {
        result.insert(child);
        stack.push_back(child);
      }
    }
  }
  // The search uses a hash set for speed; the caller gets the ids in order.
  return std::set<NodeID>(result.begin(), result.end());
}

// Tells whether cascadeDeletionOf would add anything, without building its result, and stops at
// the first child it finds. The set should hold ids of this graph alone, as its size is compared
// with the number of nodes.
bool SceneGraph::deletionTakesMore(const std::set<NodeID>& nodes) const {
  // With every node going there is nothing more to take; otherwise a child goes along only when all
  // of its parents go, and a child that goes first is needed for one further down to go.
  if (nodes.size() >= storage_->nodes.size()) return false;
  for (const NodeID& id : nodes) {
    const auto* incidents = storage_->incidence.get(id);
    if (!incidents) continue;
    for (const Incident& i : *incidents) {
      // Skips children already in the set; they are not additions.
      if (i.kind != EdgeKind::childOf || i.outgoing || nodes.count(i.other)) continue;
      const auto& above = storage_->incidence.at(i.other);
      const bool orphaned = std::none_of(above.begin(), above.end(), [&](const Incident& up) {
        return up.kind == EdgeKind::childOf && up.outgoing && !nodes.count(up.other);
      });
      if (orphaned) return true;
    }
  }
  return false;
}

// Names are compared through NodeCategory::key on both sides and not as written. The first match
// wins, and a name with no entry in the legend gives nothing.
std::optional<NodeCategory> SceneGraph::category(const std::optional<std::string>& name) const {
  if (!name) return std::nullopt;
  std::string key = NodeCategory::key(*name);
  for (const NodeCategory& c : storage_->categories) {
    if (NodeCategory::key(c.name) == key) return c;
  }
  return std::nullopt;
}

// The node's own colour goes before that of its category. Without either there is no colour, and
// the choice of a fallback is left to the caller.
std::optional<PaletteColour> SceneGraph::colour(const Node& node) const {
  if (node.colour) return node.colour;
  if (auto c = category(node.category)) return c->colour;
  return std::nullopt;
}

// Walks every handle, so the cost grows with the graph. An empty graph gives nothing rather than
// 0.
std::optional<NodeHandle> SceneGraph::maxHandle() const {
  std::optional<NodeHandle> result;
  for (const auto& [handle, id] : storage_->handles) {
    if (!result || handle.number > result->number) result = handle;
  }
  return result;
}

// Returns a reference into the storage, which is good for checks; after write() the node has to be
// fetched again for changing.
const Node& SceneGraph::existingNode(const NodeID& id) const {
  const Node* node = storage_->nodes.get(id);
  if (!node) throw GraphError::ofNode(K::missingNode, id);
  return *node;
}

void SceneGraph::insertNode(const Node& node) {
  if (storage_->nodes.contains(node.id)) throw GraphError::ofNode(K::duplicateNode, node.id);
  if (storage_->handles.contains(node.handle)) throw GraphError::duplicateHandle(node.handle);
  // Both checks come before write(), so a refused node neither changes the graph nor causes a copy
  // of shared storage.
  Storage& w = write();
  w.nodes.insert(node.id, node);
  w.handles.insert(node.handle, node.id);
}

// Checks in a fixed order, then writes. Passing false for checkingLoops skips the ancestor search;
// the caller must then look for loops itself, as applyingInsertions does.
void SceneGraph::insertEdge(const Edge& edge, bool checkingLoops) {
  const Storage& s = *storage_;
  if (s.edges.contains(edge.id)) throw GraphError::ofEdge(K::duplicateEdge, edge.id);
  if (edge.source == edge.target) throw GraphError::ofNode(K::selfLoop, edge.source);
  if (!s.nodes.contains(edge.source)) throw GraphError::ofNode(K::missingEndpoint, edge.source);
  if (!s.nodes.contains(edge.target)) throw GraphError::ofNode(K::missingEndpoint, edge.target);
  // Looking through the source's list is enough, because every connection is entered at both ends.
  // Entries of the opposite direction or the other kind do not count as repeats.
  if (const auto* incidents = s.incidence.get(edge.source)) {
    for (const Incident& i : *incidents) {
      if (i.outgoing && i.other == edge.target && i.kind == edge.kind)
        throw GraphError::duplicateConnection(edge.source, edge.target, edge.kind);
    }
  }
  // Making the source a child of the target closes a loop exactly when the source already lies
  // above the target. This search can be the costliest check, so it comes last.
  if (checkingLoops && edge.kind == EdgeKind::childOf && isAncestor(edge.source, edge.target))
    throw GraphError::cycle(edge.source, edge.target);

  // From here on w is the storage to use: s may still refer to the one shared with other graphs.
  Storage& w = write();
  w.edges.insert(edge.id, edge);
  auto add = [&](const NodeID& end, Incident incident) {
    auto& list = w.incidence.upsert(end);
    // Finds the place that keeps the list in order of connection id, which later binary searches
    // and the comparison in checkInvariants depend on.
    auto at = std::lower_bound(list.begin(), list.end(), incident.edge,
                               [](const Incident& i, const EdgeID& id) { return IDLess()(i.edge, id); });
    list.insert(at, incident);
  };
  add(edge.source, Incident{edge.id, edge.target, edge.kind, true});
  add(edge.target, Incident{edge.id, edge.source, edge.kind, false});
}

// Removes the connection from one end's list, so deleting a connection takes two calls.
void SceneGraph::detach(const EdgeID& edge, const NodeID& node) {
  // Asked before write(), so that a node without a list does not cause a copy.
  if (!storage_->incidence.contains(node)) return;
  Storage& w = write();
  auto& list = w.incidence.mutableAt(node);
  auto at = std::lower_bound(list.begin(), list.end(), edge, [](const Incident& i, const EdgeID& id) { return IDLess()(i.edge, id); });
  if (at != list.end() && at->edge == edge) list.erase(at);
  // An empty list must not stay behind: deleteNode takes the mere presence of a list as a sign of
  // remaining connections, and checkInvariants compares the number of lists.
  if (list.empty()) w.incidence.erase(node);
}

// Returns nothing when the child-of connections form no loop, else the one with the lowest id
// among those joining two nodes that could not be peeled. Relates-to connections play no part.
std::optional<Edge> SceneGraph::edgeInLoop() const {
  // Peel the hierarchy from its leaves: a node no remaining child-of connection points at is
  // taken away with the connections it is the child of. What cannot be peeled lies on a loop or
  // above one.
  const Storage& s = *storage_;
  TableHash hash;
  FlatMap<NodeID, std::size_t, TableEqual> pointing(s.incidence.size());  // child-of connections still pointing at a node
  std::vector<NodeID> stack;
  for (const auto& [id, incidents] : s.incidence) {
    // Counts the node's children and notes whether it has a parent. A node with children waits in
    // pointing, a childless one with a parent starts on the stack, and one without child-of
    // connections needs no visit.
    std::size_t in = 0;
    bool out = false;
    for (const Incident& i : incidents) {
      if (i.kind != EdgeKind::childOf) continue;
      if (i.outgoing) {
        out = true;
      } else {
        ++in;
      }
    }
    if (in > 0) {
      pointing.insert(id, in, hash);
    } else if (out) {
      stack.push_back(id);
    }
  }
  // No node has a child, so there is no child-of connection and no loop.
  if (pointing.size() == 0) return std::nullopt;
  // Nodes nothing points at count as peeled at once; only those that are children need visiting.
  std::size_t processed = s.nodes.size() - pointing.size() - stack.size();
  while (!stack.empty()) {
    NodeID current = stack.back();
    stack.pop_back();
    // Take a and b as children of each other and c as a child of a. The start is 3 - 2 - 1 = 0
    // processed; peeling c makes it 1 and lowers a's count from 2 to 1. Nothing more can be
    // peeled, and 1 of 3 shows the loop.
    ++processed;
    for (const Incident& i : s.incidence.at(current)) {
      if (i.kind != EdgeKind::childOf || !i.outgoing) continue;
      // The parent is in the table for certain, because this very connection was counted for it.
      // It can be peeled once its last child is gone.
      if (--*pointing.find(i.other, hash) == 0) stack.push_back(i.other);
    }
  }
  if (processed == s.nodes.size()) return std::nullopt;
  // A peeled parent has reached 0, and a node that never had children is not in the table at all;
  // neither remains.
  auto remaining = [&](const NodeID& id) {
    const std::size_t* count = pointing.find(id, hash);
    return count && *count >= 1;
  };
  const Edge* best = nullptr;
  for (const auto& [id, edge] : s.edges) {
    if (edge.kind != EdgeKind::childOf || !remaining(edge.source) || !remaining(edge.target)) continue;
    // Identifier byte order is identifier text order.
    if (!best || IDLess()(edge.id, best->id)) best = &edge;
  }
  return best ? std::optional<Edge>(*best) : std::nullopt;
}

// Changes the graph in place. A refusal is thrown as a GraphError before anything is written, so
// the graph is then as it was.
void SceneGraph::apply(const GraphOperation& operation) {
  applyUnchecked(operation);
  assertInvariants();
}

// All or nothing: the operations run on a copy that shares storage until its first write, and a
// refusal throws the copy away with whatever was already applied to it. Each operation sees the
// result of those before it.
SceneGraph SceneGraph::applying(std::initializer_list<GraphOperation> operations) const {
  SceneGraph copy = *this;
  for (const GraphOperation& operation : operations) copy.applyUnchecked(operation);
  copy.assertInvariants();
  return copy;
}

// A shortcut for many insertions. An empty result does not say that the operations are invalid,
// just that the caller has to apply them one by one.
std::optional<SceneGraph> SceneGraph::applyingInsertions(const GraphOperation* first, std::size_t count) const {
  const std::span<const GraphOperation> operations(first, count);
  // Undoing the deletion of a large part of a canvas inserts thousands of child-of connections: one
  // walk over the result finds a loop, where a search per connection costs seconds. Insertions only
  // add, so a result without a loop had none on the way either. Any refusal is left to the
  // one-by-one path, which names the operation that meets it first.
  std::size_t childLinks = 0;
  for (const GraphOperation& operation : operations) {
    if (const auto* insert = operation.as<GraphOperation::InsertEdge>()) {
      if (insert->edge.kind == EdgeKind::childOf) ++childLinks;
    } else if (!operation.as<GraphOperation::InsertNode>()) {
      // One operation that is neither kind of insertion rules the shortcut out, since the loop
      // argument holds for pure additions.
      return std::nullopt;
    }
  }
  constexpr std::size_t manyChildLinks = 256;
  // With 255 child-of connections the caller still goes one by one; from 256 on, the single walk
  // is used.
  if (childLinks < manyChildLinks) return std::nullopt;
  SceneGraph copy = *this;
  try {
    // The false leaves out the loop search per connection; edgeInLoop below makes up for it and
    // must stay before the return.
    for (const GraphOperation& operation : operations) copy.applyUnchecked(operation, false);
  } catch (const GraphError&) {
    return std::nullopt;
  }
  if (copy.edgeInLoop()) return std::nullopt;
  copy.assertInvariants();
  return copy;
}

// Carries out one operation with all its own checks; what it leaves out is the check of the whole
// graph, which apply and applying add afterwards.
void SceneGraph::applyUnchecked(const GraphOperation& operation, bool checkingLoops) {
  using Op = GraphOperation;
  // A set-operation: the node must exist and the field still hold `from`. Every check runs
  // before anything is written, so a refusal leaves the graph as it was.
  auto change = [this](const NodeID& id, K stale, auto field, const auto& from, const auto& to) {
    // For example, a setZ from 3 to 5 on a node whose z is now 4 throws staleZ. The node is looked
    // up again after write(), because the reference read here may belong to the shared storage.
    const Node& current = existingNode(id);
    if (!payloadEqual(current.*field, from)) throw GraphError::ofNode(stale, id);
    write().nodes.mutableAt(id).*field = to;
  };

  switch (operation.kind()) {
    case Op::Kind::insertNode: return insertNode(operation.as<Op::InsertNode>()->node);
    case Op::Kind::deleteNode: {
      const Node& node = operation.as<Op::DeleteNode>()->node;
      const Node& current = existingNode(node.id);
      // The whole node must match, not just its id, so one edited in the meantime is not deleted.
      if (!(current == node)) throw GraphError::ofNode(K::nodeMismatch, node.id);
      // Connections are not removed along with the node; they have to be deleted by operations
      // that come before this one.
      if (storage_->incidence.contains(node.id)) throw GraphError::ofNode(K::nodeHasEdges, node.id);
      // Copied, because current refers to the entry that is about to be erased.
      NodeHandle handle = current.handle;
      Storage& w = write();
      w.nodes.erase(node.id);
      w.handles.erase(handle);
      return;
    }
    // The set-operations on nodes differ in the member, the two values and the error. None of them
    // changes an id or a handle, so the indexes need no update.
    case Op::Kind::setGeometry: {
      const auto& op = *operation.as<Op::SetGeometry>();
      return change(op.node, K::staleGeometry, &Node::geometry, op.from, op.to);
    }
    case Op::Kind::setLabel: {
      const auto& op = *operation.as<Op::SetLabel>();
      return change(op.node, K::staleLabel, &Node::label, op.from, op.to);
    }
    case Op::Kind::setDetail: {
      const auto& op = *operation.as<Op::SetDetail>();
      return change(op.node, K::staleDetail, &Node::detail, op.from, op.to);
    }
    case Op::Kind::setIcon: {
      const auto& op = *operation.as<Op::SetIcon>();
      return change(op.node, K::staleIcon, &Node::icon, op.from, op.to);
    }
    case Op::Kind::setShape: {
      const auto& op = *operation.as<Op::SetShape>();
      return change(op.node, K::staleShape, &Node::shape, op.from, op.to);
    }
    case Op::Kind::setCategory: {
      const auto& op = *operation.as<Op::SetCategory>();
      return change(op.node, K::staleCategory, &Node::category, op.from, op.to);
    }
    case Op::Kind::setColour: {
      const auto& op = *operation.as<Op::SetColour>();
      return change(op.node, K::staleColour, &Node::colour, op.from, op.to);
    }
    case Op::Kind::setFormat: {
      const auto& op = *operation.as<Op::SetFormat>();
      return change(op.node, K::staleFormat, &Node::format, op.from, op.to);
    }
    case Op::Kind::setCategories: {
      const auto& op = *operation.as<Op::SetCategories>();
      // The legend is replaced as a whole, so a change to any category since the operation was
      // made refuses it.
      if (!(storage_->categories == op.from)) throw GraphError::staleCategories();
      write().categories = op.to;
      return;
    }
    case Op::Kind::setZ: {
      const auto& op = *operation.as<Op::SetZ>();
      return change(op.node, K::staleZ, &Node::z, op.from, op.to);
    }
    case Op::Kind::setUserPlaced: {
      const auto& op = *operation.as<Op::SetUserPlaced>();
      return change(op.node, K::staleUserPlaced, &Node::userPlaced, op.from, op.to);
    }
    case Op::Kind::insertEdge: return insertEdge(operation.as<Op::InsertEdge>()->edge, checkingLoops);
    case Op::Kind::deleteEdge: {
      const Edge& edge = operation.as<Op::DeleteEdge>()->edge;
      const Edge* current = storage_->edges.get(edge.id);
      if (!current) throw GraphError::ofEdge(K::missingEdge, edge.id);
      if (!(*current == edge)) throw GraphError::ofEdge(K::edgeMismatch, edge.id);
      // Copied before the erase, which ends the life of the entry current points to. Both ends are
      // then needed to clear the two incidence entries.
      NodeID source = current->source, target = current->target;
      write().edges.erase(edge.id);
      detach(edge.id, source);
      detach(edge.id, target);
      return;
    }
    case Op::Kind::setEdgeLabel: {
      const auto& op = *operation.as<Op::SetEdgeLabel>();
      const Edge* current = storage_->edges.get(op.edge);
      if (!current) throw GraphError::ofEdge(K::missingEdge, op.edge);
      if (!payloadEqual(current->label, op.from)) throw GraphError::ofEdge(K::staleEdgeLabel, op.edge);
      // The incidence lists do not hold labels, so they stay right without being touched.
      write().edges.mutableAt(op.edge).label = op.to;
      return;
    }
  }
}

// Recomputes what the indexes should hold and compares, so it costs a walk over the whole graph
// and more. It answers false at the first disagreement.
bool SceneGraph::checkInvariants() const {
  const Storage& s = *storage_;
  // Nodes under their own ids, one handle entry per node.
  if (s.handles.size() != s.nodes.size()) return false;
  for (const auto& [id, node] : s.nodes) {
    if (node.id != id) return false;
    // Equal sizes and every node found again under its handle together prove that no two nodes
    // share a handle and that no entry is left over.
    const NodeID* bearer = s.handles.get(node.handle);
    if (!bearer || *bearer != id) return false;
  }
  // Connections under their own ids, ends existing and distinct, no repeated connection, and
  // the incidence index rebuilt from the connections equal to the stored one.
  std::unordered_map<NodeID, std::vector<Incident>, TableHash, TableEqual> expected;
  std::set<std::tuple<NodeID, NodeID, EdgeKind>> shapes;
  for (const auto& [id, edge] : s.edges) {
    if (edge.id != id || edge.source == edge.target) return false;
    if (!s.nodes.contains(edge.source) || !s.nodes.contains(edge.target)) return false;
    if (!shapes.insert({edge.source, edge.target, edge.kind}).second) return false;
    expected[edge.source].push_back({id, edge.target, edge.kind, true});
    expected[edge.target].push_back({id, edge.source, edge.kind, false});
  }
  // With the counts equal and each expected list found below, the stored index can hold no extra
  // list, not even an empty one.
  if (expected.size() != s.incidence.size()) return false;
  for (auto& [node, incidents] : expected) {
    // Brought into the stored order, as the vectors are compared element by element.
    std::sort(incidents.begin(), incidents.end(), [](const Incident& a, const Incident& b) { return IDLess()(a.edge, b.edge); });
    const auto* stored = s.incidence.get(node);
    if (!stored || *stored != incidents) return false;
  }
  // Comes last because the loop search trusts the incidence index that has just been verified.
  return !edgeInLoop();
}

bool operator==(const SceneGraph& a, const SceneGraph& b) {
  // Copies that were not changed since share their storage, so comparing them costs one pointer
  // comparison.
  if (a.storage_ == b.storage_) return true;
  const auto& x = *a.storage_;
  const auto& y = *b.storage_;
  return x.nodes == y.nodes && x.edges == y.edges && x.categories == y.categories && x.handles == y.handles &&
         x.incidence == y.incidence;
}

}  // namespace quillmere
