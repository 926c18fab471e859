// The assistant's side of the comments the user posts from the application: get_comments returns
// a project's posted comments that no assistant has read yet, oldest first, and marks them read by
// this assistant, so each comment reaches an assistant once; the prompt "comments" words the same
// comments as a request from the user. A comment on a node names the node by its handle and by its
// title as it now reads in the comment's own version, which need not be the version on screen.
#include <map>
#include <string>

#include "Agent/Tools/AgentTools.hpp"
#include "Platform/Time.hpp"
#include "Store/CommentStore.hpp"

namespace quillmere::AgentTools {

namespace {

void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
  if (value) json[key] = *value;
}

/// The ref of a comment whose version no longer exists.
constexpr const char* deletedVersion = "a deleted version";

/// The node's title in the comment's version when that version still holds the node, else the
/// title stored with the comment. Graphs are loaded once per call; one that fails to load is not
/// kept, so the next comment on it tries again.
class TitleLookup {
 public:
  explicit TitleLookup(ProjectStore& store) : store_(store) {}

  std::string title(const Comment& comment, bool versionExists) {
    if (!versionExists || !comment.nodeID) return comment.nodeTitle;
    auto found = graphs_.find(comment.versionID);
    if (found == graphs_.end()) {
      try {
        found = graphs_.emplace(comment.versionID, store_.loadGraph(comment.versionID)).first;
      } catch (const std::exception&) {
        return comment.nodeTitle;
      }
    }
    const Node* node = found->second.nodes().get(*comment.nodeID);
    return node != nullptr ? node->label : comment.nodeTitle;
  }

 private:
  ProjectStore& store_;
  std::map<VersionID, SceneGraph> graphs_;
};

/// The comments of the list, read from the open database and marked read.
std::vector<CommentEntry> readWaiting(ProjectSession& session, CommentStore& comments,
                                      const AgentEnvironment& environment) {
  ProjectStore& store = session.store();
  const std::string projectID = store.projectID();
  const std::vector<Comment> waiting = comments.waiting(projectID);
  std::map<VersionID, std::string> refs;
  for (const Version& version : store.versions()) refs.emplace(version.id, VersionRef(version.number).description());

  TitleLookup titles(store);
  std::vector<CommentEntry> entries;
  std::vector<std::string> ids;
  for (const Comment& comment : waiting) {
    CommentEntry entry;
    entry.id = comment.id;
    auto ref = refs.find(comment.versionID);
    entry.ref = ref != refs.end() ? ref->second : deletedVersion;
    if (comment.nodeHandle) entry.node = comment.nodeHandle->description();
    if (comment.nodeID) entry.nodeTitle = titles.title(comment, ref != refs.end());
    entry.text = comment.body;
    entry.postedAt = comment.postedAt.value_or(comment.createdAt).iso8601();
    entries.push_back(std::move(entry));
    ids.push_back(comment.id);
  }
  // Also with nothing to mark, so that a failing database is reported rather than an empty list.
  comments.markRead(ids, environment.agentName, Date::now());
  return entries;
}

}  // namespace

// MARK: - Records

Json CommentEntry::toJSON() const {
  Json json = {{"id", id}, {"ref", ref}, {"text", text}, {"postedAt", postedAt}};
  putOptional(json, "node", node);
  putOptional(json, "nodeTitle", nodeTitle);
  return json;
}

CommentEntry CommentEntry::fromJSON(const JSONReader& reader) {
  CommentEntry entry;
  entry.id = reader["id"].string();
  entry.ref = reader["ref"].string();
  entry.node = reader.optionalString("node");
  entry.nodeTitle = reader.optionalString("nodeTitle");
  entry.text = reader["text"].string();
  entry.postedAt = reader["postedAt"].string();
  return entry;
}

Json CommentList::toJSON() const {
  Json list = Json::array();
  for (const CommentEntry& entry : comments) list.push_back(entry.toJSON());
  return {{"project", project}, {"comments", std::move(list)}};
}

CommentList CommentList::fromJSON(const JSONReader& reader) {
  CommentList list;
  list.project = reader["project"].string();
  for (const JSONReader& element : reader["comments"].elements()) list.comments.push_back(CommentEntry::fromJSON(element));
  return list;
}

// MARK: - get_comments and the prompt

Resolved<CommentList> getComments(const std::optional<std::string>& project, const AgentEnvironment& environment) {
  return withSession(project, std::nullopt, environment, [&](ProjectSession& session) {
    CommentStore comments = CommentStore::open(environment.commentsDirectory);
    CommentList list;
    try {
      // Named before anything is marked read, so that no later failure can swallow the comments.
      list.project = names(session).first;
      list.comments = readWaiting(session, comments, environment);
    } catch (...) {
      try {
        comments.close();
      } catch (...) {
      }
      throw;
    }
    // The marks are committed: a failure to close the connection must not cost the assistant the
    // comments it will never be given again.
    try {
      comments.close();
    } catch (...) {
    }
    return list;
  });
}

std::string commentsMessage(const std::optional<std::string>& project, const AgentEnvironment& environment) {
  const CommentList list = getComments(project, environment).value;
  if (list.comments.empty()) return "There are no new comments from me on " + list.project + ".";
  std::string text = "I left these comments for you on " + list.project +
                     " in Quillmere. Please respond to each one, changing the canvas where it makes sense:\n";
  bool first = true;
  for (const CommentEntry& entry : list.comments) {
    if (!first) text += "\n";
    first = false;
    text += "- ";
    if (entry.node) text += "on " + *entry.node + " \"" + entry.nodeTitle.value_or("") + "\" in " + entry.ref;
    else text += "on the canvas (" + entry.ref + ")";
    text += ": " + entry.text;
  }
  return text;
}

}  // namespace quillmere::AgentTools
