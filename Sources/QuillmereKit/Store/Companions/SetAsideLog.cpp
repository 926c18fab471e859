// A log set aside for a file: its name, what it holds, whether the person was told (see
// SetAsideLog.hpp).
#include "Store/Companions/SetAsideLog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "Operations/GraphOperation.hpp"
#include "Platform/Files.hpp"
#include "Store/Companions/Companions.hpp"
#include "Store/Companions/LogFrames.hpp"

namespace quillmere {

namespace {

constexpr std::string_view projectExtension = ".qmere";
constexpr std::size_t uuidLength = 36;

/// A row of the nodes table of any format (ten columns at first, eighteen now): its id and version
/// id as UUID texts, its handle and shape as integers, its title eighth. Nothing for any other row.
struct NodeRow {
  std::string id;
  std::string title;
};

std::optional<NodeRow> nodeRow(const LoggedRow& row) {
  const std::vector<LoggedValue>& columns = row.columns;
  if (columns.size() < 10) return std::nullopt;
  const std::string* id = columns[0].text();
  const std::string* version = columns[1].text();
  const std::string* title = columns[7].text();
  if (!id || !version || !title || id->size() != uuidLength || version->size() != uuidLength) return std::nullopt;
  if (!columns[2].integer() || !columns[3].integer()) return std::nullopt;
  return NodeRow{*id, *title};
}

/// What the log's own commits did, read from every image it holds: of each node its earliest title
/// in the log, and, where our programs wrote the log, of each node its undo log's first step names
/// the title it had before the log (empty for a node the log added).
struct LogHistory {
  std::map<std::string, std::pair<std::int64_t, std::string>> earliest;
  // Nothing when the log holds no step of our undo log.
  std::optional<std::map<std::string, std::optional<std::string>>> before;
};

/// The steps of the undo log that the log's commits added: those from the first number the log
/// hands out (each commit adds at most one step, so the first image of the counter names the
/// first commit's own step).
LogHistory logHistory(const std::filesystem::path& log) {
  LogHistory history;
  std::optional<std::pair<std::int64_t, std::int64_t>> firstStep;  // frame, number
  std::map<std::pair<std::int64_t, std::int64_t>, std::string> steps;
  forEachLoggedRow(log, LoggedImages::every, [&](const LoggedRow& row) {
    const std::vector<LoggedValue>& columns = row.columns;
    if (const std::optional<NodeRow> node = nodeRow(row)) {
      const auto [found, added] = history.earliest.try_emplace(node->id, row.frame, node->title);
      if (!added && row.frame < found->second.first) found->second = {row.frame, node->title};
      return;
    }
    // The undo log's counter (sqlite_sequence), and its steps' operations.
    if (columns.size() == 2 && columns[0].text() && *columns[0].text() == "transactions" && columns[1].integer()) {
      if (!firstStep || row.frame < firstStep->first) firstStep = std::pair{row.frame, *columns[1].integer()};
      return;
    }
    if (columns.size() == 3 && columns[0].integer() && columns[1].integer() && columns[2].text())
      steps.try_emplace({*columns[0].integer(), *columns[1].integer()}, *columns[2].text());
  });
  if (!firstStep) return history;
  history.before.emplace();
  for (auto step = steps.lower_bound({firstStep->second, 0}); step != steps.end(); ++step) {
    try {
      const GraphOperation operation = GraphOperation::fromJSONText(step->second);
      if (const auto* inserted = std::get_if<GraphOperation::InsertNode>(&operation.payload))
        history.before->try_emplace(inserted->node.id.string(), std::nullopt);
      else if (const auto* renamed = std::get_if<GraphOperation::SetLabel>(&operation.payload))
        history.before->try_emplace(renamed->node.string(), renamed->from);
    } catch (...) {
      // A step cut short on its page, or of a format this build does not read: it names no title.
    }
  }
  return history;
}

std::mutex noted;
std::map<std::filesystem::path, SetAsideLog>& notedLogs() {
  static std::map<std::filesystem::path, SetAsideLog> logs;
  return logs;
}

}  // namespace

std::filesystem::path setAsideLogPath(const std::filesystem::path& base) {
  std::string name = base.filename().string();
  if (name.size() > projectExtension.size() && name.ends_with(projectExtension))
    name.resize(name.size() - projectExtension.size());
  return base.parent_path() / (name + ".set-aside.qmere-wal");
}

bool isSetAsideLog(const std::filesystem::path& log) { return log.filename().string().ends_with(".set-aside.qmere-wal"); }

std::optional<SetAsideLog> describeLog(const std::filesystem::path& log, const std::optional<std::string>& projectID,
                                       const std::map<std::string, std::string>& titles) {
  // Of each node, and of the project id, the latest frame's row.
  std::map<std::string, std::pair<std::int64_t, std::string>> nodes;
  std::optional<std::pair<std::int64_t, std::string>> logged;
  const std::optional<std::int64_t> committed = forEachLoggedRow(log, LoggedImages::latest, [&](const LoggedRow& row) {
    if (const std::optional<NodeRow> node = nodeRow(row)) {
      auto& latest = nodes[node->id];
      if (row.frame >= latest.first) latest = {row.frame, node->title};
      return;
    }
    if (row.columns.size() == 2 && row.columns[0].text() && *row.columns[0].text() == "project_id" &&
        row.columns[1].text() && (!logged || row.frame > logged->first))
      logged = std::pair{row.frame, *row.columns[1].text()};
  });
  if (!committed) return std::nullopt;
  SetAsideLog described;
  described.log = log;
  described.anotherProject = logged && projectID && logged->second != *projectID;
  // Told: what the file lacks of the log's own changes. A log our programs wrote names, in its undo
  // log, each title its commits added or renamed and the one before; the file beside it may be
  // another copy, whose titles differ for other reasons. Other programs' rows are judged by what the
  // log changed between its own images. A log with no step of ours is judged against the file.
  const LogHistory history = logHistory(log);
  std::set<std::string> changed;
  for (const auto& [id, latest] : nodes) {
    const auto found = titles.find(id);
    if (found != titles.end() && found->second == latest.second) continue;
    if (!history.before) {
      changed.insert(latest.second);
      continue;
    }
    if (const auto step = history.before->find(id); step != history.before->end()) {
      if (step->second != latest.second) changed.insert(latest.second);
    } else if (const auto first = history.earliest.find(id);
               first != history.earliest.end() && first->second.second != latest.second) {
      changed.insert(latest.second);
    }
  }
  described.titles = std::vector<std::string>(changed.begin(), changed.end());
  return described;
}

std::optional<SetAsideLog> untoldSetAsideLog(const std::filesystem::path& url,
                                             const std::optional<std::string>& projectID,
                                             const std::map<std::string, std::string>& titles) {
  try {
    const std::filesystem::path base = resolvedPath(url);
    const std::filesystem::path log = setAsideLogPath(base);
    struct stat status {};
    // Told already: nobody can write it.
    if (::stat(log.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0)
      return std::nullopt;
    // Told by whoever set it aside, in this process, no more.
    {
      std::lock_guard lock(noted);
      notedLogs().erase(base);
    }
    std::optional<SetAsideLog> described = describeLog(log, projectID, titles);
    if (!described) described = SetAsideLog{base, log, false, std::nullopt};
    described->file = base;
    return described;
  } catch (...) {
    return std::nullopt;
  }
}

void markSetAsideLogTold(const std::filesystem::path& log) {
  struct stat status {};
  if (::stat(log.c_str(), &status) == 0) ::chmod(log.c_str(), status.st_mode & 07555);
}

void markSetAsideLogUntold(const std::filesystem::path& log) {
  struct stat status {};
  if (::stat(log.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0)
    ::chmod(log.c_str(), (status.st_mode & 07777) | S_IWUSR);
}

void noteSetAsideLog(SetAsideLog log) {
  std::lock_guard lock(noted);
  notedLogs()[log.file] = std::move(log);
}

std::optional<SetAsideLog> takeSetAsideLog(const std::filesystem::path& url) {
  try {
    const std::filesystem::path base = resolvedPath(url);
    std::lock_guard lock(noted);
    auto found = notedLogs().find(base);
    if (found == notedLogs().end()) return std::nullopt;
    SetAsideLog log = std::move(found->second);
    notedLogs().erase(found);
    return log;
  } catch (...) {
    return std::nullopt;
  }
}

std::string setAsideLogNote(const SetAsideLog& log, const std::string& label, const std::string& logLabel) {
  std::string text = "A -wal file beside " + label + " held changes of " +
                     (log.anotherProject ? "another project" : "another copy of this project") +
                     ", so they were not read into it; the file was moved to " + logLabel;
  if (!log.titles) return text + ".";
  if (log.titles->empty()) return text + " (it changes no node titles).";
  constexpr std::size_t named = 10;
  text += " (node titles in it: ";
  for (std::size_t i = 0; i < std::min(named, log.titles->size()); ++i) text += (i > 0 ? ", \"" : "\"") + (*log.titles)[i] + "\"";
  if (log.titles->size() > named) text += " and " + std::to_string(log.titles->size() - named) + " more";
  return text + ").";
}

}  // namespace quillmere
