// The values a canvas is made of (nodes with their shape and geometry, connections with their
// kind) and the scene graph that holds one version's canvas and enforces its rules. Values are
// compared field by field with exact equality (doubles by value, texts by canonical equivalence):
// the stale-edit check of applying operations depends on it. A graph changes only through
// `SceneGraph::apply`, which refuses with a `GraphError`; copies share storage until one changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Model/ChangeOrigin.hpp"
#include "Model/Identifiers.hpp"
#include "Model/Legend.hpp"
#include "Model/NodeColour.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/JSON.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

/// Coded 0, 1, 2.
enum class NodeShape { circle = 0, roundedRect = 1, diamond = 2 };
inline constexpr std::array<NodeShape, 3> allNodeShapes = {NodeShape::circle, NodeShape::roundedRect,
                                                           NodeShape::diamond};
std::optional<NodeShape> nodeShapeFromRawValue(std::int64_t code);
/// JSON form: the code as a number; another number is dataCorrupted.
Json toJSON(NodeShape shape);
NodeShape nodeShapeFromJSON(const JSONReader& reader);

/// Coded 0, 1. A childOf connection runs from the child (source) to the parent (target).
enum class EdgeKind { childOf = 0, relatesTo = 1 };
inline constexpr std::array<EdgeKind, 2> allEdgeKinds = {EdgeKind::childOf, EdgeKind::relatesTo};
std::optional<EdgeKind> edgeKindFromRawValue(std::int64_t code);
/// The other kind: childOf for relatesTo and the reverse.
EdgeKind otherKind(EdgeKind kind);

/// A number as JSON; whole values within ±2^53 are written without a fraction (120, not 120.0).
Json jsonNumber(double value);

/// A node's centre in world coordinates and its size factor (stored unclamped).
struct NodeGeometry {
  Point position;
  double scale = 1;

  /// JSON: {"position": [x, y], "scale": s}, both required.
  Json toJSON() const;
  static NodeGeometry fromJSON(const JSONReader& reader);

  friend bool operator==(const NodeGeometry&, const NodeGeometry&) = default;
};

struct Node {
  NodeID id;
  NodeHandle handle;
  NodeShape shape = NodeShape::roundedRect;
  NodeGeometry geometry;
  std::string label;   // the title
  std::string detail;  // "" when there is none
  std::optional<std::string> icon;
  std::optional<std::string> category;
  std::optional<PaletteColour> colour;
  std::optional<NodeFormat> format;
  double z = 1;
  bool userPlaced = false;
  Date createdAt;
  ChangeOrigin createdBy = ChangeOrigin::user;
  std::optional<std::string> agentName;

  /// Every field given; an absent `z` becomes the handle's number. Checks nothing.
  static Node make(NodeID id, NodeHandle handle, NodeShape shape, NodeGeometry geometry, std::string label,
                   std::string detail, std::optional<std::string> icon, std::optional<std::string> category,
                   std::optional<PaletteColour> colour, std::optional<NodeFormat> format, std::optional<double> z,
                   bool userPlaced, Date createdAt, ChangeOrigin createdBy, std::optional<std::string> agentName);

  /// JSON keyed by field name; optional fields written only when present; colour and format are
  /// read leniently (an unknown name reads as absent), absent detail/z/createdBy take defaults.
  Json toJSON() const;
  static Node fromJSON(const JSONReader& reader);

  friend bool operator==(const Node& a, const Node& b);
};

struct Edge {
  EdgeID id;
  NodeID source;  // for childOf, the child
  NodeID target;  // for childOf, the parent
  EdgeKind kind = EdgeKind::childOf;
  std::string label;
  ChangeOrigin createdBy = ChangeOrigin::user;
  std::optional<std::string> agentName;

  /// The same connection with source and target exchanged.
  Edge reversed() const;

  Json toJSON() const;
  static Edge fromJSON(const JSONReader& reader);

  friend bool operator==(const Edge& a, const Edge& b);
};

/// Equality of optional texts by canonical equivalence.
bool textsEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);

struct GraphOperation;
class SceneGraph;

