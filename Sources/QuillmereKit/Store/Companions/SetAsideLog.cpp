// A log set aside for a file: its name, what it holds, whether the person was told (see
// SetAsideLog.hpp).
#include "Store/Companions/SetAsideLog.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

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
  std::set<std::string> changed;
  for (const auto& [id, latest] : nodes) {
    const auto found = titles.find(id);
    if (found == titles.end() || found->second != latest.second) changed.insert(latest.second);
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
