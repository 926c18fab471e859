// Building the scene document from a graph (entries, draw-order ranks, rounding, connection
// order), writing it as JSON, reading it back strictly and validating it.
#include "Agent/Document/SceneDocument.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "Store/VersionRef.hpp"
#include "NodeMetrics.hpp"

namespace quillmere {

namespace {

/// Rounded to 1/factor with halves away from zero; negative zero becomes zero.
double rounded(double value, double factor) {
  // Scaling, rounding and scaling back: 12.34 with factor 10 becomes 123.4, then 123, then 12.3. A
  // finite value so large that value * factor overflows comes out infinite, which is why
  // requireWritable() tests rounded values rather than the raw ones.
  double result = std::round(value * factor) / factor;
  // A small negative such as -0.04 rounds to -0.0 with factor 10. It compares equal to 0, so it is
  // replaced by plain zero and no "-0" can reach the text.
  return result == 0 ? 0.0 : result;
}

// Coordinates and sizes keep one decimal and scales keep two. write() passes the same factors, 10
// and 100, to appendRounded(), and the two must change together or the two ways of writing a
// document would give different numbers.
double roundedPosition(double value) { return rounded(value, 10); }
double roundedScale(double value) { return rounded(value, 100); }

/// "n" and the number, as NodeHandle::description() writes it (written into a buffer: a document
/// of a large canvas makes tens of thousands of these).
std::string handleText(NodeHandle handle) {
  // The longest int64 text is 20 characters, so with the leading "n" it fits the 24 bytes and the
  // result of to_chars needs no error check.
  char buffer[24] = {'n'};
  auto end = std::to_chars(buffer + 1, buffer + sizeof buffer, handle.number).ptr;
  return std::string(buffer, end);
}

/// A node's links as handle numbers, in any order and possibly repeated.
struct Links {
  std::vector<std::int64_t> parents;
  std::vector<std::int64_t> children;
  std::vector<std::int64_t> related;
};

/// Handle texts of the numbers, ascending and each once. (For canonical handles, number order is
/// the order that puts non-handles last and falls back to text order: there are no non-handles.)
std::vector<std::string> handleTexts(std::vector<std::int64_t>& numbers) {
  // The caller's vector is reordered and shortened in place. Sorting has to come first because
  // std::unique drops adjacent repeats only: {7, 2, 7} becomes {2, 7, 7}, then {2, 7}, and gives
  // "n2", "n7".
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<std::string> texts;
  texts.reserve(numbers.size());
  for (std::int64_t number : numbers) texts.push_back(handleText(NodeHandle(number)));
  return texts;
}

/// The links of one node asked of the graph: parents and children through child-of connections,
/// the other ends of its relates-to connections; ends not in the graph are dropped.
Links linksOf(const Node& node, const SceneGraph& graph) {
  Links links;
  // Turns an identifier into its handle number, or nothing when the graph has no such node. Each
  // of the three loops below skips those ends, so an entry never names a node that cannot be
  // looked up.
  auto number = [&](const NodeID& id) -> std::optional<std::int64_t> {
    const Node* other = graph.nodes().get(id);
    return other ? std::optional(other->handle.number) : std::nullopt;
  };
  for (const NodeID& id : graph.parents(node.id)) {
    if (auto n = number(id)) links.parents.push_back(*n);
  }
  for (const NodeID& id : graph.children(node.id)) {
    if (auto n = number(id)) links.children.push_back(*n);
  }
  for (const Edge& edge : graph.edgesTouching(node.id)) {
    if (edge.kind != EdgeKind::relatesTo) continue;
    // The node may be either end of the connection, so the end that is not this node is taken. Two
    // nodes related in both directions add the same number twice here; handleTexts() later folds
    // the repeat.
    if (auto n = number(edge.source == node.id ? edge.target : edge.source)) links.related.push_back(*n);
  }
  return links;
}

// Builds the entry of one node from its fields, its 1-based draw-order rank and its links. The
// links are taken by mutable reference because handleTexts() sorts and trims them in place, so the
// caller should treat them as used up afterwards.
SceneDocument::NodeEntry makeEntry(const Node& node, std::int64_t rank, Links& links) {
  SceneDocument::NodeEntry entry;
  entry.handle = handleText(node.handle);
  entry.shape = std::string(SceneDocument::name(node.shape));
  entry.title = node.label;
  // A diamond's detail text is left out even if the node holds some, because validate() rejects a
  // diamond entry with detail. write() applies the same rule to the text it produces directly.
  entry.detail = node.shape == NodeShape::diamond ? std::string() : node.detail;
  entry.icon = node.icon;
  entry.category = node.category;
  if (node.colour) entry.colour = std::string(rawValue(*node.colour));
  if (node.format) entry.format = std::string(rawValue(*node.format));
  entry.position = {roundedPosition(node.geometry.position.x), roundedPosition(node.geometry.position.y)};
  // The size comes from bounds(node) and not from a stored field, so it must be computed the same
  // way here, in write() and in requireWritable().
  Rect box = bounds(node);
  entry.size = {roundedPosition(box.width()), roundedPosition(box.height())};
  entry.scale = roundedScale(node.geometry.scale);
  entry.stack = rank;
  entry.placedByUser = node.userPlaced;
  entry.createdBy = std::string(rawValue(node.createdBy));
  entry.agentName = node.agentName;
  entry.parents = handleTexts(links.parents);
  entry.children = handleTexts(links.children);
  // Connections in both directions between one pair name the other node once.
  entry.related = handleTexts(links.related);
  return entry;
}

/// Positions of nodes by identifier in one flat, open-addressed table: a large canvas is indexed
/// and searched tens of thousands of times per document, and node-based hash maps spend most of
/// that time in cache misses.
class IndexByID {
 public:
  // Marks an empty slot and is also the answer for an unknown identifier, so it can never be
  // stored as a real position.
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  explicit IndexByID(std::size_t count) {
    // The capacity is a power of two, so that "& mask_" can replace a division, and at least twice
    // the count, so that at least half the slots stay empty. 8 nodes get 16 slots, 9 nodes get 32.
    // The table does not grow: inserting more than `count` entries breaks the guarantee that a
    // probe meets an empty slot.
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    slots_.assign(capacity, Slot{NodeID(), none});
    mask_ = capacity - 1;
  }
  void insert(const NodeID& id, std::size_t index) {
    // Linear probing from the hashed slot to the next empty one, wrapping at the end. Identifiers
    // are not compared, so each must be inserted once; for a repeat, find() would keep returning
    // the first.
    std::size_t i = hash(id);
    while (slots_[i].index != none) i = (i + 1) & mask_;
    slots_[i] = {id, index};
  }
  /// The index stored for the id, or `none`.
  std::size_t find(const NodeID& id) const {
    // Follows the same probe path as insert(). An empty slot ends the search, which is right
    // because nothing is ever removed, and its index is `none`, so one return serves both the hit
    // and the miss.
    for (std::size_t i = hash(id);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.index == none || slot.id == id) return slot.index;
    }
  }