/// A refusal of a scene graph: which rule an operation or a build broke, with the identifiers
/// involved and no text (`describe` words it). Two errors are equal when they are the same case
/// with equal payloads.
struct GraphError : std::exception {
  enum class Kind {
    duplicateNode,        // node: an inserted node's id is already in the graph
    duplicateHandle,      // handle: an inserted node's handle is borne by another node
    missingNode,          // node: a node to delete or change is not in the graph
    nodeMismatch,         // node: a node to delete differs from the stored node
    nodeHasEdges,         // node: a node to delete still has connections
    staleGeometry,        // node: the change's old value is not the current one (this and below)
    staleLabel,           // node
    staleDetail,          // node
    staleIcon,            // node
    staleShape,           // node
    staleCategory,        // node
    staleColour,          // node
    staleFormat,          // node
    staleZ,               // node
    staleUserPlaced,      // node
    duplicateEdge,        // edge: an inserted connection's id is already in the graph
    duplicateConnection,  // source, target, edgeKind: another connection has these three
    selfLoop,             // node: a connection's source and target are this node
    cycle,                // child, parent: a child-of connection closes (or lies above) a loop
    missingEndpoint,      // node: a connection's source or target is not in the graph
    missingEdge,          // edge: a connection to delete or change is not in the graph
    edgeMismatch,         // edge: a connection to delete differs from the stored one
    staleEdgeLabel,       // edge
    staleCategories,      // none: the change's old legend is not the current legend
  };

  Kind kind = Kind::staleCategories;
  NodeID node;       // the node concerned; the source of duplicateConnection, the child of cycle
  NodeID otherNode;  // the target of duplicateConnection, the parent of cycle
  EdgeID edge;
  NodeHandle handle;
  EdgeKind edgeKind = EdgeKind::childOf;

  /// The cases that name one node (duplicateNode, missingNode, nodeMismatch, nodeHasEdges, the
  /// stale node cases, selfLoop, missingEndpoint).
  static GraphError ofNode(Kind kind, const NodeID& node);
  /// The cases that name one connection (duplicateEdge, missingEdge, edgeMismatch, staleEdgeLabel).
  static GraphError ofEdge(Kind kind, const EdgeID& edge);
  static GraphError duplicateHandle(NodeHandle handle);
  static GraphError duplicateConnection(const NodeID& source, const NodeID& target, EdgeKind kind);
  static GraphError cycle(const NodeID& child, const NodeID& parent);
  static GraphError staleCategories();

  const NodeID& source() const { return node; }
  const NodeID& target() const { return otherNode; }
  const NodeID& child() const { return node; }
  const NodeID& parent() const { return otherNode; }

  /// The case name ("GraphError.cycle"), for code that only knows std::exception; people read
  /// `describe`.
  const char* what() const noexcept override;

  friend bool operator==(const GraphError& a, const GraphError& b);
};

/// The case's name as written in code ("duplicateNode", …).
std::string_view caseName(GraphError::Kind kind);

/// The one wording of a graph refusal for people and assistants: a sentence naming the
/// identifiers involved, for example "node 0b5c…-… is not in the canvas.". Project storage puts it
/// after "stored graph is inconsistent: ".
std::string describe(const GraphError& error);
/// The same sentence with the nodes and connections that `graph` holds named by handle ("node
/// n5", "the connection from n3 to n5"), as people and assistants know them; others by id.
std::string describe(const GraphError& error, const SceneGraph& graph);
/// The one wording of a legend refusal, as the agent tools show it after a request's path and
/// ": " ("a category needs a name." or "the legend already has 8 categories (…); use one of them
/// for "X" rather than adding another."). `requestedName` is the name exactly as it was given.
std::string describe(const Legend::Refusal& refusal, std::string_view requestedName);

/// Hashing for the graph's tables: all sixteen bytes of an identifier (tests and imports may use
/// identifiers that differ only in their last bytes) or the handle number, well mixed, so that
/// the top bits can choose a shard and the rest a bucket. Deliberately not `noexcept`: that makes
/// the standard tables keep each entry's hash, so a lookup compares keys only on equal hashes.
struct TableHash {
  static std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }
  template <class Tag>
  std::size_t operator()(const EntityID<Tag>& id) const {
    std::uint64_t a, b;
    std::memcpy(&a, id.uuid.bytes.data(), 8);
    std::memcpy(&b, id.uuid.bytes.data() + 8, 8);
    return static_cast<std::size_t>(mix(a * 0x9e3779b97f4a7c15ULL ^ b));
  }
  std::size_t operator()(NodeHandle handle) const {
    return static_cast<std::size_t>(mix(static_cast<std::uint64_t>(handle.number)));
  }
};

/// Key equality for the graph's tables: identifiers compared as two words.
struct TableEqual {
  template <class Tag>
  bool operator()(const EntityID<Tag>& x, const EntityID<Tag>& y) const noexcept {
    std::uint64_t a[2], b[2];
    std::memcpy(a, x.uuid.bytes.data(), 16);
    std::memcpy(b, y.uuid.bytes.data(), 16);
    return a[0] == b[0] && a[1] == b[1];
  }
  bool operator()(NodeHandle x, NodeHandle y) const noexcept { return x == y; }
};

