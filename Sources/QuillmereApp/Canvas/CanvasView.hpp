// Canvas/: the canvas view and all only it uses: input, editing, hover, camera, menus, pins.
//
// The canvas: the view in the middle of the canvas window that shows one version of the open
// project. It binds a session (restoring the version's camera or fitting the content), follows every
// change the session reports, keeps the interaction state and its floating controls, and paints each
// frame from one RenderFrame value, timing only the render calls; a pan moves the last frame and
// draws only what came into sight. Pointer input, commands, in-place
// editing, hover texts, pills and comment pins fill in the members kept here for them.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Camera.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasEditing.hpp"
#include "Canvas/CanvasInput.hpp"
#include "Canvas/CommentPins.hpp"
#include "Canvas/InputRouter.hpp"
#include "Canvas/ShortcutHints.hpp"
#include "Debug/FrameStats.hpp"
#include "Interaction/CanvasInteraction.hpp"
#include "Labels/EdgeLabelLayout.hpp"
#include "Labels/LabelLayout.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Model/NodeColour.hpp"
#include "Placement/SceneIndex.hpp"
#include "Platform/Geometry.hpp"
#include "Rendering/CanvasPixels.hpp"
#include "Shared/Commands.hpp"
#include "System/Dialogs.hpp"

class QLabel;
class QMenu;
class QPainter;
#include <QRegion>
class QTimer;
class QDropEvent;

namespace quillmere {

class Breadcrumb;
class CameraAnimator;
class CanvasControls;
class CanvasRenderer;
class ClickFeedback;
class Dialogs;
class HoverPill;
class LabelEditor;
class PreferencesFile;
class ProjectSession;
class QtDialogs;
class ScheduledTask;
class ShapeToolbar;
class ShortcutHints;
class TaskScheduler;
struct RenderFrame;
enum class ContextCommand;

/// The hover text being shown: its text, where it points, and the node it belongs to if any.
struct HoverLabel {
  QString text;
  Point anchor;
  std::optional<NodeID> node;
  friend bool operator==(const HoverLabel&, const HoverLabel&) = default;
};

/// The colour settings a project without stored ones starts with: "defaultShowsColours" when it
/// holds a boolean, else true; full when "defaultNodeFormat" is a text that reads "full" once spaces
/// and tabs are trimmed from both ends and it is lower-cased, else outline. No preferences give
/// (true, outline).
ColourSettings defaultColours(const PreferencesFile* preferences);

/// The format a format menu item's argument asks for: a text that reads "outline" or "full" once
/// trimmed of spaces and tabs and lower-cased; absent for anything else.
std::optional<NodeFormat> chosenFileFormat(const QVariant& argument);

/// Where the canvas puts its floating subviews, in view points, for a view of `size` and subviews
/// of the given sizes. Kept apart from the widget so the distances can be checked as a table.
struct CanvasLayout {
  QRect toolbar, controls, hints, agentStatus, crumb, suggestionPill, activityPill;
  /// False when the canvas is too short for the hints: they would reach into the pills' row at the
  /// top, or stand beside the notice's row leaving a notice less than its useful width. They are
  /// then hidden (an empty rectangle) whatever the preference says, until the canvas grows.
  bool hintsFit = true;
};
struct CanvasLayoutInput {
  /// Sizes the subviews ask for; an empty size is a hidden pill, which takes no room.
  QSize view, toolbar, controls, hints, agentStatus, crumb, suggestionPill, activityPill;
  int crumbLeast = 0;  ///< the crumb's least width (an ellipsis), which the suggestion pill leaves it
  int pillHeight = 0;  ///< a pill's height, shown or not: the row a notice may come to take
  bool hintsAboveStatus = false;  ///< hints sit 8 above the status line instead of 16 above the bottom
};
CanvasLayout canvasLayout(const CanvasLayoutInput& input);

/// How far the picture moves, in view points, when the camera goes from `from` to `to` over a view
/// of `size`: the zoom stays and the move is a whole number of points along each axis (within a
/// millionth), so the last frame can be moved instead of drawn again. None otherwise, and none when
/// nothing of the last frame stays in view or nothing moves.
std::optional<QPoint> frameShift(const Camera& from, const Camera& to, QSize size);

/// The rectangles a paint of `region` over a view of `whole` draws one by one: the region's own,
/// or their bounding rectangle when they are many or cover most of the view anyway.
std::vector<QRect> paintAreas(const QRegion& region, const QRect& whole);

class CanvasView : public QWidget, public MenuResponder, public CanvasNavigating {
  Q_OBJECT
 public:
  explicit CanvasView(QWidget* parent = nullptr);
  ~CanvasView() override;
  using QWidget::resize;  // beside the selection's resize(by) of CanvasNavigating

