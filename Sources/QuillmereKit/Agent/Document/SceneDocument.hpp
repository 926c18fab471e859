// Agent/Document holds what assistants read of a canvas: the scene document, its JSON Schema and the outline.
//
// The scene document "quillmere.scene" version 1: one version's canvas as assistants read it. Nodes
// are named only by handle text ("n7"), never by identifier; positions and sizes are rounded to one
// decimal and scales to two. Its node and connection records are the single shape in which every
// tool result reports nodes and connections. The reading side decodes strictly (unknown keys are
// refused), validates a decoded document check by check, and offers the format's JSON Schema.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Model/DrawOrder.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Platform/Error.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/JSON.hpp"

namespace quillmere {

struct SceneDocument {
  static constexpr std::string_view formatName = "quillmere.scene";
  static constexpr std::int64_t currentFormatVersion = 1;
  static constexpr std::string_view coordinatesNote =
      "points; origin at canvas centre; x right, y down; positions are node centres";

  /// The connection type names.
  struct EdgeType {
    static constexpr std::string_view childOf = "child-of";
    static constexpr std::string_view relatesTo = "relates-to";
  };

  /// The shape names; `all` is the order other messages list them in.
  struct ShapeName {
    static constexpr std::string_view rectangle = "rectangle";
    static constexpr std::string_view circle = "circle";
    static constexpr std::string_view diamond = "diamond";
    static constexpr std::array<std::string_view, 3> all = {rectangle, circle, diamond};
  };

  /// A problem found while reading or validating a document, or an unknown key in any strict
  /// record read from an assistant. Its description is the sentence the assistant reads; equal
  /// when the descriptions are equal.
  class Invalid : public LocalizedError {
   public:
    explicit Invalid(std::string description) : LocalizedError(description), description_(std::move(description)) {}
    const std::string& description() const { return description_; }
    std::string localizedDescription() const override { return description_; }
    friend bool operator==(const Invalid& a, const Invalid& b) { return a.description_ == b.description_; }

   private:
    std::string description_;
  };

  struct Counts {
    std::int64_t nodes = 0;
    std::int64_t edges = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
  };

  // Positions and sizes as assistants see them (rounded to one decimal place).
  using Point = quillmere::Point;
  using Size = quillmere::Size;

  /// A node as assistants see it. Optional fields are absent from the JSON when absent here.
  struct NodeEntry {
    std::string handle;  // "n" and the handle number
    std::string shape;   // "circle", "rectangle" or "diamond"
    std::string title;
    std::string detail;  // always "" for a diamond
    std::optional<std::string> icon;
    std::optional<std::string> category;
    std::optional<std::string> colour;  // the node's own colour only
    std::optional<std::string> format;
    Point position;
    Size size;
    double scale = 1;
    std::int64_t stack = 1;  // 1-based draw-order rank in the whole graph (1 = bottom)
    bool placedByUser = false;
    std::string createdBy;  // "user" or "agent"
    std::optional<std::string> agentName;
    std::vector<std::string> parents;
    std::vector<std::string> children;
    std::vector<std::string> related;

    Json toJSON() const;
    /// Strict: an unknown key is Invalid; a missing required key or a wrong type is the reader's
    /// DecodingError. Optional texts are taken as they stand; a null counts as absent.
    static NodeEntry fromJSON(const JSONReader& reader);

    friend bool operator==(const NodeEntry&, const NodeEntry&) = default;
  };

  /// A connection as assistants see it: a child-of entry carries `child` and `parent`, a
  /// relates-to entry `from` and `to`.
  struct EdgeEntry {
    std::string type;
    std::optional<std::string> child;
    std::optional<std::string> parent;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::string text;
    std::string createdBy;
    std::optional<std::string> agentName;

    static EdgeEntry childOf(std::string child, std::string parent, std::string text, std::string createdBy,
                             std::optional<std::string> agentName = std::nullopt);
    static EdgeEntry relatesTo(std::string from, std::string to, std::string text, std::string createdBy,
                               std::optional<std::string> agentName = std::nullopt);

    Json toJSON() const;
    /// Strict, as NodeEntry::fromJSON.
    static EdgeEntry fromJSON(const JSONReader& reader);

    friend bool operator==(const EdgeEntry&, const EdgeEntry&) = default;
  };

  std::string format{formatName};
  std::int64_t formatVersion = currentFormatVersion;
  std::string project;
  std::string ref;
  std::string coordinates{coordinatesNote};
  Counts counts;
  std::vector<std::string> roots;      // parentless nodes, in draw order
  std::vector<NodeEntry> nodes;        // every node, in draw order (bottom first)
  std::vector<EdgeEntry> edges;        // every connection, in edgeOrder
  std::optional<std::vector<NodeCategory>> categories;  // absent when the graph has none

