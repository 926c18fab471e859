// Inspector/: the inspector frame and its tabs, suggestion cards, the comment list and views.
//
// The library inspector at the project window's right edge: a heading, a row of five tab segments
// (style, suggestions, comments, icons, properties), and below them the shown tab's content in one
// shared scrolling list with an empty text and a "Show used" check box. The suggestions tab lists
// the assistants' node and version suggestions as cards (a kind switch picks which); the other
// tabs plug their content into the same list through their own build step. The tab, the kind and
// the check box live in the application's preferences. It rebuilds whenever the versions
// controller reports a change, and edits the canvas only through the callbacks the window binds.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Inspector/CommentViews.hpp"
#include "Inspector/InspectorSegments.hpp"
#include "Inspector/InspectorTabs.hpp"
#include "Inspector/InspectorTexts.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Model/NodeColour.hpp"
#include "Store/SuggestionStore.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace quillmere {

class IconGridView;
class SymbolButton;
class VersionsController;

class SuggestionsViewController : public QWidget {
  Q_OBJECT
 public:
  explicit SuggestionsViewController(VersionsController& versions, QWidget* parent = nullptr);

  /// The tab in the app preference "suggestionsTab"; style when missing or unknown.
  static LibraryTab tab();
  static void setTab(LibraryTab tab);
  /// The kind in "suggestionsKind": exactly "version" is version, anything else nodes.
  static SuggestionKind kind();
  static void setKind(SuggestionKind kind);
  /// "suggestionsShowUsed": the suggestions tab also lists used suggestions.
  static bool showsUsed();

  /// The tab row, one segment per tab in LibraryTab's order.
  SegmentedControl* tabs() const { return tabs_; }
  /// The kind switch of the suggestions tab: Nodes, then Versions.
  SegmentedControl* kinds() const { return kinds_; }
  QLabel* heading() const { return heading_; }
  /// The shared list's column; its widgets are the shown tab's cards or rows.
  QWidget* list() const { return list_; }
  QLabel* emptyLabel() const { return empty_; }
  QCheckBox* showUsedBox() const { return showUsed_; }
  SymbolButton* collapseButton() const { return collapse_; }
  CommentComposer& composer() { return *composer_; }
  // comments tab (SuggestionsViewControllerComments.cpp)
  QLineEdit* commentSearch() const { return commentSearch_; }
  QPushButton* postAllButton() const { return postAll_; }
  /// How many cards the comments tab builds, and how many that leaves out.
  int commentLimit() const { return commentLimit_; }
  int commentsRemaining() const { return commentsRemaining_; }
  const std::set<std::string>& checkedComments() const { return checkedComments_; }
  /// The drafts the comments tab lists (on every card, not only those built), in listed order.
  const std::vector<std::string>& shownDrafts() const { return shownDrafts_; }
  /// Loads the next page when the list is scrolled near its end.
  void commentsScrolled();
  /// Posts the ticked drafts, or every listed draft when none is ticked.
  void postAllClicked();
  /// Opens the window-modal "Edit Message" dialog for a draft; nothing outside a window. It closes,
  /// unsaved, when the window leaves the project, as the Colour list does.
  void edit(const Comment& comment);
  QDialog* editDialog() const { return editDialog_; }
  // end of comments tab

  /// Rebuilds the shown tab from the versions controller. While a card's drag runs, or a pop-up of
  /// the inspector is open (the style tab's Colour list), the rebuild waits, and happens once from
  /// the event loop after the drag ends or the pop-up closes: it would delete the card whose drag is
  /// on the stack, or the control under the open list.
  void reload();
  /// Whether a card's drag is running.
  bool isDragging() const { return dragging_ > 0; }
  /// Shows the suggestions tab on the kind.
  void select(SuggestionKind kind);
  /// Lets the versions controller count suggestions as seen on the next turn, after the caller has
  /// shown the inspector.
  void versionsSeen();
  void selectionChanged(const std::set<NodeID>& nodes);
  void edgeSelectionChanged(const std::set<EdgeID>& edges);
  /// Switches to the comments tab with the composer anchored to the node (none: the canvas).
  void beginComment(std::optional<NodeID> node);
  /// Switches to the icons tab and gives its search field the keyboard.
  void beginIcons();
  void commentingChanged(bool on);

  // What the inspector was last asked, for its owner's tests.
  std::optional<SuggestionKind> selectedKind() const { return selectedKind_; }
  int seenCount() const { return seenCount_; }
  int reloadCount() const { return reloadCount_; }
  const std::set<NodeID>& selection() const { return selection_; }
  const std::set<EdgeID>& edgeSelection() const { return edgeSelection_; }
  std::optional<std::optional<NodeID>> commentAnchor() const { return commentAnchor_; }
  bool isCommenting() const { return commenting_; }
  /// The control the list hangs below, and the gap.
  const QWidget* listAnchor() const { return listAnchor_; }

  std::function<void()> onCollapse;
  std::function<ColourSettings()> fileColours;
  std::function<void(bool)> onSetShowsColours;
  std::function<void(NodeFormat)> onSetFileFormat;
  std::function<void()> onShowAllComments;
  std::function<bool()> onEscapeComment;
  std::function<void(std::optional<std::string>)> onPickIcon;
  std::function<void(std::optional<PaletteColour>)> onSetColour;
  std::function<void(std::optional<NodeFormat>)> onSetFormat;
  std::function<void(NodeShape)> onSetShape;
  std::function<void()> onDismissIconSearch;

