// The canvas's pointer and keys, and its camera kept in the project. A press goes through one
// pipeline (hover off, finish editing, focus, space-bar pan, splash, click counting, comment mode,
// pins, the interaction); drags move the gesture (a zoom drag's factor applied once per event) or
// the space-bar pan; keys follow one table. Every edit goes the same road: perform, an alert when
// it fails, prune, refresh. The camera is written half a second after the last change of a burst.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QThreadPool>

#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/ClickFeedback.hpp"
#include "NodeMetrics.hpp"
#include "Platform/Error.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/TaskScheduler.hpp"
#include "Store/FailureText.hpp"
#include "System/Dialogs.hpp"
#include "System/QtTaskScheduler.hpp"

namespace quillmere {

namespace {

Q_LOGGING_CATEGORY(canvasLog, "com.morrowvale.quillmere.canvas")

Point viewPoint(const QMouseEvent& event) { return {event.position().x(), event.position().y()}; }

bool isModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr;
}

}  // namespace

// ---- Pointer ----

PointerEvent CanvasView::pointerEvent(Point view, Qt::KeyboardModifiers modifiers, int clicks) const {
  PointerEvent event;
  event.viewLocation = view;
  event.location = camera_.viewToWorld(viewBounds()).apply(view);
  event.modifiers = pointerModifiers(modifiers);
  event.clickCount = clicks;
  event.zoom = camera_.zoom();
  return event;
}

PointerEvent CanvasView::ownPress(const QMouseEvent& event) {
  const Point point = viewPoint(event);
  const double time = static_cast<double>(event.timestamp()) / 1000.0;
  const double interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
  const int clicks = clickCount(lastPress_, time, point, interval);
  lastPress_ = PressRecord{time, point, clicks};
  return pointerEvent(point, event.modifiers(), clicks);
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  press(event);
}

// Qt turns a second press into a double click; it is a press like any other here, counted by us.
void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  press(event);
}

void CanvasView::press(QMouseEvent* event) {
  event->accept();
  updateBadgeHover(std::nullopt);
  finishEditing();
  setFocus(Qt::MouseFocusReason);
  if (!session_) return;

  const Point point = viewPoint(*event);
  // A press with the space bar held pans, whatever tool is armed; the interaction never sees it.
  if (spaceHeld_) {
    spaceDrag_.last = point;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  clickFeedback().splash(point);
  const PointerEvent pointer = ownPress(*event);
  if (isCommenting_) {
    commentOnClick(pointer);
    return;
  }
  if (pressCommentPin(point)) return;
  if (selectedComment_ && onDeselectComment) onDeselectComment();

  CanvasInteraction next = interaction_;
  const std::optional<Transaction> transaction =
      next.pointerDown(pointer, session_->graph(), [this] { return session_->allocateHandle(); });
  setInteraction(std::move(next));
  performOrBeep(transaction);
  refreshUI();
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) {  // hover
    updateBadgeHover(viewPoint(*event));
    return QWidget::mouseMoveEvent(event);
  }
  const Point point = viewPoint(*event);
  if (spaceDrag_.last) {
    const Size delta{point.x - spaceDrag_.last->x, point.y - spaceDrag_.last->y};
    spaceDrag_.last = point;
    pan(delta);
    return;
  }
  if (isCommenting_) return;
  CanvasInteraction next = interaction_;
  next.pointerDragged(pointerEvent(point, event->modifiers(), lastPress_ ? lastPress_->clickCount : 1),
                      shownGraph());
  // The zoom a drag gathered since the last event, applied once.
  const std::optional<ZoomStep> step = next.takeZoomStep();
  setInteraction(std::move(next));
  if (step) zoom(step->factor, step->anchor);
  refreshUI();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (spaceDrag_.last) {
    spaceDrag_.last.reset();
    if (spaceHeld_) setCursor(Qt::OpenHandCursor);
    else updateCursor();
    return;
  }
  if (isCommenting_ || !session_) return;
  const PointerEvent pointer =
      pointerEvent(viewPoint(*event), event->modifiers(), lastPress_ ? lastPress_->clickCount : 1);
  CanvasInteraction next = interaction_;
  const std::optional<Transaction> transaction =
      next.pointerUp(pointer, session_->graph(), [this] { return session_->allocateHandle(); });
  setInteraction(std::move(next));
  performOrBeep(transaction);
  refreshUI();
}

void CanvasView::modifiersChanged(bool optionDown) {
  // Only a connection being drawn looks different: any other frame would stroke every connection in
  // view again for nothing (a Shift or Ctrl pressed in a title editor reaches the canvas too).
  const std::optional<ConnectPreview> before = interaction_.connectPreview();
  interaction_.updateModifiers(optionDown ? PointerModifiers::option : PointerModifiers());
  if (interaction_.connectPreview() != before) update();
}


// ---- Keys ----