 private:
  struct Slot {
    NodeID id;
    std::size_t index;
  };
  std::size_t hash(const NodeID& id) const {
    // The 16 identifier bytes are copied out with memcpy because reading them through an integer
    // pointer could break alignment and aliasing rules. The numbers depend on the machine's byte
    // order, which does no harm as the table lives in memory only.
    std::uint64_t high, low;
    std::memcpy(&high, id.uuid.bytes.data(), 8);
    std::memcpy(&low, id.uuid.bytes.data() + 8, 8);
    // The full 64-bit finalizer: numbered test identifiers differ only in a few high bits.
    std::uint64_t h = high ^ (low + 0x9e3779b97f4a7c15ULL);
    // Shifting, xoring and multiplying carry differences from the high bits down to the low ones.
    // The mask keeps low bits only, so without this step identifiers that differ high up would
    // land in the same slot and probes would grow long.
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(h ^ (h >> 31)) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

/// All nodes of the graph in draw order (bottom first): position + 1 is a node's rank.
std::vector<const Node*> drawOrder(const SceneGraph& graph) {
  // Holds pointers to the graph's own nodes, so the graph must stay alive and unchanged while the
  // order is in use. The sort gives a definite result because stacksBelow() falls back to the
  // unique handle when two nodes share a height.
  std::vector<const Node*> order;
  order.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) order.push_back(&node);
  std::sort(order.begin(), order.end(), [](const Node* a, const Node* b) { return stacksBelow(*a, *b); });
  return order;
}

SceneDocument::EdgeEntry makeEntry(const Edge& edge, NodeHandle source, NodeHandle target) {
  // The graph stores a child-of connection with the child as its source and the parent as its
  // target. The handles are passed on in that order, so swapping them would turn the hierarchy
  // upside down.
  std::string createdBy(rawValue(edge.createdBy));
  if (edge.kind == EdgeKind::childOf) {
    return SceneDocument::EdgeEntry::childOf(handleText(source), handleText(target), edge.label, std::move(createdBy),
                                             edge.agentName);
  }
  return SceneDocument::EdgeEntry::relatesTo(handleText(source), handleText(target), edge.label, std::move(createdBy),
                                             edge.agentName);
}

/// The three-part key of the connection order.
struct EdgeKey {
  // The defaulted comparison goes through the members in the order they are declared, so that
  // order is the sort order of the document: type, then first end, then second end. The key {0, 9,
  // 1} comes before {1, 2, 3} because child-of connections are 0 and the others 1.
  int type;
  std::int64_t first;
  std::int64_t second;
  friend auto operator<=>(const EdgeKey&, const EdgeKey&) = default;
};

/// A missing end or one that is not a handle sorts after every handle.
constexpr std::int64_t lastNumber = std::numeric_limits<std::int64_t>::max();

EdgeKey edgeKey(const SceneDocument::EdgeEntry& e) {
  // The ends are picked by which fields are filled, so an entry with an odd type still gets a key.
  // Handles are compared as numbers, which puts n2 before n10 where text order would do the
  // opposite.
  const std::optional<std::string>& first = e.child ? e.child : e.from;
  const std::optional<std::string>& second = e.parent ? e.parent : e.to;
  auto number = [](const std::optional<std::string>& text) {
    return text ? SceneDocument::handleNumber(*text).value_or(lastNumber) : lastNumber;
  };
  return {e.type == SceneDocument::EdgeType::childOf ? 0 : 1, number(first), number(second)};
}

/// Sorts stably by the connection order, each key computed once.
void sortByEdgeOrder(std::vector<SceneDocument::EdgeEntry>& entries) {
  // Sorting small key and index pairs avoids moving whole entries, with all their strings, at each
  // swap, and avoids parsing handles again at each comparison.
  std::vector<std::pair<EdgeKey, std::size_t>> keyed;
  keyed.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keyed.emplace_back(edgeKey(entries[i]), i);
  // Ties broken by input position: the same result as a stable sort.
  std::sort(keyed.begin(), keyed.end());
  std::vector<SceneDocument::EdgeEntry> sorted;
  sorted.reserve(entries.size());
  // Each index occurs once in `keyed`, so no entry is read after it has been moved from. The
  // emptied vector is then replaced as a whole.
  for (const auto& [key, index] : keyed) sorted.push_back(std::move(entries[index]));
  entries = std::move(sorted);
}

Json stringArray(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

std::vector<std::string> stringList(const JSONReader& reader) {
  std::vector<std::string> out;
  for (const JSONReader& element : reader.elements()) out.push_back(element.string());
  return out;
}

void setOptional(Json& object, const char* key, const std::optional<std::string>& value) {
  // An absent value leaves the key out altogether instead of writing null, matching
  // optionalMember() and appendOptionalMember() in the other two writers.
  if (value) object[key] = *value;
}

/// Writes JSON text directly, byte for byte as writeJSONForAgents would write the same value
/// (keys must be given in sorted order): compact, or indented by two spaces with ": " after keys.
/// Building a Json tree first costs several times more for a large canvas.
class TextWriter {
 public:
  /// `expectedSize` is a guess of the output's length, reserved up front.
  TextWriter(bool pretty, std::size_t expectedSize) : pretty_(pretty) { out_.reserve(expectedSize); }

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view name) {
    // A key takes the separator and indentation for its whole member. Setting afterKey_ then makes
    // the next element() call, made by the value, write nothing, so a value lands directly behind
    // its colon. Each key must therefore be followed by exactly one value, object or array.
    element();
    string(name);
    out_ += pretty_ ? ": " : ":";
    afterKey_ = true;
  }
  void value(std::string_view text) {
    element();
    string(text);
  }
  void value(std::int64_t number) {
    element();
    out_ += std::to_string(number);
  }
  // A bare string literal passed to value() would pick this overload, since a pointer converts to
  // bool ahead of a conversion to string_view. Pass literals through member(), whose parameter is
  // already a string_view.
  void value(bool flag) {
    element();
    out_ += flag ? "true" : "false";
  }
  void number(double value) {
    // JSON has no form for NaN or infinity. The exception leaves the text half written, so the
    // writer must be dropped after it.
    if (!std::isfinite(value)) throw JSONWriteError("A number in the JSON is not finite.");
    element();
    Json number = jsonNumber(value);
    // jsonNumber() decides whether the value is held as an integer. If so, it is printed without a
    // fraction, so that 40.0 appears as 40.
    if (number.is_number_integer()) {
      out_ += std::to_string(number.get<std::int64_t>());
    } else {
      out_ += number.dump();
    }
  }
  void member(std::string_view name, std::string_view text) {
    key(name);
    value(text);
  }
  void optionalMember(std::string_view name, const std::optional<std::string>& text) {
    if (text) member(name, *text);
  }
  void listMember(std::string_view name, const std::vector<std::string>& texts) {
    key(name);
    beginArray();
    for (const std::string& text : texts) value(std::string_view(text));
    endArray();
  }

  // Moves the buffer out, so call it once, after the last bracket has been closed.
  std::string take() { return std::move(out_); }

 private:
  void open(char bracket) {
    // The separator belongs to the level outside, so element() runs before the new level is
    // pushed. The pushed zero counts the members written inside the new bracket.
    element();
    out_ += bracket;
    counts_.push_back(0);
  }
  void close(char bracket) {
    // The level is popped before the line break, so the closing bracket is indented like the line
    // that opened it. An empty container gets no line break and stays "[]" or "{}".
    std::size_t count = counts_.back();
    counts_.pop_back();
    if (pretty_ && count > 0) newline();
    out_ += bracket;
  }
  /// The separator and indentation before a key, or before a value that does not follow a key.
  void element() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (counts_.empty()) return;
    // The count is read before it is raised: the first member finds 0 and gets no comma, the later
    // ones do. In an object the key is what counts, because its value returns early through
    // afterKey_.
    if (counts_.back()++ > 0) out_ += ',';
    if (pretty_) newline();
  }
  void newline() {
    out_ += '\n';
    // Two spaces for each open level: inside an array within the outer object counts_ holds two
    // entries, giving four spaces.
    out_.append(2 * counts_.size(), ' ');
  }
  void string(std::string_view text) { appendJSONString(out_, text); }