  // ---- The style, icons and properties tabs (SuggestionsViewControllerTabs.cpp) ----
  /// Rebuild the tab's content from the open version's graph and the last reported selection.
  void reloadStyle();
  void reloadProperties();
  /// Updates the icon grid (when it exists) with the selection's count and shared icon.
  void reloadIcons();
  /// The icon grid, made and placed below the tab row on first use.
  IconGridView* iconGrid();
  /// The icon grid when it has been made.
  IconGridView* icons() const { return icons_; }

 protected:
  /// A new palette rebuilds the tab: the cards take their colours when they are made.
  void changeEvent(QEvent* event) override;
  /// Watches the open pop-up a rebuild waits for.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTab(LibraryTab tab);
  /// True, and a rebuild remembered, while a card's drag runs or a pop-up of the inspector is open.
  bool deferWhileHeld();
  void dragEnded();
  /// The open pop-up that stands on one of the inspector's widgets, if any.
  QWidget* openPopUp() const;
  /// Rebuilds once from the event loop when a rebuild waited and nothing holds it any more.
  void rebuildIfReleased();
  /// Puts the list and the empty text `gap` points below `below`.
  void hangList(QWidget* below, int gap);
  void clearList();
  void appendToList(QWidget* row);

  // Each tab's content, built into the shared list (the icons tab into its own grid).
  void buildSuggestionsTab(const std::vector<Suggestion>& suggestions);
  void buildStyleTab();
  void buildCommentsTab(int drafts);
  // comments tab (SuggestionsViewControllerComments.cpp)
  void buildCommentControls(QVBoxLayout* box);
  void reloadComments(int drafts);
  void showAllComments();
  void selectComment(const Comment& comment);
  void postComments(const std::vector<std::string>& ids);
  void deleteComment(const Comment& comment);
  /// The inspector's name of a node of the open version; none when it is not there.
  std::optional<QString> describeNode(const NodeID& node) const;
  // end of comments tab
  void buildIconsTab();
  void buildPropertiesTab();

  void compareSuggestion(const Suggestion& suggestion);

  // ---- The style, icons and properties tabs (SuggestionsViewControllerTabs.cpp) ----
  /// The file's colour settings: shown colours and the outline format until `fileColours` is set.
  ColourSettings currentFileColours() const;
  /// What the style tab would show now; none without a graph shown.
  std::optional<StyleTabContent> styleContent() const;
  void addFileSettings();
  void addStyle(const std::vector<const Node*>& nodes, const SceneGraph& graph);
  /// A title (11 pt semibold, secondary) above a control, as wide as the list's column.
  void addControl(const QString& title, QWidget* control);
  /// A wrapping paragraph of help (11 pt, secondary).
  void addNote(const QString& text);
  /// A name above its value: a selectable plain-text label, or "None" in tertiary when empty.
  void addProperty(const QString& name, const QString& value);
  /// The selected colour item's name as an own colour for the selected nodes.
  void colourChosen(QComboBox* popUp);
  void showsColoursToggled(bool on);
  IconGridView* icons_ = nullptr;
  /// "v" and the number of a listed version; none for one no longer listed.
  std::optional<QString> versionText(const std::optional<VersionID>& version) const;

  VersionsController& versions_;
  SegmentedControl* tabs_ = nullptr;
  SegmentedControl* kinds_ = nullptr;
  QLabel* heading_ = nullptr;
  QWidget* kindsBox_ = nullptr;
  QWidget* commentBox_ = nullptr;
  QWidget* commentBar_ = nullptr;
  QSpacerItem* listGap_ = nullptr;
  QVBoxLayout* root_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QLabel* empty_ = nullptr;
  QCheckBox* showUsed_ = nullptr;
  SymbolButton* collapse_ = nullptr;
  const QWidget* listAnchor_ = nullptr;
  // comments tab
  CommentComposer* composer_ = nullptr;
  QLineEdit* commentSearch_ = nullptr;
  QPushButton* postAll_ = nullptr;
  int commentLimit_ = 30;
  int commentsRemaining_ = 0;
  QString commentScope_;
  std::set<std::string> checkedComments_;
  std::vector<std::string> shownDrafts_;
  // end of comments tab
  std::optional<SuggestionKind> selectedKind_;
  int seenCount_ = 0;
  int reloadCount_ = 0;
  std::set<NodeID> selection_;
  std::set<EdgeID> edgeSelection_;
  std::optional<std::optional<NodeID>> commentAnchor_;
  bool commenting_ = false;
  bool restylePending_ = false;
  int dragging_ = 0;
  QPointer<QWidget> heldByPopUp_;  // the open pop-up a waiting rebuild watches
  QPointer<QDialog> editDialog_;    // the open "Edit Message" dialog
  bool reloadPending_ = false;
  /// What the style tab's controls in the list were built for; none once the list holds anything
  /// else, or once one of them was used (it may show a choice the file did not take).
  std::optional<StyleTabContent> builtStyle_;
};

}  // namespace quillmere
