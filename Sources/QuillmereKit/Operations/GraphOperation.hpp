// The single unit of change of a canvas: inserting or deleting a whole node or connection, or
// setting one property from an old value to a new one. Each operation carries what its exact
// inverse needs, and has a JSON form, one object keyed by the case name, that the project file's
// operation log keeps; files written earlier must stay readable, so that form never changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Platform/JSON.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere {

/// Text fields compare by canonical equivalence, optional texts likewise, everything else exactly.
inline bool payloadEqual(const std::string& a, const std::string& b) { return unicode::canonicallyEqual(a, b); }
inline bool payloadEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return textsEqual(a, b);
}
template <class T>
bool payloadEqual(const T& a, const T& b) {
  return a == b;
}

struct GraphOperation {
  /// The sixteen cases, in their fixed order.
  enum class Kind {
    insertNode,
    deleteNode,
    setGeometry,
    setLabel,
    setDetail,
    setIcon,
    setShape,
    setCategory,
    setColour,
    setFormat,
    setCategories,
    setZ,
    setUserPlaced,
    insertEdge,
    deleteEdge,
    setEdgeLabel,
  };
  static constexpr std::size_t kindCount = 16;

  /// A whole node, inserted or deleted.
  template <Kind K>
  struct WholeNode {
    Node node;
    friend bool operator==(const WholeNode&, const WholeNode&) = default;
  };
  /// A whole connection, inserted or deleted.
  template <Kind K>
  struct WholeEdge {
    Edge edge;
    friend bool operator==(const WholeEdge&, const WholeEdge&) = default;
  };
  /// One property of one node, from its old to its new value.
  template <Kind K, class T>
  struct NodeChange {
    NodeID node;
    T from;
    T to;
    friend bool operator==(const NodeChange& a, const NodeChange& b) {
      return a.node == b.node && payloadEqual(a.from, b.from) && payloadEqual(a.to, b.to);
    }
  };
  /// The whole legend, from its old to its new list.
  struct Categories {
    std::vector<NodeCategory> from;
    std::vector<NodeCategory> to;
    friend bool operator==(const Categories&, const Categories&) = default;
  };
  /// A connection's label, from its old to its new text.
  struct EdgeLabel {
    EdgeID edge;
    std::string from;
    std::string to;
    friend bool operator==(const EdgeLabel& a, const EdgeLabel& b) {
      return a.edge == b.edge && payloadEqual(a.from, b.from) && payloadEqual(a.to, b.to);
    }
  };

  using InsertNode = WholeNode<Kind::insertNode>;
  using DeleteNode = WholeNode<Kind::deleteNode>;
  using SetGeometry = NodeChange<Kind::setGeometry, NodeGeometry>;
  using SetLabel = NodeChange<Kind::setLabel, std::string>;
  using SetDetail = NodeChange<Kind::setDetail, std::string>;
  using SetIcon = NodeChange<Kind::setIcon, std::optional<std::string>>;
  using SetShape = NodeChange<Kind::setShape, NodeShape>;
  using SetCategory = NodeChange<Kind::setCategory, std::optional<std::string>>;
  using SetColour = NodeChange<Kind::setColour, std::optional<PaletteColour>>;
  using SetFormat = NodeChange<Kind::setFormat, std::optional<NodeFormat>>;
  using SetCategories = Categories;
  using SetZ = NodeChange<Kind::setZ, double>;
  using SetUserPlaced = NodeChange<Kind::setUserPlaced, bool>;
  using InsertEdge = WholeEdge<Kind::insertEdge>;
  using DeleteEdge = WholeEdge<Kind::deleteEdge>;
  using SetEdgeLabel = EdgeLabel;

  /// The alternatives in the order of Kind, so that `payload.index()` is the kind.
  using Payload = std::variant<InsertNode, DeleteNode, SetGeometry, SetLabel, SetDetail, SetIcon, SetShape,
                               SetCategory, SetColour, SetFormat, SetCategories, SetZ, SetUserPlaced, InsertEdge,
                               DeleteEdge, SetEdgeLabel>;
  Payload payload;

