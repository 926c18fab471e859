// The connect tool: connections between existing nodes of one version, added all or nothing.
// Every request is checked against a scratch copy of the graph that already holds the requests
// accepted before it; any refusal lists every problem and writes nothing, otherwise one agent
// transaction commits them all. The request type is shared with the delete tool, which names the
// connections it removes the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Agent/Tools/AgentTools.hpp"

namespace quillmere::AgentTools {

/// One requested connection: `child`/`parent` for child-of, `from`/`to` for relates-to, handle
/// texts such as "n7"; `type` only confirms the kind the fields imply.
struct ConnectRequest {
  std::optional<std::string> type;
  std::optional<std::string> child;
  std::optional<std::string> parent;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> text;

  /// `child` under `parent`; `type` stays absent.
  static ConnectRequest childOf(std::string child, std::string parent, std::optional<std::string> text = std::nullopt);
  /// `from` related to `to`, with `type` "relates-to".
  static ConnectRequest relatesTo(std::string from, std::string to, std::optional<std::string> text = std::nullopt);

  /// The present fields only.
  Json toJSON() const;
  /// Strict: the first key outside type, child, parent, from, to, text is SceneDocument::Invalid
  /// "unknown key "K""; a null counts as absent; a non-string value is the reader's type mismatch.
  static ConnectRequest fromJSON(const JSONReader& reader);

  friend bool operator==(const ConnectRequest&, const ConnectRequest&) = default;
};

/// What the connect tool answers.
struct ConnectResult {
  std::string project;
  std::string ref;
  /// The new connections in the scene document's connection order.
  std::vector<SceneDocument::EdgeEntry> connected;
  /// Every node at an end of a new connection, once each, by handle, as stored after the commit.
  std::vector<SceneDocument::NodeEntry> nodes;

  /// {"connected", "nodes", "project", "ref"}.
  Json toJSON() const;
  friend bool operator==(const ConnectResult&, const ConnectResult&) = default;
};

/// connect: adds every requested connection to the version `ref` names (else the current one) as
/// one agent transaction labelled "Connect n3 → n5 (Claude)" or "Connect 3 (Claude)". An empty list
/// is AgentError "`connections` is empty; nothing to connect." before the project is looked at.
/// Refused requests give one AgentError listing each problem (prefixed "connections[i]: " unless
/// the list holds one request) and ending "Nothing was connected."; nothing is written. Errors of
/// resolution, opening, committing and naming pass on; the session is closed on every path.
Resolved<ConnectResult> connect(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                const std::vector<ConnectRequest>& connections, const AgentEnvironment& environment);

/// The connection a request asks for in `graph`, credited to the agent; or AgentError with the
/// request's single problem (no prefix). Handles are looked up past `dropped` (AgentTools::node).
Edge edge(const ConnectRequest& request, const SceneGraph& graph, const std::optional<std::string>& agentName,
          const DroppedNodes* dropped = nullptr);

/// The handle texts of a shortest chain of parent links from `start` up to `goal` (both
/// included), or absent when `goal` is not above `start`. Ties go to the route through the
/// lower handles.
std::optional<std::vector<std::string>> path(const NodeID& start, const NodeID& goal, const SceneGraph& graph);

}  // namespace quillmere::AgentTools