/// Identifier order (the order of their texts), comparing the sixteen bytes as two big-endian
/// words; the same order as `<`, only quicker.
struct IDLess {
  template <class Tag>
  bool operator()(const EntityID<Tag>& x, const EntityID<Tag>& y) const noexcept {
    std::uint64_t x0 = word(x, 0), y0 = word(y, 0);
    return x0 != y0 ? x0 < y0 : word(x, 8) < word(y, 8);
  }

 private:
  template <class Tag>
  static std::uint64_t word(const EntityID<Tag>& id, int at) noexcept {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = w << 8 | id.uuid.bytes[at + i];
    return w;
  }
};

/// A hash table kept in fixed shards, each behind a shared pointer to const data. Copying a table
/// shares every shard; a change copies only the one shard it touches, and only when that shard is
/// shared. So changing one node of a copied 50,000-node graph copies about fifty entries, not all
/// of them; the price is a few thousand null or shared pointers per table. Read like a const
/// map; only `SceneGraph` changes it.
template <class K, class V>
class SharedTable {
 public:
  using Map = std::unordered_map<K, V, TableHash, TableEqual>;
  using value_type = typename Map::value_type;
  static constexpr std::size_t shardCount = 1024;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Map::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return *inner_; }
    pointer operator->() const { return &*inner_; }
    const_iterator& operator++() {
      ++inner_;
      skipEmpty();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.shard_ == b.shard_ && (a.shard_ == shardCount || a.inner_ == b.inner_);
    }

   private:
    friend class SharedTable;
    const_iterator(const SharedTable* table, std::size_t shard, typename Map::const_iterator inner)
        : table_(table), shard_(shard), inner_(inner) {}
    void skipEmpty() {
      while (shard_ < shardCount && inner_ == table_->shards_[shard_]->end()) {
        do ++shard_;
        while (shard_ < shardCount && !table_->shards_[shard_]);
        if (shard_ < shardCount) inner_ = table_->shards_[shard_]->begin();
      }
    }
    const SharedTable* table_ = nullptr;
    std::size_t shard_ = shardCount;
    typename Map::const_iterator inner_{};
  };
  using iterator = const_iterator;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// One part of the table (null when it never held anything). Tables copied from one another
  /// share the parts neither changed, so comparing parts finds what changed between them.
  const Map* shard(std::size_t i) const { return shards_[i].get(); }

  /// The value stored under the key, or null.
  const V* get(const K& key) const {
    const auto& shard = shards_[shardOf(key)];
    if (!shard) return nullptr;
    auto it = shard->find(key);
    return it == shard->end() ? nullptr : &it->second;
  }
  bool contains(const K& key) const { return get(key) != nullptr; }
  /// The value stored under the key; throws std::out_of_range when there is none.
  const V& at(const K& key) const {
    if (const V* value = get(key)) return *value;
    throw std::out_of_range("SharedTable::at");
  }
  std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

  const_iterator begin() const {
    for (std::size_t i = 0; i < shardCount; ++i) {
      if (shards_[i] && !shards_[i]->empty()) return const_iterator(this, i, shards_[i]->begin());
    }
    return end();
  }
  const_iterator end() const { return const_iterator(this, shardCount, {}); }
  const_iterator find(const K& key) const {
    std::size_t i = shardOf(key);
    if (!shards_[i]) return end();
    auto it = shards_[i]->find(key);
    return it == shards_[i]->end() ? end() : const_iterator(this, i, it);
  }

  /// Same keys with equal values. Shards held in common are skipped without comparing them.
  friend bool operator==(const SharedTable& a, const SharedTable& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < shardCount; ++i) {
      const Map* x = a.shards_[i].get();
      const Map* y = b.shards_[i].get();
      if (x == y) continue;
      bool xEmpty = !x || x->empty(), yEmpty = !y || y->empty();
      if (xEmpty || yEmpty) {
        if (xEmpty != yEmpty) return false;
        continue;
      }
      if (!(*x == *y)) return false;
    }
    return true;
  }

 private:
  friend class SceneGraph;

  static std::size_t shardOf(const K& key) { return (TableHash()(key) >> 54) % shardCount; }
  /// Prepares every shard for about `count` entries in all, before a bulk insert.
  void reserve(std::size_t count) {
    if (count < 16 * shardCount) return;  // small tables grow as they go
    for (std::size_t i = 0; i < shardCount; ++i)
      writableShard(i).reserve(count / shardCount + count / (4 * shardCount) + 1);
  }
  Map& writableShard(std::size_t i) {
    auto& shard = shards_[i];
    if (!shard) {
      shard = std::make_shared<Map>();
    } else if (shard.use_count() > 1) {
      shard = std::make_shared<Map>(*shard);
    }
    // Safe: every shard is created non-const here and is now held by this table alone.
    return const_cast<Map&>(*shard);
  }
  /// The stored value, made private to this table first. The key must be present.
  V& mutableAt(const K& key) { return writableShard(shardOf(key)).at(key); }
  /// The value under the key, made private to this table first; a default value is stored
  /// when the key is absent. One lookup either way.
  V& upsert(const K& key) {
    auto [it, inserted] = writableShard(shardOf(key)).try_emplace(key);
    if (inserted) ++size_;
    return it->second;
  }
  /// Stores the value unless the key is present (an rvalue is then left as it was); whether it did.
  template <class U>
  bool tryInsert(const K& key, U&& value) {
    bool inserted = writableShard(shardOf(key)).try_emplace(key, std::forward<U>(value)).second;
    if (inserted) ++size_;
    return inserted;
  }
  /// Every stored map, made private to this table, for changes that keep the keys.
  template <class F>
  void forEachMap(F&& f) {
    for (std::size_t i = 0; i < shardCount; ++i) {
      if (shards_[i]) f(writableShard(i));
    }
  }
  /// Stores a value under a key that is not present yet.
  template <class U>
  void insert(const K& key, U&& value) {
    writableShard(shardOf(key)).emplace(key, std::forward<U>(value));
    ++size_;
  }
  /// Removes the key; nothing happens when it is absent.
  void erase(const K& key) {
    std::size_t i = shardOf(key);
    if (!shards_[i] || !shards_[i]->count(key)) return;
    writableShard(i).erase(key);
    --size_;
  }

  std::array<std::shared_ptr<const Map>, shardCount> shards_{};
  std::size_t size_ = 0;
};

