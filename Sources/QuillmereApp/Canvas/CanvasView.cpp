#include "Canvas/CanvasView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QRegion>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasControls.hpp"
#include "Canvas/ClickFeedback.hpp"
#include "Canvas/HoverPill.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "Canvas/ShortcutHints.hpp"
#include "NodeMetrics.hpp"
#include "Platform/Error.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Rendering/ChangedArea.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Dialogs.hpp"
#include "System/QtGeometry.hpp"
#include "System/QtTaskScheduler.hpp"
#include "Canvas/CanvasHover.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

constexpr double fitMargin = 48;
constexpr double bindingMaxZoom = 8;    // a version's content fitted as it is bound
constexpr double followingMaxZoom = 1;  // zoom to fit's: what arrives is never magnified
constexpr int pillMargin = 16;  // the pills' distance from the canvas's sides
constexpr int pillGap = 12;     // between two pills
constexpr int activityLeast = 160;  // the activity notice's least useful width

/// Trims spaces and tabs (not line breaks) from both ends and lower-cases.
QString normalizedWord(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start).toLower();
}

/// A stored camera is trusted only with a finite centre: a damaged file must not steer drawing
/// into values no grid or transform can represent.
bool isUsable(const Camera& camera) { return std::isfinite(camera.center.x) && std::isfinite(camera.center.y); }

const SceneGraph& emptyGraph() {
  static const SceneGraph empty;
  return empty;
}

/// The identifiers of `selected` that `items` holds.
template <class ID, class Items>
std::set<ID> shownOf(const std::set<ID>& selected, const Items& items) {
  std::set<ID> shown;
  for (const ID& id : selected)
    if (items.contains(id)) shown.insert(shown.end(), id);
  return shown;
}

}  // namespace

ColourSettings defaultColours(const PreferencesFile* preferences) {
  ColourSettings settings;  // colours shown, outline
  if (!preferences) return settings;
  settings.showsColours = preferences->boolean("defaultShowsColours").value_or(true);
  const auto format = preferences->text("defaultNodeFormat");
  settings.format =
      format && normalizedWord(QString::fromStdString(*format)) == "full" ? NodeFormat::full : NodeFormat::outline;
  return settings;
}

std::optional<NodeFormat> chosenFileFormat(const QVariant& argument) {
  if (argument.typeId() != QMetaType::QString) return std::nullopt;
  const QString word = normalizedWord(argument.toString());
  if (word == "outline") return NodeFormat::outline;
  if (word == "full") return NodeFormat::full;
  return std::nullopt;
}

CanvasLayout canvasLayout(const CanvasLayoutInput& in) {
  const int width = in.view.width();
  const int height = in.view.height();
  CanvasLayout out;
  out.toolbar = QRect(QPoint((width - in.toolbar.width()) / 2, height - 16 - in.toolbar.height()), in.toolbar);
  out.controls = QRect(QPoint(width - 16 - in.controls.width(), height - 16 - in.controls.height()), in.controls);
  const int statusWidth = std::max(0, std::min(in.agentStatus.width(), out.toolbar.left() - 12 - 16));
  out.agentStatus = QRect(16, height - 14 - in.agentStatus.height(), statusWidth, in.agentStatus.height());
  int hintsBottom = in.hintsAboveStatus ? out.agentStatus.top() - 8 : height - 16;
  // In a narrow canvas (beside a comparison) the hints would cover the toolbar: they rise above it.
  if (16 + in.hints.width() > out.toolbar.left() - 12) hintsBottom = std::min(hintsBottom, out.toolbar.top() - 8);
  out.hints = QRect(QPoint(16, hintsBottom - in.hints.height()), in.hints);
  // The pills share the top row: each is cut to the canvas less its margins (their text is then
  // shortened in the middle), the suggestion pill leaving the crumb at least its least width, and a
  // hidden pill (an empty size) takes no room.
  const int room = std::max(0, width - 2 * pillMargin);
  const int crumbLeast = in.crumb.isEmpty() ? 0 : std::min(in.crumb.width(), in.crumbLeast) + pillGap;
  const int suggestionWidth = std::clamp(in.suggestionPill.width(), 0, std::max(0, room - crumbLeast));
  out.suggestionPill = QRect(width - pillMargin - suggestionWidth, 12, suggestionWidth, in.suggestionPill.height());
  const int crumbRight = in.suggestionPill.isEmpty() ? width - pillMargin : out.suggestionPill.left() - pillGap;
  const int crumbWidth = std::max(0, std::min(in.crumb.width(), crumbRight - pillMargin));
  out.crumb = QRect(pillMargin, 12, crumbWidth, in.crumb.height());
  // The activity notice stands under both, whatever their heights.
  int activityTop = 52;
  for (const QRect& above : {out.crumb, out.suggestionPill})
    if (!above.isEmpty()) activityTop = std::max(activityTop, above.bottom() + 1 + pillGap);
  // Hints in a short canvas give way to the pills, so that a notice, arriving at any moment, is read
  // whole (the hints would cover most of the canvas anyway). They may keep the notice's row only
  // where it still leaves a notice its useful width to their right.
  const int noticeRow = std::max(in.pillHeight, in.activityPill.height());
  const int besideRoom = width - pillMargin - (out.hints.right() + 1 + pillGap);
  const bool reachesPills = out.hints.top() < activityTop;
  const bool besideRow = out.hints.top() < activityTop + noticeRow && out.hints.bottom() >= activityTop;
  if (!in.hints.isEmpty() && (reachesPills || (besideRow && besideRoom < activityLeast))) {
    out.hintsFit = false;
    out.hints = QRect();
  }
  // Hints risen beside it in a short, narrow canvas keep it to their right.
  int activityRoom = room;
  const bool besideHints = !out.hints.isEmpty() && out.hints.top() < activityTop + in.activityPill.height() &&
                           out.hints.bottom() >= activityTop;
  if (besideHints) activityRoom = std::max(0, besideRoom);
  int activityWidth = std::min(in.activityPill.width(), activityRoom);
  // Squeezed below a useful width the notice says nothing readable: it takes no room until the canvas widens.
  if (activityWidth < std::min(in.activityPill.width(), activityLeast)) activityWidth = 0;
  out.activityPill = QRect(width - pillMargin - activityWidth, activityTop, activityWidth, in.activityPill.height());
  return out;
}

