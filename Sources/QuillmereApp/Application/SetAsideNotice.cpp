/*
 * Builds the two alerts about a -wal log that was moved aside: one for a log kept out of the
 * project being opened, one for a log left behind when its project file went away. Each function
 * writes its own message and the place the log was moved to, then hands that text to withTitles,
 * which ends it with the node titles the log holds. Nothing is shown or moved here; the alert is
 * returned to the caller.
 */
#include "Application/SetAsideNotice.hpp"

namespace quillmere {

namespace {

QString quoted(const std::string& name) { return QStringLiteral("\u201C") + QString::fromStdString(name) + QStringLiteral("\u201D"); }

// More would not fit an alert; the file keeps them all.
constexpr std::size_t titlesShown = 12;

/// The node titles `log` holds, after `text`.
QString withTitles(QString text, const SetAsideLog& log) {
  // No list and an empty list differ: without one the log could not be read, while an empty one
  // was read and names no node.
  if (!log.titles) {
    text += "\n\nWhat it holds could not be read.";
  } else if (log.titles->empty()) {
    text += "\n\nIt changes no node titles.";
  } else {
    text += "\n\nNode titles in it:";
    // The smaller of the two counts bounds the loop, so 15 titles give 12 lines and then "and 3
    // more".
    for (std::size_t i = 0; i < std::min(titlesShown, log.titles->size()); ++i)
      text += "\n" + QString::fromStdString((*log.titles)[i]);
    // Exactly 12 titles are listed in full, with no count line after them.
    if (log.titles->size() > titlesShown)
      text += "\n" + QStringLiteral("and %1 more").arg(static_cast<qulonglong>(log.titles->size() - titlesShown));
  }
  return text;
}

}  // namespace

Dialogs::Alert setAsideLogAlert(const SetAsideLog& log, const std::string& fileName) {
  Dialogs::Alert alert;
  alert.icon = Dialogs::Alert::Icon::information;
  alert.message = QStringLiteral("Changes of another file were kept out of ") + quoted(fileName) + ".";
  alert.informativeText = withTitles(
      QStringLiteral("The -wal file beside it held changes of ") +
          (log.anotherProject ? QStringLiteral("another project") : QStringLiteral("an older or newer copy of this project")) +
          ", so they were not read into it. It was moved to " + quoted(log.log.filename().string()) + " in " +
          QString::fromStdString(log.log.parent_path().string()) + ".",
      log);
  return alert;
}

Dialogs::Alert goneFileLogAlert(const SetAsideLog& log, const std::string& fileName) {
  Dialogs::Alert alert;
  // A warning, unlike the notice above: here the project file itself went away without these
  // changes.
  alert.icon = Dialogs::Alert::Icon::warning;
  alert.message = QStringLiteral("The latest changes to ") + quoted(fileName) +
                  " did not go with it when it was deleted or moved away on the disk.";
  alert.informativeText = withTitles(
      QStringLiteral("Another program kept them in the -wal file beside it, which stayed behind. That file was moved "
                     "to ") +
          quoted(log.log.filename().string()) + " in " + QString::fromStdString(log.log.parent_path().string()) +
          ". The canvas still shows them: choose Save\u2026 to write it to a file again.",
      log);
  return alert;
}

}  // namespace quillmere