  // ---- Session binding ----

  /// Binds a session, or none when the project closes: resets the interaction, stops a glide,
  /// restores the version's camera (or fits the content) without scheduling a save, and takes the
  /// project's colour settings. Assigning the bound session again (after a version switch) binds it
  /// anew. The view does not own the session; it must be unbound before the session goes.
  void setSession(ProjectSession* session);
  ProjectSession* session() const { return session_; }
  /// An index of the graph the next binding of another version shows, built elsewhere (on another
  /// thread): the binding takes it when it indexes that very graph, and drops it otherwise.
  void prepareIndex(SceneIndex&& index) { preparedIndex_ = std::move(index); }
  /// What the canvas holds of the graph it shows: its index and the graph last drawn.
  struct ShownScene {
    SceneIndex index;
    SceneGraph drawn;
  };
  /// Hands over what the canvas holds of the version bound, for a caller about to bind another
  /// version to free elsewhere: on a large canvas that is tens of megabytes of small blocks, whose
  /// freeing would hold up this thread. Until the next binding the canvas works as after a reload.
  ShownScene takeShownScene();
  /// Shows the graph a large step makes while its rows are written (indexed where it was made), so
  /// that the result is on screen before the write ends; dropped unless the session is writing. The
  /// session's own graph is shown again once the write ended: the same graph after a success, the
  /// one before after a failure. The panels follow the picture: the selection reported holds only
  /// what it shows, and onGraphChange is called.
  void showWriting(ShownScene&& scene);
  /// The graph shown: the one a large step being written makes, else the session's, or an empty one.
  const SceneGraph& shownGraph() const;
  /// While another version is read for the canvas, it goes on showing the version bound but takes
  /// no input: keys, pointer, wheel, drops and its commands are refused, so nothing acts on a
  /// version that is being left. Starting to wait clears the selection and stops a glide.
  void setAwaitingVersion(bool awaiting);
  bool isAwaitingVersion() const { return awaitingVersion_; }
  /// Installed as the session's onChange: prunes the interaction to the new graph, refreshes, then
  /// calls onGraphChange.
  void sessionDidChange();
  /// Takes in what other connections committed to the bound session since the last look (see
  /// ProjectSession::refreshIfChangedElsewhere); true when something was taken in. While a version
  /// bound without a saved camera keeps the camera the view chose, everything arriving this way is
  /// fitted as zoom to fit fits it (never beyond 100 %), each time: an assistant builds a tree over
  /// several calls. Moving the camera, a camera saved for the version, or an edit of the user's own
  /// ends that for good; the user's edits never move the camera. A gesture in progress or an open
  /// label editor holds the camera: what arrives meanwhile is fitted when it ends.
  bool refreshIfChangedElsewhere();

  // ---- Camera ----

  const Camera& camera() const { return camera_; }
  /// Assigns the camera; a different one redraws and (unless a session is being bound) schedules
  /// the debounced save. An equal one does nothing.
  void setCamera(const Camera& camera);
  /// True only while a session is being bound.
  bool isRestoringCamera() const { return isRestoringCamera_; }
  /// Whether a debounced camera save is waiting.
  bool isViewStateSavePending() const;
  /// Writes the camera into the project now and cancels a waiting save; failures are logged.
  void saveViewStateNow();
  /// The camera to save for the version bound as the canvas leaves it (the switch writes it), its
  /// waiting save cancelled; none when nothing is saved (no session, a file opened read-only).
  std::optional<Camera> takeViewStateToSave();
  /// Commits the label being edited, as before the canvas leaves its version; false when the file
  /// refused it and the text waits in the editor again (the alert said why).
  bool commitEditing() {
    finishEditing();
    return editor_ == nullptr;
  }
  /// The time from the last camera change to its save.
  static constexpr int viewStateSaveDelayMs = 500;
  /// Where the debounced camera save waits; null returns to the main-thread timers. Tests pass a
  /// fake clock. The scheduler must outlive the view.
  void setScheduler(TaskScheduler* scheduler);

  // ---- Navigation (the camera moves the input router and the commands share) ----

  /// Glides from the current camera to `to`.
  void glideTo(const Camera& to);
  /// Pans the least amount, without zooming, that brings a world rectangle inside the view inset
  /// by 40 points.
  void reveal(const Rect& world);
  /// Reveals the node's frame; nothing for a node the graph lacks.
  void reveal(const NodeID& node);
  /// Selects exactly these nodes (no connections), reveals the frames of those that exist, takes
  /// the keyboard focus and refreshes.
  void selectAndReveal(const std::vector<NodeID>& nodes);
  /// The drag format of a suggestion: its identifier as UTF-8.
  static QString suggestionType() { return QStringLiteral("com.morrowvale.quillmere.suggestion"); }

