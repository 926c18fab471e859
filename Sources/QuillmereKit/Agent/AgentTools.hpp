// The agent tools: the plain functions behind the tools an assistant calls. Each takes its own
// arguments and one AgentEnvironment and returns a JSON-ready value (a struct with toJSON, a list of
// them, or text); a refused request throws AgentError with the sentence the assistant reads, and
// errors of the storage layer pass through unchanged. The server's dispatcher adds the protocol
// envelope. A tool that works on a canvas opens its own short-lived ProjectSession with `open` and
// closes it on every path before it returns; nothing stays open or cached between calls.
//
// Sections: texts and paths of arguments; known projects; resolving the project argument; sessions
// and version references; nodes; reading tools; icons; editing tools. Further tools add their
// own sections.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Agent/AgentEnvironment.hpp"
#include "Agent/NewNode.hpp"
#include "Agent/SceneDocument.hpp"
#include "Agent/VersionRef.hpp"
#include "Model/Graph.hpp"
#include "Platform/JSON.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere::AgentTools {

// MARK: - Texts and paths of arguments

/// Without leading and trailing spaces and tabs (every Unicode space separator and the tab); line
/// breaks stay.
std::string trimmed(std::string_view text);
/// Absent, or empty once trimmed.
bool isBlank(const std::optional<std::string>& text);
/// Whole texts equal without regard to letter case, independent of any locale (canonically
/// equivalent spellings of accented letters count as equal).
bool equalIgnoringCase(std::string_view a, std::string_view b);
/// A leading "~" (alone or before "/") replaced by the home folder, "~name" by that user's home
/// folder; any other text, or a "~" whose home folder is unknown, unchanged.
std::string expandingTilde(std::string_view text);

// MARK: - Known projects

/// One project an assistant can name.
struct ProjectInfo {
  /// The file name without extension; inside a repository the path relative to its root; for
  /// the unsaved canvas the application shows, that canvas's name.
  std::string name;
  /// What to pass back as `project`: the standardized absolute path; inside a repository the
  /// relative path; "untitled" for the unsaved canvas the application shows.
  std::string path;
  /// The file the user has open or opened last; at most one entry of a list has it.
  bool lastOpened = false;

  /// {"lastOpened", "name", "path"}, all always present.
  Json toJSON() const;

  friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

/// Lets a list of entries convert as a whole: Json(listProjects(environment)).
inline void to_json(Json& json, const ProjectInfo& info) { json = info.toJSON(); }

/// The unsaved canvas the application shows (named by its "untitled_name", else "Untitled"),
/// then the saved projects. Never fails: what cannot be read is left out.
std::vector<ProjectInfo> listProjects(const AgentEnvironment& environment);
/// Outside a repository: the existing files among the last project, the recent projects and the
/// projects folder's files, each once (first occurrence wins), `lastOpened` on the last project
/// unless `viewingUntitled`. Inside a repository: every project file of it, with `lastOpened` on
/// the file the application shows.
std::vector<ProjectInfo> savedProjects(const AgentEnvironment& environment, bool viewingUntitled);
/// The entries of the folder (not recursive, hidden ones included) whose extension is exactly
/// "qmere", in the order a file browser shows their names. Empty for a folder that cannot be read.
std::vector<std::filesystem::path> projectFiles(const std::filesystem::path& folder);

// MARK: - Resolving the project argument

/// The project file an assistant's `project` text names. Blank: the unsaved canvas the
/// application shows, else (in a repository) the file the user views or the only one, else (outside
/// one) the last opened project or the only known one. "untitled" in any case: that unsaved
/// canvas. In a repository every other text goes to Workspace::file; outside one, a text starting
/// with "/" or "~" is a path that must exist, and anything else a known project's name (a final
/// ".qmere" dropped, letter case ignored). Throws AgentError naming the next step and the
/// candidates. Writes nothing.
std::filesystem::path resolveProject(const std::optional<std::string>& project, const AgentEnvironment& environment);
/// Resolution inside a repository, for a text that is not "untitled" and no unsaved canvas.
std::filesystem::path resolve(const std::optional<std::string>& project, const Workspace& workspace,
                              const AgentEnvironment& environment);

/// A tool's answer together with the project file the call resolved and worked on, so that the
/// server reports and records exactly that file.
template <class Value>
struct Resolved {
  Value value;
  std::filesystem::path file;
};

// MARK: - Sessions and version references

/// A session on the version `ref` names (a blank ref: the project's current version) of the file
/// `project` resolves to, owned by the caller, who closes it before returning (ProjectSession also
/// closes when it leaves scope). An unknown version is AgentError "There is no version v<N>. This
/// project has: <refs>."; other failures of opening pass through, and nothing stays open.
ProjectSession open(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                    const AgentEnvironment& environment);
/// Runs `body` on a session from `open` and closes the session whatever happens; returns the
/// body's result with the resolved file.
template <class Body>
auto withSession(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                 const AgentEnvironment& environment, Body&& body)
    -> Resolved<decltype(body(std::declval<ProjectSession&>()))> {
  ProjectSession session = open(project, ref, environment);
  std::filesystem::path file = session.url();
  try {
    auto value = body(session);
    session.close();
    return {std::move(value), std::move(file)};
  } catch (...) {
    session.close();
    throw;
  }
}

/// The reference a version text names ("v2", "2", "@v2", blanks around). Otherwise AgentError
/// "<argument> "<text>" should be a version like v2. This project has: <refs>." (the text as
/// given); an error listing the versions passes through instead.
VersionRef parseRef(std::string_view text, std::string_view argument, const std::filesystem::path& file);
/// The file's version references, ascending, as "v1, v2, v5". Opens a connection of its own and
/// closes it (with a truncating checkpoint) on every path; errors of opening and reading pass on.
std::string existingRefs(const std::filesystem::path& file);
/// How results name the session's project and version: the unsaved canvas's name or the file
/// name without extension, and "v" with the version number.
std::pair<std::string, std::string> names(ProjectSession& session);

// MARK: - Nodes

/// The node a handle text names (" N12 ", "12", "n+12" all name n12). A text that is no handle, or
/// a handle no node bears, is AgentError; the latter names the three nearest handles.
Node node(std::string_view handle, const SceneGraph& graph);
/// The scene-document entries of the nodes with these ids, by handle ascending; ids without a
/// node are skipped.
std::vector<SceneDocument::NodeEntry> entries(const std::set<NodeID>& nodes, const SceneGraph& graph);

// MARK: - Reading tools

/// list_projects: `listProjects` unchanged.
/// get_scene: the scene document of the version `ref` names, else of the current version.
Resolved<SceneDocument> getScene(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                 const AgentEnvironment& environment);
/// get_outline: the text outline of the document getScene gives.
Resolved<std::string> getOutline(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                 const AgentEnvironment& environment);

// MARK: - Icons

/// How many icons one answer lists.
inline constexpr std::size_t iconPageSize = 20;

/// One category of the icon overview.
struct IconCategory {
  std::string name;
  std::int64_t icons = 0;

  /// {"icons", "name"}.
  Json toJSON() const;
  friend bool operator==(const IconCategory&, const IconCategory&) = default;
};

/// The answer of list_icons; absent fields are left out of the JSON.
struct IconList {
  std::optional<std::vector<std::string>> icons;
  /// Icons matched beyond those listed; only when above 0.
  std::optional<std::int64_t> more;
  std::optional<std::vector<IconCategory>> categories;
  std::string note;

  Json toJSON() const;
  friend bool operator==(const IconList&, const IconList&) = default;
};

inline void to_json(Json& json, const IconCategory& category) { json = category.toJSON(); }
inline void to_json(Json& json, const IconList& list) { json = list.toJSON(); }

/// list_icons: a category's first icons (the category named ignoring case wins over the query),
/// else the best search hits for the query, else the overview of categories. A category that
/// matches none is AgentError naming them all. Touches no project.
IconList listIcons(const std::optional<std::string>& query, const std::optional<std::string>& category);

// MARK: - Editing tools: add_nodes, update_nodes, delete
// Each checks the whole request against the graph it is about to change, inside the write
// transaction, and either commits one undoable transaction labelled with the assistant's name or
// throws one AgentError listing every problem, with nothing written.

/// A legend category an add_nodes request wants to exist. Read leniently: other keys are ignored.
struct CategoryRequest {
  std::string name;
  std::optional<std::string> meaning;
  /// A palette colour name.
  std::optional<std::string> colour;

