// Agent/Tools holds the tool functions and what they share: new-node trees, subtree insertion, project resolution, request validation, the suggestion library and every tool.
//
// The agent tools: the plain functions behind the tools an assistant calls. Each takes its own
// arguments and one AgentEnvironment and returns a JSON-ready value (a struct with toJSON, a list of
// them, or text); a refused request throws AgentError with the sentence the assistant reads, and
// errors of the storage layer pass through unchanged. The server's dispatcher adds the protocol
// envelope. A tool that works on a canvas works in one SessionLease: the session the server keeps
// for the file between calls (SessionPool), or, without a pool, one it opens and closes itself.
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

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Agent/Tools/NewNode.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Store/VersionRef.hpp"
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

/// One tool call's session: the one the environment's pool keeps for the file (caught up with the
/// file as it is now), else one opened for this call alone, as `open` opens it. Either way a write
/// through it fails rather than land in a file deleted or replaced meanwhile. End it with finish()
/// (a call that wrote ends with a truncating checkpoint; an own session is closed) or fail() (the
/// session is closed and not kept); leaving scope unfinished fails it.
class SessionLease {
 public:
  SessionLease(const std::optional<std::string>& project, const std::optional<std::string>& ref,
               const AgentEnvironment& environment);
  ~SessionLease() { fail(); }
  SessionLease(const SessionLease&) = delete;
  SessionLease& operator=(const SessionLease&) = delete;

  ProjectSession& session() { return *session_; }
  const std::filesystem::path& file() const { return file_; }
  void finish() noexcept { end(false); }
  void fail() noexcept { end(true); }

 private:
  void end(bool failed) noexcept;

  std::filesystem::path file_;
  SessionPool* pool_ = nullptr;
  std::optional<ProjectSession> owned_;
  ProjectSession* session_ = nullptr;
};

/// Runs `body` on the call's session (SessionLease) and ends it whatever happens; returns the
/// body's result with the resolved file. A body that throws leaves no kept session behind.
template <class Body>
auto withSession(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                 const AgentEnvironment& environment, Body&& body)
    -> Resolved<decltype(body(std::declval<ProjectSession&>()))> {
  SessionLease lease(project, ref, environment);
  try {
    auto value = body(lease.session());
    lease.finish();
    return {std::move(value), lease.file()};
  } catch (...) {
    lease.fail();
    throw;
  }
}

/// Runs `body` on a store of the file `project` resolves to, for tools that need no graph: the
/// store of the session the environment's pool keeps for the file (nothing reloaded; a truncating
/// checkpoint when the body wrote), else a connection of the call's own, closed whatever happens (with
/// the truncating checkpoint when it wrote). Writes through either fail rather than land in a file deleted or
/// replaced meanwhile. Returns the body's result with the resolved file.
template <class Body>
auto withStore(const std::optional<std::string>& project, const AgentEnvironment& environment, Body&& body)
    -> Resolved<decltype(body(std::declval<ProjectStore&>()))> {
  std::filesystem::path file = resolveProject(project, environment);
  if (environment.sessions) {
    if (ProjectStore* kept = environment.sessions->keptStore(file)) {
      const std::int64_t changes = kept->database().totalChanges();
      auto value = body(*kept);
      if (kept->database().totalChanges() != changes) kept->truncateLog();
      return {std::move(value), std::move(file)};
    }
  }
  ProjectStore store = ProjectStore::open(file);
  store.database().requireFileAtPathForWrites();
  try {
    auto value = body(store);
    store.close();
    return {std::move(value), std::move(file)};
  } catch (...) {
    store.close();
    throw;
  }
}

