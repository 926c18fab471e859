// Building the scene document from a graph (entries, draw-order ranks, rounding, connection
// order), writing it as JSON, reading it back strictly and validating it.
#include "Agent/SceneDocument.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "Agent/VersionRef.hpp"
#include "NodeMetrics.hpp"

namespace quillmere {

namespace {

/// Rounded to 1/factor with halves away from zero; negative zero becomes zero.
double rounded(double value, double factor) {
  // With factor 10, 12.34 becomes 123.4, then 123, then 12.3.
  double result = std::round(value * factor) / factor;
  // Negative zero compares equal to zero, so -0.04 at factor 10, which rounds to -0.0, leaves here
  // as plain 0.0.
  return result == 0 ? 0.0 : result;
}

// One decimal place, used for box sizes as well as positions.
double roundedPosition(double value) { return rounded(value, 10); }
// Two decimal places, so 1.256 becomes 1.26.
double roundedScale(double value) { return rounded(value, 100); }

std::string handleText(NodeHandle handle) { return handle.description(); }

/// Handles of the nodes with these ids that are in the graph, ascending by handle number.
std::vector<std::string> handleTexts(const std::set<NodeID>& ids, const SceneGraph& graph) {
  // Sorting happens on the handles, before they become text, because as plain text n10 would come
  // before n2.
  std::vector<NodeHandle> handles;
  handles.reserve(ids.size());
  for (const NodeID& id : ids) {
    // An id without a node in the graph is dropped silently, so the result can be shorter than the
    // set of ids.
    if (const Node* node = graph.nodes().get(id)) handles.push_back(node->handle);
  }
  std::sort(handles.begin(), handles.end());
  std::vector<std::string> texts;
  texts.reserve(handles.size());
  for (NodeHandle handle : handles) texts.push_back(handleText(handle));
  return texts;
}

/// Handle texts by number; a text that is not a canonical handle sorts after every handle, and
/// equal numbers fall back to plain text order.
bool handleTextBefore(const std::string& a, const std::string& b) {
  // Puts n2 before n10 by comparing 2 with 10. Both texts are parsed again on every comparison.
  auto na = SceneDocument::handleNumber(a), nb = SceneDocument::handleNumber(b);
  if (na && nb && *na != *nb) return *na < *nb;
  if (na.has_value() != nb.has_value()) return na.has_value();
  return a < b;
}

// The rank comes from the caller because finding it takes a sort of the whole graph, which would
// be wasteful to repeat for each node.
SceneDocument::NodeEntry makeEntry(const Node& node, const SceneGraph& graph, std::int64_t rank) {
  SceneDocument::NodeEntry entry;
  entry.handle = handleText(node.handle);
  entry.shape = std::string(SceneDocument::name(node.shape));
  entry.title = node.label;
  // A diamond's detail is left out even if the node holds some, since validate refuses a diamond
  // with detail text.
  entry.detail = node.shape == NodeShape::diamond ? std::string() : node.detail;
  entry.icon = node.icon;
  entry.category = node.category;
  if (node.colour) entry.colour = std::string(rawValue(*node.colour));
  if (node.format) entry.format = std::string(rawValue(*node.format));
  entry.position = {roundedPosition(node.geometry.position.x), roundedPosition(node.geometry.position.y)};
  // The size is that of the node's computed bounds, while the position above comes straight from
  // its geometry.
  Rect box = bounds(node);
  entry.size = {roundedPosition(box.width()), roundedPosition(box.height())};
  entry.scale = roundedScale(node.geometry.scale);
  entry.stack = rank;
  entry.placedByUser = node.userPlaced;
  entry.createdBy = std::string(rawValue(node.createdBy));
  entry.agentName = node.agentName;
  entry.parents = handleTexts(graph.parents(node.id), graph);
  entry.children = handleTexts(graph.children(node.id), graph);

  // Related handles are gathered from both ends of relates-to connections, so a connection shows
  // up in the entry of the node it starts from and of the node it points to. Child-of connections
  // are skipped because parents and children already cover them.
  std::vector<std::string> related;
  for (const Edge& edge : graph.edgesTouching(node.id)) {
    if (edge.kind != EdgeKind::relatesTo) continue;
    const NodeID& other = edge.source == node.id ? edge.target : edge.source;
    if (const Node* otherNode = graph.nodes().get(other)) related.push_back(handleText(otherNode->handle));
  }
  // The sort has to come before std::unique, which removes only neighbouring repeats. With
  // connections n1 to n3 and n3 to n1, the entry of n1 first collects n3 twice and ends up with it
  // once.
  std::sort(related.begin(), related.end(), handleTextBefore);
  // Connections in both directions between one pair name the other node once.
  related.erase(std::unique(related.begin(), related.end()), related.end());
  entry.related = std::move(related);
  return entry;
}

/// Every node's 1-based rank in the draw order of the whole graph.
std::unordered_map<NodeID, std::int64_t> drawRanks(const SceneGraph& graph) {
  std::vector<const Node*> order;
  order.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) order.push_back(&node);
  std::sort(order.begin(), order.end(), [](const Node* a, const Node* b) { return stacksBelow(*a, *b); });
  std::unordered_map<NodeID, std::int64_t> ranks;
  ranks.reserve(order.size());
  // The bottom node gets rank 1, so three nodes have the ranks 1, 2 and 3.
  for (std::size_t i = 0; i < order.size(); ++i) ranks.emplace(order[i]->id, static_cast<std::int64_t>(i) + 1);
  return ranks;
}

// Gives nothing when either end is not in the graph, since there would be no handle to write for
// it. The entries function for edges then leaves that connection out.
std::optional<SceneDocument::EdgeEntry> makeEntry(const Edge& edge, const SceneGraph& graph) {
  const Node* source = graph.nodes().get(edge.source);
  const Node* target = graph.nodes().get(edge.target);
  if (!source || !target) return std::nullopt;
  std::string createdBy(rawValue(edge.createdBy));
  if (edge.kind == EdgeKind::childOf) {
    // The source of a child-of connection is the child and its target the parent. Swapping them
    // would turn the hierarchy upside down.
    return SceneDocument::EdgeEntry::childOf(handleText(source->handle), handleText(target->handle), edge.label,
                                             createdBy, edge.agentName);
  }
  return SceneDocument::EdgeEntry::relatesTo(handleText(source->handle), handleText(target->handle), edge.label,
                                             createdBy, edge.agentName);
}

Json stringArray(const std::vector<std::string>& texts) {
  // Starting from an explicit array keeps an empty list an array in the output.
  Json array = Json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

// Keeps the order and any repeats of the input, so that validate can still see a handle listed
// twice.
std::vector<std::string> stringList(const JSONReader& reader) {
  std::vector<std::string> out;
  for (const JSONReader& element : reader.elements()) out.push_back(element.string());
  return out;
}

// An absent value leaves the key out altogether instead of writing null, which the schema does not
// accept for these keys.
void setOptional(Json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// These lists must name every key that toJSON can write. A key added there but not here would make
// fromJSON refuse the program's own output.
constexpr std::array<std::string_view, 10> documentKeys = {"format", "formatVersion", "project", "ref",
                                                          "coordinates", "counts", "roots", "nodes",
                                                          "edges", "categories"};
constexpr std::array<std::string_view, 18> nodeKeys = {
    "handle", "shape",     "title",    "detail",       "icon",      "category",  "colour",   "format",
    "position", "size",    "scale",    "stack",        "placedByUser", "createdBy", "agentName", "parents",
    "children", "related"};
// Holds the keys of both edge types together. Whether an edge has the right pair for its type is
// checked later, in validate.
constexpr std::array<std::string_view, 8> edgeKeys = {"type", "child",     "parent",   "from",
                                                      "to",   "text",      "createdBy", "agentName"};

// Never returns, and validate depends on that: after a failed check it goes on to use optionals
// that the check has just shown to hold a value.
[[noreturn]] void invalid(std::string description) { throw SceneDocument::Invalid(std::move(description)); }

bool isCreator(const std::string& text) { return text == "user" || text == "agent"; }

}  // namespace

// ---- Building ----

SceneDocument::SceneDocument(const SceneGraph& graph, std::string project, std::string ref)
    : project(std::move(project)), ref(std::move(ref)) {
  // The draw order is sorted once here and gives the ranks directly.
  std::vector<const Node*> order;
  // The pointers refer to the graph's own nodes and are used only during construction; the entries
  // made from them hold their own text.
  order.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) order.push_back(&node);
  std::sort(order.begin(), order.end(), [](const Node* a, const Node* b) { return stacksBelow(*a, *b); });

  nodes.reserve(order.size());
  // Nodes are written from bottom to top, so the entry at index i has stack i + 1.
  for (std::size_t i = 0; i < order.size(); ++i) {
    nodes.push_back(makeEntry(*order[i], graph, static_cast<std::int64_t>(i) + 1));
    // Roots follow the same bottom-to-top order. The test uses the entry's parents, which name
    // only nodes found in the graph, so a node whose parent ids all lack a node counts as a root.
    if (nodes.back().parents.empty()) roots.push_back(nodes.back().handle);
  }

  std::vector<Edge> all;
  all.reserve(graph.edges().size());
  for (const auto& [id, edge] : graph.edges()) all.push_back(edge);
  edges = entries(all, graph);

  // Counts are taken from the graph, not from the two lists. They agree with the lists, as
  // validate demands, as long as both ends of each connection are in the graph, because entries
  // skips a connection with a missing end.
  counts = {static_cast<std::int64_t>(graph.nodes().size()), static_cast<std::int64_t>(graph.edges().size())};
  // Categories stay unset when the graph has none, and toJSON then omits the key.
  if (!graph.categories().empty()) categories = graph.categories();
}

std::vector<SceneDocument::NodeEntry> SceneDocument::entries(const std::vector<Node>& nodes,
                                                             const SceneGraph& graph) {
  // Ranks cover the whole graph even when only a few nodes are asked for. A single node that is
  // drawn third gets stack 3, not 1.
  auto ranks = drawRanks(graph);
  std::vector<NodeEntry> out;
  out.reserve(nodes.size());
  for (const Node& node : nodes) {
    auto rank = ranks.find(node.id);
    // The assertion disappears in builds with NDEBUG. There a node from outside the graph gets
    // rank 0, which lies below the valid range starting at 1.
    assert(rank != ranks.end() && "entries(for:in:) takes nodes of the given graph");
    out.push_back(makeEntry(node, graph, rank == ranks.end() ? 0 : rank->second));
  }
  return out;
}

std::vector<SceneDocument::EdgeEntry> SceneDocument::entries(const std::vector<Edge>& edges,
                                                             const SceneGraph& graph) {
  std::vector<EdgeEntry> out;
  out.reserve(edges.size());
  for (const Edge& edge : edges) {
    if (auto entry = makeEntry(edge, graph)) out.push_back(std::move(*entry));
  }
  // A stable sort keeps connections with equal keys in the order they were given, so the result
  // depends only on the input order.
  std::stable_sort(out.begin(), out.end(), edgeOrder);
  return out;
}

SceneDocument::EdgeEntry SceneDocument::EdgeEntry::childOf(std::string child, std::string parent, std::string text,
                                                           std::string createdBy,
                                                           std::optional<std::string> agentName) {
  // Only child and parent are set, and from and to stay empty, because validate requires exactly
  // one of the two pairs.
  EdgeEntry entry;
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
  // The mirror of childOf: here child and parent stay empty.
  EdgeEntry entry;
  entry.type = std::string(EdgeType::relatesTo);
  entry.from = std::move(from);
  entry.to = std::move(to);
  entry.text = std::move(text);
  entry.createdBy = std::move(createdBy);
  entry.agentName = std::move(agentName);
  return entry;
}

// ---- Vocabulary ----

bool SceneDocument::edgeOrder(const EdgeEntry& a, const EdgeEntry& b) {
  // Compares type first, then both handles by number. Child-of n2 to n5 has the key (0, 2, 5) and
  // comes before child-of n10 to n2 with (0, 10, 2); relates-to n1 to n3 with (1, 1, 3) follows
  // both.
  auto key = [](const EdgeEntry& e) {
    // A missing or malformed handle takes the largest number and so sorts last within its type.
    // This lets entries be compared before they have been validated.
    constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
    const std::optional<std::string>& first = e.child ? e.child : e.from;
    const std::optional<std::string>& second = e.parent ? e.parent : e.to;
    return std::tuple(e.type == EdgeType::childOf ? 0 : 1, handleNumber(first.value_or("")).value_or(last),
                      handleNumber(second.value_or("")).value_or(last));
  };
  return key(a) < key(b);
}

std::optional<std::int64_t> SceneDocument::handleNumber(std::string_view text) {
  // The length check also guarantees at least one character after the n, so reading the first
  // digit below is valid.
  if (text.size() < 2 || text.front() != 'n') return std::nullopt;
  std::string_view digits = text.substr(1);
  // "n" and the number written back must give the text: no sign, no leading zero.
  if (digits.front() == '0') return std::nullopt;
  // std::from_chars accepts a leading minus sign, so each character is checked first. Thus n7
  // gives 7, while n-7, n07 and n7a give nothing.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 signed bits is reported as an error by std::from_chars, so
  // n9223372036854775808 is not a handle.
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
  return value;
}

std::optional<NodeShape> SceneDocument::nodeShape(std::string_view name) {
  // Searches through name() rather than a second table, so reading and writing a shape cannot
  // disagree on its text.
  for (NodeShape shape : allNodeShapes) {
    if (SceneDocument::name(shape) == name) return shape;
  }
  return std::nullopt;
}

std::string_view SceneDocument::name(NodeShape shape) {
  switch (shape) {
    case NodeShape::circle: return ShapeName::circle;
    case NodeShape::roundedRect: return ShapeName::rectangle;
    case NodeShape::diamond: return ShapeName::diamond;
  }
  // Reached only for a value outside the listed shapes. Because the switch has no default,
  // compilers can warn when a new shape is not handled.
  return ShapeName::rectangle;
}

// ---- Writing ----

Json SceneDocument::NodeEntry::toJSON() const {
  // The order of these assignments does not set the order in the text, since the JSON writer sorts
  // keys.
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
  // All four ends are offered, but only those that are set get written, so a child-of edge comes
  // out with child and parent alone.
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
  // Tests whether the list is set, not whether it has elements: a list that was read as empty is
  // written back as an empty array.
  if (categories) {
    Json categoryArray = Json::array();
    for (const NodeCategory& category : *categories) categoryArray.push_back(category.toJSON());
    object["categories"] = std::move(categoryArray);
  }
  return object;
}

std::string SceneDocument::encoded(bool pretty) const { return writeJSONForAgents(toJSON(), pretty); }

// ---- Reading ----

void rejectUnknownKeys(const JSONReader& reader, std::span<const std::string_view> allowed) {
  // Throws SceneDocument::Invalid at the first key that is not allowed, naming it in the message.
  for (const std::string& key : reader.keys()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) invalid("unknown key \"" + key + "\"");
  }
}

