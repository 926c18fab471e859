// Window/: the canvas window with its sidebar, activity strip and the files source it lists.
//
// The one project window, created with the first project and reused for every later one: the
// activity strip at the left edge, then a split of the sidebar, the canvas with the compare pane
// beside it, and the inspector; the inspector's toggle at the right end of the menu bar. It keeps
// the strip in step with the sidebar, saves and restores each project's panel layout, shows and
// hides the comparison, and wires the callbacks of the canvas, inspector, compare pane and strip to
// one another and to the versions controller. What it decides lives in the plain functions below.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <functional>
#include <memory>
#include <optional>

#include "Inspector/SuggestionsViewController.hpp"
#include "Shared/Commands.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/SuggestionStore.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsWindow.hpp"
#include "Window/SidebarTab.hpp"

class QMainWindow;
class QToolButton;
class QVariantAnimation;

namespace quillmere {

class ActivityStrip;
class CanvasView;
class ComparePane;
class FilesSource;
class SidebarViewController;
class VersionsController;

/// The panes' state a panel layout stands for.
struct PanelState {
  bool sidebarCollapsed = false;
  SidebarTab sidebarTab = SidebarTab::versions;
  bool inspectorCollapsed = true;
  LibraryTab libraryTab = LibraryTab::style;
  friend bool operator==(const PanelState&, const PanelState&) = default;
};

/// The layout stored for the panes: "sidebar" absent while collapsed, else "files" or "versions".
PanelLayout panelLayoutOf(const PanelState& state);
/// The panes of a stored layout: the sidebar on files only for exactly "files", an unknown
/// inspector tab (such as the old "nodes") read as style.
PanelState panelStateOf(const PanelLayout& layout);

/// The strip's marked tab: none while the sidebar is collapsed, else the tab it shows.
std::optional<SidebarTab> stripSelection(bool sidebarCollapsed, SidebarTab sidebarTab);

/// What a click on a strip tab does: close the sidebar (the shown tab), or open it on the tab.
struct StripClickResult {
  bool collapse = false;
  SidebarTab select = SidebarTab::versions;
  friend bool operator==(const StripClickResult&, const StripClickResult&) = default;
};
StripClickResult stripClickResult(bool sidebarCollapsed, SidebarTab sidebarTab, SidebarTab clicked);

/// The suggestions the inspector opens on: versions before nodes, none when nothing waits unseen.
std::optional<SuggestionKind> suggestionsToShow(bool unseenVersions, bool unseenNodes);

/// The inspector toggle's tint: secondary while the inspector is collapsed, accent while shown.
ColourRole libraryButtonTint(bool inspectorCollapsed);

/// The canvas's commands that belong to the whole window (Undo and Redo, export, zoom and the
/// View menu's switches): the window answers them wherever its keyboard is, as the canvas would.
bool actsOnTheWholeCanvas(MenuAction action);

/// A split whose dividers are one hairline (the theme's hairline colour).
class HairlineSplitView : public QSplitter {
  Q_OBJECT
 public:
  explicit HairlineSplitView(QWidget* parent = nullptr);

 protected:
  QSplitterHandle* createHandle() override;
};

class CanvasWindowController : public QObject, public MenuResponder, public VersionsWindow {
  Q_OBJECT
 public:
  /// The sidebar's and the inspector's fixed width, and the activity strip's.
  static constexpr int paneWidth = 280;
  static constexpr int stripWidth = 48;

  explicit CanvasWindowController(VersionsController& versions, QObject* parent = nullptr);
  ~CanvasWindowController() override;

  QObject* lifetime() override { return this; }
  QMainWindow* window() const override { return window_.get(); }
  CanvasView& canvas() const override { return *canvas_; }
  ComparePane& comparePane() const override { return *comparePane_; }
  SidebarViewController& sidebar() const { return *sidebar_; }
  SuggestionsViewController& suggestions() const { return *suggestions_; }
  ActivityStrip& strip() const { return *strip_; }
  QSplitter* split() const { return split_; }
  QSplitter* compareSplit() const { return compareSplit_; }
  QToolButton* libraryButton() const { return libraryButton_; }