  bool pretty_;
  bool afterKey_ = false;
  std::vector<std::size_t> counts_;
  std::string out_;
};

// These three lists are what the strict reader accepts. A member added to the writers must be
// added here as well, or decode() will refuse the documents the program itself writes.
constexpr std::array<std::string_view, 10> documentKeys = {"format", "formatVersion", "project", "ref",
                                                          "coordinates", "counts", "roots", "nodes",
                                                          "edges", "categories"};
constexpr std::array<std::string_view, 18> nodeKeys = {
    "handle", "shape",     "title",    "detail",       "icon",      "category",  "colour",   "format",
    "position", "size",    "scale",    "stack",        "placedByUser", "createdBy", "agentName", "parents",
    "children", "related"};
constexpr std::array<std::string_view, 8> edgeKeys = {"type", "child",     "parent",   "from",
                                                      "to",   "text",      "createdBy", "agentName"};

/// A node's rounded coordinate or scale (to 1/factor, as rounded() gives it) appended as the JSON
/// writer writes that number: a whole number without a fraction, else the shortest decimal, which
/// for a value of at most 14 digits is exactly its digits with trailing zeros removed.
void appendRounded(std::string& out, double value, double factor) {
  // Works on whole units of 1/factor, so the decimals come from integer division and not from a
  // binary fraction. With factor 10, -12.34 gives -123 units, which print as "-12.3". The factor
  // must be a power of ten for the digit loop to be right.
  const double scaled = std::round(value * factor);
  // Catches NaN, infinity and also a finite value whose product with the factor overflows. It has
  // to come before the cast below, because converting such a value to an integer is undefined.
  if (!std::isfinite(scaled)) throw JSONWriteError("A number in the JSON is not finite.");
  if (std::fabs(scaled) >= 1e14) {
    // Beyond the digits a double holds exactly: the writer's own text.
    Json number = jsonNumber(rounded(value, factor));
    out += number.is_number_integer() ? std::to_string(number.get<std::int64_t>()) : number.dump();
    return;
  }
  // The cast is exact, since the value is already whole and smaller than 1e14 in size. It also
  // turns -0.0 into 0, so the sign test below writes no minus for a value that rounds to zero.
  const auto units = static_cast<std::int64_t>(scaled);
  const auto divisor = static_cast<std::uint64_t>(factor);
  const std::uint64_t magnitude = static_cast<std::uint64_t>(units < 0 ? -units : units);
  char buffer[48];
  char* end = buffer;
  if (units < 0) *end++ = '-';
  end = std::to_chars(end, buffer + sizeof buffer, magnitude / divisor).ptr;
  std::uint64_t fraction = magnitude % divisor;
  if (fraction != 0) {
    *end++ = '.';
    // Writes digits from the highest decimal place and stops once the rest is zero, which drops
    // trailing zeros while keeping leading ones. With divisor 100, 105 units leave 5: place 10
    // writes "0", place 1 writes "5", giving "1.05". 150 units leave 50: "5" is written, nothing
    // remains, giving "1.5".
    for (std::uint64_t place = divisor / 10; place > 0 && fraction != 0; place /= 10) {
      *end++ = static_cast<char>('0' + fraction / place);
      fraction %= place;
    }
  }
  out.append(buffer, end);
}

void appendHandle(std::string& out, std::int64_t number) {
  // The quotes go straight into the buffer, as "n" and digits need no escaping. One byte is held
  // back from to_chars for the closing quote.
  char buffer[24] = {'"', 'n'};
  char* end = std::to_chars(buffer + 2, buffer + sizeof buffer - 1, number).ptr;
  *end++ = '"';
  out.append(buffer, end);
}

void appendInteger(std::string& out, std::int64_t number) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

/// ,"key": (or without the comma for an object's first member); keys are plain ASCII.
void appendKey(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

/// Each node's links as handle numbers in one flat table: per node, its parents, its children and
/// its related nodes, each run sorted and without repeats.
class LinkTable {
 public:
  // The values are used in arithmetic: each node owns three consecutive slots and the kind is the
  // offset among them, so the related nodes of the node at position 4 are in slot 3 * 4 + 2 = 14.
  // Renumbering the kinds would mix up the runs.
  enum Kind { parents = 0, children = 1, related = 2 };

  /// `order` is the draw order; `indexOf` finds a node's position in it.
  LinkTable(const SceneGraph& graph, const std::vector<const Node*>& order, const IndexByID& indexOf) {
    struct End {
      std::size_t slot;
      std::int64_t number;
    };
    // The table is filled in two steps. Each connection first leaves two records here, one for the
    // node at either end, and the records are then distributed into runs, whose lengths are not
    // known before all connections have been seen.
    std::vector<End> ends;
    ends.reserve(2 * graph.edges().size());
    for (const auto& [id, edge] : graph.edges()) {
      std::size_t source = indexOf.find(edge.source), target = indexOf.find(edge.target);
      if (source == IndexByID::none || target == IndexByID::none) continue;
      const std::int64_t from = order[source]->handle.number, to = order[target]->handle.number;
      if (edge.kind == EdgeKind::childOf) {
        // The target of a child-of connection is the parent, so its number goes into the source's
        // parents and the source's number into the target's children. A relates-to connection has
        // no such direction and adds each end to the other's related nodes.
        ends.push_back({3 * source + parents, to});
        ends.push_back({3 * target + children, from});
      } else {
        ends.push_back({3 * source + related, to});
        ends.push_back({3 * target + related, from});
      }
    }
    offsets_.assign(3 * order.size() + 1, 0);
    // Counts are stored one slot further on, so that the running sum turns them into starting
    // positions. Runs of 2, 0 and 1 numbers give 0, 2, 0, 1 and then 0, 2, 2, 3: slot 1 starts and
    // ends at 2, so it is empty, and slot 2 holds the number at position 2.
    for (const End& end : ends) ++offsets_[end.slot + 1];
    for (std::size_t i = 1; i < offsets_.size(); ++i) offsets_[i] += offsets_[i - 1];
    numbers_.resize(ends.size());
    // A second copy serves as the write position of each run and advances as numbers are placed.
    // offsets_ itself must keep the starts for the sorting below and for of().
    std::vector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
    for (const End& end : ends) numbers_[next[end.slot]++] = end.number;
    // Sorted and deduplicated in place; a run's end moves down when repeats are dropped.
    ends_.resize(3 * order.size());
    for (std::size_t slot = 0; slot < ends_.size(); ++slot) {
      auto first = numbers_.begin() + static_cast<std::ptrdiff_t>(offsets_[slot]);
      auto last = numbers_.begin() + static_cast<std::ptrdiff_t>(offsets_[slot + 1]);
      std::sort(first, last);
      // Dropping repeats leaves unused numbers between this run's end and the next run's start.
      // The end is therefore stored on its own and cannot be read from the next offset.
      ends_[slot] = offsets_[slot] + static_cast<std::size_t>(std::unique(first, last) - first);
    }
  }

  // The span points into this table's storage and is valid only as long as the table is. An empty
  // run gives an empty span.
  std::span<const std::int64_t> of(std::size_t node, Kind kind) const {
    const std::size_t slot = 3 * node + kind;
    return {numbers_.data() + offsets_[slot], ends_[slot] - offsets_[slot]};
  }

 private:
  std::vector<std::size_t> offsets_;
  std::vector<std::size_t> ends_;
  std::vector<std::int64_t> numbers_;
};

void appendHandleList(std::string& out, std::span<const std::int64_t> numbers) {
  out += '[';
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ',';
    appendHandle(out, numbers[i]);
  }
  out += ']';
}

/// A connection whose two ends are in the graph, with the key its entry sorts by (its handles are
/// canonical, so the key is the numbers themselves).
struct Connection {
  EdgeKey key;
  // Borrowed from the graph, which must outlive the list.
  const Edge* edge;
};

/// The graph's connections between its nodes in the connection order; ties keep the order in which
/// the graph lists them, as a stable sort would.
std::vector<Connection> connectionsInOrder(const SceneGraph& graph, const std::vector<const Node*>& order,
                                           const IndexByID& indexOf) {
  std::vector<std::pair<Connection, std::size_t>> met;
  met.reserve(graph.edges().size());
  for (const auto& [id, edge] : graph.edges()) {
    std::size_t source = indexOf.find(edge.source), target = indexOf.find(edge.target);
    // A connection with an end outside the graph has no handle to write, so it is skipped.
    // LinkTable applies the same test, which keeps the listed links and the listed connections in
    // agreement.
    if (source == IndexByID::none || target == IndexByID::none) continue;
    const EdgeKey key{edge.kind == EdgeKind::childOf ? 0 : 1, order[source]->handle.number, order[target]->handle.number};
    // The list's size before the insertion serves as a sequence number: 0, 1, 2 and so on.
    // std::sort is not stable, so the number is what settles equal keys.
    met.push_back({{key, &edge}, met.size()});
  }
  std::sort(met.begin(), met.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.key, a.second) < std::tie(b.first.key, b.second);
  });
  std::vector<Connection> connections;
  connections.reserve(met.size());
  for (const auto& [connection, sequence] : met) connections.push_back(connection);
  return connections;
}