std::optional<QPoint> frameShift(const Camera& from, const Camera& to, QSize size) {
  if (from.zoom() != to.zoom()) return std::nullopt;
  // A view point is (world − centre) × zoom + the view's middle.
  const double dx = (from.center.x - to.center.x) * to.zoom();
  const double dy = (from.center.y - to.center.y) * to.zoom();
  const double x = std::round(dx), y = std::round(dy);
  constexpr double tolerance = 1e-6;
  if (!(std::abs(dx - x) <= tolerance && std::abs(dy - y) <= tolerance)) return std::nullopt;
  if ((x == 0 && y == 0) || std::abs(x) >= size.width() || std::abs(y) >= size.height()) return std::nullopt;
  return QPoint(static_cast<int>(x), static_cast<int>(y));
}

std::vector<QRect> paintAreas(const QRegion& region, const QRect& whole) {
  constexpr std::size_t mostAreas = 16;  // each costs a look-up in the indexes and a pass of the renderers
  const auto areaOf = [](const QRect& rect) { return static_cast<qint64>(rect.width()) * rect.height(); };
  std::vector<QRect> areas;
  for (const QRect& rect : region) {
    const QRect area = rect & whole;
    if (!area.isEmpty()) areas.push_back(area);
  }
  // A region comes in bands, so one rectangle asked for may come in pieces, and the places a change
  // asks for overlap: neighbouring pieces are joined again when their bounding rectangle adds
  // little to them (nothing, for two that share a whole side), since a pass over a small piece
  // costs about what one over a somewhat larger one does. Areas never overlap, so each pass clips
  // to a plain rectangle, which images and fills take their fastest road through.
  const auto joins = [&](std::size_t i, std::size_t j) {
    const QRect joined = areas[i] | areas[j];
    const qint64 apart = areaOf(areas[i]) + areaOf(areas[j]);
    if (4 * areaOf(joined) > 5 * apart) return false;
    for (std::size_t k = 0; k < areas.size(); ++k)
      if (k != i && k != j && joined.intersects(areas[k])) return false;
    return true;
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < areas.size(); ++i)
      for (std::size_t j = i + 1; j < areas.size(); ++j) {
        if (!joins(i, j)) continue;
        areas[i] |= areas[j];
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
        j = i;  // what areas[i] joins may have changed
      }
  }
  qint64 covered = 0;
  for (const QRect& area : areas) covered += areaOf(area);
  if (areas.size() > mostAreas || 2 * covered > areaOf(whole)) return {region.boundingRect() & whole};
  return areas;
}

