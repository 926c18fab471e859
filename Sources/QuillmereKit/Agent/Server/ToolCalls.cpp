// The tool table with each tool's handler beside its catalogue entry, the argument readers, the
// shaping of results and the post-step that names the file, adds notes and records the activity.
#include "Agent/Server/ToolCalls.hpp"

#include <algorithm>
#include <cstring>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Tools/CanvasTools.hpp"
#include "Agent/Tools/ConnectTool.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Agent/Server/ToolCatalog.hpp"
#include "Platform/Files.hpp"
#include "Platform/Process.hpp"
#include "Platform/Time.hpp"
#include "Store/CommentStore.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/FailureText.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere {

const Json* ToolCall::argument(std::string_view key) const {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

namespace ToolCalls {
namespace {

namespace fs = std::filesystem;

// ---- Handlers -------------------------------------------------------------------------------
// Each reads its own arguments in a fixed order (the first failing reader ends the call), calls
// the tool's body and shapes its record. A tool whose body is not in this build has no handler.

/// The structured result of a tool's record, with the file the tool worked on.
template <class Result>
ToolOutcome recordOf(const Result& result) {
  return {structured(result.value.toJSON()), result.file};
}

/// list_projects: {"repo"?, "projects"}; worded when there is nothing to list.
ToolOutcome listProjects(const ToolCall& call) {
  const AgentEnvironment& environment = call.environment;
  Json projects = Json::array();
  for (const AgentTools::ProjectInfo& info : AgentTools::listProjects(environment)) projects.push_back(info.toJSON());
  Json record = {{"projects", projects}};
  if (environment.workspace) record["repo"] = environment.workspace->name();
  std::optional<std::string> empty;
  if (projects.empty()) {
    empty = environment.workspace ? "This repo (" + environment.workspace->name() + ") has no Quillmere files yet."
                                  : std::string("There are no Quillmere projects yet.");
  }
  return {structured(record, empty), std::nullopt};
}

ToolOutcome getScene(const ToolCall& call) {
  auto scene = AgentTools::sceneSource(call.project, call.ref, call.environment);
  // Refused here, as encoding the document would be, rather than when the reply is written.
  SceneDocument::requireWritable(scene.value.graph);
  ToolOutcome outcome{Json::object(), scene.file};
  const std::size_t nodes = scene.value.graph.nodes().size(), edges = scene.value.graph.edges().size();
  outcome.contentSizeHint = 512 * nodes + 160 * edges + 1024;
  // The document is written from the graph (a copy that shares the session's storage) straight
  // into the reply: the same bytes as encoding it, as both the text and the structured content.
  outcome.writeContent = [source = std::move(scene.value)](std::string& out, const SceneDocument::Members& members) {
    return SceneDocument::write(out, source.graph, source.project, source.ref, members);
  };
  return outcome;
}

ToolOutcome getOutline(const ToolCall& call) {
  auto outline = AgentTools::getOutline(call.project, call.ref, call.environment);
  return {textOnly(outline.value), outline.file};
}

ToolOutcome listIcons(const ToolCall& call) {
  auto query = optionalString(call.argument("query"), "query", "a word like \"customer\"");
  auto category = optionalString(call.argument("category"), "category", "a category name");
  Json result = structured(AgentTools::listIcons(query, category).toJSON());
  // The icons belong to no project; the result names the project the other tools would use.
  std::optional<fs::path> file;
  try {
    file = AgentTools::resolveProject(call.project, call.environment);
  } catch (...) {
  }
  return {std::move(result), file};
}

ToolOutcome deleteItems(const ToolCall& call) {
  auto nodes = stringArray(call.argument("nodes"), "`nodes` must be an array of handles like n7.",
                           std::vector<std::string>{});
  std::vector<AgentTools::ConnectRequest> connections;
  if (const Json* value = call.argument("connections")) {
    if (!value->is_array())
      throw AgentError("`connections` must be an array of {child, parent} or {from, to} objects.");
    connections = connectRequests<AgentTools::ConnectRequest>(*value, "connections",
                                                              AgentTools::ConnectRequest::fromJSON);
  }
  bool cascade = optionalBoolean(call.argument("cascade"), "cascade");
  auto deleted = AgentTools::deleteItems(call.project, call.ref, nodes, connections, cascade, call.environment);
  return recordOf(deleted);
}

ToolOutcome connect(const ToolCall& call) {
  const Json* connections = call.argument("connections");
  if (connections == nullptr || !connections->is_array())
    throw AgentError("`connections` must be an array of {child, parent} or {from, to} objects.");
  auto requests = connectRequests<AgentTools::ConnectRequest>(*connections, "connections",
                                                              AgentTools::ConnectRequest::fromJSON);
  auto connected = AgentTools::connect(call.project, call.ref, requests, call.environment);
  return recordOf(connected);
}

ToolOutcome createCanvas(const ToolCall& call) {
  std::string name = requiredString(call.argument("name"), "name", "a short file name");
  auto folder = optionalString(call.argument("folder"), "folder", "a folder path");
  return {structured(AgentTools::createCanvas(name, folder, call.environment).toJSON()), std::nullopt};
}

ToolOutcome openCanvas(const ToolCall& call) {
  auto opened = AgentTools::openCanvas(call.project, call.environment);
  return recordOf(opened);
}

ToolOutcome updateNodes(const ToolCall& call) {
  auto updates = decodeList<AgentTools::NodeUpdate>(call.argument("updates"), "updates",
                                                    "{node, title, detail, icon, category, colour, format} objects",
                                                    AgentTools::NodeUpdate::fromJSON);
  auto updated = AgentTools::updateNodes(call.project, call.ref, updates, call.environment);
  return recordOf(updated);
}

/// The argument `nodes`, element by element. A tree nested too deep is judged with the whole list,
/// so a request too large as well is refused for its size (nesting is reading's only AgentError).
std::vector<AgentTools::NewNode> newNodes(const Json* value, std::string_view expected) {
  return decodeList<AgentTools::NewNode>(value, "nodes", expected, [value](const JSONReader& element) {
    try {
      return AgentTools::NewNode::fromJSON(element);
    } catch (const AgentError&) {
      throw AgentTools::nestingRefusal(*value, true);
    }
  });
}

ToolOutcome addNodes(const ToolCall& call) {
  auto nodes = newNodes(call.argument("nodes"), "{title, detail, shape, icon, category, text, related, children} objects");
  auto parent = optionalString(call.argument("parent"), "parent", "a handle like n7");
  std::vector<AgentTools::CategoryRequest> categories;
  if (const Json* value = call.argument("categories")) {
    categories = decodeList<AgentTools::CategoryRequest>(value, "categories", "{name, meaning, colour} objects",
                                                         AgentTools::CategoryRequest::fromJSON);
  }
  auto added = AgentTools::addNodes(call.project, call.ref, parent, nodes, categories, call.environment);
  return recordOf(added);
}

// Versions and comments.

ToolOutcome listVersions(const ToolCall& call) {
  auto versions = AgentTools::listVersions(call.project, call.environment);
  return recordOf(versions);
}

ToolOutcome compareVersions(const ToolCall& call) {
  std::string with = requiredString(call.argument("with"), "with", "a version ref like v2");
  auto against = optionalString(call.argument("against"), "against", "a version ref like v1");
  auto comparison = AgentTools::compareVersions(call.project, with, against, call.environment);
  return recordOf(comparison);
}

ToolOutcome newVersion(const ToolCall& call) {
  auto name = optionalString(call.argument("name"), "name", "a short name");
  bool blank = optionalBoolean(call.argument("blank"), "blank");
  auto made = AgentTools::newVersion(call.project, call.ref, name, blank, call.environment);
  return recordOf(made);
}

ToolOutcome getComments(const ToolCall& call) {
  auto comments = AgentTools::getComments(call.project, call.environment);
  std::optional<std::string> empty;
  if (comments.value.comments.empty()) empty = "No new comments from the user on " + comments.value.project + ".";
  return {structured(comments.value.toJSON(), empty), comments.file};
}

// Suggestions.

ToolOutcome suggestNodes(const ToolCall& call) {
  auto suggestions = decodeList<AgentTools::SuggestRequest>(call.argument("suggestions"), "suggestions",
                                                            "{title, detail, shape, children, note, parent} objects",
                                                            AgentTools::SuggestRequest::fromJSON);
  auto library = AgentTools::suggestNodes(call.project, call.ref, suggestions, call.environment);
  return recordOf(library);
}

ToolOutcome suggestVersion(const ToolCall& call) {
  auto nodes = newNodes(call.argument("nodes"), "{title, detail, shape, text, related, children, key} objects");
  std::string name = optionalString(call.argument("name"), "name", "a short name").value_or("");
  auto note = optionalString(call.argument("note"), "note", "a sentence");
  auto library = AgentTools::suggestVersion(call.project, call.ref, name, note, nodes, call.environment);
  return recordOf(library);
}

ToolOutcome listSuggestions(const ToolCall& call) {
  auto library = AgentTools::listSuggestions(call.project, call.ref, call.environment);
  return recordOf(library);
}

ToolOutcome withdrawSuggestions(const ToolCall& call) {
  auto ids = stringArray(call.argument("ids"), "`ids` must be an array of suggestion ids like s3.");
  auto library = AgentTools::withdrawSuggestions(call.project, call.ref, ids, call.environment);
  return recordOf(library);
}

const std::vector<ToolEntry>& makeTable() {
  static const std::vector<ToolEntry> rows = {
      {"list_projects", ToolCatalog::listProjects, listProjects},
      {"get_scene", ToolCatalog::getScene, getScene},
      {"get_outline", ToolCatalog::getOutline, getOutline},
      {"connect", ToolCatalog::connect, connect},
      {"add_nodes", ToolCatalog::addNodes, addNodes},
      {"update_nodes", ToolCatalog::updateNodes, updateNodes},
      {"delete", ToolCatalog::deleteItems, deleteItems},
      {"list_icons", ToolCatalog::listIcons, listIcons},
      {"list_versions", ToolCatalog::listVersions, listVersions},
      {"compare_versions", ToolCatalog::compareVersions, compareVersions},
      {"new_version", ToolCatalog::newVersion, newVersion},
      {"suggest_nodes", ToolCatalog::suggestNodes, suggestNodes},
      {"suggest_version", ToolCatalog::suggestVersion, suggestVersion},
      {"list_suggestions", ToolCatalog::listSuggestions, listSuggestions},
      {"get_comments", ToolCatalog::getComments, getComments},
      {"withdraw_suggestions", ToolCatalog::withdrawSuggestions, withdrawSuggestions},
      {"create_canvas", ToolCatalog::createCanvas, createCanvas},
      {"open_canvas", ToolCatalog::openCanvas, openCanvas},
  };
  return rows;
}

/// The catalogue name a former name stands for.
std::string_view currentName(std::string_view name) { return name == "fork_version" ? "new_version" : name; }

bool hasPostStep(std::string_view name) { return name != "list_projects" && name != "create_canvas"; }

std::optional<std::string> textArgument(const Json& arguments, const char* key) {
  auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

/// The last path component of a DecodingError's path as a key, if it is one.
const std::string* lastKey(const CodingPath& path) {
  if (path.empty()) return nullptr;
  return std::get_if<std::string>(&path.back());
}

/// What a value at `path` should have been, in the words of the argument messages.
std::string expectedKind(const DecodingError& error) {
  if (error.kind == DecodingError::Kind::typeMismatch &&
      error.description.rfind("Expected to decode a string", 0) == 0)
    return "a string";
  const std::string* key = lastKey(error.codingPath);
  if (key != nullptr) {
    if (*key == "related") return "an array of handles";
    if (*key == "children") return "an array of nodes";
    // A null at any other named field: every other named field of these records is a text.
    if (error.kind == DecodingError::Kind::valueNotFound) return "a string";
    return "an object";
  }
  // A null element of a list of handles is a missing text; any other element is an object.
  if (error.kind == DecodingError::Kind::valueNotFound && error.codingPath.size() >= 2) {
    if (const auto* parent = std::get_if<std::string>(&error.codingPath[error.codingPath.size() - 2]);
        parent != nullptr && *parent == "related")
      return "a string";
  }
  return "an object";
}

}  // namespace

// ---- Table ------------------------------------------------------------------------------------

const std::vector<ToolEntry>& table() { return makeTable(); }

const Json& catalogue() {
  static const Json tools = [] {
    Json list = Json::array();
    for (const ToolEntry& entry : table()) list.push_back(entry.definition());
    return list;
  }();
  return tools;
}

const std::set<std::string, std::less<>>& formerNames() {
  static const std::set<std::string, std::less<>> names = {"fork_version"};
  return names;
}

const std::set<std::string, std::less<>>& writingTools() {
  static const std::set<std::string, std::less<>> names = {
      "connect",       "add_nodes",       "update_nodes",         "delete",       "new_version",
      "fork_version",  "suggest_nodes",   "suggest_version",      "withdraw_suggestions", "create_canvas"};
  return names;
}

bool accepts(std::string_view name) {
  if (formerNames().contains(name)) return true;
  return std::any_of(table().begin(), table().end(), [&](const ToolEntry& entry) { return entry.name == name; });
}

ToolOutcome run(const std::string& name, const Json& arguments, const AgentEnvironment& environment) {
  static const Json noArguments = Json::object();
  const Json& object = arguments.is_object() ? arguments : noArguments;
  ToolCall call{name, object, textArgument(object, "project"), textArgument(object, "ref"), environment};
  try {
    std::string_view wanted = currentName(name);
    auto row = std::find_if(table().begin(), table().end(), [&](const ToolEntry& entry) { return entry.name == wanted; });
    if (row == table().end()) throw AgentError("Unknown tool " + name);
    if (!row->handler) return {toolError("The tool " + std::string(row->name) + " is not available yet."), {}};
    return row->handler(call);
  } catch (const std::exception& error) {
    // Damage found in rows names no file: the assistant is told which one it was working on.
    std::optional<fs::path> about;
    if (const auto* damage = dynamic_cast<const ProjectError*>(&error);
        damage && damage->kind() == ProjectError::Kind::corrupt) {
      try {
        about = AgentTools::resolveProject(call.project, environment);
      } catch (...) {
        // Told without the file.
      }
    }
    const FailedStep step = writingTools().contains(currentName(name)) ? FailedStep::change : FailedStep::read;
    ToolOutcome failed{toolError(errorText(error, environment, about, step)), {}};
    if (const auto* dropped = dynamic_cast<const CommitsDroppedError*>(&error))
      failed.dropped = DroppedChanges{dropped->file(), dropped->titles(), dropped->announcedAt()};
    return failed;
  } catch (...) {
    return {toolError("The tool failed."), {}};
  }
}

namespace {

/// The post-step on the outcome itself (see postStep).
void finish(const std::string& name, ToolOutcome& outcome, const AgentEnvironment& environment) {
  Json& result = outcome.result;
  if (!hasPostStep(currentName(name))) return;
  if (result.contains("isError")) return;
  // The file is the one the tool itself worked on: resolving again here could name another file
  // when the user switches files while the call runs.
  if (!outcome.file) return;
  const fs::path& file = *outcome.file;

  try {
    std::string label = environment.label(file);
    std::optional<std::string> viewNote = note(file, environment);
    std::optional<std::string> waitingNote =
        currentName(name) == "get_comments" ? std::nullopt : commentsNote(file, environment);
    std::optional<std::string> combined;
    if (viewNote && waitingNote) combined = *viewNote + " " + *waitingNote;
    else if (viewNote) combined = viewNote;
    else if (waitingNote) combined = waitingNote;
    if (std::optional<std::string> asideNote = setAsideNote(file, environment))
      combined = combined ? *combined + " " + *asideNote : *asideNote;

    if (outcome.writeContent) {
      // Placed when the reply is written, so the whole document is not copied for them.
      std::vector<std::pair<std::string, std::string>>& members = outcome.contentMembers;
      members.emplace_back("file", "");
      appendJSONString(members.back().second, label);
      if (combined) {
        members.emplace_back("note", "");
        appendJSONString(members.back().second, *combined);
        outcome.notePrefix = "Note: " + *combined + "\n";
      }
    } else if (auto found = result.find("structuredContent"); found != result.end() && found->is_object()) {
      (*found)["file"] = label;
      if (combined) {
        // A record with a note of its own (list_icons' hint) keeps it after ours.
        Json& note = (*found)["note"];
        note = note.is_string() ? *combined + " " + note.get<std::string>() : *combined;
      }
    }
    if (combined) {
      if (auto content = result.find("content");
          content != result.end() && content->is_array() && !content->empty() && content->front().is_object()) {
        Json& first = content->front();
        if (auto text = first.find("text"); text != first.end() && text->is_string())
          *text = "Note: " + *combined + "\n" + text->get<std::string>();
      }
    }
    if (environment.recordActivity) {
      AgentActivity activity;
      activity.repo = environment.workspace ? environment.workspace->name() : std::string();
      activity.file = file.string();
      activity.agentName = environment.agentName;
      activity.wrote = writingTools().contains(name);
      activity.at = Date::now();
      environment.recordActivity(activity);
    }
  } catch (...) {
    // The post-step only adds information; the tool's result stands without it.
  }
}

/// A drop of the file's own commits decided during the call, which a step that only adds to it
/// went on past (an early checkpoint, the comments note), is the call's answer: its success would
/// tell the assistant that changes are kept which are not.
void tellUntoldDrop(ToolOutcome& outcome, const AgentEnvironment& environment) {
  if (!environment.sessions || !outcome.file) return;
  const std::optional<CommitsDroppedError> dropped = environment.sessions->takeUntoldDrop(*outcome.file);
  if (!dropped || outcome.result.contains("isError")) return;
  const fs::path file = *outcome.file;
  outcome = {toolError(errorText(*dropped, environment, file)), {}};
  outcome.dropped = DroppedChanges{file, dropped->titles(), dropped->announcedAt()};
}

/// A call that answered with a drop records it as the assistant's latest activity about the file
/// (the call's own record, made before, may have replaced an announcement the window missed).
void recordDrop(const ToolOutcome& outcome, const AgentEnvironment& environment) {
  if (outcome.dropped) ToolCalls::recordDroppedChanges(*outcome.dropped, environment);
}

/// The outcome's result as one value, directly written content read back into it.
Json tree(ToolOutcome&& outcome) {
  if (outcome.writeContent) {
    std::string content;
    outcome.writeContent(content, {});
    outcome.result["content"] = Json::array({{{"type", "text"}, {"text", outcome.notePrefix + content}}});
    outcome.result["structuredContent"] = parseJSON(withMembers(content, outcome.contentMembers));
  }
  // Results are moved out, never copied: a scene result holds the whole canvas.
  return std::move(outcome.result);
}

}  // namespace

void recordDroppedChanges(const DroppedChanges& dropped, const AgentEnvironment& environment) noexcept {
  if (!environment.recordActivity) return;
  try {
    AgentActivity activity;
    activity.repo = environment.workspace ? environment.workspace->name() : std::string();
    activity.file = dropped.file.string();
    activity.agentName = environment.agentName;
    activity.wrote = false;
    // A window that showed the announcement has it as shown: it is not told twice.
    activity.at = dropped.announcedAt.value_or(Date::now());
    activity.dropped = dropped.titles;
    environment.recordActivity(activity);
  } catch (...) {
    // Only information: the answer stands without it.
  }
}

Json call(const std::string& name, const Json& arguments, const AgentEnvironment& environment) {
  if (environment.sessions) environment.sessions->markDropsTold();
  return postStep(name, run(name, arguments, environment), environment);
}

std::string callEncoded(const std::string& name, const Json& arguments, const AgentEnvironment& environment,
                        std::string_view head) {
  // A copy's page cache and a compared version's canvas are tens of megabytes at 50,000 nodes. The
  // memory kept from earlier replies goes back to the system first, or those would come on top of
  // it; and theirs goes back afterwards, or the allocator would keep it in pieces that the next
  // scene's reply does not fit in.
  const std::string_view tool = currentName(name);
  const bool large = tool == "new_version" || tool == "compare_versions";
  if (large) returnFreeMemory();
  if (environment.sessions) environment.sessions->markDropsTold();
  ToolOutcome outcome = run(name, arguments, environment);
  if (large) returnFreeMemory();
  finish(name, outcome, environment);
  tellUntoldDrop(outcome, environment);
  recordDrop(outcome, environment);
  std::string reply;
  if (!outcome.writeContent) {
    std::string text = writeJSONForAgents(outcome.result);
    reply.reserve(head.size() + text.size() + 1);
    reply += head;
    reply += text;
    return reply;
  }
  // One buffer: the content is written once, as the record with its members, then moved back to
  // make room in front of it for the text (the note's line and the content without the members,
  // as a JSON string). The bytes are those of writeJSONForAgents on the result as a tree.
  constexpr std::string_view textHead = R"({"content":[{"text":)";
  constexpr std::string_view middle = R"(","type":"text"}],"structuredContent":)";
  reply.reserve(head.size() + textHead.size() + jsonStringSizeBound(outcome.notePrefix) +
                outcome.contentSizeHint * 23 / 10 + middle.size() + 1024);
  reply += head;
  reply += textHead;
  appendJSONString(reply, outcome.notePrefix);
  reply.pop_back();  // the text goes on with the content
  const std::size_t start = reply.size();
  const std::vector<std::pair<std::size_t, std::size_t>> members = outcome.writeContent(reply, outcome.contentMembers);
  const std::size_t length = reply.size() - start;

  // The content is JSON text, so it holds no control characters: only quotes and backslashes
  // gain a byte when it is written as a string.
  std::size_t textLength = 0;
  {
    std::size_t at = start;
    auto measure = [&](std::size_t end) {
      textLength += end - at;
      for (const char* c = reply.data() + at; c != reply.data() + end; ++c) textLength += (*c == '"' || *c == '\\');
    };
    for (const auto& [from, to] : members) {
      measure(from);
      at = to;
    }
    measure(start + length);
  }
  const std::size_t moved = start + textLength + middle.size();
  reply.resize(moved + length);
  char* data = reply.data();
  std::memmove(data + moved, data + start, length);
  // Written front to back from the moved copy; the writing never overtakes the reading.
  char* out = data + start;
  std::size_t at = moved;
  auto escape = [&](std::size_t end) {
    for (const char* c = data + at; c != data + end; ++c) {
      if (*c == '"' || *c == '\\') *out++ = '\\';
      *out++ = *c;
    }
  };
  for (const auto& [from, to] : members) {
    escape(from - start + moved);
    at = to - start + moved;
  }
  escape(moved + length);
  std::memcpy(out, middle.data(), middle.size());
  reply += '}';
  return reply;
}