void appendOptionalMember(std::string& out, std::string_view key, const std::optional<std::string>& text,
                          bool& first) {
  // `first` changes only when something is written. After a skipped member the next one still
  // knows that it opens the object and must not put a comma in front.
  if (!text) return;
  appendKey(out, key, first);
  first = false;
  appendJSONString(out, *text);
}

[[noreturn]] void invalid(std::string description) { throw SceneDocument::Invalid(std::move(description)); }

bool isCreator(const std::string& text) { return text == "user" || text == "agent"; }

}  // namespace

// ---- Building ----

SceneDocument::SceneDocument(const SceneGraph& graph, std::string project, std::string ref)
    : project(std::move(project)), ref(std::move(ref)) {
  // One sort gives the ranks, and one pass over the connections gives every node's links and the
  // connection order, instead of asking the graph node by node.
  std::vector<const Node*> order = drawOrder(graph);
  // The index needs the finished order, and the link table needs both, so these steps cannot be
  // swapped. Positions count from 0, while the ranks written into entries count from 1.
  IndexByID indexOf(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) indexOf.insert(order[i]->id, i);
  const LinkTable table(graph, order, indexOf);

  const std::vector<Connection> connections = connectionsInOrder(graph, order, indexOf);
  edges.reserve(connections.size());
  for (const Connection& c : connections)
    edges.push_back(makeEntry(*c.edge, NodeHandle(c.key.first), NodeHandle(c.key.second)));

  nodes.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto list = [&](LinkTable::Kind kind) {
      std::span<const std::int64_t> numbers = table.of(i, kind);
      // The numbers are copied out of the table because makeEntry() sorts and trims its links in
      // place, while the table hands out read-only spans.
      return std::vector<std::int64_t>(numbers.begin(), numbers.end());
    };
    Links links{list(LinkTable::parents), list(LinkTable::children), list(LinkTable::related)};
    nodes.push_back(makeEntry(*order[i], static_cast<std::int64_t>(i) + 1, links));
    // Roots are gathered from the finished entries, so they follow the draw order and agree with
    // the parents each entry lists, as validate() requires.
    if (nodes.back().parents.empty()) roots.push_back(nodes.back().handle);
  }

  counts = {static_cast<std::int64_t>(graph.nodes().size()), static_cast<std::int64_t>(graph.edges().size())};
  // Without categories the member stays unset, and the writers then leave out the key instead of
  // writing an empty list.
  if (!graph.categories().empty()) categories = graph.categories();
}

void SceneDocument::requireWritable(const SceneGraph& graph) {
  for (const auto& [id, node] : graph.nodes()) {
    const Rect box = bounds(node);
    // The same five numbers that write() sends through appendRounded(), rounded in the same way.
    // Calling this first reports a number that cannot be written before any output exists, whereas
    // write() would throw with part of the document already appended to `out`.
    for (double value : {roundedPosition(node.geometry.position.x), roundedPosition(node.geometry.position.y),
                         roundedScale(node.geometry.scale), roundedPosition(box.width()), roundedPosition(box.height())}) {
      if (!std::isfinite(value)) throw JSONWriteError("A number in the JSON is not finite.");
    }
  }
}

