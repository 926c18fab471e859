// The suggestion tools: suggest_nodes and suggest_version check a whole request and either store
// it in one transaction or list every problem (nothing stored), list_suggestions answers the
// library, and withdraw_suggestions reads "s3"-style ids and withdraws them. Each opens its own
// session, closes it on every path, and answers with the whole library.
#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Agent/Tools/SubtreeInsertion.hpp"
#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Platform/Unicode.hpp"
#include "Store/ProjectStore.hpp"

namespace quillmere::AgentTools {

namespace {

// Top-level icons are accepted (and checked by planning like add_nodes) because the catalogue
// offers them; category, colour and format stay unknown keys here.
constexpr std::array<std::string_view, 10> requestKeys = {"title",   "detail",   "shape", "icon", "text",
                                                          "related", "children", "key",   "note", "parent"};

// The separator is added only once `text` holds something, so an empty list gives an empty string
// and an empty first line leaves no stray separator in front of the next.
std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += separator;
    text += line;
  }
  return text;
}

// The outward form of an id: prefix "s" with 3 gives "s3", which suggestionNumber turns back into
// 3; "v" is used the same way for versions.
std::string numbered(std::string_view prefix, std::int64_t number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

// Reads as one sentence: "name" with 90 against a limit of 80 gives "name is 90 characters; the
// limit is 80."
std::string lengthProblem(std::string_view what, std::size_t count, std::size_t limit) {
  return std::string(what) + " is " + std::to_string(count) + " characters; the limit is " + std::to_string(limit) +
         ".";
}

// Callers collect every problem first and call this only with a non-empty list, before the store
// is touched; that order is what makes the closing sentence true.
[[noreturn]] void refuseProblems(const std::vector<std::string>& lines) {
  throw AgentError(joined(lines, "\n") + "\nNothing was suggested.");
}

/// Every occurrence of `from` replaced by `to`.
std::string replacingAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not matched
  // again. `from` must not be empty: an empty pattern matches at every position and the loop would
  // not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

/// "s3", "S3", "3", " s3 ", "+3" → 3; nothing for anything else or a number below 1.
std::optional<std::int64_t> suggestionNumber(const std::string& id) {
  // Trimming and lowercasing come before the prefix test, so " S3 " and "s3" take the same path.
  // One leading "s" is removed at most: "ss3" leaves "s3", which is not a number.
  std::string text = unicode::lowercased(trimmed(id));
  if (!text.empty() && text.front() == 's') text.erase(0, 1);
  std::string_view digits = text;
  // from_chars reads a minus sign but no plus sign; "+-3" then reads -3, which is refused below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // `end` must reach the end of the text, since from_chars stops quietly at the first character it
  // can't use: "3x" would otherwise pass as 3. A value too large for 64 bits arrives as an error
  // code, and a bare "s" leaves no digits.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  if (number < 1) return std::nullopt;
  return number;
}

// Absent both when no id is given and when the store has no such version, so the entry then simply
// lacks `basedOn` or `usedIn` instead of failing the listing.
std::optional<std::string> versionText(ProjectStore& store, const std::optional<VersionID>& id) {
  if (!id) return std::nullopt;
  std::optional<Version> version = store.version(*id);
  if (!version) return std::nullopt;
  return numbered("v", version->number);
}

// Builds the answer shared by all four tools. The suggestions come ascending by number, and one
// payload that can't be read fails the whole listing, because SuggestionLibrary::suggestions
// parses every tree.
SuggestionList library(ProjectSession& session) {
  ProjectStore& store = session.store();
  SuggestionList list;
  list.project = projectName(store);
  for (const Suggestion& suggestion : SuggestionLibrary(store).suggestions()) {
    SuggestionEntry entry;
    entry.id = numbered("s", suggestion.number);
    entry.kind = std::string(rawValue(suggestion.kind));
    // A version suggestion has its own name; a node suggestion has none, so the title of its
    // single tree stands in.
    if (suggestion.kind == Suggestion::Kind::version) entry.title = suggestion.name;
    else if (!suggestion.nodes.empty()) entry.title = suggestion.node().title;
    entry.basedOn = versionText(store, suggestion.baseVersionID);
    entry.nodeCount = static_cast<std::int64_t>(suggestion.nodeCount());
    entry.note = suggestion.note;
    // Only the handle is stored, and it is not looked up here, so the entry can name a parent that
    // the session's graph no longer holds.
    if (suggestion.parent) entry.parent = suggestion.parent->description();
    entry.status = std::string(rawValue(suggestion.status));
    entry.usedIn = versionText(store, suggestion.usedVersionID);
    entry.agentName = suggestion.agentName;
    list.suggestions.push_back(std::move(entry));
  }
  return list;
}

/// After a store: a passive checkpoint (its failure ignored), then the library.
SuggestionList stored(ProjectSession& session) {
  // The write has already returned by now. An error let through here would tell the assistant that
  // the call failed although its change was made.
  try {
    session.checkpoint();
  } catch (...) {
  }
  return library(session);
}

}  // namespace