Json postStep(const std::string& name, ToolOutcome outcome, const AgentEnvironment& environment) {
  finish(name, outcome, environment);
  tellUntoldDrop(outcome, environment);
  recordDrop(outcome, environment);
  return tree(std::move(outcome));
}

// ---- Results ----------------------------------------------------------------------------------

Json structured(Json record, std::optional<std::string> empty) {
  // Encoding refuses a record that cannot be written (a non-finite number) here, as a tool error.
  // The record is JSON already, so it is its own structured content: reading the text back would
  // only rebuild the same value, which costs as much as the encoding on a large canvas.
  std::string encoded = writeJSONForAgents(record);
  return structuredWithText(std::move(record), empty ? std::move(*empty) : std::move(encoded));
}

Json structuredWithText(Json record, std::string text) {
  return {{"content", Json::array({{{"type", "text"}, {"text", std::move(text)}}})},
          {"structuredContent", std::move(record)}};
}

Json textOnly(std::string text) {
  return {{"content", Json::array({{{"type", "text"}, {"text", std::move(text)}}})}};
}

Json toolError(const std::string& text) {
  return {{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}};
}

std::string errorText(const std::exception& error, const AgentEnvironment& environment,
                      const std::optional<fs::path>& about, FailedStep step) {
  if (const auto* agentError = dynamic_cast<const AgentError*>(&error)) return agentError->description();
  // Files as the assistant knows them: by their path in the repository, never by an absolute path.
  auto name = [&](const fs::path& file) {
    if (environment.isUntitled(file)) return environment.label(file);
    if (environment.workspace) {
      if (std::optional<std::string> relative = environment.workspace->relativePath(file)) return *relative;
    }
    return file.filename().string();
  };
  if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error); failure && !failure->path1().empty()) {
    // Its text reads "filesystem error: <what was done>: <reason> [<absolute paths>]".
    const std::string reason = failure->code().message();
    std::string_view text = failure->what();
    constexpr std::string_view prefix = "filesystem error: ";
    const std::size_t end = text.find(": " + reason);
    if (!text.starts_with(prefix) || end == std::string_view::npos || end <= prefix.size())
      return name(failure->path1()) + ": " + reason + ".";
    return name(failure->path1()) + ": " + std::string(text.substr(prefix.size(), end - prefix.size())) + " (" + reason +
           ").";
  }
  std::string text = failureText(error, name, about, step);
  // As the person's alert holds them: the titles the dropped changes had set.
  if (const auto* dropped = dynamic_cast<const CommitsDroppedError*>(&error); dropped && !dropped->titles().empty()) {
    text += " The titles they had set:";
    for (std::size_t i = 0; i < dropped->titles().size(); ++i)
      text += (i == 0 ? " \u201C" : ", \u201C") + dropped->titles()[i] + "\u201D";
    text += ".";
  }
  return text;
}

