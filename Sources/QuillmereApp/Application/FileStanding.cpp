/*
 * Decides how the open file stands from the paths its caller found, and words the notice that goes
 * with it. fileStanding() takes the first case that fits (at its path, only the link changed,
 * moved, gone) and fills in the whole text of that case. The builders of notice forms list them
 * from the longest to the shortest, and the whole-text functions rely on that order by taking the
 * front one. No state is kept between calls.
 */
#include "Application/FileStanding.hpp"

#include "Platform/Files.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Compares the standardized paths, not the identity of the files behind them.
bool samePath(const fs::path& a, const fs::path& b) { return standardizedPath(a) == standardizedPath(b); }

}  // namespace

std::vector<NoticeForm> fileGoneNoticeForms(const std::string& fileName, const std::optional<fs::path>& movedTo) {
  using Cut = NoticePiece::Cut;
  // The fewest words, for a canvas between both panes: the name, what happened, what to do.
  const auto tersely = [](const NoticePiece& name, const QString& what) {
    // Only the opening quote is added here; the text in `what` has to start with the closing one,
    // as it does for `form` below.
    return NoticeForm{{QStringLiteral("\u201C")}, name, {what}};
  };
  // What to do, the file and what happened stay in every form; the words around them go first.
  const QString action = QStringLiteral("Choose Save\u2026");
  const QString again = QStringLiteral(" to write the canvas to a file again");
  const NoticePiece name{qtext(fileName), Cut::middle};
  const auto form = [&](const QString& lead, std::vector<NoticePiece> what) {
    NoticeForm made{{lead + QStringLiteral(": \u201C")}, name};
    made.insert(made.end(), what.begin(), what.end());
    return made;
  };
  if (movedTo) {
    const NoticePiece path{qtext(movedTo->string()), Cut::head};
    // The file's name already stands earlier in the form, so the folder alone still tells the
    // place: /b for /b/plan.qmere.
    const NoticePiece folder{qtext(movedTo->parent_path().string()), Cut::head};
    const QString moved = QStringLiteral("\u201D was moved on disk to \u201C");
    const NoticePiece window{QStringLiteral("\u201D, and nothing more is saved into it from this window.")};
    // Each form gives up one thing more: the reminder about saving, the words after "Save…", the
    // file name in the path, and at last the place itself. For plan.qmere the last reads
    // “plan.qmere” moved · Save….
    return {form(action + again, {{moved}, path, window}),
            form(action + again, {{moved}, path, {QStringLiteral("\u201D.")}}),
            form(action, {{moved}, path, {QStringLiteral("\u201D.")}}),
            form(action, {{QStringLiteral("\u201D was moved into \u201C")}, folder, {QStringLiteral("\u201D.")}}),
            tersely(name, QStringLiteral("\u201D moved \u00B7 Save\u2026"))};
  }
  // Without a known new place, a deletion can't be told from a move, so all but the shortest form
  // name both.
  const QString deleted = QStringLiteral("\u201D was deleted or moved away");
  return {form(action + again, {{deleted + QStringLiteral(" on disk, and nothing more is saved into it.")}}),
          form(action + again, {{deleted + QStringLiteral(" on disk.")}}),
          form(action, {{deleted + QStringLiteral(" on disk.")}}),
          form(action, {{deleted + QStringLiteral(".")}}),
          tersely(name, QStringLiteral("\u201D deleted \u00B7 Save\u2026"))};
}

QString fileGoneNotice(const std::string& fileName, const std::optional<fs::path>& movedTo) {
  return noticeText(fileGoneNoticeForms(fileName, movedTo).front());
}

std::vector<NoticeForm> linkRemovedNoticeForms(const std::string& linkName, const fs::path& target,
                                               LinkChange change) {
  using Cut = NoticePiece::Cut;
  const NoticePiece link{qtext(linkName), Cut::middle};
  const NoticePiece path{qtext(target.string()), Cut::head};
  const NoticePiece name{qtext(target.filename().string()), Cut::middle};
  const bool removed = change == LinkChange::removed;
  const QString became = removed ? QStringLiteral("was removed") : QStringLiteral("now leads to another file");
  const QString tersely = removed ? QStringLiteral("removed") : QStringLiteral("changed");
  const auto form = [](std::vector<NoticePiece> pieces) { return NoticeForm(std::move(pieces)); };
  // The explanation goes first, then the path shrinks to the target's file name, and at last the
  // link's name goes. With a removed link to /srv/plan.qmere the last form reads: Link removed ·
  // Go on at “plan.qmere”.
  return {form({{QStringLiteral("The link \u201C")}, link,
                {QStringLiteral("\u201D this file was opened through ") + became +
                 QStringLiteral(". Go on at the file it led to, \u201C")},
                path, {QStringLiteral("\u201D, which is still there.")}}),
          form({{QStringLiteral("The link \u201C")}, link,
                {QStringLiteral("\u201D ") + became + QStringLiteral(". Go on at \u201C")}, path,
                {QStringLiteral("\u201D.")}}),
          form({{QStringLiteral("Link \u201C")}, link,
                {QStringLiteral("\u201D ") + tersely + QStringLiteral(" \u00B7 Go on at \u201C")}, name,
                {QStringLiteral("\u201D")}}),
          form({{QStringLiteral("Link ") + tersely + QStringLiteral(" \u00B7 Go on at \u201C")}, name,
                {QStringLiteral("\u201D")}})};
}