std::vector<std::pair<std::size_t, std::size_t>> SceneDocument::write(std::string& out, const SceneGraph& graph,
                                                                   std::string_view project, std::string_view ref,
                                                                   const Members& members) {
  std::vector<const Node*> order = drawOrder(graph);
  IndexByID indexOf(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) indexOf.insert(order[i]->id, i);
  const LinkTable links(graph, order, indexOf);

  // The start and end offsets in `out` of each inserted member, its comma included. They count
  // from the beginning of `out`, so they stay right when the string already held text before the
  // call.
  std::vector<std::pair<std::size_t, std::size_t>> placed;
  auto next = members.begin();
  bool keyWritten = false;
  // The caller's members that sort before `name` (all that are left when there is none). Each
  // takes the comma that separates it, so that without them the document's own text is left.
  auto membersBefore = [&](std::optional<std::string_view> name) {
    // Merges the caller's members into the document's own keys, which are written in ascending
    // order. `next` moves forward only, so the members must be in ascending key order too. The
    // value is appended as it is and must already be JSON text.
    while (next != members.end() && (!name || next->first < *name)) {
      const std::size_t start = out.size();
      if (keyWritten) out += ',';
      appendJSONString(out, next->first);
      out += ':';
      out += next->second;
      // Before the document's first key the comma goes behind the member, afterwards in front of
      // it: "a":1, ahead of "coordinates", but ,"m":1 further on. In both cases cutting the
      // recorded range out leaves well-formed text. The next key sees keyWritten still false and
      // adds no second comma.
      if (!keyWritten) out += ',';
      placed.emplace_back(start, out.size());
      ++next;
    }
  };
  auto key = [&](std::string_view name) {
    membersBefore(name);
    appendKey(out, name, !keyWritten);
    keyWritten = true;
  };

  out += '{';
  // "categories" sorts first among the document's keys but is written only when there are some, so
  // either it or "coordinates" may be the opening key. The key helper settles the comma.
  if (!graph.categories().empty()) {
    key("categories");
    out += '[';
    bool first = true;
    for (const NodeCategory& category : graph.categories()) {
      if (!first) out += ',';
      first = false;
      out += '{';
      appendKey(out, "colour", true);
      appendJSONString(out, rawValue(category.colour));
      appendKey(out, "meaning");
      appendJSONString(out, category.meaning);
      appendKey(out, "name");
      appendJSONString(out, category.name);
      out += '}';
    }
    out += ']';
  }
  key("coordinates");
  appendJSONString(out, coordinatesNote);
  key("counts");
  out += "{\"edges\":";
  appendInteger(out, static_cast<std::int64_t>(graph.edges().size()));
  out += ",\"nodes\":";
  appendInteger(out, static_cast<std::int64_t>(graph.nodes().size()));
  out += '}';

  key("edges");
  {
    // The inner block releases the connection list before the nodes are written, which limits the
    // memory held at one time for a large canvas.
    const std::vector<Connection> connections = connectionsInOrder(graph, order, indexOf);
    out += '[';
    for (std::size_t i = 0; i < connections.size(); ++i) {
      const Connection& c = connections[i];
      const Edge& edge = *c.edge;
      const bool childOf = c.key.type == 0;
      if (i > 0) out += ',';
      out += '{';
      bool first = true;
      appendOptionalMember(out, "agentName", edge.agentName, first);
      // Keys must come out sorted, and the two types of connection fill different places: "child"
      // goes before "createdBy", "from" or "parent" after it, and "to" between "text" and "type".
      // That is why the type is tested three times instead of branching once.
      if (childOf) {
        appendKey(out, "child", first);
        appendHandle(out, c.key.first);
        first = false;
      }
      appendKey(out, "createdBy", first);
      appendJSONString(out, rawValue(edge.createdBy));
      if (!childOf) {
        appendKey(out, "from");
        appendHandle(out, c.key.first);
      } else {
        appendKey(out, "parent");
        appendHandle(out, c.key.second);
      }
      appendKey(out, "text");
      appendJSONString(out, edge.label);
      if (!childOf) {
        appendKey(out, "to");
        appendHandle(out, c.key.second);
      }
      appendKey(out, "type");
      appendJSONString(out, childOf ? EdgeType::childOf : EdgeType::relatesTo);
      out += '}';
    }
    out += ']';
  }

  key("format");
  appendJSONString(out, formatName);
  key("formatVersion");
  appendInteger(out, currentFormatVersion);

  key("nodes");
  out += '[';
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Node& node = *order[i];
    if (i > 0) out += ',';
    out += '{';
    bool first = true;
    appendOptionalMember(out, "agentName", node.agentName, first);
    appendOptionalMember(out, "category", node.category, first);
    // "children" is written for each node, so from here on the object has a member and later keys
    // can take their comma without asking. The fixed texts for "position" and "size" rely on this.
    appendKey(out, "children", first);
    appendHandleList(out, links.of(i, LinkTable::children));
    if (node.colour) {
      appendKey(out, "colour");
      appendJSONString(out, rawValue(*node.colour));
    }
    appendKey(out, "createdBy");
    appendJSONString(out, rawValue(node.createdBy));
    appendKey(out, "detail");
    appendJSONString(out, node.shape == NodeShape::diamond ? std::string_view() : std::string_view(node.detail));
    if (node.format) {
      appendKey(out, "format");
      appendJSONString(out, rawValue(*node.format));
    }
    appendKey(out, "handle");
    appendHandle(out, node.handle.number);
    if (node.icon) {
      appendKey(out, "icon");
      appendJSONString(out, *node.icon);
    }
    appendKey(out, "parents");
    appendHandleList(out, links.of(i, LinkTable::parents));
    appendKey(out, "placedByUser");
    out += node.userPlaced ? "true" : "false";
    out += ",\"position\":{\"x\":";
    appendRounded(out, node.geometry.position.x, 10);
    out += ",\"y\":";
    appendRounded(out, node.geometry.position.y, 10);
    out += '}';
    appendKey(out, "related");
    appendHandleList(out, links.of(i, LinkTable::related));
    appendKey(out, "scale");
    appendRounded(out, node.geometry.scale, 100);
    appendKey(out, "shape");
    appendJSONString(out, name(node.shape));
    const Rect box = bounds(node);
    out += ",\"size\":{\"height\":";
    appendRounded(out, box.height(), 10);
    out += ",\"width\":";
    appendRounded(out, box.width(), 10);
    out += '}';
    appendKey(out, "stack");
    // The same rank the constructor stores as `stack`: the position in draw order plus one, so the
    // bottom node has 1.
    appendInteger(out, static_cast<std::int64_t>(i) + 1);
    appendKey(out, "title");
    appendJSONString(out, node.label);
    out += '}';
  }
  out += ']';

  key("project");
  appendJSONString(out, project);
  key("ref");
  appendJSONString(out, ref);
  key("roots");
  out += '[';
  bool firstRoot = true;
  // Roots need a second walk over the nodes because "roots" sorts after "nodes". The link table
  // answers without touching the graph again.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!links.of(i, LinkTable::parents).empty()) continue;
    if (!firstRoot) out += ',';
    firstRoot = false;
    appendHandle(out, order[i]->handle.number);
  }
  out += ']';
  // Writes the caller's members whose keys sort after "roots". At least one document key exists by
  // now, so each takes its comma in front.
  membersBefore(std::nullopt);
  out += '}';
  return placed;
}