std::string errorText(const std::exception& error) { return errorText(error, AgentEnvironment{}); }

// ---- Notes ------------------------------------------------------------------------------------

std::optional<std::string> note(const fs::path& file, const AgentEnvironment& environment) {
  const Viewing& viewing = environment.viewing;
  switch (viewing.kind) {
    case Viewing::Kind::unknown: return std::nullopt;
    case Viewing::Kind::nothing:
      return "Quillmere isn't showing " + environment.label(file) + "; the user will see it when they open it.";
    case Viewing::Kind::file: break;
  }
  // Real paths: the application and the assistant may name one file through different links.
  if (resolvedPath(viewing.url) == resolvedPath(file)) return std::nullopt;
  // Renamed under the window (git mv), which follows it within a second: it shows this file.
  if (environment.sessions && environment.sessions->followedFrom(viewing.url, file)) return std::nullopt;
  std::string what;
  if (environment.isUntitled(viewing.url)) {
    what = "an unsaved canvas (untitled)";
  } else if (!environment.workspace || environment.workspace->relativePath(viewing.url)) {
    what = environment.label(viewing.url);
  } else {
    what = viewing.url.filename().string() + ", outside this repo";
  }
  return "The user is viewing " + what + "; this was " + environment.label(file) + ".";
}

std::int64_t waitingCommentCount(const fs::path& file, const AgentEnvironment& environment) {
  if (!CommentStore::exists(environment.commentsDirectory)) return 0;
  try {
    std::optional<std::string> projectID;
    const auto readID = [&](ProjectStore& store) {
      try {
        projectID = store.meta("project_id");
      } catch (...) {
      }
    };
    // The kept session's connection reads it without a second connection on the file, whose
    // opening and closing the kept session would see as another process's commit.
    if (ProjectStore* kept = environment.sessions ? environment.sessions->keptStore(file) : nullptr) {
      readID(*kept);
    } else {
      ProjectStore store = ProjectStore::open(file);
      readID(store);
      store.close();
    }
    if (!projectID) return 0;
    CommentStore comments = CommentStore::open(environment.commentsDirectory);
    std::int64_t count = 0;
    try {
      count = static_cast<std::int64_t>(comments.waiting(*projectID).size());
    } catch (...) {
    }
    try {
      comments.close();
    } catch (...) {
    }
    return count;
  } catch (...) {
    return 0;
  }
}