void rejectUnknownKeys(const JSONReader& reader, std::initializer_list<std::string_view> allowed) {
  rejectUnknownKeys(reader, std::span<const std::string_view>(allowed.begin(), allowed.size()));
}

SceneDocument::NodeEntry SceneDocument::NodeEntry::fromJSON(const JSONReader& reader) {
  // Checked before any value is read, so a misspelt optional key such as "color" is an error
  // instead of being taken for an absent colour.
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
  // Numbers are taken as they stand; the rounding applied when an entry is built from a graph is
  // not repeated.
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
  rejectUnknownKeys(reader, edgeKeys);
  EdgeEntry entry;
  // Any text is accepted as the type, and any mix of ends. Both are judged in validate.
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

// Reads the structure only. Agreement between counts, lists and edges is not checked here, so
// callers who need it should use decode or call validate themselves.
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
  // An absent key leaves categories unset, while an empty array gives a set but empty list, so the
  // two stay distinct when written again.
  if (auto categories = reader.optional("categories")) {
    std::vector<NodeCategory> list;
    for (const JSONReader& element : categories->elements()) list.push_back(NodeCategory::fromJSON(element));
    document.categories = std::move(list);
  }
  return document;
}

SceneDocument SceneDocument::decode(std::string_view bytes) {
  Json json = parseJSON(bytes);
  SceneDocument document = fromJSON(JSONReader(json));
  // Runs last because it compares the parts with each other and needs the complete document. A
  // failure throws, so no document is returned.
  document.validate();
  return document;
}