std::vector<SceneDocument::NodeEntry> SceneDocument::entries(const std::vector<Node>& nodes,
                                                             const SceneGraph& graph) {
  // A few entries (the usual answer of an edit) are ranked by counting the nodes below each one,
  // all in one pass over the graph; many entries share one sort of the whole graph.
  constexpr std::size_t countedEntries = 8;
  std::vector<NodeEntry> out;
  out.reserve(nodes.size());
  if (nodes.size() <= countedEntries) {
    // Fixed arrays are enough because this branch handles at most countedEntries nodes. Ranks
    // start at 1 and rise by one for each node below: three nodes underneath give rank 4, the same
    // number that sorting the whole graph would give.
    std::array<std::int64_t, countedEntries> ranks{};
    std::array<bool, countedEntries> inGraph{};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      inGraph[i] = graph.nodes().get(nodes[i].id) != nullptr;
      assert(inGraph[i] && "entries(for:in:) takes nodes of the given graph");
      // In a build without assertions a node that is not in the graph gets rank 0, which is no
      // valid rank, and the counting loop skips it. The branch for many nodes does the same.
      ranks[i] = inGraph[i] ? 1 : 0;
    }
    for (const auto& [id, other] : graph.nodes()) {
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Compares each node of the graph with each requested one, so the cost is the product of
        // the two numbers. That beats a full sort only while few entries are asked for.
        if (inGraph[i] && stacksBelow(other, nodes[i])) ++ranks[i];
      }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      Links links = linksOf(nodes[i], graph);
      out.push_back(makeEntry(nodes[i], ranks[i], links));
    }
    return out;
  }
  std::vector<const Node*> order = drawOrder(graph);
  for (const Node& node : nodes) {
    // Handles are unique, so (z, handle) finds the node's own place in the draw order.
    auto place = std::lower_bound(order.begin(), order.end(), &node,
                                  [](const Node* a, const Node* b) { return stacksBelow(*a, *b); });
    // lower_bound returns a place even for a node that is not there, so the identifier is compared
    // before the position is used as a rank.
    bool inGraph = place != order.end() && (*place)->id == node.id;
    assert(inGraph && "entries(for:in:) takes nodes of the given graph");
    Links links = linksOf(node, graph);
    out.push_back(makeEntry(node, inGraph ? (place - order.begin()) + 1 : 0, links));
  }
  return out;
}

std::vector<SceneDocument::NodeEntry> SceneDocument::entries(const std::vector<Node>& nodes,
                                                             const SceneGraph& graph, const DrawOrder& order) {
  std::vector<NodeEntry> out;
  out.reserve(nodes.size());
  for (const Node& node : nodes) {
    // The prepared draw order answers without a pass over the graph. A node it has no rank for
    // falls back to the counting overload above with a list of one, which costs one pass for that
    // node.
    std::optional<std::int64_t> rank = order.rank(node);
    if (!rank) {
      out.push_back(std::move(entries(std::vector<Node>{node}, graph).front()));
      continue;
    }
    Links links = linksOf(node, graph);
    out.push_back(makeEntry(node, *rank, links));
  }
  return out;
}

std::vector<SceneDocument::EdgeEntry> SceneDocument::entries(const std::vector<Edge>& edges,
                                                             const SceneGraph& graph) {
  std::vector<EdgeEntry> out;
  out.reserve(edges.size());
  for (const Edge& edge : edges) {
    const Node* source = graph.nodes().get(edge.source);
    const Node* target = graph.nodes().get(edge.target);
    // Connections with an end outside the graph are dropped, so the result can be shorter than the
    // input. It is also sorted into the connection order, so positions in the two lists do not
    // correspond.
    if (source && target) out.push_back(makeEntry(edge, source->handle, target->handle));
  }
  sortByEdgeOrder(out);
  return out;
}

SceneDocument::EdgeEntry SceneDocument::EdgeEntry::childOf(std::string child, std::string parent, std::string text,
                                                           std::string createdBy,
                                                           std::optional<std::string> agentName) {
  EdgeEntry entry;
  // Fills `child` and `parent` and leaves `from` and `to` unset. validate() demands exactly this
  // pair for the type, and edgeKey() looks at which fields are filled.
  entry.type = std::string(EdgeType::childOf);
  entry.child = std::move(child);
  entry.parent = std::move(parent);
  entry.text = std::move(text);
  entry.createdBy = std::move(createdBy);
  entry.agentName = std::move(agentName);
  return entry;
}

SceneDocument::EdgeEntry SceneDocument::EdgeEntry::relatesTo(std::string from, std::string to, std::string text,
                                                             std::string createdBy,
                                                             std::optional<std::string> agentName) {
  EdgeEntry entry;
  // The counterpart for relates-to connections: `from` and `to` are filled, `child` and `parent`
  // stay unset.
  entry.type = std::string(EdgeType::relatesTo);
  entry.from = std::move(from);
  entry.to = std::move(to);
  entry.text = std::move(text);
  entry.createdBy = std::move(createdBy);
  entry.agentName = std::move(agentName);
  return entry;
}

// ---- Vocabulary ----

bool SceneDocument::edgeOrder(const EdgeEntry& a, const EdgeEntry& b) { return edgeKey(a) < edgeKey(b); }

std::optional<std::int64_t> SceneDocument::handleNumber(std::string_view text) {
  // Accepts only the text that handleText() would write for a positive number: "n7" gives 7, while
  // "n", "7", "n07" and "N7" give nothing. One node therefore has one spelling, and handles can be
  // compared as plain text.
  if (text.size() < 2 || text.front() != 'n') return std::nullopt;
  std::string_view digits = text.substr(1);
  // "n" and the number written back must give the text: no sign, no leading zero.
  if (digits.front() == '0') return std::nullopt;
  // Checked by hand because from_chars would accept a minus sign.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits beyond the int64 range make from_chars report an error, so an oversized handle is
  // refused and does not wrap around.
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
  return value;
}

std::optional<NodeShape> SceneDocument::nodeShape(std::string_view name) {
  // Searches by way of name(), so the two directions cannot drift apart. A shape missing from
  // allNodeShapes would be written but not recognised when read back.
  for (NodeShape shape : allNodeShapes) {
    if (SceneDocument::name(shape) == name) return shape;
  }
  return std::nullopt;
}

std::string_view SceneDocument::name(NodeShape shape) {
  // The document's word can differ from the case name: roundedRect is written as
  // ShapeName::rectangle. The return after the switch covers values outside the enumeration.
  switch (shape) {
    case NodeShape::circle: return ShapeName::circle;
    case NodeShape::roundedRect: return ShapeName::rectangle;
    case NodeShape::diamond: return ShapeName::diamond;
  }
  return ShapeName::rectangle;
}

// ---- Writing ----

Json SceneDocument::NodeEntry::toJSON() const {
  // A member added or renamed here must change likewise in encoded(), write(), fromJSON() and the
  // list nodeKeys. They describe the same object separately.
  Json object = Json::object();
  object["handle"] = handle;
  object["shape"] = shape;
  object["title"] = title;
  object["detail"] = detail;
  setOptional(object, "icon", icon);
  setOptional(object, "category", category);
  setOptional(object, "colour", colour);
  setOptional(object, "format", format);
  object["position"] = {{"x", jsonNumber(position.x)}, {"y", jsonNumber(position.y)}};
  object["size"] = {{"width", jsonNumber(size.width)}, {"height", jsonNumber(size.height)}};
  object["scale"] = jsonNumber(scale);
  object["stack"] = stack;
  object["placedByUser"] = placedByUser;
  object["createdBy"] = createdBy;
  setOptional(object, "agentName", agentName);
  object["parents"] = stringArray(parents);
  object["children"] = stringArray(children);
  object["related"] = stringArray(related);
  return object;
}

