// The errors of the SQLite layer: a failed SQLite call or one of the layer's own refusals, a write
// refused because the file at the connection's path is no longer the one it opened, and a
// connection's latest commits dropped because the -wal holding them left the path.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Error.hpp"
#include "Platform/Time.hpp"

namespace quillmere {

/// A failed SQLite call, or one of this layer's own refusals (code 21).
/// what() is the description "SQLite error <code>: <message>"; the localized description (what
/// alerts show) is the message alone.
class SQLiteError : public LocalizedError {
 public:
  /// The code of the layer's own refusals ("database is closed", "empty statement: ...").
  static constexpr int misuse = 21;

  SQLiteError(int code, std::string message);
  /// An error of the connection to `file`, which it names to whoever words it for a person.
  SQLiteError(int code, std::string message, std::filesystem::path file);

  /// The extended result code SQLite returned, or 21 for the layer's own refusals.
  int code() const { return code_; }
  const std::string& message() const { return message_; }
  /// The database file the failing connection was opened on; empty when not known. No part of
  /// equality or of either description.
  const std::filesystem::path& file() const { return file_; }
  /// "SQLite error " + code + ": " + message.
  std::string description() const { return what(); }
  /// The message alone.
  std::string localizedDescription() const override { return message_; }
  /// The primary result code (code & 255): 5 for every kind of busy, 26 for "not a database".
  int primaryCode() const { return code_ & 255; }

  friend bool operator==(const SQLiteError& a, const SQLiteError& b) {
    return a.code_ == b.code_ && a.message_ == b.message_;
  }

 private:
  int code_;
  std::string message_;
  std::filesystem::path file_;
};

/// A write refused because the file at the connection's path is no longer the file it opened: it
/// was deleted, or another file (a copy synced or checked out over it) took its place. Nothing was
/// written into either file. Its text stays the file-system error's ("the project file no longer
/// exists"), which is what assistants read.
class FileNotAtPathError : public std::filesystem::filesystem_error {
 public:
  FileNotAtPathError(std::filesystem::path file, bool replaced);
  /// True when another file is at the path now, false when nothing is.
  bool replaced() const { return replaced_; }

 private:
  bool replaced_;
};

/// The -wal beside the file was deleted or replaced while it held this connection's latest commits
/// (a reader kept them there), and they could not be made again in the file at the path: somebody
/// changed the same rows since, the file may be another copy written over it in place since, or the
/// connection ended before the file could take them (a full disk, a read-only folder). They were
/// dropped. The connection shares the files at the path again; every later write is kept.
class CommitsDroppedError : public LocalizedError {
 public:
  explicit CommitsDroppedError(std::filesystem::path file);
  const std::filesystem::path& file() const { return file_; }
  std::string localizedDescription() const override;
  /// The titles the dropped commits had set, as the person typed them (empty when not known).
  const std::vector<std::string>& titles() const { return titles_; }
  void setTitles(std::vector<std::string> titles) { titles_ = std::move(titles); }
  /// The nodes (their ids as text) the dropped commits added or changed, when known: other
  /// programs' nodes that went with the same log are none of them.
  const std::optional<std::set<std::string>>& ownNodes() const { return ownNodes_; }
  void setOwnNodes(std::set<std::string> nodes) { ownNodes_ = std::move(nodes); }
  /// Whether the file, read again after they went, holds another project or an older copy of this
  /// one (written over it in place): the text then names the copy, not the files beside it.
  bool copiedOver() const { return copiedOver_; }
  void setCopiedOver(bool copiedOver) { copiedOver_ = copiedOver; }
  /// Whether they were dropped because the file was written where the log and index that held them
  /// could not see it (or that could not be told), rather than for rows changed since.
  bool writtenOutside() const { return writtenOutside_; }
  void setWrittenOutside(bool writtenOutside) { writtenOutside_ = writtenOutside; }
  /// When those watching the file (the window that drew the changes) were told, if they were told
  /// as the drop was decided: whoever answers it later tells them again only as of then.
  const std::optional<Date>& announcedAt() const { return announcedAt_; }
  void setAnnouncedAt(Date at) { announcedAt_ = at; }

 private:
  std::filesystem::path file_;
  bool copiedOver_ = false;
  bool writtenOutside_ = false;
  std::optional<Date> announcedAt_;
  std::vector<std::string> titles_;
  std::optional<std::set<std::string>> ownNodes_;
};

}  // namespace quillmere