  /// Built directly from a payload; building checks nothing (applying does).
  template <class P>
    requires std::is_constructible_v<Payload, P&&>
  GraphOperation(P&& p) : payload(std::forward<P>(p)) {}

  static GraphOperation insertNode(Node node) { return InsertNode{std::move(node)}; }
  static GraphOperation deleteNode(Node node) { return DeleteNode{std::move(node)}; }
  static GraphOperation setGeometry(NodeID node, NodeGeometry from, NodeGeometry to) {
    return SetGeometry{node, from, to};
  }
  static GraphOperation setLabel(NodeID node, std::string from, std::string to) {
    return SetLabel{node, std::move(from), std::move(to)};
  }
  static GraphOperation setDetail(NodeID node, std::string from, std::string to) {
    return SetDetail{node, std::move(from), std::move(to)};
  }
  static GraphOperation setIcon(NodeID node, std::optional<std::string> from, std::optional<std::string> to) {
    return SetIcon{node, std::move(from), std::move(to)};
  }
  static GraphOperation setShape(NodeID node, NodeShape from, NodeShape to) { return SetShape{node, from, to}; }
  static GraphOperation setCategory(NodeID node, std::optional<std::string> from, std::optional<std::string> to) {
    return SetCategory{node, std::move(from), std::move(to)};
  }
  static GraphOperation setColour(NodeID node, std::optional<PaletteColour> from, std::optional<PaletteColour> to) {
    return SetColour{node, from, to};
  }
  static GraphOperation setFormat(NodeID node, std::optional<NodeFormat> from, std::optional<NodeFormat> to) {
    return SetFormat{node, from, to};
  }
  static GraphOperation setCategories(std::vector<NodeCategory> from, std::vector<NodeCategory> to) {
    return SetCategories{std::move(from), std::move(to)};
  }
  static GraphOperation setZ(NodeID node, double from, double to) { return SetZ{node, from, to}; }
  static GraphOperation setUserPlaced(NodeID node, bool from, bool to) { return SetUserPlaced{node, from, to}; }
  static GraphOperation insertEdge(Edge edge) { return InsertEdge{std::move(edge)}; }
  static GraphOperation deleteEdge(Edge edge) { return DeleteEdge{std::move(edge)}; }
  static GraphOperation setEdgeLabel(EdgeID edge, std::string from, std::string to) {
    return SetEdgeLabel{edge, std::move(from), std::move(to)};
  }

  Kind kind() const { return static_cast<Kind>(payload.index()); }

  /// The payload as the given alternative, or null when the operation is of another kind.
  template <class P>
  const P* as() const {
    return std::get_if<P>(&payload);
  }

  /// The operation that undoes this one: insert and delete exchanged, `from` and `to` exchanged.
  /// The inverse of the inverse is the operation itself.
  GraphOperation inverse() const;

  /// {"<case>": {...}}: "_0" for the whole node or connection, otherwise the payload's labels;
  /// optional values are left out when absent. Writing fails only on a non-finite number, when
  /// the caller serialises.
  Json toJSON() const;
  /// The stored text of the operation log (keys sorted, "/" escaped).
  std::string storedJSON() const;
  /// Reads the form written by toJSON. Keys that are no case name are ignored, but exactly one
  /// case key must be present (otherwise typeMismatch "Invalid number of keys found, expected
  /// one."); inside, unknown keys are ignored; colours, formats and shapes are read strictly.
  /// Throws DecodingError.
  static GraphOperation fromJSON(const JSONReader& reader);
  /// Parses and reads a stored text; throws DecodingError.
  static GraphOperation fromJSONText(std::string_view text);

  /// The case name followed by its payload in parentheses, for diagnostics, for example
  /// setLabel({"from":"Old","node":"8f14…","to":"New"}).
  std::string description() const;

  friend bool operator==(const GraphOperation&, const GraphOperation&) = default;
};

/// "insertNode", "setEdgeLabel", …: the case name, which is also the operation's JSON key.
std::string_view caseName(GraphOperation::Kind kind);

}  // namespace quillmere