  // ---- Commands (menus, keys, toolbar) ----

  /// Cancels a running gesture first, then undoes the version's last edit (the label editor's own
  /// typing while it is open). Failures are shown as an alert.
  void undo();
  void redo();
  void selectAll();
  /// Places a node of the shape under the pointer, or (pointer elsewhere) at the view's centre
  /// moved past node centres in steps of 24, and starts editing its title.
  void placeAtCursor(NodeShape shape);
  /// Adds a child to the one selected node, edits its title and brings it into view; beeps when
  /// refused.
  void addChild();
  /// Deletes the selection; when more would go than is selected, the first call only shows what
  /// would go and a second call deletes it.
  void deleteSelection();
  /// Arms the place tool of the shape, or the select tool when that tool is armed already.
  void toggleTool(NodeShape shape);
  /// Changes the selected nodes' drawing order.
  void arrange(ArrangeAction action);
  /// Switches the kind of the selected connections; beeps when refused.
  void switchConnectionType();
  /// Start editing a node's title or detail, or a connection's text, in place.
  void editTitle(const NodeID& node);
  void editDetail(const NodeID& node);
  void editConnectionText(const EdgeID& edge);
  /// Opens the PNG export sheet for the selection or the whole canvas.
  void exportPNG();
  /// Flips "showAgentBadges" and redraws.
  void toggleAgentBadges();
  void zoomIn();
  void zoomOut();
  void zoomToActualSize();
  /// Glides to show all content (margin 48), never beyond actual size.
  void zoomToFit();

  // ---- Menu items ----

  bool respondsTo(MenuAction action) const override;
  MenuItemState validate(MenuAction action, const QVariant& representedObject) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;
  /// A run of validations reads the state gathered once at its start.
  void beginValidation() override;
  void endValidation() override;

  /// Where failed edits are shown; null uses window-modal Qt alerts. Must outlive the view.
  void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
  /// Sounds a refusal; tests replace it.
  std::function<void()> beep;
  /// Whether the space bar is held (pressed without repeat, not yet released, focus kept).
  bool isSpaceHeld() const { return spaceHeld_; }
  /// Whether a space-bar pan is running.
  bool isSpacePanning() const { return spaceDrag_.last.has_value(); }

  // ---- Navigation: the moves the input router, the keys and the commands share ----

  /// Moves the content by a delta in view points, stopping a glide first.
  void pan(Size delta) override;
  /// Zooms at once about a view point, keeping the world point under it; stops a glide first.
  void zoom(double by, Point about) override;
  /// Glides the zoom about a view point, starting from the running glide's target when there is
  /// one, so that repeated calls compound.
  void glideZoom(double by, Point about) override;
  /// Whether the topmost node under the view point is selected.
  bool isSelectedNode(Point at) override;
  /// Finishes label editing, then starts resizing the selection if the point is on a selected node.
  bool beginResize(Point at) override;
  /// Multiplies the running resize's factor and redraws.
  void resize(double by) override;
  /// Ends the resize; its transaction goes the edit road.
  void endResize() override;
  /// The camera's glide, made on first use; each step assigns the camera.
  CameraAnimator& cameraAnimator();
  /// Click splashes and the zoom-drag marker, made on first use.
  ClickFeedback& clickFeedback();
  /// Routes the view's wheel and gesture events, made on first use and pointed at this view.
  InputRouter& router();

  // ---- Interaction and refresh ----

  const CanvasInteraction& interaction() const { return interaction_; }
  /// For the window's own selection requests; follow a change with refreshUI().
  CanvasInteraction& interaction() { return interaction_; }
  /// Stores the interaction; a change of tool runs toolDidChange().
  void setInteraction(CanvasInteraction interaction);
  /// After a change of tool: leaves comment mode when a place tool is armed, shows the armed shape
  /// on the toolbar, updates the cursor and refreshes.
  void toolDidChange();
  /// The single step after any change: hover text, selection reports, editor, hints, redraw.
  void refreshUI();
  /// refreshUI without the redraw, for a change that redraws only the part it touched.
  void refreshPanels();
  /// Selects nothing (nodes nor connections) and refreshes.
  void clearSelection();

  // ---- Colours ----

  /// The project's colour settings as shown.
  const ColourSettings& colours() const { return colours_; }
  /// Shows the settings, stores them in the project (a failure is ignored) and writes them as the
  /// default for projects without stored settings.
  void setColours(const ColourSettings& colours);
  /// Shows or hides the node colours, keeping the format.
  void toggleColours();
  /// A format menu item's argument: "outline" or "full" (any case, spaces and tabs around) sets that
  /// format; anything else changes nothing.
  void chooseFileFormat(const QVariant& argument);
  /// The defaults read from the application's preferences.
  static ColourSettings defaultColours();