// ---- Validation ----

void SceneDocument::validate() const {
  if (format != formatName) invalid("format is " + format + ", expected quillmere.scene");
  // The version must match exactly, so older numbers are refused as well as newer ones.
  if (formatVersion != currentFormatVersion) invalid("unsupported formatVersion " + std::to_string(formatVersion));
  if (!ref.starts_with('v') || !VersionRef::parse(ref)) invalid("ref " + ref + " is not like v1");

  // Collected in full before the edges are examined, so that an edge may refer to any node,
  // wherever it stands in the list.
  std::unordered_set<std::string> handles;
  for (const NodeEntry& node : nodes) {
    if (!handleNumber(node.handle)) invalid(node.handle + " is not a handle like n7");
    if (!handles.insert(node.handle).second) invalid(node.handle + " appears twice");
    // The shape is known to hold a value from the next check onwards, which is why the diamond
    // test can read it directly.
    auto shape = nodeShape(node.shape);
    if (!shape) invalid(node.handle + " has unknown shape " + node.shape);
    if (!isCreator(node.createdBy)) invalid(node.handle + " has unknown createdBy " + node.createdBy);
    if (*shape == NodeShape::diamond && !node.detail.empty())
      invalid(node.handle + " is a " + node.shape + " but has detail text");
  }

  // The sizes are converted to signed numbers, so a negative count is a plain mismatch instead of
  // wrapping to a huge value.
  if (counts.nodes != static_cast<std::int64_t>(nodes.size()) ||
      counts.edges != static_cast<std::int64_t>(edges.size()))
    invalid("counts don't match");

  if (!nodes.empty()) {
    // n entries whose stacks all lie in 1…n without a repeat are exactly the set 1…n.
    const std::size_t n = nodes.size();
    // One slot more than there are nodes lets a rank serve as its own index; slot 0 is unused. For
    // three nodes, ranks 1, 3, 3 fail at the repeated 3, and 1, 2, 4 fail because 4 exceeds 3.
    std::vector<bool> seen(n + 1, false);
    for (const NodeEntry& node : nodes) {
      // The order of these tests matters: both bounds are checked before the rank is used as an
      // index.
      if (node.stack < 1 || static_cast<std::uint64_t>(node.stack) > n || seen[static_cast<std::size_t>(node.stack)])
        invalid("stack ranks must be 1\u2026" + std::to_string(n) + ", each once");
      seen[static_cast<std::size_t>(node.stack)] = true;
    }
  }

  // These tables are rebuilt from the edges alone and later compared with the lists each node
  // states for itself.
  std::unordered_map<std::string, std::set<std::string>> parentSets, childSets, relatedSets;
  // The key includes type and direction, so a pair may be joined by both types, or by relates-to
  // edges running each way, without counting as a repeat.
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
    // The checks above guarantee that the pair read here is set. Moving these lines before them
    // could read an empty optional.
    const std::string& a = isChildOf ? *edge.child : *edge.from;
    const std::string& b = isChildOf ? *edge.parent : *edge.to;
    for (const std::string* end : {&a, &b}) {
      if (!handles.contains(*end)) invalid("edge refers to missing node " + *end);
    }
    if (a == b) invalid(a + " is connected to itself");
    if (!seenEdges.emplace(edge.type, a, b).second) invalid("edge " + a + "\u2013" + b + " appears twice");
    if (isChildOf) {
      // For an edge with child n2 and parent n1, n2 gains the parent n1 and n1 gains the child n2.
      parentSets[a].insert(b);
      childSets[b].insert(a);
    } else {
      // Entered for both ends, since related has no direction. Edges both ways between one pair
      // collapse in the sets, just as makeEntry names the other node once.
      relatedSets[a].insert(b);
      relatedSets[b].insert(a);
    }
  }

  const std::set<std::string> none;
  auto matches = [&](const std::vector<std::string>& listed,
                     const std::unordered_map<std::string, std::set<std::string>>& table, const std::string& handle) {
    auto found = table.find(handle);
    // A node without edges of this kind has no table entry and is compared with the empty set, so
    // its list must be empty too.
    const std::set<std::string>& expected = found == table.end() ? none : found->second;
    std::set<std::string> given(listed.begin(), listed.end());
    // The size comparison catches repeats that the set would hide: n1 listed twice gives a set of
    // one against a list of two. The order of a list is not checked.
    return given.size() == listed.size() && given == expected;
  };
  std::size_t parentless = 0;
  std::set<std::string> parentlessHandles;
  for (const NodeEntry& node : nodes) {
    if (!matches(node.parents, parentSets, node.handle) || !matches(node.children, childSets, node.handle) ||
        !matches(node.related, relatedSets, node.handle))
      invalid(node.handle + "'s parents, children or related don't match the edges");
    // The list has just been matched against the edges, so an empty one means that no child-of
    // edge leads from this node.
    if (node.parents.empty()) {
      ++parentless;
      parentlessHandles.insert(node.handle);
    }
  }

  std::set<std::string> rootSet(roots.begin(), roots.end());
  // Comparing sets ignores order, so the size test is needed to refuse a root listed twice. An
  // empty document passes with no roots.
  if (rootSet != parentlessHandles || roots.size() != parentless)
    invalid("roots must be exactly the nodes without parents");
}

}  // namespace quillmere