CanvasView::CanvasView(QWidget* parent) : QWidget(parent), renderer_(std::make_unique<PainterRenderer>()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(320, 200);
  setAcceptDrops(true);  // suggestions dragged from the inspector

  beep = [] { QApplication::beep(); };
  setScheduler(nullptr);

  const QPointer<CanvasView> self(this);
  toolbar_ = new ShapeToolbar(this);
  toolbar_->onSelect = [self](NodeShape shape) {
    if (self) self->toggleTool(shape);
  };
  toolbar_->onToggleCommenting = [self] {
    if (self) self->toggleCommenting();
  };

  hints_ = new ShortcutHints(this);

  agentStatus_ = new QLabel(QString(), this);
  agentStatus_->setTextFormat(Qt::PlainText);
  agentStatus_->setToolTip(QStringLiteral("An AI assistant has Quillmere connected and can work on this file"));
  agentStatus_->hide();

  crumb_ = new Breadcrumb(this);
  crumb_->hide();
  suggestionPill_ = new Breadcrumb(this);
  suggestionPill_->setToolTip(QStringLiteral("Show suggestions"));
  suggestionPill_->hide();
  activityPill_ = new Breadcrumb(this);
  activityPill_->setToolTip(QStringLiteral("Open that file"));
  activityPill_->hide();
  activityHide_ = new QTimer(this);
  activityHide_->setSingleShot(true);
  activityHide_->setInterval(std::chrono::seconds(20));
  connect(activityHide_, &QTimer::timeout, this, [self] {
    if (self) self->activityPill_->show(std::nullopt);
  });

  statsRefresh_ = new QTimer(this);
  statsRefresh_->setSingleShot(true);
  connect(statsRefresh_, &QTimer::timeout, this, [self] {
    if (!self || !self->showsFrameStats_ || self->statsArea_.isEmpty()) return;
    self->refreshingStats_ = true;
    self->update(self->statsArea_);
  });

  controls_ = new CanvasControls(this);
  controls_->onZoomIn = [self] {
    if (self) self->zoomIn();
  };
  controls_->onZoomOut = [self] {
    if (self) self->zoomOut();
  };
  controls_->onFit = [self] {
    if (self) self->zoomToFit();
  };

  hoverPill_ = new HoverPill(this);
  hoverPill_->hide();

  readDisplayPreferences();

  setMouseTracking(true);
  placeSubviews();
  updateCursor();
  refreshUI();
}

// The session may already be gone (the shell unbinds before closing); its onChange holds the view
// through a QPointer. A waiting camera save is dropped: the shell saves before it closes.
CanvasView::~CanvasView() {
  if (viewStateTask_) viewStateTask_->cancel();
}

// ---- Session binding ----

void CanvasView::setSession(ProjectSession* session) {
  // Leaving the canvas shown, a title the file refuses cannot wait in its editor: the refusal's
  // alert carries it.
  if (editor_ && (session != session_ || !session || session->versionID() != boundVersion_)) {
    const QString typed = editor_->labelText();
    if (typed.toStdString() != editorStartText_) leavingText_ = typed;
  }
  finishEditing();
  leavingText_.reset();
  // A notice about the file shown until now says nothing about the next one.
  if (activityIsFileNotice_ && session && session != session_) {
    activityIsFileNotice_ = false;
    activityPill_->show(std::nullopt);
    placeSubviews();
  }
  if (session_) {
    session_->onChange = nullptr;
    session_->onWritingGraph = nullptr;
  }
  writing_.reset();
  const std::optional<VersionID> version = session ? std::optional<VersionID>(session->versionID()) : std::nullopt;
  if (session != session_) ++sessionBindings_;
  if (session != session_ || version != boundVersion_) {
    // The last canvas's graph, its index and what drawing it kept (the connection batches, the
    // node plans, the text layouts) are tens of megabytes on a large canvas: freed now rather than
    // held beside the next one. An index built elsewhere for the graph bound now is taken.
    shownIndex_ = SceneIndex();
    if (preparedIndex_ && session && session == session_ && preparedIndex_->indexes(session->graph()))
      shownIndex_ = std::move(*preparedIndex_);
    drawnGraph_ = SceneGraph();
    renderer_ = std::make_unique<PainterRenderer>();
  }
  preparedIndex_.reset();
  ++graphChanges_;
  arrangeAnswers_.reset();
  session_ = session;
  boundVersion_ = version;
  if (session_) {
    const QPointer<CanvasView> self(this);
    session_->onChange = [self] {
      if (self) self->sessionDidChange();
    };
    // On the thread a large step is written on: the graph it makes is indexed there and shown here
    // while its rows are written.
    session_->onWritingGraph = [self](const SceneGraph& next) {
      auto scene = std::make_shared<ShownScene>(ShownScene{SceneIndex(), next});
      scene->index.update(scene->drawn);
      QMetaObject::invokeMethod(
          qApp,
          [self, scene] {
            if (self) self->showWriting(std::move(*scene));
          },
          Qt::QueuedConnection);
    };
  }
  // Through the setter: a tool armed in the previous version is disarmed on the toolbar and the
  // cursor too.
  setInteraction(CanvasInteraction());
  cameraAnimator().stop();
  isRestoringCamera_ = true;

  std::optional<Camera> restored;
  if (session_) {
    try {
      restored = session_->viewState();
    } catch (...) {
      // An unreadable camera is fitted instead.
    }
    if (restored && !isUsable(*restored)) restored.reset();
  }
  // A window not yet laid out gives the view a provisional size: the fit is taken again at the
  // real size until the first frame is drawn.
  fitPending_ = !restored;
  // A version never shown here (an assistant's canvas, say) follows what arrives until the user
  // takes the camera.
  followsContent_ = session_ && !restored;
  followHeld_ = false;
  fittedMaxZoom_ = bindingMaxZoom;
  setCamera(restored ? *restored : fittedCamera(bindingMaxZoom));

  ColourSettings colours;  // without a session: colours shown, outline, whatever the preferences say
  if (session_) {
    const ColourSettings fallback = defaultColours();
    try {
      colours = session_->store().colourSettings(fallback);
    } catch (...) {
      colours = fallback;
    }
  }
  setColoursShown(colours);

  isRestoringCamera_ = false;
  updateBadgeHover(std::nullopt);
  refreshUI();
}