  // ---- Display preferences (read when the view is made and on every polling tick, written when
  // toggled) ----

  bool showsShortcutHints() const { return showsShortcutHints_; }
  /// Flips "showsShortcutHints", refreshes, and calls onShortcutHintsChange.
  void toggleShortcutHints();
  bool showsAgentBadges() const { return showsAgentBadges_; }
  /// Follows "showsShortcutHints" and "showAgentBadges" as the shared preferences hold them now
  /// (another program or window may have changed them); calls onShortcutHintsChange when the hints
  /// change. Nothing without preferences.
  void readDisplayPreferences();

  // ---- Frame statistics ----

  const FrameStats& frameStats() const { return frameStats_; }
  bool showsFrameStats() const { return showsFrameStats_; }
  /// Shows or hides the frame-time display and redraws.
  void toggleFrameStats();

  // ---- What later features set ----

  /// The node under a suggestion drag, drawn with a ring; redraws when it changes.
  const std::optional<NodeID>& dropTarget() const { return dropTarget_; }
  void setDropTarget(std::optional<NodeID> node);
  /// The comment selected in the comments tab; redraws when it changes.
  const std::optional<QString>& selectedComment() const { return selectedComment_; }
  void setSelectedComment(std::optional<QString> id);
  /// Shows an assistant's notice in the activity pill for 20 seconds; a click hides it and runs
  /// `onOpen` (even when the view is gone by then). A new notice replaces the text, the action
  /// and the 20 seconds.
  void showActivity(const QString& text, std::function<void()> onOpen);
  /// Text typed into an open label editor, with what it edits.
  struct TypedText {
    EditTarget target;
    QString text;
  };
  /// Closes an open label editor without committing it and gives back what was typed; none when
  /// no editor is open or its text equals what it started from.
  std::optional<TypedText> takeTypedText();
  /// Opens the editor on the same field again holding the text (a Return stores it over the text
  /// that stands now); false, changing nothing, when the shown graph lacks the target.
  bool resumeTyping(const TypedText& typed);
  /// Gives the editor opened by resumeTyping the text as typed on meanwhile (in an alert, say);
  /// false, changing nothing, unless that editor is still open on the target with `typed`'s text.
  bool completeTyping(const TypedText& typed, const QString& completed);
  /// resumeTyping, then commits the text as Return would: a refusal is told and the text stays in
  /// the editor. Without the target in the shown graph the text is told in an alert instead.
  void storeTypedText(const TypedText& typed);
  /// Takes back an assistant's notice (showActivity) still shown; a notice about the shown file stays.
  void hideActivity();
  /// Shows a notice about the shown file itself: it stays until clicked, replaced or the view shows
  /// another session, and its tooltip says what a click does.
  void showFileNotice(const QString& text, const QString& toolTip, std::function<void()> onClick);
  /// The same for a notice said in fewer words where the canvas is narrow: `forms`, the whole first.
  void showFileNotice(std::vector<NoticeForm> forms, const QString& toolTip, std::function<void()> onClick);
  /// Takes back a notice about the shown file that no longer holds; an assistant's notice shown
  /// since stays.
  void hideFileNotice();
  /// The segments the version breadcrumb shows; none hides it.
  const std::optional<QStringList>& breadcrumb() const { return breadcrumb_; }
  void setBreadcrumb(std::optional<QStringList> segments);
  /// The comment mode; a change is reported through onCommentingChange.
  bool isCommenting() const { return isCommenting_; }
  void setCommenting(bool on);

  // ---- Comments (CanvasViewComments.cpp) ----

