// The tool layer of the protocol server: one table of tools, each row holding the tool's catalogue
// entry beside its handler; the typed readers that turn JSON arguments into a tool's parameters with
// the sentences an assistant reads when they are wrong; the shaping of results (structured, text
// only, tool error); and the post-step that tells the assistant which file it worked on, adds a
// note when that is not the file the user is viewing or comments are waiting, and records the
// activity the application watches. A tool failure is always a result marked as an error, never a
// protocol error.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Store/FailureText.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Platform/JSON.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

/// One accepted tools/call as a handler sees it.
struct ToolCall {
  /// The name as the client sent it (a catalogue name or a former name).
  std::string name;
  /// The arguments object (empty when the client sent none or not an object); not copied, since a
  /// request can be large.
  const Json& arguments;
  /// "project" and "ref" when they are texts; a value of another type counts as absent.
  std::optional<std::string> project;
  std::optional<std::string> ref;
  const AgentEnvironment& environment;

  /// The argument's value, or null when the key is absent (a JSON null is returned as present).
  const Json* argument(std::string_view key) const;
};

/// Latest changes to a file that could not be kept: the titles they had set, and when the window
/// that drew them was told, if it was told as the drop was decided (an idle server's).
struct DroppedChanges {
  std::filesystem::path file;
  std::vector<std::string> titles;
  std::optional<Date> announcedAt;
};

/// What a handler hands back: the tool result, and the project file the tool itself worked on.
struct ToolOutcome {
  Json result;
  /// The file as the tool resolved it, so the post-step names the same file even when the user
  /// switches files during the call. Absent for tools about no file (list_projects, create_canvas).
  std::optional<std::filesystem::path> file;
  /// Writes the structured content as compact JSON text at the end of a buffer, when the tool
  /// writes it directly (get_scene: a whole canvas, whose tree costs several times its text), with
  /// the given members (sorted by key) at their sorted places; returns the byte ranges the members
  /// took, separating commas included. The content without them is also the text content, so
  /// `result` holds neither: the reply is written straight into its own buffer. The record has no
  /// "file" or "note" of its own. Throws only what writing JSON throws.
  using ContentWriter = std::function<std::vector<std::pair<std::size_t, std::size_t>>(
      std::string& out, const std::vector<std::pair<std::string, std::string>>& members)>;
  ContentWriter writeContent = nullptr;
  /// About how many bytes writeContent writes, to reserve the reply's buffer once.
  std::size_t contentSizeHint = 0;
  /// What the post-step adds to encoded content: members of the record ("file", "note") as JSON
  /// texts, and the note's line before the text content.
  std::vector<std::pair<std::string, std::string>> contentMembers{};
  std::string notePrefix{};
  /// Set when the call answers that the latest changes to a file could not be kept, recorded for
  /// the window that drew them.
  std::optional<DroppedChanges> dropped{};
};

/// A tool's body as the table calls it. Throws whatever the tool throws; the table turns every
/// failure into a tool error.
using ToolHandler = std::function<ToolOutcome(const ToolCall&)>;

/// One row of the tool table.
struct ToolEntry {
  std::string_view name;
  /// The catalogue entry (ToolCatalog).
  Json (*definition)();
  /// Empty while the tool's body is not part of this build: calls get the not-available error.
  ToolHandler handler;
};