Json SceneDocument::EdgeEntry::toJSON() const {
  Json object = Json::object();
  object["type"] = type;
  setOptional(object, "child", child);
  setOptional(object, "parent", parent);
  setOptional(object, "from", from);
  setOptional(object, "to", to);
  object["text"] = text;
  object["createdBy"] = createdBy;
  setOptional(object, "agentName", agentName);
  return object;
}

Json SceneDocument::toJSON() const {
  Json object = Json::object();
  object["format"] = format;
  object["formatVersion"] = formatVersion;
  object["project"] = project;
  object["ref"] = ref;
  object["coordinates"] = coordinates;
  object["counts"] = {{"nodes", counts.nodes}, {"edges", counts.edges}};
  object["roots"] = stringArray(roots);
  Json nodeArray = Json::array();
  for (const NodeEntry& node : nodes) nodeArray.push_back(node.toJSON());
  object["nodes"] = std::move(nodeArray);
  Json edgeArray = Json::array();
  for (const EdgeEntry& edge : edges) edgeArray.push_back(edge.toJSON());
  object["edges"] = std::move(edgeArray);
  // Tests whether the list is set and not whether it holds anything: a decoded document with an
  // empty list is written back with an empty list.
  if (categories) {
    Json categoryArray = Json::array();
    for (const NodeCategory& category : *categories) categoryArray.push_back(category.toJSON());
    object["categories"] = std::move(categoryArray);
  }
  return object;
}

std::string SceneDocument::encoded(bool pretty) const {
  // Keys in sorted order, as toJSON() would come out of the JSON writer.
  TextWriter w(pretty, 512 * nodes.size() + 160 * edges.size() + 512);
  w.beginObject();
  // The order of the calls below is the order of the text, as the writer does not sort. A new
  // member has to be placed at its alphabetical position, or the result stops matching that of
  // toJSON().
  if (categories) {
    w.key("categories");
    w.beginArray();
    for (const NodeCategory& category : *categories) {
      w.beginObject();
      w.member("colour", rawValue(category.colour));
      w.member("meaning", category.meaning);
      w.member("name", category.name);
      w.endObject();
    }
    w.endArray();
  }
  w.member("coordinates", coordinates);
  w.key("counts");
  w.beginObject();
  w.key("edges");
  w.value(counts.edges);
  w.key("nodes");
  w.value(counts.nodes);
  w.endObject();
  w.key("edges");
  w.beginArray();
  for (const EdgeEntry& edge : edges) {
    w.beginObject();
    w.optionalMember("agentName", edge.agentName);
    w.optionalMember("child", edge.child);
    w.member("createdBy", edge.createdBy);
    w.optionalMember("from", edge.from);
    w.optionalMember("parent", edge.parent);
    w.member("text", edge.text);
    w.optionalMember("to", edge.to);
    w.member("type", edge.type);
    w.endObject();
  }
  w.endArray();
  w.member("format", format);
  w.key("formatVersion");
  w.value(formatVersion);
  w.key("nodes");
  w.beginArray();
  for (const NodeEntry& node : nodes) {
    w.beginObject();
    w.optionalMember("agentName", node.agentName);
    w.optionalMember("category", node.category);
    w.listMember("children", node.children);
    w.optionalMember("colour", node.colour);
    w.member("createdBy", node.createdBy);
    w.member("detail", node.detail);
    w.optionalMember("format", node.format);
    w.member("handle", node.handle);
    w.optionalMember("icon", node.icon);
    w.listMember("parents", node.parents);
    w.key("placedByUser");
    w.value(node.placedByUser);
    w.key("position");
    w.beginObject();
    w.key("x");
    // Numbers are written as stored, without rounding again. Entries built from a graph were
    // rounded by makeEntry(), and a decoded document keeps the numbers it was read with.
    w.number(node.position.x);
    w.key("y");
    w.number(node.position.y);
    w.endObject();
    w.listMember("related", node.related);
    w.key("scale");
    w.number(node.scale);
    w.member("shape", node.shape);
    w.key("size");
    w.beginObject();
    w.key("height");
    w.number(node.size.height);
    w.key("width");
    w.number(node.size.width);
    w.endObject();
    w.key("stack");
    w.value(node.stack);
    w.member("title", node.title);
    w.endObject();
  }
  w.endArray();
  w.member("project", project);
  w.member("ref", ref);
  w.listMember("roots", roots);
  w.endObject();
  return w.take();
}

// ---- Reading ----

void rejectUnknownKeys(const JSONReader& reader, std::span<const std::string_view> allowed) {
  for (const std::string& key : reader.keys()) {
    // Runs before any member is read, so a misspelled optional key is reported by name and not
    // silently taken as absent.
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) invalid("unknown key \"" + key + "\"");
  }
}

