// The tools an assistant looks with before it edits (get_scene, get_outline), node lookup by
// handle text with a miss that names the nearest handles, and the scene-document entries of the
// nodes a tool touched. Reading opens one session per call and closes it before returning.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <tuple>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Document/SceneOutline.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::AgentTools {

namespace {

// An optional "+" or "-" followed only by ASCII digits, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
  // from_chars accepts no leading plus, and no minus for an unsigned value, so the sign is taken
  // off here and applied at the end.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The emptiness test is needed because all_of is true for an empty range; without it a lone "-"
  // would pass as digits.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits beyond the unsigned 64-bit range are reported here as an error, not wrapped around.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
  // The negative range reaches one further than the positive. The magnitude 9223372036854775808
  // doesn't fit a signed value to be negated, so INT64_MIN is returned directly.
  if (negative) {
    if (magnitude > largest + 1) return std::nullopt;
    return magnitude == largest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > largest) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

// Accepts "n7", "N7" and plain "7" alike: the text is lowercased and one leading "n" removed.
// "n0", "n-3" and "nn7" are refused as malformed, which is a different message from a well-formed
// handle that names no node. The node is returned by value, so the caller holds no reference into
// the graph.
Node node(std::string_view handle, const SceneGraph& graph) {
  std::string text = unicode::lowercased(trimmed(handle));
  if (text.starts_with('n')) text.erase(0, 1);
  std::optional<std::int64_t> number = decimal(text);
  if (!number || *number < 1) {
    throw AgentError("\"" + std::string(handle) + "\" isn't a node handle; handles look like n7 (see get_scene).");
  }
  if (const Node* found = graph.node(NodeHandle(*number))) return *found;

  const std::string missing = NodeHandle(*number).description() + " doesn't exist";
  if (graph.nodes().empty()) throw AgentError(missing + " (the canvas is empty).");
  // Both numbers are at least 1, so their difference never overflows.
  std::vector<std::tuple<std::int64_t, std::int64_t, const Node*>> near;
  near.reserve(graph.nodes().size());
  for (const auto& [id, candidate] : graph.nodes()) {
    // Distance leads the tuple and the handle number breaks ties, so the lower number wins. With
    // n7 missing among n5, n6, n8 and n9 the keys are (2,5), (1,6), (1,8) and (2,9), and n6, n8
    // and n5 are picked.
    near.emplace_back(std::llabs(candidate.handle.number - *number), candidate.handle.number, &candidate);
  }
  std::size_t shown = std::min<std::size_t>(3, near.size());
  // A partial sort is enough, as at most three entries are shown however large the canvas is.
  std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(shown), near.end());
  near.resize(shown);
  // Puts the picked nodes back into handle order for the message: n5, n6, n8 in the example above.
  std::sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
  std::string list;
  for (const auto& entry : near) {
    const Node* nearby = std::get<2>(entry);
    if (!list.empty()) list += ", ";
    list += nearby->handle.description() + " \"" + (nearby->label.empty() ? "(untitled)" : nearby->label) + "\"";
  }
  throw AgentError(missing + "; nearby: " + list + ".");
}

// Adds a check on top of the plain lookup: a number that stood for a dropped node may since have
// been given to another one, and an edit through it would hit the wrong node.
Node node(std::string_view handle, const SceneGraph& graph, const DroppedNodes* dropped) {
  Node found = node(handle, graph);
  // Without a record of dropped nodes this is the plain lookup.
  if (dropped == nullptr) return found;
  const auto was = dropped->find(found.handle.number);
  // The same id under the number means the handle still names the node it named before, so there
  // is nothing to refuse.
  if (was == dropped->end() || was->second.id == found.id) return found;
  const std::string text = found.handle.description();
  auto quoted = [](const std::string& title) { return "\"" + (title.empty() ? "(untitled)" : title) + "\""; };
  throw AgentError(text + " named " + quoted(was->second.title) + ", which went with changes that could not be kept; " +
                   text + " now names " + quoted(found.label) + ", another node. Read the canvas again (get_scene or " +
                   "get_outline) before changing anything through " + text + ".");
}

namespace {

/// The graph's nodes with these ids, by handle number.
std::vector<Node> byHandleNumber(const std::set<NodeID>& nodes, const SceneGraph& graph) {
  std::vector<Node> found;
  for (const NodeID& id : nodes) {
    // Ids that are no longer in the graph are skipped, so the result can be shorter than the set.
    if (const Node* node = graph.nodes().get(id)) found.push_back(*node);
  }
  // The set iterates in id order, which says nothing to a reader; handle numbers give a stable,
  // readable order.
  std::sort(found.begin(), found.end(), [](const Node& a, const Node& b) { return a.handle.number < b.handle.number; });
  return found;
}

}  // namespace

std::vector<SceneDocument::NodeEntry> entries(const std::set<NodeID>& nodes, const SceneGraph& graph) {
  return SceneDocument::entries(byHandleNumber(nodes, graph), graph);
}

std::vector<SceneDocument::NodeEntry> entries(const std::set<NodeID>& nodes, const SceneGraph& graph,
                                              const DrawOrder& order) {
  return SceneDocument::entries(byHandleNumber(nodes, graph), graph, order);
}

// The document is built inside the callback because the graph is reached through the session,
// which is closed by the time withSession returns.
Resolved<SceneDocument> getScene(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                 const AgentEnvironment& environment) {
  return withSession(project, ref, environment, [](ProjectSession& session) {
    auto [name, version] = names(session);
    // Read whole: every handle now names what the assistant sees.
    session.forgetDroppedHandles();
    return SceneDocument(session.graph(), std::move(name), std::move(version));
  });
}

Resolved<SceneSource> sceneSource(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                  const AgentEnvironment& environment) {
  return withSession(project, ref, environment, [](ProjectSession& session) {
    auto [name, version] = names(session);
    // The whole graph is handed over, as in getScene, so the record of dropped handles is cleared
    // here too.
    session.forgetDroppedHandles();
    return SceneSource{session.graph(), std::move(name), std::move(version)};
  });
}

// Going through getScene means that an outline also clears the dropped handles, which is why the
// refusal in node() can offer get_outline as a remedy.
Resolved<std::string> getOutline(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                 const AgentEnvironment& environment) {
  Resolved<SceneDocument> scene = getScene(project, ref, environment);
  // The outline is made from `scene.value` first; after that the file can be moved out, as `scene`
  // isn't used again.
  return {SceneOutline::text(scene.value), std::move(scene.file)};
}

}  // namespace quillmere::AgentTools