CanvasView::ShownScene CanvasView::takeShownScene() {
  return {std::exchange(shownIndex_, SceneIndex()), std::exchange(drawnGraph_, SceneGraph())};
}

void CanvasView::setAwaitingVersion(bool awaiting) {
  if (awaiting == awaitingVersion_) return;
  awaitingVersion_ = awaiting;
  if (!awaiting) return;
  // Nothing of the version being left stays selected for the panels to act on.
  cameraAnimator().stop();
  setInteraction(CanvasInteraction());
}

bool CanvasView::picturesMoveWithCamera() const {
  return !editor_ && !(clickFeedback_ && clickFeedback_->isAnimating()) &&
         !interaction_.zoomAnchor() && !interaction_.dragPreview() && !interaction_.marquee() &&
         !interaction_.resizePreview() && !interaction_.connectPreview();
}

void CanvasView::redrawForCamera(const Camera& previous) {
  const std::optional<QPoint> shift =
      isVisible() && updatesEnabled() && picturesMoveWithCamera() ? frameShift(previous, camera_, size()) : std::nullopt;
  if (!shift) {
    update();
    return;
  }
  scroll(shift->x(), shift->y(), rect());
  canvasPixels_.shift(*shift);
  // The statistics stay in their corner: their old place is canvas again, their place drawn anew.
  if (showsFrameStats_ && !statsArea_.isEmpty()) update(statsArea_ | statsArea_.translated(*shift));
  // A graph change not yet drawn moved with the canvas.
  if (!changedSinceDrawn_.isEmpty()) {
    changedSinceDrawn_.translate(*shift);
    update(changedSinceDrawn_);
  }
  // The floating subviews stay: their pixels moved with the canvas, and the canvas under them is
  // shown again for them to draw over.
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->isWindow() || !child->isVisible()) continue;
    QRect covered = child->geometry();
    if (const QGraphicsEffect* effect = child->graphicsEffect())
      covered |= effect->boundingRectFor(QRectF(QPointF(0, 0), child->size())).toAlignedRect().translated(child->pos());
    update(covered | covered.translated(*shift));
  }
}

Camera CanvasView::fittedCamera(double maxZoom) const {
  return Camera::fitting(contentBounds(shownGraph()), viewBounds(), fitMargin, maxZoom);
}

void CanvasView::sessionDidChange() {
  ++graphChanges_;
  endWriting();
  // The field being typed in went with another program's change: what was typed is told, never
  // dropped, and the keys that follow go to that alert rather than to the canvas.
  std::optional<TypedText> gone;
  if (editor_ && session_ && !committing_) {
    if (const std::optional<EditTarget> target = editTarget(interaction_); target && !exists(*target, session_->graph())) {
      // Nobody deleted a node that went with the user's own dropped changes: the alert telling of
      // the drop holds the text instead.
      if (target->node && !target->edge && session_->droppedWithOwnCommits(*target->node)) {
        if (editor_->labelText().toStdString() != editorStartText_) droppedTyping_ = editor_->labelText();
      } else {
        gone = TypedText{*target, editor_->labelText()};
      }
    }
  }
  const std::string startText = editorStartText_;
  interaction_.prune(session_ ? session_->graph() : emptyGraph());
  bool fitted = false;
  if (followsContent_) {
    // An assistant's new canvas fills over several calls a moment after it opens: each arrival is
    // fitted whole. Whatever the user made themselves stays under the camera they see, from then on.
    if (!changingElsewhere_ || hasSavedCamera()) {
      followsContent_ = false;
    } else if (holdsCamera()) {
      followHeld_ = true;  // fitted when the user lets go
    } else {
      fitFollowedContent();
      fitted = true;
    }
  }
  // The change that ends a hold (a drop, a title stored) shows what arrived during it.
  if (fitWhatArrivedWhileHeld()) fitted = true;
  // A change of a few nodes on a large canvas draws those few again, not every line of the view.
  if (const std::optional<QRegion> changed = fitted ? std::nullopt : changedRegion()) {
    refreshPanels();
    canvasPixels_.forget(*changed);
    changedSinceDrawn_ += *changed;
    if (!changed->isEmpty()) update(*changed);
  } else {
    refreshUI();
  }
  if (onGraphChange) onGraphChange();
  if (gone) tellTypedTextGone(*gone, startText);
}