QString linkRemovedNotice(const std::string& linkName, const fs::path& target, LinkChange change) {
  return noticeText(linkRemovedNoticeForms(linkName, target, change).front());
}

QString linkRemovedRefusal(const std::string& linkName, const fs::path& target, LinkChange change) {
  const QString became =
      change == LinkChange::removed ? QStringLiteral("was removed") : QStringLiteral("now leads to another file");
  return QStringLiteral("The link \u201C") + qtext(linkName) + QStringLiteral("\u201D this file was opened through ") +
         became +
         QStringLiteral(", so the change was not saved. The file it led to is still at \u201C") +
         qtext(target.string()) + QStringLiteral("\u201D: go on there to keep changing it.");
}

QString goOnAtTitle(const fs::path& target) {
  return QStringLiteral("Go on at \u201C") + qtext(target.filename().string()) + QStringLiteral("\u201D");
}

// A link shows as a difference between the resolved and the standardized path. Ask while the link
// still stands: once it is removed, its path no longer tells where it led.
std::optional<fs::path> linkTargetOf(const fs::path& opened) {
  const fs::path target = resolvedPath(opened);
  if (target == standardizedPath(opened)) return std::nullopt;
  return target;
}

FileStanding fileStanding(const fs::path& opened, bool atItsPath, const std::optional<fs::path>& heldAt,
                          const std::optional<fs::path>& linkTarget, const std::optional<fs::path>& linkLeadsTo) {
  // At its path nothing else counts: the other arguments are not looked at, and the empty notice
  // means there is nothing to say.
  if (atItsPath) return {false, std::nullopt, opened, QString()};
  const std::string name = opened.filename().string();
  // The file is still where the link led: only the way to it went, or leads elsewhere now.
  if (heldAt && linkTarget && samePath(*heldAt, *linkTarget) && !samePath(*heldAt, opened)) {
    // Opened as /a/now.qmere, held at /srv/plan.qmere and with the link leading to /srv/new.qmere,
    // this gives the retargeted notice and the title /srv/plan.qmere. Without a `linkLeadsTo` the
    // link counts as removed. Just one of the two link flags is set in either case.
    if (linkLeadsTo && !samePath(*linkLeadsTo, *heldAt))
      return {true, heldAt, *heldAt, linkRemovedNotice(name, *heldAt, LinkChange::retargeted), false, true};
    return {true, heldAt, *heldAt, linkRemovedNotice(name, *heldAt), true};
  }
  // Reached only when the link case did not fit, so here the file itself went elsewhere; the title
  // follows it to the new place.
  if (heldAt && !samePath(*heldAt, opened)) return {true, heldAt, *heldAt, fileGoneNotice(name, heldAt)};
  // Also taken when `heldAt` still names the opened path: giving that as the new place would tell
  // nothing, so `movedTo` stays empty and the title keeps the old path.
  return {true, std::nullopt, opened, fileGoneNotice(name)};
}

std::vector<NoticeForm> readOnlyNoticeForms(const std::string& fileName) {
  // The name shortens in its middle; "read-only" stays whole in every form.
  const NoticePiece name{qtext(fileName), NoticePiece::Cut::middle};
  // The first form adds what read-only means, the second only states it, and the last drops the
  // verb and the full stop.
  return {{{QStringLiteral("\u201C")}, name, {QStringLiteral("\u201D is read-only: nothing in it can be changed.")}},
          {{QStringLiteral("\u201C")}, name, {QStringLiteral("\u201D is read-only.")}},
          {{QStringLiteral("\u201C")}, name, {QStringLiteral("\u201D read-only")}}};
}

QString readOnlyNotice(const std::string& fileName) { return noticeText(readOnlyNoticeForms(fileName).front()); }

}  // namespace quillmere