  /// An empty document (for decoding and tests); it does not validate until filled in.
  SceneDocument() = default;
  /// The document of a graph. `project` and `ref` are stored as given (callers pass the project's
  /// display name and "v" with the version number). Never fails.
  SceneDocument(const SceneGraph& graph, std::string project, std::string ref);

  /// One entry per node, in the order given. Every entry's `stack` is its node's rank in the draw
  /// order of the whole graph, ranked afresh on each call. Every node must belong to the graph.
  static std::vector<NodeEntry> entries(const std::vector<Node>& nodes, const SceneGraph& graph);
  /// The same entries with the ranks taken from `order`, the draw order kept for `graph` (brought
  /// up to date with it): no walk over the whole graph. A node the order does not know is ranked
  /// by the walk.
  static std::vector<NodeEntry> entries(const std::vector<Node>& nodes, const SceneGraph& graph,
                                        const DrawOrder& order);
  /// One entry per connection whose two end nodes are in the graph, sorted stably by edgeOrder
  /// whatever the order given.
  static std::vector<EdgeEntry> entries(const std::vector<Edge>& edges, const SceneGraph& graph);
  /// Extra members of a written document: key and the value's JSON text, sorted by key.
  using Members = std::vector<std::pair<std::string, std::string>>;
  /// Appends to `out` the compact text that SceneDocument(graph, project, ref).encoded() gives,
  /// written straight from the graph without building entry records (a large canvas's records
  /// take more memory than its text). `members` (keys sorted, none of the document's own) are
  /// placed among the document's members at their sorted places; returns the byte ranges of `out`
  /// they took, separating comma included, in order. Throws JSONWriteError when a number is not
  /// finite.
  static std::vector<std::pair<std::size_t, std::size_t>> write(std::string& out, const SceneGraph& graph,
                                                                std::string_view project, std::string_view ref,
                                                                const Members& members = {});
  /// Throws the JSONWriteError that writing the graph's document would throw (a position or
  /// scale that is not finite, or rounds to a number that is not), without writing it.
  static void requireWritable(const SceneGraph& graph);
  /// Either form over any other range of nodes or of connections.
  template <std::ranges::input_range R>
    requires(!std::is_same_v<std::remove_cvref_t<R>, std::vector<Node>> &&
             !std::is_same_v<std::remove_cvref_t<R>, std::vector<Edge>> &&
             (std::is_same_v<std::ranges::range_value_t<R>, Node> ||
              std::is_same_v<std::ranges::range_value_t<R>, Edge>))
  static auto entries(R&& range, const SceneGraph& graph) {
    using Value = std::ranges::range_value_t<R>;
    std::vector<Value> values;
    for (auto&& value : range) values.push_back(value);
    return entries(values, graph);
  }

  /// Whether the first connection sorts before the second: child-of first, then by the number of
  /// the child (or `from`), then of the parent (or `to`); a missing or non-handle end sorts last.
  static bool edgeOrder(const EdgeEntry& a, const EdgeEntry& b);
  /// The number named by a canonical handle text ("n7" gives 7); nothing for "n07", "n0", "n+7",
  /// "N7", "n", "7" or anything else.
  static std::optional<std::int64_t> handleNumber(std::string_view text);
  /// The shape with exactly this name (case-sensitive); nothing otherwise.
  static std::optional<NodeShape> nodeShape(std::string_view name);
  /// The shape's name: circle "circle", roundedRect "rectangle", diamond "diamond".
  static std::string_view name(NodeShape shape);

  /// The document as JSON (keys sorted when written). Non-finite numbers are kept and make any
  /// write fail.
  Json toJSON() const;
  /// UTF-8 JSON text with sorted keys and unescaped slashes, indented when `pretty`. Throws
  /// JSONWriteError when a number is not finite.
  std::string encoded(bool pretty = false) const;

  /// Strict reading without validation: the document's own unknown-key check before any field
  /// is read, then each field in declaration order.
  static SceneDocument fromJSON(const JSONReader& reader);
  /// Reads the bytes strictly and validates the result. Throws the reader's DecodingError or the
  /// first Invalid.
  static SceneDocument decode(std::string_view bytes);
  /// Returns when the document is consistent; otherwise throws Invalid for the first problem, in a
  /// fixed order of checks (format, version, ref, each node, counts, stacks, each connection, each
  /// node's links, roots).
  void validate() const;

  /// The format's JSON Schema (draft 2020-12), indented with two spaces.
  static const std::string_view jsonSchema;

  friend bool operator==(const SceneDocument&, const SceneDocument&) = default;
};

/// The strict key check of records read from assistants: reads the value as an object and throws
/// SceneDocument::Invalid "unknown key \"K\"" for the first key (in the reader's key order) not in
/// `allowed`, compared exactly. A value that is not an object is the reader's type mismatch.
void rejectUnknownKeys(const JSONReader& reader, std::span<const std::string_view> allowed);
void rejectUnknownKeys(const JSONReader& reader, std::initializer_list<std::string_view> allowed);

}  // namespace quillmere
