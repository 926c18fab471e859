// The sidebar at the project window's left: in one outline, the project's versions as a tree of
// copies (tab "Versions") or the project files of the folder it belongs to, grouped by folder (tab
// "Files"), with one button under it ("New Version" or "New File"). Selecting a row switches the
// canvas to that version or opens that file; a version row's context menu copies, renames, deletes
// and compares. Its items are rebuilt from the versions controller and the files source on every
// reload; the chosen tab lives only in the preference "sidebarTab". The decisions are the plain
// functions below, so they can be tested as tables.
#pragma once

#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Model/ProjectMetadata.hpp"
#include "System/Theme.hpp"
#include "Window/FilesSource.hpp"
#include "Window/SidebarTab.hpp"

class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QTreeView;

namespace quillmere {

class SidebarModel;
class VersionsController;

/// One row of the outline and the rows nested under it.
struct SidebarItem {
  enum class Kind { version, folder, file };
  Kind kind = Kind::version;
  Version version;  ///< version: the version
  bool unseen = false;  ///< version: the user has not seen it yet
  std::string folder;   ///< folder: its path relative to the root, such as "ideas" or "docs/notes"
  std::filesystem::path url;  ///< file: the project file
  std::string name;           ///< file: its name without the extension
  bool changed = false;       ///< file: an assistant changed it and the user has not opened it since
  std::vector<std::shared_ptr<SidebarItem>> children;
  SidebarItem* parent = nullptr;  ///< the item it is nested under; null for a top-level row
};
using SidebarItems = std::vector<std::shared_ptr<SidebarItem>>;

/// The versions as a tree of copies: a version without a listed parent is a root, any other one a
/// child of its parent; roots and children keep the list's (ascending) order. Unseen: not in `seen`.
SidebarItems versionTree(const std::vector<Version>& versions, const std::set<VersionID>& seen);
/// The files: top-level files first in scan order, then one flat folder item per folder in the
/// order each folder first appears; a file outside the root is a top-level file under its own name.
SidebarItems fileTree(const FilesListing* listing);

/// The heading: "VERSIONS"; on the files tab "PROJECT · " and the root's name upper-cased, or "FILES".
QString sidebarHeading(SidebarTab tab, const std::optional<std::filesystem::path>& root);

/// The button under the list on a tab.
struct SidebarButton {
  QString title;
  std::string symbol;
  QString tooltip;
  friend bool operator==(const SidebarButton&, const SidebarButton&) = default;
};
SidebarButton sidebarButton(SidebarTab tab);

/// A piece of a row's title: its text, size, weight and colour.
struct SidebarRun {
  QString text;
  qreal points = 13;
  QFont::Weight weight = QFont::Normal;
  ColourRole colour = ColourRole::label;
  friend bool operator==(const SidebarRun&, const SidebarRun&) = default;
};

/// What a row shows: its title pieces, its detail (empty: hidden) and its tooltip (empty: none).
struct SidebarRowText {
  std::vector<SidebarRun> title;
  QString detail;
  QString tooltip;
};
SidebarRowText sidebarRowText(const SidebarItem& item, const std::vector<Version>& versions);
/// The texts a row's title pieces show in `width` points, one per piece (empty past the end): each
/// cut at its tail with "…" where the width ends, but the accent marks ("  ✦", "  ●") stay whole
/// while they fit: the name before a mark gives way to it.
std::vector<QString> fittedTitle(const std::vector<SidebarRun>& title, qreal width);
/// A row's height: 26 for folders and files, 38 for versions.
int sidebarRowHeight(const SidebarItem& item);

/// "1 node" / "4 nodes"; for a version an assistant made "✦ ", its name (or "agent"), " · " and the count.
QString versionDetail(const Version& version);
/// Origin · date · author: "Copied from v1" / "First version" / "Started blank", the creation time
/// (medium date, short time in `locale`, "" for the user's), "by you" / "by <agent>" / "by an agent".
QString versionTooltip(const Version& version, const std::vector<Version>& versions, const char* locale = "");

/// The context menu of a version row: "Copy v3", "Rename v3…", "Delete v3…", and for a version not
/// shown, a separator (an empty text) and "Open in Split".
std::vector<QString> versionMenuTitles(const Version& version, bool shown);
/// The pop-up's first item: "Copy of v" and the number of the shown version when it is listed, else "Copy".
QString copyItemTitle(const std::vector<Version>& versions, const std::optional<VersionID>& shown);

class SidebarViewController : public QWidget {
  Q_OBJECT
 public:
  /// Builds the view, reloads after every change of `versions`, and reloads once now.
  explicit SidebarViewController(VersionsController& versions, QWidget* parent = nullptr);
  ~SidebarViewController() override;

  /// The files tab's source; null while none (the window sets it with each project).
  std::function<FilesSource*()> files;

  /// The tab in the preference "sidebarTab": files for 2, versions for anything else.
  static SidebarTab storedTab();
  /// Stores the tab under "sidebarTab", reloads, and on the versions tab marks the versions seen.
  void select(SidebarTab tab);
  /// Whether the versions list is on screen: not the files tab, and the view visible and wider than 0.
  bool isShowingVersions() const;
  /// Rebuilds the rows, heading and button, then selects the row of the shown version or the open
  /// file without acting on that selection.
  void reload();
  /// How many times reload() ran.
  int reloadCount() const { return reloadCount_; }

  QLabel* heading() const { return heading_; }
  QTreeView* outline() const { return outline_; }
  QPushButton* forkButton() const { return forkButton_; }
  const SidebarItems& roots() const { return roots_; }
  /// The item of an outline index; null for none.
  SidebarItem* item(const QModelIndex& index) const;

  /// The context menu of a row (its actions wired); null for a folder or file row, or no row.
  std::unique_ptr<QMenu> contextMenu(const QModelIndex& index);
  /// The "New Version" pop-up (its actions wired).
  std::unique_ptr<QMenu> newVersionMenu();
  /// The row's or the button's menu while it is open; it closes when the project is left.
  QMenu* openMenu() const { return openMenu_; }

 protected:
  void changeEvent(QEvent* event) override;
  /// Keeps the right button from selecting (selecting switches the canvas) and turns a double
  /// click into a rename of the row under the pointer.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// The heading's and the button's colours from the theme.
  void applyColours();
  void buttonClicked();
  void selectionChanged();
  void renameClicked(const QModelIndex& index);
  void showContextMenu(const QPoint& position);
  FilesSource* filesSource() const;

  VersionsController& versions_;
  QLabel* heading_ = nullptr;
  QTreeView* outline_ = nullptr;
  SidebarModel* model_ = nullptr;
  QPushButton* forkButton_ = nullptr;
  SidebarItems roots_;
  bool isReloading_ = false;
  int reloadCount_ = 0;
  QPointer<QMenu> openMenu_;  // the row's or the button's menu while it is open
};

}  // namespace quillmere
