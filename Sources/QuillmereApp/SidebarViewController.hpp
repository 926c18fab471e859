// The sidebar at the project window's left: the versions of the open project or the files beside
// it. This is the stand-in until the sidebar lands: it shows which tab is selected and keeps the
// choice in the app preference "sidebarTab", as the real one does.
#pragma once

#include <QWidget>

#include "SidebarTab.hpp"

class QLabel;

namespace quillmere {

class VersionsController;

class SidebarViewController : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarViewController(VersionsController& versions, QWidget* parent = nullptr);

  /// The tab in the preference "sidebarTab": files for 2, versions for anything else.
  static SidebarTab storedTab();
  /// Shows the tab and stores it under "sidebarTab".
  void select(SidebarTab tab);
  /// Whether it shows the versions tab (its window knows whether it is collapsed).
  bool isShowingVersions() const;
  /// Re-reads the file list and its marks from the files source; the stand-in only counts.
  void reload() { ++reloadCount_; }
  int reloadCount() const { return reloadCount_; }

 private:
  void showTab(SidebarTab tab);

  QLabel* title_ = nullptr;
  int reloadCount_ = 0;
};

}  // namespace quillmere