// MARK: - Records

const std::vector<std::string>& SuggestRequest::allowedKeys() {
  // Copied once from `requestKeys`, the same array fromJSON checks against, so the keys named in
  // the error text can't drift from those accepted.
  static const std::vector<std::string> keys(requestKeys.begin(), requestKeys.end());
  return keys;
}

// `note` and `parent` sit beside the node's own keys in one flat object, the form fromJSON reads
// back.
Json SuggestRequest::toJSON() const {
  Json object = node.toJSON();
  if (note) object["note"] = *note;
  if (parent) object["parent"] = *parent;
  return object;
}

SuggestRequest SuggestRequest::fromJSON(const JSONReader& reader) {
  // Unknown keys are refused before any field is read, so a misspelt key is reported as such. Only
  // SceneDocument::Invalid is rewritten, to add the item's path and the allowed keys; other errors
  // pass unchanged.
  try {
    rejectUnknownKeys(reader, requestKeys);
  } catch (const SceneDocument::Invalid& invalid) {
    throw SceneDocument::Invalid("suggestions" + codingPathText(reader.path()) + ": " + invalid.description() +
                                 ". Allowed keys: " + joined(allowedKeys(), ", ") + ".");
  }
  SuggestRequest request;
  NewNode& node = request.node;
  node.title = reader["title"].string();
  node.detail = reader.optionalString("detail");
  node.shape = reader.optionalString("shape");
  node.icon = reader.optionalString("icon");
  node.text = reader.optionalString("text");
  // Children are read by NewNode::fromJSON, not by this function. An AgentError from one of them
  // is replaced by a refusal computed from the whole item's JSON; other kinds of error pass
  // through.
  readRelatedAndChildren(reader, node, [&](const JSONReader& child) {
    try {
      return NewNode::fromJSON(child);
    } catch (const AgentError&) {
      // The child's reader counts levels from the child; the refusal judges the whole item.
      throw nestingRefusal(reader.value(), false);
    }
  });
  node.key = reader.optionalString("key");
  request.note = reader.optionalString("note");
  request.parent = reader.optionalString("parent");
  return request;
}

Json SuggestionEntry::toJSON() const {
  // These six keys are written every time; the optional ones below are left out when absent, not
  // written as null. fromJSON relies on the same split.
  Json object = {{"id", id},     {"kind", kind},     {"title", title},
                 {"note", note}, {"status", status}, {"nodeCount", nodeCount}};
  if (basedOn) object["basedOn"] = *basedOn;
  if (parent) object["parent"] = *parent;
  if (usedIn) object["usedIn"] = *usedIn;
  if (agentName) object["agentName"] = *agentName;
  return object;
}

SuggestionEntry SuggestionEntry::fromJSON(const JSONReader& reader) {
  SuggestionEntry entry;
  entry.id = reader["id"].string();
  entry.kind = reader["kind"].string();
  entry.title = reader["title"].string();
  entry.basedOn = reader.optionalString("basedOn");
  entry.nodeCount = reader["nodeCount"].integer();
  entry.note = reader["note"].string();
  entry.parent = reader.optionalString("parent");
  entry.status = reader["status"].string();
  entry.usedIn = reader.optionalString("usedIn");
  entry.agentName = reader.optionalString("agentName");
  return entry;
}

Json SuggestionList::toJSON() const {
  Json list = Json::array();
  for (const SuggestionEntry& entry : suggestions) list.push_back(entry.toJSON());
  return {{"project", project}, {"suggestions", std::move(list)}};
}