std::optional<std::string> commentsNote(const fs::path& file, const AgentEnvironment& environment) {
  std::int64_t count = waitingCommentCount(file, environment);
  if (count < 1) return std::nullopt;
  return "The user posted " + std::to_string(count) + " comment" + (count == 1 ? "" : "s") +
         " for you on this file; call get_comments.";
}

std::optional<std::string> setAsideNote(const fs::path& file, const AgentEnvironment& environment) {
  const std::optional<SetAsideLog> log = takeSetAsideLog(file);
  if (!log) return std::nullopt;
  // Named as the project file is: by its path in the repository, else by its file name.
  std::string where = log->log.filename().string();
  if (environment.workspace)
    if (std::optional<std::string> relative = environment.workspace->relativePath(log->log)) where = *relative;
  return setAsideLogNote(*log, environment.label(file), where);
}

std::string commentsPrompt(const std::optional<std::string>& project, const AgentEnvironment& environment) {
  return AgentTools::commentsMessage(project, environment);
}

// ---- Argument readers -------------------------------------------------------------------------

std::optional<std::string> optionalString(const Json* value, std::string_view argument, std::string_view expected) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string())
    throw AgentError("`" + std::string(argument) + "` must be " + std::string(expected) + ".");
  return value->get<std::string>();
}