  bool isSidebarCollapsed() const { return sidebarCollapsed_; }
  bool isInspectorCollapsed() const { return inspectorCollapsed_; }

  /// The window's panels as they are now.
  PanelLayout panelLayout() const;
  /// Restores a project's panels, without animation.
  void apply(const PanelLayout& layout);

  /// Reveals the compare pane at half the width, its camera fitted to its graph.
  void showComparison() override;
  /// Hides the compare pane; the canvas takes the whole width and the keyboard focus.
  void hideComparison() override;
  /// Opens the inspector on the suggestions that wait unseen and marks them seen.
  void showSuggestions();
  /// View ▸ "Show Sidebar".
  void toggleSidebarPanel();
  /// View ▸ "Show Right Side Bar" and the toggle in the menu bar.
  void toggleSuggestions();
  /// A click on a strip tab: the shown tab closes the sidebar, any other opens it on that tab.
  void stripClicked(SidebarTab tab);
  /// Marks the strip's tab from the sidebar's state (none: the sidebar's own state).
  void updateStrip(std::optional<bool> collapsed = std::nullopt);

  /// What the sidebar's files tab lists and opens; held weakly.
  void setFilesSource(FilesSource* source) { filesSource_ = source; }
  FilesSource* filesSource() const { return filesSource_; }
  /// The activity strip's dot on the files tab.
  void setFilesBadge(bool shown);
  bool filesBadge() const;
  /// Puts the version button beside the inspector toggle in the menu-bar corner (once).
  void addTitleAccessory(QWidget* button) override;

  /// Called when the user closes the window (its close button, Close in the File menu), before it
  /// hides.
  std::function<void()> onWindowWillClose;
  /// Where the window's frame and split, taken as it closes or goes, are written into the
  /// preferences: a write that waits for the disk's flush. Unset: at once on this thread.
  std::function<void(std::function<void()> write)> writeFrame;

  /// Besides the panes' toggles, the canvas's commands of the whole window wherever the keyboard is
  /// in it: Undo and Redo name the canvas's steps (a text field takes them before they get here).
  bool respondsTo(MenuAction action) const override;
  MenuItemState validate(MenuAction action, const QVariant& representedObject) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;
  void beginValidation() override;
  void endValidation() override;
  QWidget* initialFirstResponder() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void installCallbacks();
  void syncShortcuts();
  void setSidebar(bool collapsed, bool animated = true);
  void setInspector(bool collapsed, bool animated = true);
  /// Opens the inspector when collapsed (animated).
  void openInspector();
  void selectLibraryTab(LibraryTab tab);
  void tintLibraryButton();
  /// Gives the split the panes' widths now (the canvas takes the rest).
  void layoutPanes();
  /// Takes a pane's width to none or its full width, animated unless told not to or motion is reduced.
  void movePane(QVariantAnimation& animation, int& width, bool collapsed, bool animated);
  void saveFrame() const;

  QPointer<VersionsController> versions_;
  std::unique_ptr<QMainWindow> window_;
  CanvasView* canvas_ = nullptr;
  ComparePane* comparePane_ = nullptr;
  HairlineSplitView* compareSplit_ = nullptr;
  SidebarViewController* sidebar_ = nullptr;
  HairlineSplitView* split_ = nullptr;
  SuggestionsViewController* suggestions_ = nullptr;
  ActivityStrip* strip_ = nullptr;
  QToolButton* libraryButton_ = nullptr;
  QVariantAnimation* sidebarAnimation_ = nullptr;
  QVariantAnimation* inspectorAnimation_ = nullptr;
  bool sidebarCollapsed_ = false;
  bool inspectorCollapsed_ = true;
  int sidebarWidth_ = paneWidth;
  int inspectorWidth_ = 0;
  FilesSource* filesSource_ = nullptr;
};

}  // namespace quillmere