void rejectUnknownKeys(const JSONReader& reader, std::initializer_list<std::string_view> allowed) {
  // The span refers to the list's temporary array, which lasts until the call has returned.
  rejectUnknownKeys(reader, std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

SceneDocument::NodeEntry SceneDocument::NodeEntry::fromJSON(const JSONReader& reader) {
  // Unknown keys are refused first, then each required member is read by its type. Whether the
  // values make sense, such as a known shape or a rank in range, is left to
  // SceneDocument::validate().
  rejectUnknownKeys(reader, nodeKeys);
  NodeEntry entry;
  entry.handle = reader["handle"].string();
  entry.shape = reader["shape"].string();
  entry.title = reader["title"].string();
  entry.detail = reader["detail"].string();
  entry.icon = reader.optionalString("icon");
  entry.category = reader.optionalString("category");
  entry.colour = reader.optionalString("colour");
  entry.format = reader.optionalString("format");
  JSONReader position = reader["position"];
  entry.position = {position["x"].number(), position["y"].number()};
  JSONReader size = reader["size"];
  entry.size = {size["width"].number(), size["height"].number()};
  entry.scale = reader["scale"].number();
  entry.stack = reader["stack"].integer();
  entry.placedByUser = reader["placedByUser"].boolean();
  entry.createdBy = reader["createdBy"].string();
  entry.agentName = reader.optionalString("agentName");
  entry.parents = stringList(reader["parents"]);
  entry.children = stringList(reader["children"]);
  entry.related = stringList(reader["related"]);
  return entry;
}

SceneDocument::EdgeEntry SceneDocument::EdgeEntry::fromJSON(const JSONReader& reader) {
  // Both pairs of ends are optional at this stage, because which pair is needed depends on the
  // type. validate() checks the combination.
  rejectUnknownKeys(reader, edgeKeys);
  EdgeEntry entry;
  entry.type = reader["type"].string();
  entry.child = reader.optionalString("child");
  entry.parent = reader.optionalString("parent");
  entry.from = reader.optionalString("from");
  entry.to = reader.optionalString("to");
  entry.text = reader["text"].string();
  entry.createdBy = reader["createdBy"].string();
  entry.agentName = reader.optionalString("agentName");
  return entry;
}

SceneDocument SceneDocument::fromJSON(const JSONReader& reader) {
  rejectUnknownKeys(reader, documentKeys);
  SceneDocument document;
  document.format = reader["format"].string();
  document.formatVersion = reader["formatVersion"].integer();
  document.project = reader["project"].string();
  document.ref = reader["ref"].string();
  document.coordinates = reader["coordinates"].string();
  JSONReader counts = reader["counts"];
  document.counts = {counts["nodes"].integer(), counts["edges"].integer()};
  document.roots = stringList(reader["roots"]);
  for (const JSONReader& element : reader["nodes"].elements()) document.nodes.push_back(NodeEntry::fromJSON(element));
  for (const JSONReader& element : reader["edges"].elements()) document.edges.push_back(EdgeEntry::fromJSON(element));
  // An absent key leaves `categories` unset, while an empty list gives a set but empty one;
  // encoded() keeps the two apart.
  if (auto categories = reader.optional("categories")) {
    std::vector<NodeCategory> list;
    for (const JSONReader& element : categories->elements()) list.push_back(NodeCategory::fromJSON(element));
    document.categories = std::move(list);
  }
  return document;
}

SceneDocument SceneDocument::decode(std::string_view bytes) {
  Json json = parseJSON(bytes);
  // fromJSON() checks keys and value types only. validate() must follow before the document is
  // used, since it checks that entries, links, counts and roots agree with one another.
  SceneDocument document = fromJSON(JSONReader(json));
  document.validate();
  return document;
}

// ---- Validation ----

void SceneDocument::validate() const {
  if (format != formatName) invalid("format is " + format + ", expected quillmere.scene");
  if (formatVersion != currentFormatVersion) invalid("unsupported formatVersion " + std::to_string(formatVersion));
  if (!ref.starts_with('v') || !VersionRef::parse(ref)) invalid("ref " + ref + " is not like v1");

  // Collected while the nodes are checked, and needed complete before the connections are looked
  // at, because a connection may name any node in the list.
  std::unordered_set<std::string> handles;
  for (const NodeEntry& node : nodes) {
    if (!handleNumber(node.handle)) invalid(node.handle + " is not a handle like n7");
    if (!handles.insert(node.handle).second) invalid(node.handle + " appears twice");
    auto shape = nodeShape(node.shape);
    if (!shape) invalid(node.handle + " has unknown shape " + node.shape);
    if (!isCreator(node.createdBy)) invalid(node.handle + " has unknown createdBy " + node.createdBy);
    if (*shape == NodeShape::diamond && !node.detail.empty())
      invalid(node.handle + " is a " + node.shape + " but has detail text");
  }

  if (counts.nodes != static_cast<std::int64_t>(nodes.size()) ||
      counts.edges != static_cast<std::int64_t>(edges.size()))
    invalid("counts don't match");

  if (!nodes.empty()) {
    // n entries whose stacks all lie in 1…n without a repeat are exactly the set 1…n.
    const std::size_t n = nodes.size();
    // One place more than needed, so a rank can be the index directly; place 0 stays unused. The
    // range tests stand before the lookup in the condition below, so a negative or oversized rank
    // is refused before it can index the vector.
    std::vector<bool> seen(n + 1, false);
    for (const NodeEntry& node : nodes) {
      if (node.stack < 1 || static_cast<std::uint64_t>(node.stack) > n || seen[static_cast<std::size_t>(node.stack)])
        invalid("stack ranks must be 1\u2026" + std::to_string(n) + ", each once");
      seen[static_cast<std::size_t>(node.stack)] = true;
    }
  }

  // The links of each node are worked out again from the connections alone and later compared with
  // what the nodes claim.
  std::unordered_map<std::string, std::set<std::string>> parentSets, childSets, relatedSets;
  std::set<std::tuple<std::string, std::string, std::string>> seenEdges;
  for (const EdgeEntry& edge : edges) {
    if (!isCreator(edge.createdBy)) invalid("edge has unknown createdBy " + edge.createdBy);
    bool isChildOf = edge.type == EdgeType::childOf;
    bool isRelatesTo = edge.type == EdgeType::relatesTo;
    if (isChildOf && !(edge.child && edge.parent && !edge.from && !edge.to))
      invalid("a child-of edge needs exactly child and parent");
    if (isRelatesTo && !(edge.from && edge.to && !edge.child && !edge.parent))
      invalid("a relates-to edge needs exactly from and to");
    if (!isChildOf && !isRelatesTo) invalid("unknown edge type " + edge.type);
    // Reading through the optionals is allowed here because the three tests above have established
    // the type and that its two ends are filled.
    const std::string& a = isChildOf ? *edge.child : *edge.from;
    const std::string& b = isChildOf ? *edge.parent : *edge.to;
    for (const std::string* end : {&a, &b}) {
      if (!handles.contains(*end)) invalid("edge refers to missing node " + *end);
    }
    if (a == b) invalid(a + " is connected to itself");
    // The type and the direction belong to the key: n1 to n2 and n2 to n1 are different relates-to
    // connections and may both appear, while an exact repeat is refused.
    if (!seenEdges.emplace(edge.type, a, b).second) invalid("edge " + a + "\u2013" + b + " appears twice");
    if (isChildOf) {
      parentSets[a].insert(b);
      childSets[b].insert(a);
    } else {
      relatedSets[a].insert(b);
      relatedSets[b].insert(a);
    }
  }

  const std::set<std::string> none;
  auto matches = [&](const std::vector<std::string>& listed,
                     const std::unordered_map<std::string, std::set<std::string>>& table, const std::string& handle) {
    auto found = table.find(handle);
    const std::set<std::string>& expected = found == table.end() ? none : found->second;
    std::set<std::string> given(listed.begin(), listed.end());
    // The set alone would hide repeats, so its size is compared with the list's: n2 listed twice
    // gives a set of one against a list of two and fails. The order of the list is not checked.
    return given.size() == listed.size() && given == expected;
  };
  std::size_t parentless = 0;
  std::set<std::string> parentlessHandles;
  for (const NodeEntry& node : nodes) {
    if (!matches(node.parents, parentSets, node.handle) || !matches(node.children, childSets, node.handle) ||
        !matches(node.related, relatedSets, node.handle))
      invalid(node.handle + "'s parents, children or related don't match the edges");
    if (node.parents.empty()) {
      ++parentless;
      parentlessHandles.insert(node.handle);
    }
  }

  std::set<std::string> rootSet(roots.begin(), roots.end());
  // Comparing the sets finds missing and surplus roots, and comparing the sizes finds repeated
  // ones. The order of the roots is left free.
  if (rootSet != parentlessHandles || roots.size() != parentless)
    invalid("roots must be exactly the nodes without parents");
}

}  // namespace quillmere