std::optional<QRegion> CanvasView::changedRegion() {
  if (!session_ || !isVisible() || editor_ || (clickFeedback_ && clickFeedback_->isAnimating()) ||
      interaction_.dragPreview() || interaction_.resizePreview() || interaction_.connectPreview() ||
      interaction_.marquee())
    return std::nullopt;
  const SceneGraph& shown = session_->graph();
  const std::optional<GraphChange> change = graphChange(drawnGraph_, shown);
  if (!change) return std::nullopt;
  QRegion region;
  for (const Rect& rect : changedViewRects(drawnGraph_, shown, *change, camera_, viewBounds()))
    region += toQt(rect).toAlignedRect();
  // A node's pins stand on its corner: their old and new places (halo and count badge included).
  const std::set<NodeID> changedNodes(change->nodes.begin(), change->nodes.end());
  const AffineTransform toView = camera_.worldToView(viewBounds());
  constexpr double pinReach = PinGeometry::haloGrowth + PinGeometry::badgeHeight + 2;
  for (const CommentPin& pin : visiblePins()) {
    if (!pin.node || !changedNodes.contains(*pin.node)) continue;
    for (const SceneGraph* graph : {static_cast<const SceneGraph*>(&drawnGraph_), &shown})
      if (const std::optional<Point> anchor = pinAnchor(pin, *graph, toView))
        region += toQt(PinGeometry::box(*anchor, true).insetBy(-pinReach, -pinReach)).toAlignedRect();
  }
  // The statistics are drawn over whatever lies under them, so they are drawn whole.
  if (showsFrameStats_ && region.intersects(statsArea_)) region += statsArea_;
  return region & rect();
}

bool CanvasView::refreshIfChangedElsewhere() {
  if (!session_) return false;
  changingElsewhere_ = true;
  const auto done = qScopeGuard([this] { changingElsewhere_ = false; });
  droppedTyping_.reset();
  try {
    return session_->refreshIfChangedElsewhere();
  } catch (CommitsDroppedError& dropped) {
    // Whoever tells of the drop says what was typed into what went with it.
    if (droppedTyping_) keepTypedText(dropped, *std::exchange(droppedTyping_, std::nullopt));
    throw;
  }
}

bool CanvasView::holdsCamera() const {
  return editor_ != nullptr || interaction_.isGesturing() || spaceDrag_.last.has_value();
}

void CanvasView::fitFollowedContent() {
  isRestoringCamera_ = true;
  setCamera(fittedCamera(followingMaxZoom));
  isRestoringCamera_ = false;
  fittedMaxZoom_ = followingMaxZoom;
}

bool CanvasView::fitWhatArrivedWhileHeld() {
  if (!followHeld_ || holdsCamera()) return false;
  followHeld_ = false;
  fitFollowedContent();
  return true;
}

bool CanvasView::hasSavedCamera() const {
  try {
    return session_ && session_->viewState();
  } catch (...) {
    return true;  // unreadable: leave the camera alone
  }
}

// ---- Camera ----

void CanvasView::setCamera(const Camera& camera) {
  if (camera == camera_) return;
  const Camera previous = camera_;
  camera_ = camera;
  if (!isRestoringCamera_) fitPending_ = followsContent_ = followHeld_ = false;  // the user's camera is never refitted
  redrawForCamera(previous);
  layoutEditor();
  updateBadgeHover(std::nullopt);
  if (!isRestoringCamera_) scheduleViewStateSave();
}

// ---- Interaction and refresh ----

void CanvasView::setInteraction(CanvasInteraction interaction) {
  const bool toolChanged = !(interaction.tool() == interaction_.tool());
  interaction_ = std::move(interaction);
  if (toolChanged) toolDidChange();
}

void CanvasView::toolDidChange() {
  const CanvasTool& tool = interaction_.tool();
  const bool placing = tool.kind == CanvasTool::Kind::place;
  if (placing) setCommenting(false);
  toolbar_->setArmed(placing ? std::optional<NodeShape>(tool.shape) : std::nullopt);
  updateCursor();
  refreshUI();
}

void CanvasView::refreshUI() {
  endWriting();
  refreshPanels();
  // Every end of a gesture or of editing comes through here.
  fitWhatArrivedWhileHeld();
  update();
}

