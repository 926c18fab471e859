// A requested new node with the whole subtree to hang below it: the form in which an
// assistant asks for new nodes and in which suggestions keep the nodes they propose. A plain value
// with a JSON form and a strict reader; the rules about its values (shape names, icons, keys,
// lengths, references) are checked by subtree insertion. Also the three limits of one request.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/JSON.hpp"

namespace quillmere {
class AgentError;
}

namespace quillmere::AgentTools {

/// The nodes one request may add, counting every level.
inline constexpr std::size_t maxNewNodes = 200;
/// The levels of nesting of one request; top-level nodes are level 1.
inline constexpr std::size_t maxDepth = 12;
/// The user-perceived characters of one title, detail or connection text.
inline constexpr std::size_t maxTextLength = 2000;

/// One new node and its subtree. Only `title` is required; nothing is trimmed or normalised.
/// An empty list is present and differs from an absent one.
struct NewNode {
  std::string title;
  std::optional<std::string> detail;
  /// "rectangle", "circle" or "diamond"; absent means rectangle.
  std::optional<std::string> shape;
  std::optional<std::string> icon;
  std::optional<std::string> category;
  std::optional<std::string> colour;
  std::optional<std::string> format;
  /// The text of the child-of connection to this node's parent.
  std::optional<std::string> text;
  /// Keys of other nodes of the same request, or handles of existing nodes ("n7").
  std::optional<std::vector<std::string>> related;
  std::optional<std::vector<NewNode>> children;
  /// The name by which other nodes of the same request refer to this one; never stored on a node.
  std::optional<std::string> key;

  /// The eleven keys, in field order (the order the reader's refusal lists them in).
  static const std::vector<std::string>& allowedKeys();

  NewNode() = default;
  explicit NewNode(std::string title, std::optional<std::string> detail = std::nullopt,
                   std::optional<std::string> shape = std::nullopt, std::optional<std::string> icon = std::nullopt,
                   std::optional<std::string> category = std::nullopt,
                   std::optional<std::string> colour = std::nullopt,
                   std::optional<std::string> format = std::nullopt, std::optional<std::string> text = std::nullopt,
                   std::optional<std::vector<std::string>> related = std::nullopt,
                   std::optional<std::vector<NewNode>> children = std::nullopt,
                   std::optional<std::string> key = std::nullopt);

  /// `title`, then every present field; absent fields are left out, empty lists written as [].
  Json toJSON() const;

  /// The strict reader. A key outside the eleven is SceneDocument::Invalid "nodes<path>: unknown
  /// key "K". Allowed keys: title, detail, …, key." (<path> being the reader's coding path, so
  /// read a top-level list through a reader at the empty path). A missing or null title, or a
  /// value of the wrong type, is the reader's DecodingError. Never recurses deeper than the
  /// nesting limit allows: a tree nested deeper than `maxDepth` levels is AgentError "children
  /// nest <levels> levels deep; the limit is 12. Nothing was added." with its deepest level, as
  /// soon as reading reaches level 13; a tree that also holds more than `maxNewNodes` nodes gets
  /// the size refusal instead, as planning gives it. Parts read before the deep branch still
  /// report their own errors first.
  static NewNode fromJSON(const JSONReader& reader);
  /// A list of requested nodes (the add_nodes argument, a version suggestion's payload), read with
  /// the same rules; positions are counted from the list ("nodes[0].children[1]").
  static std::vector<NewNode> listFromJSON(const JSONReader& reader);

  /// Texts by canonical equivalence, lists element by element; absent equals only absent.
  friend bool operator==(const NewNode& a, const NewNode& b);
};

/// Reads `related` and then `children` of the object at `reader` into `node`, each child through
/// `readChild` (which decides how deep reading may go); absent keys leave the fields absent.
/// Errors are the reader's own, at the entries' coding paths.
void readRelatedAndChildren(const JSONReader& reader, NewNode& node,
                            const std::function<NewNode(const JSONReader&)>& readChild);

/// The refusal of a tree of new nodes that nests too deep (`root` one node at level 1, or a list of
/// them when `isList`): the size refusal when it holds more than `maxNewNodes` nodes, as planning
/// the whole tree would give, else the depth refusal naming its deepest level.
AgentError nestingRefusal(const Json& root, bool isList);

/// The deepest level of a JSON tree of new nodes (level 1 at `tree`), following "children";
/// walked with its own stack, so any depth is safe. `nodes`, when given, receives the number of
/// nodes (objects) of the tree, every level counted.
std::size_t nestingDepth(const Json& tree, std::size_t* nodes = nullptr);

}  // namespace quillmere::AgentTools
