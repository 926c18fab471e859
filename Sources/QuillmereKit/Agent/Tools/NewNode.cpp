// A requested new node: its JSON form, its equality and its strict reader. The reader
// descends into `children` only as far as the nesting limit allows, so a hostile request nested
// thousands of levels deep is refused with the depth message (measured without recursion) instead
// of exhausting the stack while reading, copying or destroying the tree.
#include "Agent/Tools/NewNode.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "Agent/Document/SceneDocument.hpp"
#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::AgentTools {

namespace {

// Reading, writing, measuring and comparing a tree of requested nodes meet here. Both public
// readers enter one recursive read at level 1, which checks a node's keys, takes its fields and
// hands each child back to itself one level deeper. When a child would pass the limit, the whole
// request is measured with an explicit stack to choose the refusal. This array drives both the
// unknown-key check and the list in its message, so a new key needs an entry here as well as a
// place in the reader, the writer, the constructor and the equality.
constexpr std::array<std::string_view, 11> keyNames = {"title",  "detail", "shape",   "icon",     "category", "colour",
                                                       "format", "text",   "related", "children", "key"};

// An absent text differs from an empty one. After the first check both are present or both absent,
// so testing `a` alone protects both dereferences.
bool equalTexts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || unicode::canonicallyEqual(*a, *b);
}

// Order counts: ["a", "b"] and ["b", "a"] differ, and so do an absent list and an empty one.
bool equalLists(const std::optional<std::vector<std::string>>& a, const std::optional<std::vector<std::string>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if (!unicode::canonicallyEqual((*a)[i], (*b)[i])) return false;
  }
  return true;
}

std::string allowedKeysText() {
  std::string text;
  for (const std::string& key : NewNode::allowedKeys()) {
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

// `level` is the level of the node being read. `root` and `rootIsList` pass unchanged through all
// levels, because a refusal deep inside must measure the whole request and not just the branch
// that hit the limit.
NewNode read(const JSONReader& reader, std::size_t level, const Json& root, bool rootIsList) {
  try {
    // Checked before any field is read, so an unknown key is reported ahead of a missing title.
    // The catch adds where the node sits and which keys are allowed; other errors pass through
    // untouched.
    rejectUnknownKeys(reader, keyNames);
  } catch (const SceneDocument::Invalid& invalid) {
    throw SceneDocument::Invalid("nodes" + codingPathText(reader.path()) + ": " + invalid.description() +
                                 ". Allowed keys: " + allowedKeysText() + ".");
  }
  NewNode node;
  node.title = reader["title"].string();
  node.detail = reader.optionalString("detail");
  node.shape = reader.optionalString("shape");
  node.icon = reader.optionalString("icon");
  node.category = reader.optionalString("category");
  node.colour = reader.optionalString("colour");
  node.format = reader.optionalString("format");
  node.text = reader.optionalString("text");
  // The callback sees this node's own level. A node at level 12 may therefore carry an empty
  // `children` list, but its first object child would be level 13 and stops the read. Since `key`
  // is read afterwards, an error inside the children is reported before a wrongly typed `key` on
  // this node.
  readRelatedAndChildren(reader, node, [&](const JSONReader& child) {
    // A child that is no object fails with its own type error; one that would open a level past
    // the limit ends reading here, before the tree below it is descended.
    if (level >= maxDepth && child.value().is_object()) throw nestingRefusal(root, rootIsList);
    return read(child, level + 1, root, rootIsList);
  });
  node.key = reader.optionalString("key");
  return node;
}

}  // namespace

// Returns the error for the caller to throw. For a list, depths are combined by maximum and nodes
// by sum: trees of 13 levels with 150 nodes and 2 levels with 60 give 13 and 210, and since 210
// exceeds 200 the size refusal wins.
AgentError nestingRefusal(const Json& root, bool isList) {
  std::size_t deepest = 0;
  std::size_t count = 0;
  if (!isList) {
    deepest = nestingDepth(root, &count);
  } else if (root.is_array()) {
    for (const Json& element : root) {
      std::size_t nodes = 0;
      deepest = std::max(deepest, nestingDepth(element, &nodes));
      count += nodes;
    }
  }
  if (count > maxNewNodes) return SubtreeInsertion::sizeRefusal(count);
  return SubtreeInsertion::depthRefusal(deepest);
}

std::size_t nestingDepth(const Json& tree, std::size_t* nodes) {
  // Holds pointers into `tree`, each with its level, so nothing is copied. The visiting order does
  // not matter, as only a maximum and a count are kept.
  std::vector<std::pair<const Json*, std::size_t>> stack{{&tree, 1}};
  std::size_t deepest = 0;
  std::size_t count = 0;
  while (!stack.empty()) {
    // Copies the pair out; a reference into the stack would dangle after the pop.
    auto [value, level] = stack.back();
    stack.pop_back();
    // Taken before the object check, so a child that is no object counts as a level but not as a
    // node: {"children": [5]} gives depth 2 and one node.
    deepest = std::max(deepest, level);
    if (!value->is_object()) continue;
    ++count;
    auto children = value->find("children");
    if (children == value->end() || !children->is_array()) continue;
    for (const Json& child : *children) stack.emplace_back(&child, level + 1);
  }
  if (nodes != nullptr) *nodes = count;
  return deepest;
}

// Each list is built aside and moved in once complete, so an entry that throws leaves that field
// unset. An empty list still engages its field. Errors in `related` come before those in
// `children`.
void readRelatedAndChildren(const JSONReader& reader, NewNode& node,
                            const std::function<NewNode(const JSONReader&)>& readChild) {
  if (auto related = reader.optional("related")) {
    std::vector<std::string> entries;
    for (const JSONReader& entry : related->elements()) entries.push_back(entry.string());
    node.related = std::move(entries);
  }
  if (auto children = reader.optional("children")) {
    std::vector<NewNode> nodes;
    for (const JSONReader& child : children->elements()) nodes.push_back(readChild(child));
    node.children = std::move(nodes);
  }
}

const std::vector<std::string>& NewNode::allowedKeys() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> keys(keyNames.begin(), keyNames.end());
  return keys;
}