/// The reference a version text names ("v2", "2", "@v2", blanks around). Otherwise AgentError
/// "<argument> "<text>" should be a version like v2. This project has: <refs>." (the text as
/// given); an error listing the versions passes through instead.
VersionRef parseRef(std::string_view text, std::string_view argument, const std::filesystem::path& file);
/// The file's version references, ascending, as "v1, v2, v5". Opens a connection of its own and
/// closes it on every path; errors of opening and reading pass on.
std::string existingRefs(const std::filesystem::path& file);
/// How results name the session's project and version: the unsaved canvas's name or the file
/// name without extension, and "v" with the version number.
std::pair<std::string, std::string> names(ProjectSession& session);
/// The first of `names` for a store: the unsaved canvas's name, else the file name without extension.
std::string projectName(ProjectStore& store);

// MARK: - Nodes

/// The node a handle text names (" N12 ", "12", "n+12" all name n12). A text that is no handle, or
/// a handle no node bears, is AgentError; the latter names the three nearest handles.
Node node(std::string_view handle, const SceneGraph& graph);
/// node(), where the session's handles of dropped nodes (null: none) name no other node: a handle
/// another node bears since its own went with dropped commits is AgentError naming both, so that
/// an edit meant for the dropped node never acts on another program's.
Node node(std::string_view handle, const SceneGraph& graph, const DroppedNodes* dropped);
/// The scene-document entries of the nodes with these ids, by handle ascending; ids without a
/// node are skipped.
std::vector<SceneDocument::NodeEntry> entries(const std::set<NodeID>& nodes, const SceneGraph& graph);
/// The same, ranked by the draw order kept for the graph (ProjectSession::drawOrder()).
std::vector<SceneDocument::NodeEntry> entries(const std::set<NodeID>& nodes, const SceneGraph& graph,
                                              const DrawOrder& order);

// MARK: - Reading tools