  /// The pins of the shown version's drafts, set by the versions controller; redraws on a change.
  const std::vector<CommentPin>& commentPins() const { return commentPins_; }
  void setCommentPins(std::vector<CommentPin> pins);
  /// The pin of the comment being written (no ids); redraws when it changes.
  const std::optional<CommentPin>& pendingComment() const { return pendingComment_; }
  void setPendingComment(std::optional<CommentPin> pin);
  /// The pins drawn and hit: the draft pins, those of the pending pin's node replaced by it on top.
  std::vector<CommentPin> visiblePins() const;
  /// The toolbar's comment button: arms the select tool when turning comment mode on, flips it and
  /// gives the canvas the keyboard focus.
  void toggleCommenting();
  /// "Tell Your Assistant…" on a node: the item's argument is the node's identifier as text;
  /// anything else does nothing. The selection stays as the menu left it.
  void commentOnNode(const QVariant& representedObject);
  /// "Tell Your Assistant…" on empty canvas: clears the selection and begins a canvas comment at
  /// the context menu's point (none: a pin that is not drawn).
  void commentOnCanvas();
  /// The hover text of the topmost pin under a view point: its drafts' bodies, one per line,
  /// pointing at the top-right corner of its 22-point box. None when no pin is hit, and none for
  /// the pending pin (which holds no text), so the other hover targets are tried.
  std::optional<HoverLabel> commentPinHover(Point viewPoint) const;
  /// Apply to the selected nodes (the editing commands come with the canvas's commands).
  void setIconOnSelection(const std::optional<std::string>& icon);
  void setColourOnSelection(std::optional<PaletteColour> colour);
  void setFormatOnSelection(std::optional<NodeFormat> format);
  void setShapeOnSelection(NodeShape shape);

  // ---- Context menu ----

  /// The menu a secondary click at a view point opens, built as the click builds it (an open edit
  /// committed, the clicked node or connection selected, contextPoint set); none without a
  /// session. Shown by contextMenuEvent; tests trigger its actions directly.
  std::unique_ptr<QMenu> buildMenu(Point viewPoint);
  /// The world point of the last secondary click; kept until the next one.
  const std::optional<Point>& contextPoint() const { return contextPoint_; }
  /// A colour item's argument (a colour name; anything else clears the colour) for the selection.
  void chooseColour(const QVariant& argument);
  /// A style item's argument ("outline", "full"; anything else is the file default) for the selection.
  void chooseNodeFormat(const QVariant& argument);
  /// Reverses the selected connections; beeps when refused.
  void reverseDirection();

  /// The floating subviews.
  Breadcrumb* crumb() const { return crumb_; }
  Breadcrumb* suggestionPill() const { return suggestionPill_; }
  Breadcrumb* activityPill() const { return activityPill_; }
  /// Whether the activity pill hides by itself.
  bool activityHides() const;
  CanvasControls* controls() const { return controls_; }
  ShapeToolbar* toolbar() const { return toolbar_; }
  ShortcutHints* hints() const { return hints_; }
  QLabel* agentStatus() const { return agentStatus_; }
  HoverPill* hoverPill() const { return hoverPill_; }
  /// The open in-place label editor; none while nothing is edited.
  LabelEditor* labelEditor() const { return editor_; }

  /// The frame the next paint draws; its scene points into the bound session's graph.
  RenderFrame frame() const;

  // ---- Callbacks, each run only when set ----

  std::function<void(const std::set<NodeID>&)> onSelectionChange;
  std::function<void(const std::set<EdgeID>&)> onEdgeSelectionChange;
  std::function<void()> onGraphChange;
  std::function<void(const ColourSettings&)> onColoursChange;
  std::function<void()> onShortcutHintsChange;
  std::function<void()> onChooseIcon;
  std::function<void()> onShowProperties;
  /// A suggestion's identifier, the node it was dropped on (if any) and the world point.
  std::function<void(const QString& ref, std::optional<NodeID> node, Point point)> onDropSuggestion;
  /// Where a drag over the canvas comes from (null: another application); unset, the drag's own
  /// source. Tests stand in for a drag in progress with it.
  std::function<QObject*(const QDropEvent&)> dragSource;
  /// A node, or none for a comment on the canvas.
  std::function<void(std::optional<NodeID>)> onComment;
  /// The pin's last comment, and whether the pin belongs to a canvas position.
  std::function<void(const QString& id, bool focus)> onShowComment;
  std::function<void(bool)> onCommentingChange;
  std::function<void()> onDeselectComment;
  /// Whether a comment is being composed; false until the window says otherwise.
  std::function<bool()> isWritingComment = [] { return false; };
  /// The base name of a PNG export.
  std::function<QString()> exportName;
  /// Asked first about an edit's failure; true when the owner told it (knowing more of where the
  /// file stands than the failure says).
  std::function<bool(const std::exception&)> onRefusal;

  /// Names shown in the status line.
  std::vector<QString> connectedAgents;
  /// Counts shown in the suggestion pill.
  struct UnseenSuggestions {
    int nodes = 0;
    int versions = 0;
    friend bool operator==(const UnseenSuggestions&, const UnseenSuggestions&) = default;
  } unseenSuggestions;

  // ---- Hover texts, status line and suggestion pill ----