void CanvasView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (isModifierKey(key)) {
    modifiersChanged(key == Qt::Key_Alt || event->modifiers().testFlag(Qt::AltModifier));
    return QWidget::keyPressEvent(event);
  }
  const CanvasKeyAction action = canvasKeyAction(key, event->modifiers(), !interaction_.selection().empty());
  if (action == CanvasKeyAction::passOn) return QWidget::keyPressEvent(event);
  event->accept();
  // A held key acts once: a repeating Delete must not confirm a deletion the user has not seen,
  // and a held R must not stack nodes.
  if (event->isAutoRepeat()) return;
  switch (action) {
    case CanvasKeyAction::deleteSelection: deleteSelection(); break;
    case CanvasKeyAction::escape:
      if (isCommenting_) {
        setCommenting(false);
      } else {
        CanvasInteraction next = interaction_;
        next.cancel();
        setInteraction(std::move(next));
        refreshUI();
      }
      break;
    case CanvasKeyAction::spaceDown:
      spaceHeld_ = true;
      if (!spaceDrag_.last) setCursor(Qt::OpenHandCursor);
      break;
    case CanvasKeyAction::placeRoundedRect: placeAtCursor(NodeShape::roundedRect); break;
    case CanvasKeyAction::placeCircle: placeAtCursor(NodeShape::circle); break;
    case CanvasKeyAction::placeDiamond: placeAtCursor(NodeShape::diamond); break;
    case CanvasKeyAction::chooseIcon:
      if (onChooseIcon) onChooseIcon();
      break;
    case CanvasKeyAction::switchConnectionKind: switchConnectionType(); break;
    case CanvasKeyAction::addChild: addChild(); break;
    case CanvasKeyAction::passOn: break;
  }
}

void CanvasView::keyReleaseEvent(QKeyEvent* event) {
  const int key = event->key();
  if (isModifierKey(key)) {
    // The released key may still be reported among the modifiers.
    modifiersChanged(key != Qt::Key_Alt && event->modifiers().testFlag(Qt::AltModifier));
    return QWidget::keyReleaseEvent(event);
  }
  if (key == Qt::Key_Space && !event->isAutoRepeat()) {
    spaceHeld_ = false;
    // A running pan goes on until the mouse is released; only the cursor changes.
    updateCursor();
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void CanvasView::focusOutEvent(QFocusEvent* event) {
  // The release of a space bar held while focus left is never seen here.
  if (spaceHeld_) {
    spaceHeld_ = false;
    if (!spaceDrag_.last) updateCursor();
  }
  QWidget::focusOutEvent(event);
}

bool CanvasView::focusNextPrevChild(bool) { return false; }

void CanvasView::updateCursor() {
  if (isCommenting_) setCursor(Qt::PointingHandCursor);
  else if (interaction_.tool().kind == CanvasTool::Kind::select) setCursor(Qt::ArrowCursor);
  else setCursor(Qt::CrossCursor);
}

// ---- The edit road ----

void CanvasView::performEdit(std::optional<Transaction> transaction) {
  if (!session_ || !transaction) return;
  // The edit first takes in what other connections committed, and that change prunes the
  // interaction to a graph without what this edit makes (the node just placed, its title to be
  // typed): the interaction the edit set up is pruned to the graph after it instead.
  const CanvasInteraction intended = interaction_;
  try {
    session_->perform(std::move(*transaction));
  } catch (const std::exception& error) {
    presentError(error);
  }
  interaction_ = intended;
  interaction_.prune(session_->graph());
  refreshUI();
}

void CanvasView::performDeletion(PendingDeletion&& deletion) {
  if (!session_) return;
  // Every node named goes, with its connections: at least one operation each.
  const std::size_t expected = deletion.nodes.size() + deletion.edges.size();
  const auto deleted = std::make_shared<const PendingDeletion>(std::move(deletion));
  const CanvasInteraction intended = interaction_;
  try {
    session_->perform(
        [deleted](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
          std::optional<Transaction> built =
              Transaction::deletion(deleted->nodes, deleted->edges, graph, ChangeOrigin::user);
          return built ? std::move(*built) : Transaction{};
        },
        expected);
  } catch (const std::exception& error) {
    presentError(error);
  }
  interaction_ = intended;
  interaction_.prune(session_->graph());
  refreshUI();
}

bool CanvasView::performBuilt(const EditBuilder& build) {
  if (!session_) return false;
  const CanvasInteraction start = interaction_;
  CanvasInteraction next = start;
  bool built = false;
  try {
    // Built under the file's write lock from the graph as it stands there, with handles another
    // connection cannot take before the commit.
    session_->perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator& allocate) {
      next = start;
      std::optional<Transaction> transaction = build(next, graph, allocate);
      built = transaction.has_value();
      return transaction ? std::move(*transaction) : Transaction{};
    });
  } catch (const std::exception& error) {
    presentError(error);
  }
  setInteraction(std::move(next));
  interaction_.prune(session_->graph());
  refreshUI();
  return built;
}