void CanvasView::refreshPanels() {
  toolbar_->setCommentingAvailable(bool(onComment));
  if (badgeLabel_ && badgeLabel_->node &&
      (!session_ || !session_->graph().nodes().contains(*badgeLabel_->node))) {
    badgeLabel_.reset();
    hoverPill_->hide();
  }
  // While a large step is written the picture shows the graph it makes: what it no longer holds
  // is not reported as selected.
  std::optional<std::set<NodeID>> shownNodes;
  std::optional<std::set<EdgeID>> shownEdges;
  if (writing_) {
    shownNodes = shownOf(interaction_.selection(), writing_->drawn.nodes());
    shownEdges = shownOf(interaction_.selectedEdges(), writing_->drawn.edges());
  }
  const std::set<NodeID>& selection = shownNodes ? *shownNodes : interaction_.selection();
  const std::set<EdgeID>& selectedEdges = shownEdges ? *shownEdges : interaction_.selectedEdges();
  if (selection != lastReportedSelection_) {
    lastReportedSelection_ = selection;
    // Selecting elsewhere abandons the comment being placed.
    if (pendingComment_ && !selectionHoldsPendingPin()) setPendingComment(std::nullopt);
    if (onSelectionChange) onSelectionChange(lastReportedSelection_);
  }
  if (selectedEdges != lastReportedEdges_) {
    lastReportedEdges_ = selectedEdges;
    if (onEdgeSelectionChange) onEdgeSelectionChange(lastReportedEdges_);
  }
  hints_->setVisible(showsShortcutHints_ && hintsFit_);
  const int built = hints_->buildCount();
  syncEditor();
  hints_->show(hintContext());
  // New rows give the panel another size.
  if (hints_->buildCount() != built) placeSubviews();
  showConnectedAgents();
  showUnseenSuggestions();
}

void CanvasView::clearSelection() {
  CanvasInteraction next = interaction_;
  next.select({});
  setInteraction(std::move(next));
  refreshUI();
}

// ---- Colours ----

ColourSettings CanvasView::defaultColours() {
  const auto preferences = ProjectDirectory::defaults();
  return quillmere::defaultColours(preferences ? &*preferences : nullptr);
}

void CanvasView::setColoursShown(const ColourSettings& colours) {
  if (colours == colours_) return;
  colours_ = colours;
  update();
  if (onColoursChange) onColoursChange(colours_);
}

void CanvasView::setColours(const ColourSettings& colours) {
  setColoursShown(colours);
  if (session_) {
    try {
      session_->store().saveColourSettings(colours);
      session_->resetLogSoon();
    } catch (...) {
      // The view and the defaults still take the new settings.
    }
  }
  if (const auto preferences = ProjectDirectory::defaults()) {
    preferences->set("defaultShowsColours", colours.showsColours);
    preferences->set("defaultNodeFormat", std::string(rawValue(colours.format)));
  }
}

void CanvasView::toggleColours() { setColours(ColourSettings{!colours_.showsColours, colours_.format}); }

void CanvasView::chooseFileFormat(const QVariant& argument) {
  if (const auto format = chosenFileFormat(argument)) setColours(ColourSettings{colours_.showsColours, *format});
}

// ---- Display preferences ----

void CanvasView::toggleShortcutHints() {
  showsShortcutHints_ = !showsShortcutHints_;
  if (const auto preferences = ProjectDirectory::defaults()) preferences->set("showsShortcutHints", showsShortcutHints_);
  placeSubviews();  // hints turned off leave their room to the notice
  refreshUI();
  if (onShortcutHintsChange) onShortcutHintsChange();
}

void CanvasView::readDisplayPreferences() {
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return;
  // Both default to on; a value of another type counts as absent.
  const bool hints = preferences->boolean("showsShortcutHints").value_or(true);
  const bool badges = preferences->boolean("showAgentBadges").value_or(true);
  if (badges != showsAgentBadges_) {
    showsAgentBadges_ = badges;
    update();
  }
  if (hints != showsShortcutHints_) {
    showsShortcutHints_ = hints;
    placeSubviews();
    refreshUI();
    if (onShortcutHintsChange) onShortcutHintsChange();
  }
}

void CanvasView::toggleFrameStats() {
  showsFrameStats_ = !showsFrameStats_;
  update();
}

// ---- What later features set ----

void CanvasView::setDropTarget(std::optional<NodeID> node) {
  if (node == dropTarget_) return;
  dropTarget_ = std::move(node);
  update();
}

void CanvasView::setSelectedComment(std::optional<QString> id) {
  if (id == selectedComment_) return;
  selectedComment_ = std::move(id);
  update();
}