  /// Shows the names in the status line ("● " and the names, then " connected"), hides it without
  /// names, and lifts the hints above it while it shows. An unchanged list changes nothing.
  void setConnectedAgents(std::vector<QString> names);
  /// Shows the counts in the suggestion pill ("✦ 1 version, 2 nodes"); none hides it.
  void setUnseenSuggestions(UnseenSuggestions counts);
  /// The hover text on screen, if any.
  const std::optional<HoverLabel>& hoverLabel() const { return badgeLabel_; }
  /// Whether a hover text waits for the pointer to rest.
  bool isHoverPending() const { return hoverTask_ != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  /// Tab belongs to the canvas (it adds a child), not to focus traversal.
  bool focusNextPrevChild(bool next) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  /// Native gestures (pinch, two-finger double tap) go to the router.
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  /// The overlays after the canvas, in view coordinates: click splashes, the ring around the node
  /// a suggestion would be dropped on, and the zoom-drag marker.
  void drawClickFeedback(QPainter& painter);
  /// The dragged suggestion's identifier; none for any other drag, and for one from another
  /// application (no source), which is never ours.
  std::optional<QString> draggedSuggestion(const QDropEvent& event) const;
  void setColoursShown(const ColourSettings& colours);
  /// Where the frame statistics are drawn: the view below the version crumb.
  Rect frameStatsArea() const;
  /// The shown graph's content fitted into the view's bounds (margin 48, zoom at most `maxZoom`).
  Camera fittedCamera(double maxZoom) const;
  void scheduleViewStateSave();
  void placeSubviews();

  // Pointer and keys.
  void press(QMouseEvent* event);
  /// The pointer event of a press, counting repeated clicks and remembering this press.
  PointerEvent ownPress(const QMouseEvent& event);
  PointerEvent pointerEvent(Point viewPoint, Qt::KeyboardModifiers modifiers, int clickCount) const;
  /// The modifier keys changed: the connection drag follows Alt.
  void modifiersChanged(bool optionDown);
  /// The cursor that follows the tool and comment mode.
  void updateCursor();
  /// Finishes an open label editor's edit; nothing while there is none.
  void finishEditing();
  // In-place label editing: the editor mirrors the interaction's editing target.
  /// Opens the editor when the target exists and none is open; closes it when the target is gone.
  void syncEditor();
  void openEditor();
  void closeEditor();
  /// Places and sizes the editor as the drawn label at the current camera.
  void layoutEditor();
  void layoutEdgeEditor(const Edge& edge);
  /// Escape: ends the edit, nothing committed.
  void cancelEditing();
  /// Tab: commits the text and moves between title and detail.
  void switchEditingField();
  /// Performs an edit's transaction of `target` (may be null), alerts on failure (naming the new
  /// text when the target's text changed meanwhile), prunes and refreshes; false when refused.
  /// `overCurrent`: the texts go over whatever the file holds by then (overCurrentText).
  bool commitEdit(const Transaction& transaction, const EditTarget* target, bool overCurrent = false);
  /// The node or connection typed into was deleted by another program: an alert says so and holds
  /// the text typed (unless it is still `startText`), to place again as a new node, copy or let go.
  void tellTypedTextGone(const TypedText& typed, const std::string& startText);
  /// Places a node of the shape at the world point and stores `text` as its title.
  void placeTypedText(NodeShape shape, Point at, const QString& text);
  /// Shows the alert; while the canvas is being left with a title typed (leavingText_), the alert
  /// also holds that text, with a button that copies it.
  void alertKeepingText(Dialogs::Alert alert);
  /// Puts text typed into a refused edit back into the open editor. After a refusal for someone
  /// else's text, which the alert named, the next commit of the editor stores over any text.
  void holdTypedText(const QString& typed);
  /// What the shortcut hints show.
  ShortcutHints::Context hintContext() const;
  /// Clears or re-aims the hover text: none clears it; a point starts the rest delay for the text
  /// under it, unless the pill shows that text already.
  void updateBadgeHover(std::optional<Point> at);
  /// The hover text under a view point, if any.
  std::optional<HoverLabel> hoverHit(Point viewPoint);
  /// What a comment pin under the view point shows (commentPinHover).
  std::optional<HoverLabel> pinHover(Point viewPoint) const;
  /// Shows the hover pill for badgeLabel_ (or hides it without one) inside the view.
  void placeHoverPill();
  /// Brings the status line and the suggestion pill up to connectedAgents and unseenSuggestions.
  void showConnectedAgents();
  void showUnseenSuggestions();
  /// A press in comment mode; nothing while comment mode has no workflow.
  void commentOnClick(const PointerEvent& event);
  /// A press on a comment pin: true when one was hit and handled.
  bool pressCommentPin(Point viewPoint);
  /// Places the pending pin on the node (or at the world point for a canvas comment) and reports
  /// the comment begun.
  void beginComment(std::optional<NodeID> node, std::optional<Point> point);
  /// Whether the selection still holds the pending pin: exactly its node, or nothing for a canvas pin.
  bool selectionHoldsPendingPin() const;
  /// The pins over the finished frame.
  void drawCommentPins(QPainter& painter);
  /// After a large step's write: its index becomes the shown graph's when the step succeeded, and
  /// what was shown while it was written goes.
  void endWriting();
  /// Whether the bound version has a camera stored (an unreadable one counts as stored).
  bool hasSavedCamera() const;
  /// Whether the user holds the camera: a pointer gesture in progress or an open label editor.
  bool holdsCamera() const;
  /// Fits the shown content as content followed from elsewhere is fitted.
  void fitFollowedContent();
  /// Fits what arrived while the user held the camera, once the hold ended; true when it did.
  bool fitWhatArrivedWhileHeld();
  /// The spatial index of the graph shown, brought up to date: frames and hit tests share it.
  const SceneIndex& shownIndex() const;
  Rect viewBounds() const { return Rect(0, 0, width(), height()); }

  // The edit road: perform, alert on failure, prune, refresh.
  void performEdit(std::optional<Transaction> transaction);
  /// The edit road for a deletion: one of many nodes is built where it is written, off this thread.
  void performDeletion(PendingDeletion&& deletion);
  /// Builds an edit on a copy of the interaction from the graph and handles of the write lock.
  using EditBuilder = std::function<std::optional<Transaction>(CanvasInteraction& interaction, const SceneGraph& graph,
                                                               const HandleAllocator& allocate)>;
  /// The edit road for an edit that makes nodes: built under the write lock, so that no other
  /// connection takes its handles first; the interaction it set up is kept. False when nothing
  /// was built (the interaction refused).
  bool performBuilt(const EditBuilder& build);
  void presentError(const std::exception& error);
  /// The dialogs set for the view, else its own Qt dialogs.
  Dialogs& dialogs();
  /// Performs a transaction; without one, beeps when the interaction refused the last action.
  void performOrBeep(std::optional<Transaction> transaction);
  /// Undo (backwards) or redo, a running gesture cancelled first.
  void stepHistory(bool backwards);
  /// What menu validation reads; the arrange items cost what the selection costs.
  CanvasMenuContext menuContext() const;
  /// Whether the window shows a sheet (a visible modal dialog of its own).
  bool windowShowsSheet() const;

  // The context menu's own workers.
  void addColourMenus(QMenu& menu, const Node& node);
  void placeAtContextPoint(NodeShape shape);
  /// Runs a context menu item's command with the item's argument.
  void runContextCommand(ContextCommand command, const QVariant& argument);
  /// The body the selection-wide styling commands share: perform what `change` makes of the graph.
  void restyleSelection(const std::function<std::optional<Transaction>(const SceneGraph&)>& change);

  TaskScheduler* scheduler_ = nullptr;
  std::unique_ptr<TaskScheduler> ownScheduler_;
  std::unique_ptr<ScheduledTask> viewStateTask_;
  std::unique_ptr<ClickFeedback> clickFeedback_;  // made on first use
  std::unique_ptr<InputRouter> router_;           // made on first use
  Dialogs* dialogs_ = nullptr;
  std::unique_ptr<QtDialogs> ownDialogs_;
  bool spaceHeld_ = false;

  /// Whether all the view draws over its frame stays in place on the canvas while the camera pans:
  /// no zoom marker, click splashes, previews or open label editor (the frame statistics are drawn
  /// again in their corner after each pan).
  bool picturesMoveWithCamera() const;
  /// Shows the camera moved from `previous`: moves the last frame and draws only what came into
  /// sight when it can, else draws everything again.
  void redrawForCamera(const Camera& previous);
  /// The part of the view that the change from the graph last drawn to the one shown now makes look
  /// different (with the comment pins of changed nodes); absent when the whole view is drawn again:
  /// a large change, or something drawn over the canvas that follows the graph (a preview, an open
  /// editor, click feedback).
  std::optional<QRegion> changedRegion();

  Camera camera_;
  ProjectSession* session_ = nullptr;
  std::optional<VersionID> boundVersion_;  // the session's version when it was bound
  // Counts the sessions bound: a new session may take a closed one's place in memory.
  std::uint64_t sessionBindings_ = 0;
  bool isRestoringCamera_ = false;
  bool fitPending_ = false;  // the bound camera is a fit that follows resizes until the first frame
  bool followsContent_ = false;  // bound unsaved, the camera untouched: content from elsewhere is fitted
  bool followHeld_ = false;      // followed content arrived while the user held the camera
  double fittedMaxZoom_ = 8;     // the largest zoom of the fit the camera last took by itself
  bool changingElsewhere_ = false;  // inside refreshIfChangedElsewhere
  std::unique_ptr<CameraAnimator> cameraAnimator_;  // made on first use
  CanvasInteraction interaction_;
  std::unique_ptr<CanvasRenderer> renderer_;
  CanvasPixels canvasPixels_;  // the canvas as last drawn, for what a pan uncovers under the panels
  std::optional<CanvasMenuContext> validating_;  // gathered for the run of validations under way
  int validationRuns_ = 0;
  // The arrange items' state for a graph and a selection, kept while neither changes: the menus
  // ask at every focus change and modifier key.
  struct ArrangeAnswers {
    std::uint64_t graphChange = 0;
    std::set<NodeID> selection;
    std::array<bool, 4> answers{};
  };
  mutable std::optional<ArrangeAnswers> arrangeAnswers_;
  std::uint64_t graphChanges_ = 0;  // counts the graphs bound or reported changed
  mutable SceneIndex shownIndex_;  // a cache of the shown graph, brought up to date when asked
  std::optional<SceneIndex> preparedIndex_;  // built elsewhere for the next version bound
  std::optional<ShownScene> writing_;        // the graph of a large step being written, and its index
  bool awaitingVersion_ = false;
  SceneGraph drawnGraph_;  // the graph the last paint drew: what a change of the session's is told against
  QRegion changedSinceDrawn_;  // asked to be drawn again for a graph change, not yet painted
  ShapeToolbar* toolbar_ = nullptr;
  CanvasControls* controls_ = nullptr;
  SpaceDrag spaceDrag_;  // the previous point of a space-bar pan
  ShortcutHints* hints_ = nullptr;
  QLabel* agentStatus_ = nullptr;
  bool hintsAboveStatus_ = false;
  Breadcrumb* crumb_ = nullptr;
  Breadcrumb* suggestionPill_ = nullptr;
  std::set<NodeID> lastReportedSelection_;
  std::set<EdgeID> lastReportedEdges_;
  std::optional<QString> selectedComment_;
  void showNotice(std::vector<NoticeForm> forms, const QString& toolTip, std::function<void()> onOpen,
                  bool aboutTheFile);
  Breadcrumb* activityPill_ = nullptr;
  QTimer* activityHide_ = nullptr;
  bool activityIsFileNotice_ = false;
  std::optional<NodeID> dropTarget_;
  std::optional<QStringList> breadcrumb_;
  LabelEditor* editor_ = nullptr;  // the open in-place label editor
  std::string editorStartText_;    // what the edited field held when the editor took it up
  bool staleRefusal_ = false;       // the last commitEdit was refused for someone else's text
  bool committing_ = false;         // inside commitEdit
  // What was typed into a node that went with the user's own changes that could not be kept, for
  // the alert that tells of the drop.
  std::optional<QString> droppedTyping_;
  // The last commitEdit was refused because the user's own changes were dropped, and the edited
  // node went with them: its caller tells that, with the text typed.
  std::optional<CommitsDroppedError> editDropped_;
  std::optional<QString> leavingText_;  // typed into the editor of the canvas being left
  // The node last laid out under the editor, with its shape and position.
  std::optional<std::pair<NodeID, std::pair<NodeShape, Point>>> editedPlace_;
  bool storesOverCurrent_ = false;  // the open editor's next commit goes over any stored text
  FrameStats frameStats_;
  bool showsFrameStats_ = false;
  QRect statsArea_;  // where the frame statistics were drawn last
  QTimer* statsRefresh_ = nullptr;  // shows the figures of the last frames once a run of frames ends
  bool refreshingStats_ = false;    // the next paint asked for is the statistics' own, not a frame
  std::optional<HoverLabel> badgeLabel_;
  HoverPill* hoverPill_ = nullptr;
  std::unique_ptr<ScheduledTask> hoverTask_;  // the rest delay, on the view's scheduler
  LabelLayoutCache hoverLabels_{4096};        // apart from the renderer's caches
  EdgeLabelLayoutCache hoverEdgeLabels_{2048};
  std::vector<QString> shownAgents_;
  std::optional<UnseenSuggestions> shownSuggestions_;
  std::optional<PressRecord> lastPress_;  // the latest press, for counting repeated clicks
  bool isCommenting_ = false;
  std::optional<Point> contextPoint_;
  std::vector<CommentPin> commentPins_;
  std::optional<CommentPin> pendingComment_;
  ColourSettings colours_;
  bool showsShortcutHints_ = true;
  bool hintsFit_ = true;  // the canvas is tall enough for the hints (canvasLayout)
  bool showsAgentBadges_ = true;
};

}  // namespace quillmere