// Entries keep the order of the JSON array.
SuggestionList SuggestionList::fromJSON(const JSONReader& reader) {
  SuggestionList list;
  list.project = reader["project"].string();
  for (const JSONReader& element : reader["suggestions"].elements())
    list.suggestions.push_back(SuggestionEntry::fromJSON(element));
  return list;
}

// MARK: - Checks

void refuseStyling(const std::vector<NewNode>& trees) {
  // An explicit stack replaces recursion because this runs before planning has checked the nesting
  // depth. The pointers stay valid since `trees` is not changed during the walk.
  std::vector<const NewNode*> stack;
  for (const NewNode& tree : trees) stack.push_back(&tree);
  while (!stack.empty()) {
    const NewNode* node = stack.back();
    stack.pop_back();
    // One such field on any node, at any depth, ends the call with this single message; it is not
    // gathered with the other problems.
    if (node->category || node->colour || node->format) {
      throw AgentError(
          "Suggestions don't take `category`, `colour` or `format` yet; leave them out. Once the user places a "
          "suggestion, update_nodes can set them.");
    }
    if (node->children) {
      for (const NewNode& child : *node->children) stack.push_back(&child);
    }
  }
}

// MARK: - Tools

Resolved<SuggestionList> suggestNodes(const std::optional<std::string>& project, const std::optional<std::string>& ref,
                                      const std::vector<SuggestRequest>& suggestions,
                                      const AgentEnvironment& environment) {
  // An empty request and styling are refused before a session is opened.
  if (suggestions.empty()) throw AgentError("`suggestions` is empty; nothing to suggest.");
  std::vector<NewNode> trees;
  for (const SuggestRequest& item : suggestions) trees.push_back(item.node);
  refuseStyling(trees);

  // The checks need the session, since `parent` is looked up in its graph. Problems from all items
  // gather in `lines`, and storing happens only if that stays empty, so one bad item keeps out the
  // good ones too.
  return withSession(project, ref, environment, [&](ProjectSession& session) {
    std::vector<std::string> lines;
    std::vector<SuggestionLibrary::Item> items;
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
      const SuggestRequest& item = suggestions[i];
      const std::string path = "suggestions[" + std::to_string(i) + "]";
      try {
        // Each item is planned alone, so the limits on node count and depth apply per item, not to
        // the request as a whole. `related` entries are not resolved here;
        // SubtreeInsertion::transaction does that against the graph the suggestion is placed on.
        SubtreeInsertion::Plan plan = SubtreeInsertion::plan({item.node}, path);
        // The planner sees a list of one and names the root "suggestions[2][0]". The added index
        // means nothing to the caller, so "suggestions[2][0].children[1]" becomes
        // "suggestions[2].children[1]".
        for (const std::string& problem : plan.problems) lines.push_back(replacingAll(problem, path + "[0]", path));
      } catch (const AgentError& refusal) {
        // A size or depth refusal becomes one more line, so the remaining items are still checked.
        // suggestVersion, with a single list to plan, lets it end the call.
        lines.push_back(path + ": " + refusal.description());
      }

      std::optional<NodeHandle> parent;
      if (item.parent) {
        try {
          // Only the handle is kept from the node found; placement looks it up again in the
          // version shown at that time.
          parent = node(*item.parent, session.graph(), session.droppedHandles()).handle;
        } catch (const AgentError& missing) {
          lines.push_back(path + ".parent: " + missing.description());
        }
      } else if (item.node.text && !item.node.text->empty()) {
        // Reached only when no `parent` was given; one that was given but not found gets just the
        // line above.
        lines.push_back(path + ": `text` labels the connection to a parent, but there is no `parent`.");
      }

      // Trimmed before measuring, so surrounding blanks don't count against the limit. The length
      // is in grapheme clusters: an emoji made of several code points counts as one.
      std::string note = unicode::trimmingWide(item.note.value_or(""));
      if (std::size_t length = unicode::graphemeCount(note); length > maxNoteLength)
        lines.push_back(path + ": " + lengthProblem("note", length, maxNoteLength));
      // Pushed even when this item had problems; the refusal below then discards the whole list.
      items.push_back({item.node, std::move(note), parent});
    }
    if (!lines.empty()) refuseProblems(lines);

    // All items go in with one call, which gives them consecutive numbers in request order.
    SuggestionLibrary(session.store()).addSuggestions(items, ChangeOrigin::agent, environment.agentName, Date::now());
    return stored(session);
  });
}