/// list_projects: `listProjects` unchanged.
/// get_scene: the scene document of the version `ref` names, else of the current version.
Resolved<SceneDocument> getScene(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                 const AgentEnvironment& environment);
/// What get_scene's document is written from: the graph of the version `ref` names, else of the
/// current version (a copy sharing the session's storage), the project's display name and "v"
/// with the version number.
struct SceneSource {
  SceneGraph graph;
  std::string project;
  std::string ref;
};
Resolved<SceneSource> sceneSource(const std::optional<std::string>& project, const std::optional<std::string>& ref,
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

/// A named connection (ConnectTool.hpp), which delete reads as well.
struct ConnectRequest;

/// A legend category an add_nodes request wants to exist. Read leniently: other keys are ignored.
struct CategoryRequest {
  std::string name{};
  std::optional<std::string> meaning{};
  /// A palette colour name.
  std::optional<std::string> colour{};

  /// {"colour", "meaning", "name"}; absent fields left out.
  Json toJSON() const;
  /// `name` required; a wrong type is the reader's DecodingError.
  static CategoryRequest fromJSON(const JSONReader& reader);
  friend bool operator==(const CategoryRequest&, const CategoryRequest&) = default;
};

/// One requested change of an existing node. "" for icon, category, colour or format removes
/// the node's value.
struct NodeUpdate {
  std::string node{};
  std::optional<std::string> title{};
  std::optional<std::string> detail{};
  std::optional<std::string> icon{};
  std::optional<std::string> category{};
  std::optional<std::string> colour{};
  std::optional<std::string> format{};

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
/// delete: the named nodes, the children left without any parent (only with `cascade`; otherwise
/// refused with the list of them) and the named connections, as one transaction "Delete Node",
/// "Delete <N> Nodes", "Delete Connection" or "Delete <N> Connections" with the agent suffix.
/// Problems end with "Nothing was deleted.". (`delete` itself is a reserved word.)
Resolved<DeleteResult> deleteItems(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                   const std::vector<std::string>& nodes,
                                   const std::vector<ConnectRequest>& connections, bool cascade,
                                   const AgentEnvironment& environment);
/// update_nodes: only values that really change are written, as one transaction "Edit n<N>" or
/// "Edit <N> Nodes (<agent>)"; nothing is written when nothing changes. Problems end with
/// "Nothing was changed.".
Resolved<UpdateNodesResult> updateNodes(const std::optional<std::string>& project,
                                        const std::optional<std::string>& ref,
                                        const std::vector<NodeUpdate>& updates, const AgentEnvironment& environment);


// MARK: - Versions: list_versions, new_version, compare_versions
// Versions are named "v" and their number. new_version writes the new version in one immediate
// transaction and never changes the project's current version (the one the application shows).

/// The longest version name, in characters.
inline constexpr std::size_t maxVersionNameLength = 80;

/// One version as list_versions shows it.
struct VersionEntry {
  std::string ref{};
  std::int64_t number = 0;
  /// "" when the version has no name.
  std::string name{};
  /// The ref of the version it was copied from; absent for a blank version and when that version
  /// is gone.
  std::optional<std::string> parent{};
  /// "agent" or "user".
  std::string createdBy{};
  std::optional<std::string> agentName{};
  /// ISO 8601 in UTC to the whole second, "Z" for the zone.
  std::string createdAt{};
  std::int64_t nodeCount = 0;
  /// The project's current version.
  bool current = false;

  /// Keys named as the fields; absent fields left out.
  Json toJSON() const;
  static VersionEntry fromJSON(const JSONReader& reader);
  friend bool operator==(const VersionEntry&, const VersionEntry&) = default;
};

/// What list_versions answers.
struct VersionList {
  std::string project{};
  /// Ascending by number.
  std::vector<VersionEntry> versions{};

  Json toJSON() const;
  static VersionList fromJSON(const JSONReader& reader);
  friend bool operator==(const VersionList&, const VersionList&) = default;
};

/// What new_version answers.
struct NewVersionResult {
  std::string project{};
  std::string ref{};
  /// The ref of the copied version; absent for a blank version.
  std::optional<std::string> parent{};
  /// The trimmed name; "" when none was given.
  std::string name{};
  std::int64_t nodeCount = 0;

  Json toJSON() const;
  static NewVersionResult fromJSON(const JSONReader& reader);
  friend bool operator==(const NewVersionResult&, const NewVersionResult&) = default;
};

/// list_versions: every version with its lineage, marking the current one. A file without a
/// current version is ProjectError::corrupt "no current version".
Resolved<VersionList> listVersions(const std::optional<std::string>& project, const AgentEnvironment& environment);
/// new_version (also the former name fork_version): a copy of the version `ref` names (blank:
/// the current one), or with `blank` an empty version without parent, made by the agent under the
/// trimmed name. Refused before anything is opened: a trimmed name over 80 characters, then
/// `blank` together with any `ref` text. The current version stays.
Resolved<NewVersionResult> newVersion(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                      const std::optional<std::string>& name, bool blank,
                                      const AgentEnvironment& environment);

/// A node found in only one of two compared versions.
struct ComparedNode {
  /// "n" and its handle in its own version.
  std::string node{};
  std::string title{};

  Json toJSON() const;
  static ComparedNode fromJSON(const JSONReader& reader);
  friend bool operator==(const ComparedNode&, const ComparedNode&) = default;
};

/// A node of the base version whose partner in the other version has another title, detail or
/// icon. The details are present, both of them, only when they differ.
struct ChangedNode {
  std::string base{};
  std::string other{};
  std::string titleBefore{};
  std::string titleAfter{};
  std::optional<std::string> detailBefore{};
  std::optional<std::string> detailAfter{};

  Json toJSON() const;
  static ChangedNode fromJSON(const JSONReader& reader);
  friend bool operator==(const ChangedNode&, const ChangedNode&) = default;
};

/// What compare_versions answers. Nodes are listed by handle number; connections are lines such
/// as "n3 child of n1" and "n4 relates to n5", by the source's handle number.
struct VersionComparison {
  std::string project{};
  std::string base{};
  std::string other{};
  std::vector<ComparedNode> onlyInBase{};
  std::vector<ComparedNode> onlyInOther{};
  std::vector<ChangedNode> changed{};
  std::vector<std::string> connectionsOnlyInBase{};
  std::vector<std::string> connectionsOnlyInOther{};
  /// "<other> holds the same ideas as <base>." or "<other> against <base>: <A> only in <other>,
  /// <B> only in <base>, <C> changed, <D> connections differ."
  std::string summary{};

  Json toJSON() const;
  static VersionComparison fromJSON(const JSONReader& reader);
  friend bool operator==(const VersionComparison&, const VersionComparison&) = default;
};

/// compare_versions: the version `with` names against the base, the version `against` names
/// (blank: the current one), paired as VersionDiff pairs them; positions and sizes never count.
/// `with` that is no version reference is parseRef's refusal for "with"; one naming no version is
/// AgentError "There is no version <with>. This project has: <refs>." with `with` as written.
/// Writes nothing.
Resolved<VersionComparison> compareVersions(const std::optional<std::string>& project, const std::string& with,
                                            const std::optional<std::string>& against,
                                            const AgentEnvironment& environment);

// MARK: - Comments: get_comments and the prompt "comments"
// The comments the user posted for assistants, read once: reading them marks them read by this
// assistant, so a comment reaches an assistant once.

/// One posted comment as an assistant reads it.
struct CommentEntry {
  /// The comment's lowercase UUID.
  std::string id{};
  /// The ref of the version it was written on; "a deleted version" when that version is gone.
  std::string ref{};
  /// "n" and the node's handle; absent for a comment on the whole canvas.
  std::optional<std::string> node{};
  /// The node's title in the comment's own version, else the title stored with the comment;
  /// absent for a comment on the whole canvas.
  std::optional<std::string> nodeTitle{};
  std::string text{};
  /// When it was posted (else written), ISO 8601 in UTC to the whole second.
  std::string postedAt{};

  Json toJSON() const;
  static CommentEntry fromJSON(const JSONReader& reader);
  friend bool operator==(const CommentEntry&, const CommentEntry&) = default;
};

/// What get_comments answers.
struct CommentList {
  std::string project{};
  /// Oldest written first.
  std::vector<CommentEntry> comments{};

  Json toJSON() const;
  static CommentList fromJSON(const JSONReader& reader);
  friend bool operator==(const CommentList&, const CommentList&) = default;
};

/// get_comments: the project's posted comments that no assistant has read, oldest first, marked
/// read by the environment's agent name (none when absent) in one immediate transaction; creates
/// the comments database when missing. A file without "project_id" is ProjectError::corrupt
/// "no project id". When marking fails, the error passes on and the comments stay unread.
Resolved<CommentList> getComments(const std::optional<std::string>& project, const AgentEnvironment& environment);
/// The prompt "comments": the comments of getComments (so they are marked read too) worded as
/// the user's request, or "There are no new comments from me on <project>.". Its errors are
/// those of getComments.
std::string commentsMessage(const std::optional<std::string>& project, const AgentEnvironment& environment);

// MARK: - Suggestion tools: suggest_nodes, suggest_version, list_suggestions, withdraw_suggestions
// None changes a canvas: they leave suggestions in the project's library for the user to place,
// accept or dismiss, list it and withdraw from it. Each answers with the whole library.

/// The longest note of a suggestion, in user-perceived characters once trimmed.
inline constexpr std::size_t maxNoteLength = 500;
/// The longest name of a version suggestion, in user-perceived characters once trimmed.
inline constexpr std::size_t maxSuggestedNameLength = 80;

/// One suggest_nodes item: a tree with the reason for it and the node it belongs under.
struct SuggestRequest {
  NewNode node{};
  std::optional<std::string> note{};
  /// A handle such as "n7".
  std::optional<std::string> parent{};

  SuggestRequest() = default;
  explicit SuggestRequest(NewNode node, std::optional<std::string> note = std::nullopt,
                          std::optional<std::string> parent = std::nullopt)
      : node(std::move(node)), note(std::move(note)), parent(std::move(parent)) {}

  /// title, detail, shape, icon, text, related, children, key, note, parent.
  static const std::vector<std::string>& allowedKeys();
  /// One flat object: the node's keys beside "note" and "parent".
  Json toJSON() const;
  /// Strict: a key outside allowedKeys (category, colour and format among them) is
  /// SceneDocument::Invalid "suggestions[<i>]: unknown key "K". Allowed keys: …."; children are
  /// read by NewNode's reader (its own words, "nodes[<i>].children[<j>]: …"); a missing title or a
  /// wrong type is the reader's DecodingError.
  static SuggestRequest fromJSON(const JSONReader& reader);
  friend bool operator==(const SuggestRequest&, const SuggestRequest&) = default;
};

/// One suggestion as the tools list it.
struct SuggestionEntry {
  /// "s3".
  std::string id{};
  /// "nodes" or "version".
  std::string kind{};
  /// A version suggestion's name, else the node's title.
  std::string title{};
  /// A version suggestion's base as "v2", while that version exists.
  std::optional<std::string> basedOn{};
  std::int64_t nodeCount = 0;
  std::string note{};
  /// "n7".
  std::optional<std::string> parent{};
  /// "new", "used" or "dismissed".
  std::string status{};
  /// The version it was used in, whatever the status now, while that version exists.
  std::optional<std::string> usedIn{};
  std::optional<std::string> agentName{};

  /// Keys named as the fields; absent ones left out.
  Json toJSON() const;
  static SuggestionEntry fromJSON(const JSONReader& reader);
  friend bool operator==(const SuggestionEntry&, const SuggestionEntry&) = default;
};

/// What all four suggestion tools answer: the project's label and every suggestion by number.
struct SuggestionList {
  std::string project{};
  std::vector<SuggestionEntry> suggestions{};

  /// {"project", "suggestions"}; the list always written.
  Json toJSON() const;
  static SuggestionList fromJSON(const JSONReader& reader);
  friend bool operator==(const SuggestionList&, const SuggestionList&) = default;
};

/// AgentError "Suggestions don't take `category`, `colour` or `format` yet; …" when any node of
/// the trees, at any depth, has one of them (an empty text too).
void refuseStyling(const std::vector<NewNode>& trees);

/// suggest_nodes: stores the items as node suggestions with consecutive numbers, their notes
/// trimmed and their parents looked up in the version `ref` names. Problems of every item are
/// listed at once ("suggestions[i]…"), closed by "Nothing was suggested."; nothing is stored then.
Resolved<SuggestionList> suggestNodes(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                      const std::vector<SuggestRequest>& suggestions,
                                      const AgentEnvironment& environment);
/// suggest_version: stores one version suggestion based on the version `ref` names. The trees'
/// `related` entries must name keys of the suggestion's own nodes. Problems are listed as above
/// and checked before the project is opened; a planner refusal (size, depth) comes alone.
Resolved<SuggestionList> suggestVersion(const std::optional<std::string>& project,
                                        const std::optional<std::string>& ref, const std::string& name,
                                        const std::optional<std::string>& note, const std::vector<NewNode>& nodes,
                                        const AgentEnvironment& environment);
/// list_suggestions: the library; `ref` must name a version although the library is the project's.
Resolved<SuggestionList> listSuggestions(const std::optional<std::string>& project,
                                         const std::optional<std::string>& ref, const AgentEnvironment& environment);
/// withdraw_suggestions: deletes the suggestions the ids name ("s3", "S3", "3", "+3"); an id that
/// is no such text is AgentError; the store's refusals (missing, used) pass on, deleting nothing.
Resolved<SuggestionList> withdrawSuggestions(const std::optional<std::string>& project,
                                             const std::optional<std::string>& ref, const std::vector<std::string>& ids,
                                             const AgentEnvironment& environment);

}  // namespace quillmere::AgentTools