std::string requiredString(const Json* value, std::string_view argument, std::string_view expected) {
  std::optional<std::string> text = optionalString(value, argument, expected);
  if (!text || isBlank(*text))
    throw AgentError("`" + std::string(argument) + "` is required: " + std::string(expected) + ".");
  return *text;
}

bool optionalBoolean(const Json* value, std::string_view argument, bool fallback) {
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) throw AgentError("`" + std::string(argument) + "` must be true or false.");
  return value->get<bool>();
}

std::vector<std::string> stringArray(const Json* value, const std::string& message,
                                     std::optional<std::vector<std::string>> fallback) {
  if (value == nullptr && fallback) return *fallback;
  if (value == nullptr || !value->is_array()) throw AgentError(message);
  std::vector<std::string> texts;
  for (const Json& element : *value) {
    if (!element.is_string()) throw AgentError(message);
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

std::string decodingFailureText(std::string_view argument, std::string_view expected, const std::exception& error) {
  if (const auto* refusal = dynamic_cast<const SceneDocument::Invalid*>(&error)) return refusal->description();
  if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
    std::string where = std::string(argument) + codingPathText(decoding->codingPath);
    switch (decoding->kind) {
      case DecodingError::Kind::typeMismatch:
      case DecodingError::Kind::valueNotFound: return where + " should be " + expectedKind(*decoding) + ".";
      case DecodingError::Kind::keyNotFound: {
        // The reader words a missing key as: No value associated with key "K".
        const std::string& text = decoding->description;
        std::size_t open = text.find('"');
        std::size_t close = text.rfind('"');
        std::string key = open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : text;
        return where + ": missing `" + key + "`.";
      }
      case DecodingError::Kind::dataCorrupted: break;
    }
  }
  if (const auto* agentError = dynamic_cast<const AgentError*>(&error)) return agentError->description();
  return "`" + std::string(argument) + "` must be an array of " + std::string(expected) + ".";
}

}  // namespace ToolCalls
}  // namespace quillmere