/// One version's canvas: its nodes, connections and legend, with indexes by handle and by node.
/// Kept well formed: ids and handles are unique, every connection joins two different existing
/// nodes, no two connections repeat source, target and kind, and child-of connections form no
/// loop. A copy costs one reference count and shares all storage until one of the two changes;
/// `apply` copies only what it touches, and only when it is shared.
class SceneGraph {
 public:
  using NodeTable = SharedTable<NodeID, Node>;
  using EdgeTable = SharedTable<EdgeID, Edge>;

  /// The empty graph.
  SceneGraph();
  /// Builds a graph from stored parts: nodes in order (duplicateNode, duplicateHandle naming the
  /// later node), then connections in order with the connection checks but without the loop
  /// check, then one search for a child-of loop (cycle). Categories are kept as given, unchecked.
  /// Throws the first GraphError; no partial graph results. Taken by value: a caller that moves
  /// its lists in holds each row once, and their memory is given back as the graph is built.
  SceneGraph(std::vector<Node> nodes, std::vector<Edge> edges, std::vector<NodeCategory> categories = {});

  /// Builds a graph from rows taken one at a time, with the checks of the constructor above in its
  /// order: every node, then every connection, then `finish`. A large canvas read from its file
  /// never has all its rows in lists beside the graph. Throws the first GraphError.
  class Loader {
   public:
    /// The counts size the tables once; they need not be exact.
    Loader(std::size_t expectedNodes, std::size_t expectedEdges);
    Loader(Loader&&) noexcept;
    Loader& operator=(Loader&&) noexcept;
    ~Loader();
    /// A node; all come before the first connection.
    void add(Node&& node);
    /// A connection; both its ends must have been added.
    void add(Edge&& edge);
    /// The graph, with the legend as given (unchecked). Spends the loader.
    SceneGraph finish(std::vector<NodeCategory> categories) &&;

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

  /// Every node, keyed by its id.
  const NodeTable& nodes() const { return storage_->nodes; }
  /// Every connection, keyed by its id.
  const EdgeTable& edges() const { return storage_->edges; }
  /// The legend, in its stored order.
  const std::vector<NodeCategory>& categories() const { return storage_->categories; }