void CanvasView::showActivity(const QString& text, std::function<void()> onOpen) {
  showNotice({NoticeForm{NoticePiece{text}}}, QStringLiteral("Open that file"), std::move(onOpen), false);
  activityHide_->start();
}

void CanvasView::showFileNotice(const QString& text, const QString& toolTip, std::function<void()> onClick) {
  showNotice({NoticeForm{NoticePiece{text}}}, toolTip, std::move(onClick), true);
}

void CanvasView::showFileNotice(std::vector<NoticeForm> forms, const QString& toolTip, std::function<void()> onClick) {
  showNotice(std::move(forms), toolTip, std::move(onClick), true);
}

void CanvasView::hideFileNotice() {
  if (!activityIsFileNotice_) return;
  activityIsFileNotice_ = false;
  activityPill_->show(std::nullopt);
  placeSubviews();
}

void CanvasView::hideActivity() {
  if (activityIsFileNotice_ || activityPill_->text().isEmpty()) return;
  activityHide_->stop();
  activityPill_->show(std::nullopt);
  placeSubviews();
}

bool CanvasView::activityHides() const { return activityHide_->isActive(); }

void CanvasView::showNotice(std::vector<NoticeForm> forms, const QString& toolTip, std::function<void()> onOpen,
                            bool aboutTheFile) {
  activityIsFileNotice_ = aboutTheFile;
  activityHide_->stop();
  activityPill_->setToolTip(toolTip);
  // The breadcrumb paints its segments as plain text: file and folder names stay literal.
  activityPill_->showNotice(std::move(forms));
  activityPill_->onClick = [self = QPointer(this), onOpen = std::move(onOpen)] {
    // A copy runs: opening may hand the pill a new action, which ends this one.
    const std::function<void()> run = onOpen;
    if (self) self->activityPill_->show(std::nullopt);
    if (run) run();
  };
  placeSubviews();
}

void CanvasView::setBreadcrumb(std::optional<QStringList> segments) {
  breadcrumb_ = std::move(segments);
  crumb_->show(breadcrumb_);
  placeSubviews();
}

// ---- Layout and drawing ----

void CanvasView::placeSubviews() {
  CanvasLayoutInput input;
  input.view = size();
  input.toolbar = toolbar_->sizeHint();
  input.controls = controls_->sizeHint();
  // Hints the user turned off take no room.
  input.hints = showsShortcutHints_ ? hints_->sizeHint() : QSize();
  // The status line is measured whole, then cut with "…" to the room it gets.
  const Theme& theme = Theme::current();
  const auto statusMarkup = [&](qreal width) {
    return statusLineMarkup(shownAgents_, theme.green, theme.secondary, width, agentStatus_->font());
  };
  const bool showsStatus = !agentStatus_->isHidden() && !shownAgents_.empty();
  if (showsStatus) agentStatus_->setText(statusMarkup(QWIDGETSIZE_MAX).value_or(QString()));
  input.agentStatus = agentStatus_->sizeHint();
  // A hidden pill reserves no room.
  const auto shownSize = [](const Breadcrumb* pill) { return pill->isHidden() ? QSize() : pill->sizeHint(); };
  input.crumb = shownSize(crumb_);
  input.crumbLeast = crumb_->minimumSizeHint().width();
  input.suggestionPill = shownSize(suggestionPill_);
  // The notice stands while it has a text; the layout may leave it no room.
  input.activityPill = activityPill_->text().isEmpty() ? QSize() : activityPill_->sizeHint();
  input.pillHeight = activityPill_->sizeHint().height();
  input.hintsAboveStatus = hintsAboveStatus_;
  const CanvasLayout layout = canvasLayout(input);
  toolbar_->setGeometry(layout.toolbar);
  controls_->setGeometry(layout.controls);
  hintsFit_ = layout.hintsFit;
  hints_->setVisible(showsShortcutHints_ && hintsFit_);
  if (hintsFit_) hints_->setGeometry(layout.hints);
  agentStatus_->setGeometry(layout.agentStatus);
  if (showsStatus && layout.agentStatus.width() < input.agentStatus.width())
    agentStatus_->setText(statusMarkup(layout.agentStatus.width()).value_or(QString()));
  crumb_->setGeometry(layout.crumb);
  suggestionPill_->setGeometry(layout.suggestionPill);
  // A notice said in fewer words takes only the room they need, still at the right.
  QRect activity = layout.activityPill;
  if (!activity.isEmpty()) activity.setLeft(activity.right() + 1 - activityPill_->widthWithin(activity.width()));
  activityPill_->setGeometry(activity);
  activityPill_->setVisible(!activity.isEmpty());
}

void CanvasView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (fitPending_) {
    isRestoringCamera_ = true;
    // Content that arrived from elsewhere meanwhile was fitted by its own rule.
    setCamera(fittedCamera(fittedMaxZoom_));
    isRestoringCamera_ = false;
  }
  placeSubviews();
  layoutEditor();
}

