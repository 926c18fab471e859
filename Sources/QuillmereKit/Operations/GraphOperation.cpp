// Inverses, JSON writing and strict JSON reading of graph operations.
#include "Operations/GraphOperation.hpp"

#include <array>

namespace quillmere {

namespace {

using Kind = GraphOperation::Kind;

// Position is the contract here: caseName indexes this table by the numeric value of Kind, and
// fromJSON passes the position of a matched name to readCase as the index of a Payload
// alternative. The table, the enum and the variant must therefore keep the same order. The names
// are also the JSON keys, so renaming one makes JSON written earlier unreadable. An entry left out
// would still compile and become an empty name.
constexpr std::array<std::string_view, GraphOperation::kindCount> kCaseNames = {
    "insertNode", "deleteNode",    "setGeometry", "setLabel",      "setDetail",  "setIcon",
    "setShape",   "setCategory",   "setColour",   "setFormat",     "setCategories", "setZ",
    "setUserPlaced", "insertEdge", "deleteEdge",  "setEdgeLabel",
};

// MARK: Values to JSON; an absent optional value writes nothing.

std::optional<Json> valueJSON(const NodeGeometry& v) { return v.toJSON(); }
std::optional<Json> valueJSON(const std::string& v) { return Json(v); }
std::optional<Json> valueJSON(const std::optional<std::string>& v) {
  return v ? std::optional<Json>(Json(*v)) : std::nullopt;
}
std::optional<Json> valueJSON(NodeShape v) { return toJSON(v); }
std::optional<Json> valueJSON(const std::optional<PaletteColour>& v) {
  return v ? std::optional<Json>(toJSON(*v)) : std::nullopt;
}
std::optional<Json> valueJSON(const std::optional<NodeFormat>& v) {
  return v ? std::optional<Json>(toJSON(*v)) : std::nullopt;
}
std::optional<Json> valueJSON(double v) { return jsonNumber(v); }
std::optional<Json> valueJSON(bool v) { return Json(v); }
// An empty list is still written, as [], unlike an absent optional, so reading it back finds the
// required key.
std::optional<Json> valueJSON(const std::vector<NodeCategory>& v) {
  Json list = Json::array();
  for (const NodeCategory& c : v) list.push_back(c.toJSON());
  return list;
}

// The test must come before the subscript, because object[key] on a mutable object creates the key
// with a null value.
void put(Json& object, const char* key, const std::optional<Json>& value) {
  if (value) object[key] = *value;
}

// MARK: JSON to values. Required values fail on a missing key or null; optional ones read both
// as absent.

template <class T>
struct Tag {};

// The readValue overloads differ only in what they return, which C++ cannot overload on, so the
// empty Tag argument selects the one for T.
NodeGeometry readValue(Tag<NodeGeometry>, const JSONReader& in, const std::string& key) {
  return NodeGeometry::fromJSON(in[key]);
}
std::string readValue(Tag<std::string>, const JSONReader& in, const std::string& key) { return in[key].string(); }
std::optional<std::string> readValue(Tag<std::optional<std::string>>, const JSONReader& in, const std::string& key) {
  return in.optionalString(key);
}
NodeShape readValue(Tag<NodeShape>, const JSONReader& in, const std::string& key) {
  return nodeShapeFromJSON(in[key]);
}
std::optional<PaletteColour> readValue(Tag<std::optional<PaletteColour>>, const JSONReader& in,
                                       const std::string& key) {
  auto v = in.optional(key);
  return v ? std::optional(paletteColourFromJSON(*v)) : std::nullopt;
}
std::optional<NodeFormat> readValue(Tag<std::optional<NodeFormat>>, const JSONReader& in, const std::string& key) {
  auto v = in.optional(key);
  return v ? std::optional(nodeFormatFromJSON(*v)) : std::nullopt;
}
double readValue(Tag<double>, const JSONReader& in, const std::string& key) { return in[key].number(); }
bool readValue(Tag<bool>, const JSONReader& in, const std::string& key) { return in[key].boolean(); }
std::vector<NodeCategory> readValue(Tag<std::vector<NodeCategory>>, const JSONReader& in, const std::string& key) {
  std::vector<NodeCategory> list;
  for (const JSONReader& element : in[key].elements()) list.push_back(NodeCategory::fromJSON(element));
  return list;
}

// Declared without a body on purpose of the language rule: readCase instantiates Reader for each
// Payload alternative, so a payload type with no specialisation below stops the build.
template <class P>
struct Reader;

template <Kind K>
struct Reader<GraphOperation::WholeNode<K>> {
  static GraphOperation::WholeNode<K> read(const JSONReader& in) { return {Node::fromJSON(in["_0"])}; }
};
template <Kind K>
struct Reader<GraphOperation::WholeEdge<K>> {
  static GraphOperation::WholeEdge<K> read(const JSONReader& in) { return {Edge::fromJSON(in["_0"])}; }
};
// One specialisation serves every NodeChange: K only marks the resulting type, while T picks the
// readValue overload and so decides whether from and to may be missing. The fields are read in the
// order node, from, to, so of several bad ones the first in that order is reported.
template <Kind K, class T>
struct Reader<GraphOperation::NodeChange<K, T>> {
  static GraphOperation::NodeChange<K, T> read(const JSONReader& in) {
    NodeID node = NodeID::fromJSON(in["node"]);
    T from = readValue(Tag<T>{}, in, "from");
    T to = readValue(Tag<T>{}, in, "to");
    return {node, std::move(from), std::move(to)};
  }
};
template <>
struct Reader<GraphOperation::Categories> {
  static GraphOperation::Categories read(const JSONReader& in) {
    auto from = readValue(Tag<std::vector<NodeCategory>>{}, in, "from");
    auto to = readValue(Tag<std::vector<NodeCategory>>{}, in, "to");
    return {std::move(from), std::move(to)};
  }
};
// Both labels are required strings, so an edge without a label has to be stored with "" and not
// with a missing key.
template <>
struct Reader<GraphOperation::EdgeLabel> {
  static GraphOperation::EdgeLabel read(const JSONReader& in) {
    EdgeID edge = EdgeID::fromJSON(in["edge"]);
    std::string from = in["from"].string();
    std::string to = in["to"].string();
    return {edge, std::move(from), std::move(to)};
  }
};

// Reads the payload of the case with index I, found at run time among all sixteen.
template <std::size_t I = 0>
GraphOperation readCase(std::size_t index, const JSONReader& in) {
  if constexpr (I < GraphOperation::kindCount) {
    if (index == I) return Reader<std::variant_alternative_t<I, GraphOperation::Payload>>::read(in);
    return readCase<I + 1>(index, in);
  } else {
    throw std::logic_error("GraphOperation case index out of range");
  }
}

// MARK: Payloads to JSON and to their inverses.

template <Kind K>
Json innerJSON(const GraphOperation::WholeNode<K>& p) {
  return Json{{"_0", p.node.toJSON()}};
}
template <Kind K>
Json innerJSON(const GraphOperation::WholeEdge<K>& p) {
  return Json{{"_0", p.edge.toJSON()}};
}
template <Kind K, class T>
Json innerJSON(const GraphOperation::NodeChange<K, T>& p) {
  // Starting from an explicit object lets absent values simply drop out: a colour set for the
  // first time gives node and to, with no from.
  Json j = Json::object();
  j["node"] = p.node.toJSON();
  put(j, "from", valueJSON(p.from));
  put(j, "to", valueJSON(p.to));
  return j;
}
Json innerJSON(const GraphOperation::Categories& p) {
  Json j = Json::object();
  put(j, "from", valueJSON(p.from));
  put(j, "to", valueJSON(p.to));
  return j;
}
Json innerJSON(const GraphOperation::EdgeLabel& p) {
  return Json{{"edge", p.edge.toJSON()}, {"from", p.from}, {"to", p.to}};
}

// Whole-node and whole-edge operations carry the complete element, so a deletion can be undone
// from the operation alone, without looking at the graph.
GraphOperation inverted(const GraphOperation::InsertNode& p) { return GraphOperation::DeleteNode{p.node}; }
GraphOperation inverted(const GraphOperation::DeleteNode& p) { return GraphOperation::InsertNode{p.node}; }
GraphOperation inverted(const GraphOperation::InsertEdge& p) { return GraphOperation::DeleteEdge{p.edge}; }
GraphOperation inverted(const GraphOperation::DeleteEdge& p) { return GraphOperation::InsertEdge{p.edge}; }
// Swapping the two values keeps K, so setZ from 2 to 5 becomes setZ from 5 to 2, and inverting
// twice gives the first operation again.
template <Kind K, class T>
GraphOperation inverted(const GraphOperation::NodeChange<K, T>& p) {
  return GraphOperation::NodeChange<K, T>{p.node, p.to, p.from};
}
GraphOperation inverted(const GraphOperation::Categories& p) { return GraphOperation::Categories{p.to, p.from}; }
GraphOperation inverted(const GraphOperation::EdgeLabel& p) { return GraphOperation::EdgeLabel{p.edge, p.to, p.from}; }

}  // namespace

std::string_view caseName(GraphOperation::Kind kind) { return kCaseNames[static_cast<std::size_t>(kind)]; }

GraphOperation GraphOperation::inverse() const {
  return std::visit([](const auto& p) { return inverted(p); }, payload);
}

Json GraphOperation::toJSON() const {
  Json inner = std::visit([](const auto& p) { return innerJSON(p); }, payload);
  return Json{{std::string(caseName(kind())), std::move(inner)}};
}

std::string GraphOperation::storedJSON() const { return writeJSONStored(toJSON()); }

// Only keys found in kCaseNames are counted and others are ignored: setZ beside an unknown key is
// accepted, while setZ beside setIcon (count 2) or an empty object (count 0) is refused.
GraphOperation GraphOperation::fromJSON(const JSONReader& reader) {
  std::optional<std::size_t> found;
  std::size_t count = 0;
  for (const std::string& key : reader.keys()) {
    for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
      if (key == kCaseNames[i]) {
        found = i;
        ++count;
      }
    }
  }
  // Passing this check also guarantees that found holds a value, which the code below
  // dereferences.
  if (count != 1)
    throw DecodingError(DecodingError::Kind::typeMismatch, reader.path(),
                        "Invalid number of keys found, expected one.");
  std::string key(kCaseNames[*found]);
  // The case name is added to the path so that errors inside the payload point to their full
  // position.
  CodingPath innerPath = reader.path();
  innerPath.emplace_back(key);
  JSONReader inner(reader.value().at(key), std::move(innerPath));
  if (!inner.value().is_object()) inner.typeMismatch("an object");
  return readCase(*found, inner);
}

GraphOperation GraphOperation::fromJSONText(std::string_view text) {
  Json value = parseJSON(text);
  return fromJSON(JSONReader(value));
}

std::string GraphOperation::description() const {
  // An operation's JSON has exactly one key, so the first value is the payload; it is copied
  // before the temporary object goes away.
  Json inner = toJSON().begin().value();
  // Indent -1 keeps the text on one line, and the replace handler substitutes invalid UTF-8 where
  // dump would otherwise throw, so a malformed label can still be described.
  return std::string(caseName(kind())) + "(" + inner.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

}  // namespace quillmere