Resolved<SuggestionList> suggestVersion(const std::optional<std::string>& project,
                                        const std::optional<std::string>& ref, const std::string& name,
                                        const std::optional<std::string>& note, const std::vector<NewNode>& nodes,
                                        const AgentEnvironment& environment) {
  // Unlike suggestNodes, every check here runs before a session is opened, because none of them
  // needs the project's graph.
  const std::string trimmedName = unicode::trimmingWide(name);
  const std::string trimmedNote = unicode::trimmingWide(note.value_or(""));
  refuseStyling(nodes);

  std::vector<std::string> lines;
  if (trimmedName.empty()) lines.push_back("`name` is required: a few words for this direction.");
  if (std::size_t length = unicode::graphemeCount(trimmedName); length > maxSuggestedNameLength)
    lines.push_back(lengthProblem("name", length, maxSuggestedNameLength));
  if (std::size_t length = unicode::graphemeCount(trimmedNote); length > maxNoteLength)
    lines.push_back(lengthProblem("note", length, maxNoteLength));
  if (nodes.empty()) lines.push_back("`nodes` is empty; a version needs at least one node.");
  // A planner refusal (too many nodes, too deep) ends the call here, alone.
  SubtreeInsertion::Plan plan = SubtreeInsertion::plan(nodes, "nodes");
  lines.insert(lines.end(), plan.problems.begin(), plan.problems.end());
  // With no graph and strict resolving, a `related` entry must be the `key` of another node in
  // this request. A handle of an existing node is a problem, since the suggested canvas is built
  // from an empty one.
  SubtreeInsertion::Resolution resolution = SubtreeInsertion::resolveRelated(plan.planned, nullptr, true);
  lines.insert(lines.end(), resolution.problems.begin(), resolution.problems.end());
  // Top-level nodes are those without `newParent`. They get no child-of connection for `text` to
  // label, while on a child the same field is accepted.
  for (const SubtreeInsertion::Planned& planned : plan.planned) {
    if (!planned.newParent && planned.spec.text && !planned.spec.text->empty())
      lines.push_back(planned.path + ": `text` labels the connection to a parent, but a top-level node has none.");
  }
  if (!lines.empty()) refuseProblems(lines);

  return withSession(project, ref, environment, [&](ProjectSession& session) {
    // The session's version becomes the base. The trees are stored as given, not as planned;
    // SuggestionLibrary::operations plans them again when the canvas is built.
    SuggestionLibrary(session.store())
        .addVersionSuggestion(nodes, trimmedName, trimmedNote, session.versionID(), ChangeOrigin::agent,
                              environment.agentName, Date::now());
    return stored(session);
  });
}

Resolved<SuggestionList> listSuggestions(const std::optional<std::string>& project,
                                         const std::optional<std::string>& ref, const AgentEnvironment& environment) {
  // Nothing was written, so this skips the checkpoint that `stored` makes.
  return withSession(project, ref, environment, [](ProjectSession& session) { return library(session); });
}

Resolved<SuggestionList> withdrawSuggestions(const std::optional<std::string>& project,
                                             const std::optional<std::string>& ref, const std::vector<std::string>& ids,
                                             const AgentEnvironment& environment) {
  if (ids.empty()) throw AgentError("`ids` is empty; nothing to withdraw.");
  std::vector<std::int64_t> numbers;
  // Every id is parsed before the session opens, and the first bad one ends the call, so a request
  // with one typo withdraws nothing. Duplicates are kept: "s3" and "3" pass the number 3 twice.
  for (const std::string& id : ids) {
    std::optional<std::int64_t> number = suggestionNumber(id);
    if (!number)
      throw AgentError("\"" + id + "\" isn't a suggestion id; ids look like s3 (see list_suggestions).");
    numbers.push_back(*number);
  }
  return withSession(project, ref, environment, [&](ProjectSession& session) {
    // The library is read in the same transaction before the rows are deleted, so an unreadable
    // payload in any suggestion stops the withdrawal.
    SuggestionLibrary(session.store()).withdrawSuggestions(numbers);
    return stored(session);
  });
}

}  // namespace quillmere::AgentTools
