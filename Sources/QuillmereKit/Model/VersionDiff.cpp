// Pairing by identity, then by title, then the comparison of texts and connection shapes.
#include "Model/VersionDiff.hpp"

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Unicode.hpp"

namespace quillmere {

namespace {

// A node's handle and exact creation time, which forking keeps.
struct Identity {
  std::int64_t handle;
  double created;
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct IdentityHash {
  // Equal keys must hash alike. The hash reads the bits of the time, and the two zeros compare
  // equal but differ in their sign bit, so they are folded into one first.
  std::size_t operator()(const Identity& identity) const noexcept {
    double created = identity.created == 0 ? 0.0 : identity.created;  // -0 equals 0
    std::uint64_t bits;
    std::memcpy(&bits, &created, sizeof bits);
    return std::hash<std::uint64_t>()(bits) ^ (std::hash<std::int64_t>()(identity.handle) * 0x9e3779b97f4a7c15ULL);
  }
};

// The shape of a connection independent of its own id; relates-to connections are undirected.
struct Link {
  NodeID a, b;
  EdgeKind kind;
};

struct LinkHash {
  std::size_t operator()(const Link& l) const {
    return TableHash::mix(TableHash()(l.a) ^ (TableHash()(l.b) * 31) ^ static_cast<std::size_t>(l.kind));
  }
};

struct SameLink {
  bool operator()(const Link& x, const Link& y) const {
    return x.kind == y.kind && TableEqual()(x.a, y.a) && TableEqual()(x.b, y.b);
  }
};

using LinkSet = std::unordered_set<Link, LinkHash, SameLink>;

// Puts the ends of a relates-to connection in ascending order, so A to B and B to A give the same
// link; other kinds keep their direction. Links are comparable only when both were built here from
// ids of the same graph.
Link makeLink(const NodeID& x, const NodeID& y, EdgeKind kind) {
  // Identifier byte order is identifier text order.
  if (kind == EdgeKind::relatesTo && y < x) return {y, x, kind};
  return {x, y, kind};
}

// A sorted set built in one pass from unsorted ids.
template <class Tag>
std::set<EntityID<Tag>> sortedSet(std::vector<EntityID<Tag>> ids) {
  // Sorting first lets the set take the range in linear time, provided IDLess orders ids as the
  // set does.
  std::sort(ids.begin(), ids.end(), IDLess());
  return std::set<EntityID<Tag>>(ids.begin(), ids.end());
}

std::vector<const Node*> byHandle(const SceneGraph& graph) {
  std::vector<const Node*> nodes;
  nodes.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) nodes.push_back(&node);
  // Handle order decides which of several nodes with the same title pairs first, so the result
  // does not hang on the order of the node table.
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->handle < b->handle; });
  return nodes;
}

// Titles are looked up by their canonical composition, so canonically equal titles meet.
std::string titleKey(std::string_view label) { return unicode::nfc(VersionDiff::normalized(label)); }

}  // namespace

// Collects a word until white space ends it, then appends it with a space before it unless it is
// the first. No space can therefore lead, trail or double: "  Big   IDEA " becomes "big idea".
std::string VersionDiff::normalized(std::string_view label) {
  std::u32string lower = unicode::codePoints(unicode::lowercased(label));
  std::u32string out;
  std::u32string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out.push_back(U' ');
    out += word;
    word.clear();
  };
  for (char32_t c : lower) {
    if (unicode::isWhiteSpaceProperty(c)) {
      flush();
    } else {
      word.push_back(c);
    }
  }
  // The last word may have no white space after it; without this call "big idea" would give "big".
  flush();
  return unicode::fromCodePoints(out);
}

