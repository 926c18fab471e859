// The canvas as the project controller and the canvas window use it: the session it shows, the
// camera saved on demand, a refresh, its two pills, its colour settings, its commenting mode and the
// callbacks its window sets. This is the stand-in until the canvas lands: it shows the project's
// title, the version's number and how many nodes it holds, follows the session's changes, and leaves
// the editing of the selection to the real canvas.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Interaction/CanvasInteraction.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Model/NodeColour.hpp"
#include "Platform/Geometry.hpp"

class QLabel;

namespace quillmere {

class Breadcrumb;
class ProjectSession;

class CanvasView : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasView(QWidget* parent = nullptr);

  /// The session it shows; null when the project closes.
  void setSession(ProjectSession* session);
  ProjectSession* session() const { return session_; }
  /// Writes the current camera into the project at once (the stand-in has no camera to write).
  void saveViewStateNow();
  /// Re-derives what it shows from the session and redraws.
  void refreshUI();
  /// The summary line it shows now, for example "v1 · 3 nodes".
  QString summary() const;
  /// The project's title as its window shows it.
  QString projectTitle() const;

  /// The pill naming the shown version, and the one announcing suggestions.
  Breadcrumb* crumb() const { return crumb_; }
  Breadcrumb* suggestionPill() const { return suggestionPill_; }
  /// Its pointer state: selection, hover, drags.
  CanvasInteraction& interaction() { return interaction_; }

  /// Flips the preference "showsShortcutHints", refreshes, and calls onShortcutHintsChange.
  void toggleShortcutHints();
  /// The project's colour settings.
  const ColourSettings& colours() const { return colours_; }
  /// Stores them in the project, redraws, and reports them through onColoursChange.
  void setColours(const ColourSettings& colours);
  /// Apply to the selected nodes (the stand-in has no selection to change).
  void setIconOnSelection(const std::optional<std::string>& icon);
  void setColourOnSelection(std::optional<PaletteColour> colour);
  void setFormatOnSelection(std::optional<NodeFormat> format);
  void setShapeOnSelection(NodeShape shape);
  /// The commenting mode; a change is reported through onCommentingChange.
  bool isCommenting() const { return isCommenting_; }
  void setCommenting(bool on);

  std::function<void()> onGraphChange;
  std::function<QString()> exportName;
  /// A suggestion's ref, the node it was dropped on (if any) and the drop point.
  std::function<void(const QString& ref, std::optional<NodeID> node, Point point)> onDropSuggestion;
  std::function<void()> onShortcutHintsChange;
  std::function<void(const std::set<NodeID>&)> onSelectionChange;
  std::function<void(const std::set<EdgeID>&)> onEdgeSelectionChange;
  /// A node, or none for a comment on the canvas.
  std::function<void(std::optional<NodeID>)> onComment;
  std::function<void(const ColourSettings&)> onColoursChange;
  std::function<void(const QString& id, bool focus)> onShowComment;
  std::function<bool()> isWritingComment;
  std::function<void(bool)> onCommentingChange;
  std::function<void()> onDeselectComment;
  std::function<void()> onChooseIcon;
  std::function<void()> onShowProperties;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ProjectSession* session_ = nullptr;
  Breadcrumb* crumb_ = nullptr;
  Breadcrumb* suggestionPill_ = nullptr;
  CanvasInteraction interaction_;
  ColourSettings colours_;
  bool isCommenting_ = false;
  QLabel* title_ = nullptr;
  QLabel* summary_ = nullptr;
};

}  // namespace quillmere
