// Pairing by identity, then by title, then the comparison of texts and connection shapes.
#include "Model/VersionDiff.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <tuple>
#include <unordered_map>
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
  std::size_t operator()(const Identity& identity) const noexcept {
    double created = identity.created == 0 ? 0.0 : identity.created;  // -0 equals 0
    std::uint64_t bits;
    std::memcpy(&bits, &created, sizeof bits);
    return std::hash<std::uint64_t>()(bits) ^ (std::hash<std::int64_t>()(identity.handle) * 0x9e3779b97f4a7c15ULL);
  }
};

// The shape of a connection independent of its own id; relates-to connections are undirected.
using Link = std::tuple<NodeID, NodeID, EdgeKind>;

Link makeLink(const NodeID& x, const NodeID& y, EdgeKind kind) {
  // Identifier byte order is identifier text order.
  if (kind == EdgeKind::relatesTo && y < x) return {y, x, kind};
  return {x, y, kind};
}

std::vector<const Node*> byHandle(const SceneGraph& graph) {
  std::vector<const Node*> nodes;
  nodes.reserve(graph.nodes().size());
  for (const auto& [id, node] : graph.nodes()) nodes.push_back(&node);
  std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->handle < b->handle; });
  return nodes;
}

// Titles are looked up by their canonical composition, so canonically equal titles meet.
std::string titleKey(std::string_view label) { return unicode::nfc(VersionDiff::normalized(label)); }

}  // namespace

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
  flush();
  return unicode::fromCodePoints(out);
}

VersionDiff::VersionDiff(const SceneGraph& left, const SceneGraph& right) {
  const std::vector<const Node*> leftNodes = byHandle(left);
  const std::vector<const Node*> rightNodes = byHandle(right);

  std::unordered_map<Identity, NodeID, IdentityHash> identities;
  for (const Node* node : rightNodes) identities.emplace(Identity{node->handle.number, node->createdAt.sinceReferenceDate}, node->id);

  std::set<NodeID> taken;
  for (const Node* node : leftNodes) {
    auto it = identities.find(Identity{node->handle.number, node->createdAt.sinceReferenceDate});
    if (it == identities.end()) continue;
    matches.emplace(node->id, it->second);
    taken.insert(it->second);
  }

  std::unordered_map<std::string, std::deque<NodeID>> titles;  // each list in ascending handle order
  for (const Node* node : rightNodes) {
    if (taken.count(node->id)) continue;
    std::string key = titleKey(node->label);
    if (!key.empty()) titles[key].push_back(node->id);
  }
  for (const Node* node : leftNodes) {
    if (matches.count(node->id)) continue;
    std::string key = titleKey(node->label);
    if (key.empty()) continue;
    auto it = titles.find(key);
    if (it == titles.end() || it->second.empty()) continue;
    matches.emplace(node->id, it->second.front());
    taken.insert(it->second.front());
    it->second.pop_front();
  }

  for (const Node* node : leftNodes) {
    if (!matches.count(node->id)) onlyLeft.insert(node->id);
  }
  for (const Node* node : rightNodes) {
    if (!taken.count(node->id)) onlyRight.insert(node->id);
  }

  for (const auto& [leftID, rightID] : matches) {
    const Node& a = left.nodes().at(leftID);
    const Node& b = right.nodes().at(rightID);
    bool changed = !unicode::canonicallyEqual(a.label, b.label) || !unicode::canonicallyEqual(a.detail, b.detail) ||
                   !textsEqual(a.icon, b.icon);
    if (changed) {
      changedLeft.insert(leftID);
      changedRight.insert(rightID);
    }
  }

  std::set<Link> rightShapes;
  for (const auto& [id, edge] : right.edges()) rightShapes.insert(makeLink(edge.source, edge.target, edge.kind));

  std::set<Link> leftShapes;
  for (const auto& [id, edge] : left.edges()) {
    auto source = matches.find(edge.source);
    auto target = matches.find(edge.target);
    if (source == matches.end() || target == matches.end()) {
      edgesOnlyLeft.insert(id);
      continue;
    }
    Link link = makeLink(source->second, target->second, edge.kind);
    leftShapes.insert(link);
    if (!rightShapes.count(link)) edgesOnlyLeft.insert(id);
  }
  for (const auto& [id, edge] : right.edges()) {
    if (!leftShapes.count(makeLink(edge.source, edge.target, edge.kind))) edgesOnlyRight.insert(id);
  }
}

bool VersionDiff::isEmpty() const {
  return onlyLeft.empty() && onlyRight.empty() && changedLeft.empty() && edgesOnlyLeft.empty() &&
         edgesOnlyRight.empty();
}

}  // namespace quillmere
