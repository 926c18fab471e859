// What the canvas window says of its open file as it stands on the disk: deleted, moved with its
// folder, reached through a link that was removed, or read-only. Plain decisions and texts, each
// notice in its forms from the whole text to the fewest words, so that a narrow canvas still reads
// what matters.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Canvas/Breadcrumb.hpp"

namespace quillmere {

/// The notice in the canvas window when the open file was deleted on disk, or moved (with its
/// folder) to `movedTo`, in its forms from the whole text to the fewest words: each says what to do
/// (Save…), the file's name and what happened (where it went), and a narrow canvas shortens the
/// name in its middle and the place at its head only in the last.
std::vector<NoticeForm> fileGoneNoticeForms(const std::string& fileName,
                                            const std::optional<std::filesystem::path>& movedTo = std::nullopt);
/// The whole text of that notice.
QString fileGoneNotice(const std::string& fileName, const std::optional<std::filesystem::path>& movedTo = std::nullopt);
/// What became of the link a file was opened through: removed, or made to lead to another file
/// (`ln -sfn`).
enum class LinkChange { removed, retargeted };
/// The notice when the link `linkName` the file was opened through was removed, or leads to another
/// file now, while the file it led to, at `target`, is still there: what happened, and that a click
/// goes on at that file. Every form keeps "link" and "Go on"; the path shortens at its head, the
/// link's name in its middle.
std::vector<NoticeForm> linkRemovedNoticeForms(const std::string& linkName, const std::filesystem::path& target,
                                               LinkChange change = LinkChange::removed);
/// The whole text of that notice.
QString linkRemovedNotice(const std::string& linkName, const std::filesystem::path& target,
                          LinkChange change = LinkChange::removed);
/// What an edit refused after that link changed says: the link and what became of it, that the
/// change was not saved, and where the file it led to still is.
QString linkRemovedRefusal(const std::string& linkName, const std::filesystem::path& target,
                           LinkChange change = LinkChange::removed);
/// The button that goes on at that file: "Go on at “plan.qmere”".
QString goOnAtTitle(const std::filesystem::path& target);

/// What the canvas window says of its open file from where the file stands now.
struct FileStanding {
  bool gone = false;                             // not at its path: nothing more is saved into it
  std::optional<std::filesystem::path> movedTo;  // where it went with its folder, when known
  std::filesystem::path titled;                  // the path the window title names
  QString notice;                                // the gone-file notice; empty while at its path
  bool linkRemoved = false;                      // only the link it was opened through went
  bool linkRetargeted = false;                   // that link leads to another file now
  friend bool operator==(const FileStanding&, const FileStanding&) = default;
};
/// From whether the file opened at `opened` still stands there and where the open connection
/// finds it now (`heldAt`; none once it is deleted). A file back at its path is told as at its path.
/// Opened through a link that led to `linkTarget`, and still held there, only the link changed: it
/// went, or it leads to `linkLeadsTo` now, another file.
FileStanding fileStanding(const std::filesystem::path& opened, bool atItsPath,
                          const std::optional<std::filesystem::path>& heldAt,
                          const std::optional<std::filesystem::path>& linkTarget = std::nullopt,
                          const std::optional<std::filesystem::path>& linkLeadsTo = std::nullopt);
/// Where `opened` leads when a symbolic link (the file's own, or a folder's on its way) stands on
/// the way there; none when the path names the file directly.
std::optional<std::filesystem::path> linkTargetOf(const std::filesystem::path& opened);

/// What the window says, once, of a file opened read-only on a medium that cannot be written: in
/// every form it names the file and says "read-only".
std::vector<NoticeForm> readOnlyNoticeForms(const std::string& fileName);
/// The whole text of that notice.
QString readOnlyNotice(const std::string& fileName);
/// Ends the window title of a file opened read-only.
inline constexpr char readOnlyTitleSuffix[] = " \u2014 read-only";

}  // namespace quillmere