VersionDiff::VersionDiff(const SceneGraph& left, const SceneGraph& right) {
  const std::vector<const Node*> leftNodes = byHandle(left);
  const std::vector<const Node*> rightNodes = byHandle(right);

  std::unordered_map<Identity, NodeID, IdentityHash> identities;
  identities.reserve(rightNodes.size());
  // emplace leaves an existing entry alone, so if two right nodes shared an identity, the first
  // one met would stand for it.
  for (const Node* node : rightNodes)
    identities.emplace(Identity{node->handle.number, node->createdAt.sinceReferenceDate}, node->id);

  std::unordered_map<NodeID, NodeID, TableHash, TableEqual> partner;  // left → right
  std::unordered_set<NodeID, TableHash, TableEqual> taken;           // right nodes with a partner
  partner.reserve(leftNodes.size());
  taken.reserve(rightNodes.size());
  // Identity pairs are settled before any title is looked at, so a renamed node keeps its partner
  // even when another node now bears its old title.
  for (const Node* node : leftNodes) {
    auto it = identities.find(Identity{node->handle.number, node->createdAt.sinceReferenceDate});
    if (it == identities.end()) continue;
    partner.emplace(node->id, it->second);
    taken.insert(it->second);
  }

  // Each title's unpaired right nodes in ascending handle order, taken from the front. A plain list
  // with a cursor: two canvases built apart pair almost every node by title, and a queue per title
  // would cost a block of memory each.
  struct Queue {
    std::vector<NodeID> ids;
    std::size_t next = 0;
  };
  std::unordered_map<std::string, Queue> titles;
  for (const Node* node : rightNodes) {
    if (taken.count(node->id)) continue;
    std::string key = titleKey(node->label);
    // Nodes without a visible title are left out, otherwise unrelated blank nodes would pair with
    // each other.
    if (!key.empty()) titles[key].ids.push_back(node->id);
  }
  for (const Node* node : leftNodes) {
    if (partner.count(node->id)) continue;
    std::string key = titleKey(node->label);
    if (key.empty()) continue;
    auto it = titles.find(key);
    // A cursor at the end means that each right node of this title is spent. With three left nodes
    // called "idea" and two on the right, the third left node stays unpaired.
    if (it == titles.end() || it->second.next == it->second.ids.size()) continue;
    const NodeID& found = it->second.ids[it->second.next++];
    partner.emplace(node->id, found);
    taken.insert(found);
  }

  // The hash map has no useful order. The sorted copy fills the ordered map cheaply and is walked
  // again below to find changed pairs.
  std::vector<std::pair<NodeID, NodeID>> pairs(partner.begin(), partner.end());
  std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return IDLess()(x.first, y.first); });
  matches = std::map<NodeID, NodeID>(pairs.begin(), pairs.end());

  std::vector<NodeID> lonelyLeft, lonelyRight, changedL, changedR;
  for (const Node* node : leftNodes) {
    if (!partner.count(node->id)) lonelyLeft.push_back(node->id);
  }
  for (const Node* node : rightNodes) {
    if (!taken.count(node->id)) lonelyRight.push_back(node->id);
  }
  for (const auto& [leftID, rightID] : pairs) {
    const Node& a = left.nodes().at(leftID);
    const Node& b = right.nodes().at(rightID);
    // The texts are compared as written, not in normalised form, so "Idea" and "idea" pair by
    // title and still count as changed.
    bool changed = !unicode::canonicallyEqual(a.label, b.label) || !unicode::canonicallyEqual(a.detail, b.detail) ||
                   !textsEqual(a.icon, b.icon);
    if (changed) {
      changedL.push_back(leftID);
      changedR.push_back(rightID);
    }
  }
  onlyLeft = sortedSet(std::move(lonelyLeft));
  onlyRight = sortedSet(std::move(lonelyRight));
  changedLeft = sortedSet(std::move(changedL));
  changedRight = sortedSet(std::move(changedR));

  LinkSet rightShapes;
  rightShapes.reserve(right.edges().size());
  // A set keeps one entry per shape, so the number of parallel connections is not compared: one on
  // the left matches two of the same shape on the right.
  for (const auto& [id, edge] : right.edges()) rightShapes.insert(makeLink(edge.source, edge.target, edge.kind));

  LinkSet leftShapes;
  leftShapes.reserve(left.edges().size());
  std::vector<EdgeID> lonelyEdgesLeft, lonelyEdgesRight;
  for (const auto& [id, edge] : left.edges()) {
    auto source = partner.find(edge.source);
    auto target = partner.find(edge.target);
    // A connection with an unpaired end has no translation into right ids and so no counterpart.
    if (source == partner.end() || target == partner.end()) {
      lonelyEdgesLeft.push_back(id);
      continue;
    }
    // Left ends are replaced by their partners before the link is built, because the two graphs
    // may use different ids for the same node.
    Link link = makeLink(source->second, target->second, edge.kind);
    leftShapes.insert(link);
    if (!rightShapes.count(link)) lonelyEdgesLeft.push_back(id);
  }
  for (const auto& [id, edge] : right.edges()) {
    // leftShapes already holds right ids, so right ends are used directly. A connection at an
    // unpaired right node finds no match, since no left end translates to that node.
    if (!leftShapes.count(makeLink(edge.source, edge.target, edge.kind))) lonelyEdgesRight.push_back(id);
  }
  edgesOnlyLeft = sortedSet(std::move(lonelyEdgesLeft));
  edgesOnlyRight = sortedSet(std::move(lonelyEdgesRight));
}

bool VersionDiff::isEmpty() const {
  // changedRight needs no test of its own, as the constructor fills it in step with changedLeft.
  return onlyLeft.empty() && onlyRight.empty() && changedLeft.empty() && edgesOnlyLeft.empty() &&
         edgesOnlyRight.empty();
}

}  // namespace quillmere