namespace ToolCalls {

/// The tools in catalogue order.
const std::vector<ToolEntry>& table();
/// The catalogue of tools/list: every row's definition, in order; built once.
const Json& catalogue();
/// Names that tools/call accepts though the catalogue does not list them: fork_version.
const std::set<std::string, std::less<>>& formerNames();
/// Tools whose calls are recorded as writes (former names included).
const std::set<std::string, std::less<>>& writingTools();
/// Whether tools/call accepts the name: a catalogue name or a former name.
bool accepts(std::string_view name);

/// Runs the tool and, after a success about a project file, the post-step. Never throws.
Json call(const std::string& name, const Json& arguments, const AgentEnvironment& environment);
/// The same result as compact JSON text, written without rebuilding directly written content as a
/// tree. Throws JSONWriteError only when the result cannot be written.
/// The text is written after `head` (a reply's envelope) in the same buffer.
std::string callEncoded(const std::string& name, const Json& arguments, const AgentEnvironment& environment,
                        std::string_view head = {});
/// After a successful call about a project file (every tool but list_projects and create_canvas):
/// sets "file" (the file's label) and "note" in the structured content (a note the record has of
/// its own follows ours after a space), puts "Note: " and the note
/// before the text, and records the activity. A tool error or an outcome without a file passes
/// unchanged. Never throws.
Json postStep(const std::string& name, ToolOutcome outcome, const AgentEnvironment& environment);
/// Records the drop as the assistant's latest activity about its file, dated when it was announced
/// (or now): the window showing the file drew what went, and tells the person once. Never throws.
void recordDroppedChanges(const DroppedChanges& dropped, const AgentEnvironment& environment) noexcept;
/// Runs the tool only: reads project and ref, picks the row (a former name picks its successor),
/// calls the handler and turns any failure into a tool error. Never throws.
ToolOutcome run(const std::string& name, const Json& arguments, const AgentEnvironment& environment);

/// {"content": [{"type": "text", "text": text}], "structuredContent": record}; the text is the
/// compact JSON of the record unless `empty` is given.
Json structured(Json record, std::optional<std::string> empty = std::nullopt);
/// The same with the record's compact JSON already written by the caller.
Json structuredWithText(Json record, std::string text);
/// {"content": [{"type": "text", "text": text}]}.
Json textOnly(std::string text);
/// {"content": [{"type": "text", "text": text}], "isError": true}.
Json toolError(const std::string& text);
/// The text a failure shows the assistant: an AgentError's description; for a file-system error the
/// file, what was being done and the system's reason; else failureText. Files are named by their
/// path in the repository (outside it by their file name), never by an absolute path.
/// `about`: the project file the tool worked on, named for damage found in its rows; `step`: whether
/// the tool changes files or only reads them.
std::string errorText(const std::exception& error, const AgentEnvironment& environment,
                      const std::optional<std::filesystem::path>& about = std::nullopt,
                      FailedStep step = FailedStep::change);
/// The same outside any repository: files are named by their file name.
std::string errorText(const std::exception& error);

/// The note about what the user is viewing, or nothing when it is this file (compared as real
/// paths) or unknown.
std::optional<std::string> note(const std::filesystem::path& file, const AgentEnvironment& environment);
/// "The user posted N comment(s) for you on this file; call get_comments." when N > 0.
std::optional<std::string> commentsNote(const std::filesystem::path& file, const AgentEnvironment& environment);
/// The note about a -wal file this server set aside beside the project file (it held another
/// copy's or another project's changes), told once: in the first answer about the file after it.
std::optional<std::string> setAsideNote(const std::filesystem::path& file, const AgentEnvironment& environment);
/// The posted, unread comments of the project file; 0 on any failure. Never creates the comments
/// database.
std::int64_t waitingCommentCount(const std::filesystem::path& file, const AgentEnvironment& environment);

/// The text of the prompt "comments". Throws the failure whose text prompts/get reports.
std::string commentsPrompt(const std::optional<std::string>& project, const AgentEnvironment& environment);

// Argument readers. `value` is null for an absent argument. Each throws AgentError with the
// sentence the assistant reads.

/// Absent or null: nothing; a text unchanged; else "`arg` must be <expected>.".
std::optional<std::string> optionalString(const Json* value, std::string_view argument, std::string_view expected);
/// As optionalString; then absent or blank (spaces and tabs) is "`arg` is required: <expected>.".
std::string requiredString(const Json* value, std::string_view argument, std::string_view expected);
/// Absent: `fallback`; a JSON boolean; else "`arg` must be true or false.".
bool optionalBoolean(const Json* value, std::string_view argument, bool fallback = false);
/// A JSON array of texts; else AgentError(message). Absent is the error unless `fallback` is given.
std::vector<std::string> stringArray(const Json* value, const std::string& message,
                                     std::optional<std::vector<std::string>> fallback = std::nullopt);

/// The sentence for a failed strict decoding of an argument's array (see decodeList).
std::string decodingFailureText(std::string_view argument, std::string_view expected, const std::exception& error);

/// A JSON array decoded element by element with the type's strict decoder; element i is read at
/// the coding path [i]. Not an array: "`arg` must be an array of <expected>."; a decoder's
/// refusal passes its own text; a wrong type or null: "<arg><path> should be <what>."; a missing
/// key: "<arg><path>: missing `key`.".
template <class T, class Decode>
std::vector<T> decodeList(const Json* value, std::string_view argument, std::string_view expected, Decode decode) {
  if (value == nullptr || !value->is_array())
    throw AgentError("`" + std::string(argument) + "` must be an array of " + std::string(expected) + ".");
  try {
    std::vector<T> list;
    JSONReader reader(*value);
    for (const JSONReader& element : reader.elements()) list.push_back(decode(element));
    return list;
  } catch (const std::exception& error) {
    throw AgentError(decodingFailureText(argument, expected, error));
  }
}

/// Connection requests, decoded with their strict decoder: an unknown key gives "<arg>: <refusal>.
/// Allowed keys: type, child, parent, from, to, text."; anything else "<arg> must be objects whose
/// values are strings (handles like n7).". The caller has checked that the value is an array.
template <class T, class Decode>
std::vector<T> connectRequests(const Json& array, std::string_view argument, Decode decode) {
  try {
    std::vector<T> list;
    JSONReader reader(array);
    for (const JSONReader& element : reader.elements()) list.push_back(decode(element));
    return list;
  } catch (const SceneDocument::Invalid& refusal) {
    throw AgentError(std::string(argument) + ": " + refusal.description() +
                     ". Allowed keys: type, child, parent, from, to, text.");
  } catch (const std::exception&) {
    throw AgentError(std::string(argument) + " must be objects whose values are strings (handles like n7).");
  }
}

}  // namespace ToolCalls
}  // namespace quillmere