void CanvasView::presentError(const std::exception& error) {
  if (const auto* dropped = dynamic_cast<const CommitsDroppedError*>(&error)) {
    CommitsDroppedError told = *dropped;
    if (droppedTyping_) keepTypedText(told, *std::exchange(droppedTyping_, std::nullopt));
    alertKeepingText(droppedChangesAlert(told));
    return;
  }
  // A canvas being left keeps its typed text in the alert it shows itself.
  if (!leavingText_ && onRefusal && onRefusal(error)) return;
  std::optional<std::filesystem::path> file;
  if (session_) file = session_->url();
  alertKeepingText({QString::fromStdString(failureText(error, file)), {}, {}});
}

Dialogs& CanvasView::dialogs() {
  if (!dialogs_) {
    if (!ownDialogs_) ownDialogs_ = std::make_unique<QtDialogs>(KeyGuard::desktop());
    dialogs_ = ownDialogs_.get();
  }
  return *dialogs_;
}

void CanvasView::performOrBeep(std::optional<Transaction> transaction) {
  if (transaction) performEdit(std::move(transaction));
  else if (interaction_.lastActionRefused() && beep) beep();
}

const SceneGraph& CanvasView::shownGraph() const {
  static const SceneGraph empty;
  if (!session_) return empty;
  if (writing_ && session_->isWriting()) return writing_->drawn;
  return session_->graph();
}

const SceneIndex& CanvasView::shownIndex() const {
  const SceneGraph& shown = shownGraph();
  if (writing_ && writing_->index.indexes(shown)) return writing_->index;
  shownIndex_.update(shown);
  return shownIndex_;
}

void CanvasView::showWriting(ShownScene&& scene) {
  // Made by a step whose write already ended (or of another binding): the session's graph is shown.
  if (!session_ || !session_->isWriting()) return;
  writing_ = std::move(scene);
  // The counts beside the canvas follow what it shows now, not the graph still being written.
  refreshPanels();
  update();
  if (onGraphChange) onGraphChange();
}

void CanvasView::endWriting() {
  if (!writing_ || (session_ && session_->isWriting())) return;
  // The graph written is the session's now: its index is the one to keep, built where it was made.
  // The index of the graph before, holding that graph (tens of megabytes of small blocks on a large
  // canvas), is freed on another thread.
  if (session_ && writing_->index.indexes(session_->graph())) {
    auto before = std::make_shared<SceneIndex>(std::exchange(shownIndex_, std::move(writing_->index)));
    QThreadPool::globalInstance()->start([before = std::move(before)]() mutable { before.reset(); });
  }
  writing_.reset();
}

void CanvasView::reveal(const Rect& world) {
  const Rect margin = viewBounds().insetBy(40, 40);
  const Rect r = camera_.worldToView(viewBounds()).apply(world);
  const auto shift = [](double mMin, double mMax, double rMin, double rMax) {
    if (mMax - mMin < rMax - rMin) return (mMin + mMax) / 2 - (rMin + rMax) / 2;
    if (rMin < mMin) return mMin - rMin;
    if (rMax > mMax) return mMax - rMax;
    return 0.0;
  };
  const double dx = shift(margin.minX(), margin.maxX(), r.minX(), r.maxX());
  const double dy = shift(margin.minY(), margin.maxY(), r.minY(), r.maxY());
  if (dx == 0 && dy == 0) return;
  cameraAnimator().stop();
  Camera next = camera_;
  next.pan(Size{dx, dy});
  setCamera(next);
}

// ---- Camera persistence ----

void CanvasView::setScheduler(TaskScheduler* scheduler) {
  if (viewStateTask_) viewStateTask_->cancel();
  viewStateTask_.reset();
  if (scheduler) {
    scheduler_ = scheduler;
  } else {
    if (!ownScheduler_) ownScheduler_ = std::make_unique<QtTaskScheduler>();
    scheduler_ = ownScheduler_.get();
  }
}

bool CanvasView::isViewStateSavePending() const { return viewStateTask_ != nullptr; }

void CanvasView::scheduleViewStateSave() {
  if (viewStateTask_) viewStateTask_->cancel();
  const QPointer<CanvasView> self(this);
  viewStateTask_ = scheduler_->schedule(std::chrono::milliseconds(viewStateSaveDelayMs), [self] {
    if (!self) return;
    // The version being read for the canvas takes the camera left with it when it is shown.
    if (self->awaitingVersion_) self->scheduleViewStateSave();
    else self->saveViewStateNow();
  });
}

std::optional<Camera> CanvasView::takeViewStateToSave() {
  if (viewStateTask_) viewStateTask_->cancel();
  viewStateTask_.reset();
  if (!session_ || session_->store().isReadOnly()) return std::nullopt;
  return camera_;
}

void CanvasView::saveViewStateNow() {
  if (viewStateTask_) viewStateTask_->cancel();
  viewStateTask_.reset();
  // A file opened read-only keeps the camera it has.
  if (!session_ || session_->store().isReadOnly()) return;
  // Saved once the large change being written is in the file.
  if (session_->isWriting()) {
    scheduleViewStateSave();
    return;
  }
  try {
    session_->saveViewState(camera_);
  } catch (const std::exception& error) {
    qCCritical(canvasLog, "%s", ("Could not save camera: " + localizedDescription(error)).c_str());
  }
}

}  // namespace quillmere