  /// {"colour", "meaning", "name"}; absent fields left out.
  Json toJSON() const;
  /// `name` required; a wrong type is the reader's DecodingError.
  static CategoryRequest fromJSON(const JSONReader& reader);
  friend bool operator==(const CategoryRequest&, const CategoryRequest&) = default;
};

/// One requested change of an existing node. "" for icon, category, colour or format removes
/// the node's value.
struct NodeUpdate {
  std::string node;
  std::optional<std::string> title;
  std::optional<std::string> detail;
  std::optional<std::string> icon;
  std::optional<std::string> category;
  std::optional<std::string> colour;
  std::optional<std::string> format;

  /// node, title, detail, icon, category, colour, format.
  static const std::vector<std::string>& allowedKeys();
  /// Whether any of the six change fields is present, whatever its value.
  bool changesSomething() const;

  /// Keys named as the fields; absent fields left out.
  Json toJSON() const;
  /// Strict: a key outside the seven is SceneDocument::Invalid "updates[<i>]: unknown key "K".
  /// Allowed keys: node, title, detail, icon, category, colour, format."; then `node` is required
  /// and every field must be a text (the reader's DecodingError otherwise).
  static NodeUpdate fromJSON(const JSONReader& reader);
  friend bool operator==(const NodeUpdate&, const NodeUpdate&) = default;
};

/// What add_nodes answers.
struct AddNodesResult {
  std::string project;
  std::string ref;
  /// The whole legend after the call; absent when it is empty.
  std::optional<std::vector<NodeCategory>> categories;
  /// The categories this call created, in creation order; absent when none.
  std::optional<std::vector<std::string>> newCategories;
  /// The new nodes in the request's depth-first order.
  std::vector<SceneDocument::NodeEntry> created;
  std::vector<SceneDocument::EdgeEntry> connections;
  /// The existing nodes the new ones were connected to, by handle.
  std::vector<SceneDocument::NodeEntry> updated;

  Json toJSON() const;
  friend bool operator==(const AddNodesResult&, const AddNodesResult&) = default;
};

/// What update_nodes answers.
struct UpdateNodesResult {
  std::string project;
  std::string ref;
  std::optional<std::vector<NodeCategory>> categories;
  std::optional<std::vector<std::string>> newCategories;
  /// Every node the request named, once, in request order, as it is after the call.
  std::vector<SceneDocument::NodeEntry> updated;

  Json toJSON() const;
  friend bool operator==(const UpdateNodesResult&, const UpdateNodesResult&) = default;
};

/// What delete answers.
struct DeleteResult {
  std::string project;
  std::string ref;
  /// "n<N>" of every deleted node, ascending by number.
  std::vector<std::string> deletedNodes;
  /// Every removed connection as it was before the call.
  std::vector<SceneDocument::EdgeEntry> deletedConnections;
  /// The remaining nodes that lost a connection, as they are after the call, by handle.
  std::vector<SceneDocument::NodeEntry> updated;

  Json toJSON() const;
  friend bool operator==(const DeleteResult&, const DeleteResult&) = default;
};

/// add_nodes: the trees (under `parent` when given) and the legend categories asked for, as one
/// transaction "Add Node"/"Add <N> Nodes (<agent>)". Problems end with "Nothing was added.".
Resolved<AddNodesResult> addNodes(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                  const std::optional<std::string>& parent, const std::vector<NewNode>& nodes,
                                  const std::vector<CategoryRequest>& categories, const AgentEnvironment& environment);
/// update_nodes: only values that really change are written, as one transaction "Edit n<N>" or
/// "Edit <N> Nodes (<agent>)"; nothing is written when nothing changes. Problems end with
/// "Nothing was changed.".
Resolved<UpdateNodesResult> updateNodes(const std::optional<std::string>& project,
                                        const std::optional<std::string>& ref,
                                        const std::vector<NodeUpdate>& updates, const AgentEnvironment& environment);

}  // namespace quillmere::AgentTools
