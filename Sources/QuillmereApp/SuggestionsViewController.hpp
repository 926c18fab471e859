// The inspector at the project window's right edge: five tabs (style, suggestions, comments, icons,
// properties) and the callbacks through which it edits the canvas. This is the stand-in until the
// inspector lands: it shows its tab bar and remembers what it was asked to show, so the window's
// wiring can be built and tested against the same interface.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Model/NodeColour.hpp"
#include "Store/SuggestionStore.hpp"

class QLabel;
class QTabBar;

namespace quillmere {

class VersionsController;

/// The inspector's tabs, in the order its tab bar shows them.
enum class LibraryTab { style, suggestions, comments, icons, properties };

/// The stored name of a tab: "style", "suggestions", ...
std::string rawValue(LibraryTab tab);
/// The tab of a stored name; none for any other text (such as the old "nodes").
std::optional<LibraryTab> libraryTabFromRaw(std::string_view raw);

/// What the inspector's comment field holds.
class CommentComposer {
 public:
  bool hasText() const { return !text.isEmpty(); }
  QString text;
};

class SuggestionsViewController : public QWidget {
  Q_OBJECT
 public:
  explicit SuggestionsViewController(VersionsController& versions, QWidget* parent = nullptr);

  /// The tab in the app preference "suggestionsTab"; style when missing or unknown.
  static LibraryTab tab();
  static void setTab(LibraryTab tab);

  /// The tab bar, one segment per tab in LibraryTab's order.
  QTabBar* tabs() const { return tabs_; }
  CommentComposer& composer() { return composer_; }

  /// Re-reads what the inspector shows.
  void reload();
  /// Shows the suggestions of a kind.
  void select(SuggestionKind kind);
  /// Marks the waiting suggestions as seen.
  void versionsSeen();
  void selectionChanged(const std::set<NodeID>& nodes);
  void edgeSelectionChanged(const std::set<EdgeID>& edges);
  /// Switches to the comments tab with the composer anchored to the node (none: the canvas).
  void beginComment(std::optional<NodeID> node);
  /// Switches to the icons tab.
  void beginIcons();
  void commentingChanged(bool on);

  // What the stand-in was last asked, for its owner's tests.
  std::optional<SuggestionKind> selectedKind() const { return selectedKind_; }
  int seenCount() const { return seenCount_; }
  int reloadCount() const { return reloadCount_; }
  const std::set<NodeID>& selection() const { return selection_; }
  const std::set<EdgeID>& edgeSelection() const { return edgeSelection_; }
  std::optional<std::optional<NodeID>> commentAnchor() const { return commentAnchor_; }
  bool isCommenting() const { return commenting_; }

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

 private:
  void showTab(LibraryTab tab);

  QTabBar* tabs_ = nullptr;
  QLabel* summary_ = nullptr;
  CommentComposer composer_;
  std::optional<SuggestionKind> selectedKind_;
  int seenCount_ = 0;
  int reloadCount_ = 0;
  std::set<NodeID> selection_;
  std::set<EdgeID> edgeSelection_;
  std::optional<std::optional<NodeID>> commentAnchor_;
  bool commenting_ = false;
};

}  // namespace quillmere