NewNode::NewNode(std::string title, std::optional<std::string> detail, std::optional<std::string> shape,
                 std::optional<std::string> icon, std::optional<std::string> category,
                 std::optional<std::string> colour, std::optional<std::string> format,
                 std::optional<std::string> text, std::optional<std::vector<std::string>> related,
                 std::optional<std::vector<NewNode>> children, std::optional<std::string> key)
    : title(std::move(title)),
      detail(std::move(detail)),
      shape(std::move(shape)),
      icon(std::move(icon)),
      category(std::move(category)),
      colour(std::move(colour)),
      format(std::move(format)),
      text(std::move(text)),
      related(std::move(related)),
      children(std::move(children)),
      key(std::move(key)) {}

// Recurses once per level without a limit of its own; trees from the readers have at most
// `maxDepth` levels, but one built in code can be deeper.
Json NewNode::toJSON() const {
  Json object = Json::object();
  object["title"] = title;
  auto put = [&](const char* name, const std::optional<std::string>& value) {
    if (value) object[name] = *value;
  };
  put("detail", detail);
  put("shape", shape);
  put("icon", icon);
  put("category", category);
  put("colour", colour);
  put("format", format);
  put("text", text);
  if (related) object["related"] = *related;
  if (children) {
    Json list = Json::array();
    for (const NewNode& child : *children) list.push_back(child.toJSON());
    object["children"] = std::move(list);
  }
  put("key", key);
  return object;
}

NewNode NewNode::fromJSON(const JSONReader& reader) { return read(reader, 1, reader.value(), false); }

std::vector<NewNode> NewNode::listFromJSON(const JSONReader& reader) {
  std::vector<NewNode> nodes;
  // Each element starts again at level 1, yet the whole list is passed as the root, so a refusal
  // caused by one element also counts the nodes of the others.
  for (const JSONReader& element : reader.elements()) nodes.push_back(read(element, 1, reader.value(), true));
  return nodes;
}

bool operator==(const NewNode& a, const NewNode& b) {
  if (!unicode::canonicallyEqual(a.title, b.title) || !equalTexts(a.detail, b.detail) ||
      !equalTexts(a.shape, b.shape) || !equalTexts(a.icon, b.icon) || !equalTexts(a.category, b.category) ||
      !equalTexts(a.colour, b.colour) || !equalTexts(a.format, b.format) || !equalTexts(a.text, b.text) ||
      !equalLists(a.related, b.related) || !equalTexts(a.key, b.key))
    return false;
  if (a.children.has_value() != b.children.has_value()) return false;
  // Vector equality compares the lengths and then calls this operator for each pair of children,
  // so the whole subtree is compared in order.
  return !a.children || *a.children == *b.children;
}

}  // namespace quillmere::AgentTools