  /// The node that bears the handle, or null. The pointer is valid until the graph changes.
  const Node* node(NodeHandle handle) const;
  /// The connections whose source or target is the node, in no particular order; empty for a
  /// node without connections or not in the graph.
  std::vector<Edge> edgesTouching(const NodeID& node) const;
  /// The targets of the node's child-of connections.
  std::set<NodeID> parents(const NodeID& node) const;
  /// The sources of the child-of connections pointing at the node.
  std::set<NodeID> children(const NodeID& node) const;
  /// The node itself and every node reachable from it through child-of connections upwards.
  std::set<NodeID> ancestors(const NodeID& node) const;
  /// The nodes that deleting the given ones removes: those of them in the graph, and every child
  /// all of whose parents are removed, in turn. Ids of absent nodes are dropped; relates-to
  /// connections pull nothing in.
  template <std::ranges::input_range R>
  std::set<NodeID> cascadeDeletion(const R& ids) const {
    return cascadeDeletionOf(std::vector<NodeID>(std::ranges::begin(ids), std::ranges::end(ids)));
  }
  std::set<NodeID> cascadeDeletion(std::initializer_list<NodeID> ids) const {
    return cascadeDeletionOf(std::vector<NodeID>(ids));
  }
  /// Whether deleting the given nodes (all in the graph) removes others too: cascadeDeletion of
  /// them is larger than they are. Costs a look at their children only, none for every node.
  bool deletionTakesMore(const std::set<NodeID>& nodes) const;
  /// The first legend category whose name has the same key as `name`; absent for an absent name
  /// or when none matches.
  std::optional<NodeCategory> category(const std::optional<std::string>& name) const;
  /// The node's own colour, else its category's colour in the legend, else absent.
  std::optional<PaletteColour> colour(const Node& node) const;
  /// The largest handle a node bears; absent for the empty graph.
  std::optional<NodeHandle> maxHandle() const;

  /// Performs one operation, or throws its GraphError and leaves the graph unchanged.
  void apply(const GraphOperation& operation);
  /// A copy with the operations applied in order; all or nothing. The receiver never changes.
  template <std::ranges::input_range R>
  SceneGraph applying(const R& operations) const {
    if constexpr (std::ranges::contiguous_range<R>) {
      if (auto inserted = applyingInsertions(std::ranges::data(operations), std::ranges::size(operations)))
        return std::move(*inserted);
    }
    SceneGraph copy = *this;
    for (const GraphOperation& operation : operations) copy.applyUnchecked(operation);
    copy.assertInvariants();
    return copy;
  }
  SceneGraph applying(std::initializer_list<GraphOperation> operations) const;

  /// Whether every invariant holds: nodes and connections stored under their own ids, one handle
  /// entry per node and no handle twice, connection ends existing and distinct, no repeated
  /// connection, the incidence index exactly matching the connections, and no child-of loop.
  /// Run after changes in debug builds and by tests; never needed for correct input.
  bool checkInvariants() const;

  /// Whether both graphs hold the very same storage, so that neither changed since one was
  /// copied from the other. Equal graphs need not be identical.
  bool isIdentical(const SceneGraph& other) const { return storage_ == other.storage_; }

  /// Nodes, connections, legend (in order), handles and incidence all equal.
  friend bool operator==(const SceneGraph& a, const SceneGraph& b);

 private:
  /// One connection as seen from one of its ends, so that structural questions need not look
  /// the connection up.
  struct Incident {
    EdgeID edge;
    NodeID other;  // the node at the other end
    EdgeKind kind;
    bool outgoing;  // whether this end is the source
    friend bool operator==(const Incident&, const Incident&) = default;
  };

  struct Storage {
    NodeTable nodes;
    EdgeTable edges;
    std::vector<NodeCategory> categories;
    SharedTable<NodeHandle, NodeID> handles;
    // Each node's connections, sorted by id; an entry exists only while it is non-empty.
    SharedTable<NodeID, std::vector<Incident>> incidence;
  };

  Storage& write();
  void applyUnchecked(const GraphOperation& operation, bool checkingLoops = true);
  /// applying() of many insertions with child-of connections, checked for loops once at the end;
  /// absent when the operations are not such, or when applying them one by one must tell what
  /// is refused.
  std::optional<SceneGraph> applyingInsertions(const GraphOperation* operations, std::size_t count) const;
  void insertNode(const Node& node);
  void assertInvariants() const;
  /// Checks and adds one connection; the loop check only when asked.
  void insertEdge(const Edge& edge, bool checkingLoops);
  /// A connection proving that the child-of connections contain a loop (on it or above it).
  std::optional<Edge> edgeInLoop() const;
  void detach(const EdgeID& edge, const NodeID& node);
  bool isAncestor(const NodeID& candidate, const NodeID& node) const;
  const Node& existingNode(const NodeID& id) const;
  std::set<NodeID> cascadeDeletionOf(const std::vector<NodeID>& ids) const;

  std::shared_ptr<const Storage> storage_;
};

}  // namespace quillmere