void CanvasView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) update();
  // The editor's colours follow the appearance; the status line's colours are set in its text,
  // so it is rebuilt in the new ones.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    layoutEditor();
    shownAgents_.clear();
    showConnectedAgents();
  }
}

RenderFrame CanvasView::frame() const {
  RenderFrame frame;
  frame.camera = camera_;
  frame.bounds = Rect(0, 0, width(), height());
  frame.backingScale = devicePixelRatioF();
  frame.scene = session_ ? &shownGraph() : nullptr;
  frame.selection = interaction_.selection();
  frame.dragPreview = interaction_.dragPreview();
  frame.marquee = interaction_.marquee();
  frame.resizePreview = interaction_.resizePreview();
  frame.editingNode = editor_ ? interaction_.editing() : std::nullopt;
  frame.editingField = interaction_.editingField();
  frame.editingEdge = editor_ ? interaction_.editingEdge() : std::nullopt;
  frame.selectedEdges = interaction_.selectedEdges();
  frame.connectPreview = interaction_.connectPreview();
  frame.pendingDeletion = interaction_.pendingDeletion();
  frame.showsAgentBadges = showsAgentBadges_;
  frame.colours = colours_;
  frame.fillsCanvas = true;
  frame.showsGrid = true;
  frame.showsConnectionDots = true;
  frame.theme = Theme::current();
  return frame;
}

Rect CanvasView::frameStatsArea() const {
  // Below the version crumb, which holds the same corner.
  const double top = crumb_->isHidden() ? 0 : crumb_->geometry().bottom() + 1;
  return Rect(0, top, width(), std::max(0.0, height() - top));
}

void CanvasView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!painter.isActive()) return;  // nothing to draw into: no statistics either
  RenderFrame current = frame();
  current.index = &shownIndex();
  drawnGraph_ = current.graph();
  changedSinceDrawn_ = QRegion();
  fitPending_ = false;  // drawn at this size: from now on the camera stays as the user sees it

  // A paint that only shows the statistics' newer figures over kept pixels is not a frame of the
  // canvas: timing it would change the figures it shows.
  const bool refreshingStats = std::exchange(refreshingStats_, false);
  bool rendered = false;
  QElapsedTimer clock;
  clock.start();
  // Each part is clipped to itself, so that nothing is blended twice where two parts meet.
  const auto draw = [&](QPainter& into, const QRect& area) {
    if (area == rect()) {
      current.area.reset();
      into.setClipping(false);
    } else {
      current.area = fromQt(QRectF(area));
      into.setClipRect(area, Qt::IntersectClip);
    }
    renderer_->render(current, into);
    rendered = true;
  };
  const QRegion& region = event->region();
  // Every change of what the canvas shows asks for the whole view (update() without a rectangle),
  // which is drawn straight to the window. A paint of parts follows a pan, or a panel that moved,
  // hid or showed, over a canvas as it was: only what the kept pixels miss is drawn, and the rest
  // is copied from them.
  if ((QRegion(rect()) - region).isEmpty() || !canvasPixels_.prepare(size(), devicePixelRatioF())) {
    canvasPixels_.forget();
    for (const QRect& area : paintAreas(region, rect())) {
      painter.save();
      draw(painter, area);
      painter.restore();
    }
  } else {
    for (const QRect& area : paintAreas(region & canvasPixels_.missing(), rect())) canvasPixels_.draw(area, draw);
    for (const QRect& area : region) canvasPixels_.copy(area, painter);
  }
  const qint64 nanoseconds = clock.nsecsElapsed();

  drawCommentPins(painter);
  drawClickFeedback(painter);
  const bool statsOnly = refreshingStats && !rendered;
  if (!statsOnly) frameStats_.record(static_cast<double>(nanoseconds) / 1'000'000.0);
  if (showsFrameStats_) {
    const int nodeCount = static_cast<int>(current.graph().nodes().size());
    statsArea_ = frameStats_.drawHUD(painter, frameStatsArea(), camera_, nodeCount);
    // A paint of a part of them (a panel moved over them, or newer figures in a wider box) leaves
    // them torn: the next draws them whole.
    if (region.intersects(statsArea_) && !(QRegion(statsArea_) - region).isEmpty()) {
      refreshingStats_ = statsOnly;
      update(statsArea_);
    }
    // Figures taken a moment ago are shown until the next refresh; when the frames stop before it,
    // the statistics are drawn once more to show the last of them.
    if (const auto due = frameStats_.refreshDue(camera_, nodeCount); due && !statsRefresh_->isActive())
      statsRefresh_->start(*due);
  }
}

}  // namespace quillmere
