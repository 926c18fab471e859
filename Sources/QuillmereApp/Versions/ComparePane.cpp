/*
 * Draws one graph read-only through a camera of its own, with a header, a notice and zoom controls
 * floating over it. Pointer, wheel, gesture and menu input ends in camera changes: direct moves
 * jump the animator, buttons and menu glide it, and its callback hands cameras to setCamera, which
 * repaints. Each paint gathers the present state afresh in frame(). Child geometry is computed in
 * placeSubviews, which has to run again whenever the pane's size, the title or the notice changes.
 */
#include "Versions/ComparePane.hpp"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <QtMath>

#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/CanvasControls.hpp"
#include "Canvas/CanvasInput.hpp"
#include "Canvas/ClickFeedback.hpp"
#include "NodeMetrics.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "System/ShortcutTips.hpp"
#include "System/Theme.hpp"
#include "Versions/CompareTexts.hpp"

namespace quillmere {

namespace {

constexpr int paneMargin = 16;
constexpr int headerTop = 12;
constexpr int noticeInset = 20;

Point viewPoint(const QMouseEvent& event) { return {event.position().x(), event.position().y()}; }

}  // namespace

// ---- Header ----

/// The header's title, painted so that names stay plain and the styles match the breadcrumb.
class ComparePaneHeader::Title : public QWidget {
 public:
  explicit Title(QWidget* parent) : QWidget(parent) {}
  // The title is painted, not held as label text, so the accessible name has to be set by hand.
  // The width is not adjusted here; describe lays the header out afterwards.
  void setParts(const QStringList& parts) {
    parts_ = parts;
    setAccessibleName(compareHeaderText(parts));
    update();
  }
  const QStringList& parts() const { return parts_; }
  // The uncut width, each run measured in its own font, as the cutting in shownRuns does.
  qreal wholeWidth() const {
    qreal width = 0;
    for (const auto& run : breadcrumbRuns(parts_)) width += QFontMetricsF(Breadcrumb::fontOf(run)).horizontalAdvance(run.text);
    return width;
  }
  // Cut anew from the current width at each call, so a resize leaves no stale text behind.
  std::vector<BreadcrumbRun> shownRuns() const { return compareTitleRuns(parts_, &Breadcrumb::fontOf, width()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    drawBreadcrumbRuns(painter, shownRuns(), QRectF(rect()));
  }

 private:
  QStringList parts_;
};

ComparePaneHeader::ComparePaneHeader(QWidget* parent) : FloatingPanel(10, parent) {
  title_ = new Title(this);
  accept_ = new QPushButton(QStringLiteral("Accept"), this);
  accept_->setToolTip(QStringLiteral("Make it a real version"));
  // A click on Accept leaves the keyboard focus where it was, so Space and the View menu's zooms
  // keep working in the pane.
  accept_->setFocusPolicy(Qt::NoFocus);
  accept_->setFont(systemFont(11));
  accept_->hide();
  close_ = new PanelButton("xmark", 12, tipWithKeys(QStringLiteral("Close split"), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_C)), this);
  close_->setAccessibleName(QStringLiteral("Close split"));
  close_->setTint(ColourRole::secondary);
  close_->setFixedSize(22, 22);
  // Takes the natural size until the pane says how much room there is.
  layOut(QWIDGETSIZE_MAX);
}

// Accept's visibility has to be set before layOut, which reads it to decide whether to reserve
// room. The room given last is used again.
void ComparePaneHeader::describe(const QStringList& parts, bool suggested) {
  title_->setParts(parts);
  accept_->setVisible(suggested);
  layOut(available_);
}

void ComparePaneHeader::layOut(int available) {
  available_ = available;
  // isHidden, not isVisible: the latter is also false while a parent is not on screen yet, and
  // Accept would then get no room.
  const bool accepts = !accept_->isHidden();
  const QSize accept = accept_->sizeHint();
  const int lineHeight = qCeil(breadcrumbLineHeight());
  layout_ = compareHeaderLayout(available, title_->wholeWidth(), compareTitleLeastWidth(title_->parts(), &Breadcrumb::fontOf),
                                lineHeight, accepts, accept, close_->size());
  const int width = qCeil(layout_.size.width());
  const int top = int(compareHeaderVertical);
  const int buttonsHeight = std::max(close_->height(), accepts ? accept.height() : 0);
  // One row, or the title's row and the buttons' row below it.
  const int titleHeight = layout_.buttonsBelow ? lineHeight : std::max(lineHeight, buttonsHeight);
  const int buttonsTop = layout_.buttonsBelow ? top + titleHeight + int(compareHeaderGap) : top;
  // In a single row the buttons are centred on the title's height: with Accept 30 high and a text
  // line of 16, the row is 30 and the 22-point close button starts 4 below its top. In a row of
  // their own they are centred on the tallest button.
  const int buttonsRow = layout_.buttonsBelow ? buttonsHeight : titleHeight;
  title_->setGeometry(int(compareHeaderLeading), top, qFloor(layout_.titleWidth), titleHeight);
  close_->move(width - int(compareHeaderTrailing) - close_->width(), buttonsTop + (buttonsRow - close_->height()) / 2);
  // Measured leftwards from the close button, which therefore has to be moved first.
  accept_->setGeometry(close_->x() - int(compareHeaderGap) - accept.width(), buttonsTop + (buttonsRow - accept.height()) / 2,
                       accept.width(), accept.height());
  resize(width, qCeil(layout_.size.height()));
  update();
}

QString ComparePaneHeader::text() const { return compareHeaderText(title_->parts()); }

QString ComparePaneHeader::shownText() const {
  QString text;
  for (const BreadcrumbRun& run : title_->shownRuns()) text += run.text;
  return text;
}

// ---- The pane ----

ComparePane::ComparePane(QWidget* parent) : QWidget(parent), renderer_(std::make_unique<PainterRenderer>()) {
  setMinimumWidth(200);
  // Set before the children exist: a widget not yet shown gets its resize event later, so
  // placeSubviews does not run on unset pointers here. The constructor calls it itself once all
  // three children are made.
  resize(480, 600);
  setFocusPolicy(Qt::ClickFocus);
  // Qt then does not erase the background, so every paint has to cover the whole pane; frame()
  // sets fillsCanvas for that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  router_.canvas = this;

  header_ = new ComparePaneHeader(this);
  // The callbacks are looked up at the click, so they may be set or replaced after construction;
  // an unset one makes the click do nothing.
  connect(header_->acceptButton(), &QPushButton::clicked, this, [this] {
    if (onAccept) onAccept();
  });
  connect(header_->closeButton(), &QAbstractButton::clicked, this, [this] {
    if (onClose) onClose();
  });

  notice_ = new QLabel(this);
  // A message that contains markup, such as a version's name with angle brackets, is shown as
  // typed.
  notice_->setTextFormat(Qt::PlainText);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setFont(systemFont(12));
  notice_->hide();
  tintNotice();

  controls_ = new CanvasControls(this);
  controls_->onZoomIn = [this] { zoomIn(); };
  controls_->onZoomOut = [this] { zoomOut(); };
  controls_->onFit = [this] { zoomToFit(); };
  placeSubviews();
}

// Runs before the members are destroyed, so the router no longer points at the pane while they go.
ComparePane::~ComparePane() { router_.canvas = nullptr; }

void ComparePane::setColours(const ColourSettings& colours) {
  if (colours == colours_) return;
  colours_ = colours;
  update();
}

CameraAnimator& ComparePane::cameraAnimator() {
  if (!cameraAnimator_) cameraAnimator_ = std::make_unique<CameraAnimator>([this](const Camera& glided) {
    setCamera(glided);
  });
  return *cameraAnimator_;
}

ClickFeedback& ComparePane::clickFeedback() {
  if (!clickFeedback_) clickFeedback_ = std::make_unique<ClickFeedback>(this);
  return *clickFeedback_;
}

void ComparePane::refresh() { update(); }

void ComparePane::describe(const QStringList& parts, bool suggested) {
  header_->describe(parts, suggested);
  placeSubviews();
}

// The notice's height depends on its text, so it is placed again; the repaint is needed because
// frame() leaves the graph out while a notice is shown.
void ComparePane::setNotice(const QString& message) {
  notice_->setText(message);
  notice_->setVisible(!message.isEmpty());
  placeSubviews();
  update();
}

QString ComparePane::notice() const { return notice_->text(); }

// True for a set notice even while the pane itself is not on screen.
bool ComparePane::isNoticeShown() const { return !notice_->isHidden(); }

void ComparePane::setCamera(const Camera& next) {
  // An unchanged camera costs no repaint.
  if (next == camera) return;
  camera = next;
  update();
}

// ---- Navigation ----

void ComparePane::pan(Size delta) {
  // Changed on a copy: setCamera compares with the present camera, and one already altered in
  // place would count as unchanged and not be repainted.
  Camera next = camera;
  next.pan(delta);
  cameraAnimator().jump(next);
}

void ComparePane::zoom(double by, Point about) {
  Camera next = camera;
  next.zoomBy(by, about, viewBounds());
  cameraAnimator().jump(next);
}

void ComparePane::glideZoom(double by, Point about) { cameraAnimator().glideZoom(camera, by, about, viewBounds()); }

// 1.25 and 0.8 are reciprocals, so zooming in and then out goes from 1 to 1.25 and back to 1, as
// long as no zoom limit cuts in.
void ComparePane::zoomIn() { glideZoom(1.25, viewBounds().centre()); }

void ComparePane::zoomOut() { glideZoom(0.8, viewBounds().centre()); }

void ComparePane::zoomToActualSize() {
  Camera target = camera;
  target.setZoom(1);
  cameraAnimator().glide(camera, target);
}

void ComparePane::zoomToFit() {
  // The largest zoom of 1 keeps a graph smaller than the pane at actual size instead of enlarging
  // it.
  cameraAnimator().glide(camera, Camera::fitting(contentBounds(graph), viewBounds(), fitMargin, fitMaxZoom));
}

bool ComparePane::respondsTo(MenuAction action) const { return comparePaneTakes(action); }

// Has to handle the same actions that comparePaneTakes accepts; any other is ignored.
void ComparePane::perform(MenuAction action, const QVariant&) {
  switch (action) {
    case MenuAction::zoomIn: zoomIn(); break;
    case MenuAction::zoomOut: zoomOut(); break;
    case MenuAction::zoomToActualSize: zoomToActualSize(); break;
    case MenuAction::zoomToFit: zoomToFit(); break;
    default: break;
  }
}

// ---- Pointer ----

// Only Alt reaches the interaction, over an empty graph: an Alt-drag zooms, everything else is
// inert, so nothing the pointer does can select or edit.
PointerEvent ComparePane::pointerEvent(Point view, Qt::KeyboardModifiers modifiers) const {
  PointerEvent event;
  event.viewLocation = view;
  event.location = camera.viewToWorld(viewBounds()).apply(view);
  if (modifiers.testFlag(Qt::AltModifier)) event.modifiers = PointerModifiers::option;
  // Always one, so a double click reaches the interaction as another single press.
  event.clickCount = 1;
  event.zoom = camera.zoom();
  return event;
}

void ComparePane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  press(event);
}

// Qt sends this in place of the second press of a quick pair. Treating it as a press lets a drag
// begin on that second press too.
void ComparePane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  press(event);
}

void ComparePane::press(QMouseEvent* event) {
  event->accept();
  setFocus(Qt::MouseFocusReason);
  const Point point = viewPoint(*event);
  // A press with Space held starts a pan and is kept from the interaction. Move and release then
  // test spaceDrag_.last instead of the key, so the pan survives letting go of Space.
  if (spaceHeld_) {
    spaceDrag_.last = point;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  clickFeedback().splash(point);
  static const SceneGraph empty;
  (void)interaction_.pointerDown(pointerEvent(point, event->modifiers()), empty, [] { return NodeHandle(1); });
  update();
}

void ComparePane::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  const Point point = viewPoint(*event);
  if (spaceDrag_.last) {
    // The shift since the last event, in view points: from (100, 100) to (110, 95) pans by (10,
    // -5).
    const Size delta{point.x - spaceDrag_.last->x, point.y - spaceDrag_.last->y};
    spaceDrag_.last = point;
    pan(delta);
    return;
  }
  static const SceneGraph empty;
  interaction_.pointerDragged(pointerEvent(point, event->modifiers()), empty);
  // A drag leaves a zoom step only when it zooms; the step is taken out here and applied about its
  // anchor. The repaint below also covers the zoom marker, which can change without the camera.
  if (const std::optional<ZoomStep> step = interaction_.takeZoomStep()) zoom(step->factor, step->anchor);
  update();
}

void ComparePane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (spaceDrag_.last) {
    spaceDrag_.last.reset();
    // Space may have been let go during the pan, so the cursor follows the key's state now.
    setCursor(spaceHeld_ ? Qt::OpenHandCursor : Qt::ArrowCursor);
    return;
  }
  static const SceneGraph empty;
  (void)interaction_.pointerUp(pointerEvent(viewPoint(*event), event->modifiers()), empty, [] { return NodeHandle(1); });
  update();
}

// ---- Keys ----

void ComparePane::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) return QWidget::keyPressEvent(event);
  event->accept();
  spaceHeld_ = true;
  // During a pan the closed hand stays; repeated presses from a held key change nothing.
  if (!spaceDrag_.last) setCursor(Qt::OpenHandCursor);
}

void ComparePane::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space) return QWidget::keyReleaseEvent(event);
  event->accept();
  // A held key can send repeated releases between its repeated presses; taking those as real would
  // drop the pan mode while Space is still down.
  if (event->isAutoRepeat()) return;
  spaceHeld_ = false;
  // A running pan goes on until the mouse is released.
  if (!spaceDrag_.last) setCursor(Qt::ArrowCursor);
}

void ComparePane::focusOutEvent(QFocusEvent* event) {
  // The release of a space bar held while focus left is never seen here.
  spaceHeld_ = false;
  if (!spaceDrag_.last) setCursor(Qt::ArrowCursor);
  QWidget::focusOutEvent(event);
}

// ---- Wheel and gestures ----

void ComparePane::wheelEvent(QWheelEvent* event) {
  router_.scrollWheel(*event);
  // Accepted whatever the router made of it, so the scroll does not travel on to the parent
  // widget.
  event->accept();
}

bool ComparePane::event(QEvent* event) {
  // The type test has to come first, since it is what makes the cast valid. A gesture the router
  // declines goes on to QWidget.
  if (event->type() == QEvent::NativeGesture && router_.nativeGesture(*static_cast<QNativeGestureEvent*>(event))) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

// ---- Layout and drawing ----

void ComparePane::placeSubviews() {
  const QSize controls = controls_->sizeHint().expandedTo(controls_->minimumSize());
  // Pinned to the bottom right: in a 480 by 600 pane, controls of 100 by 30 land at x 364, y 554.
  controls_->setGeometry(width() - paneMargin - controls.width(), height() - paneMargin - controls.height(),
                         controls.width(), controls.height());
  header_->move(paneMargin, headerTop);
  // The header sizes itself within the pane's width less both margins, 448 for a pane of 480. A
  // very narrow pane gives 0, never a negative width.
  header_->layOut(std::max(0, width() - 2 * paneMargin));
  const int noticeWidth = std::max(0, width() - 2 * noticeInset);
  // The text wraps, so the width has to be settled before the height. In a 480 by 600 pane the
  // notice is 440 wide, and at 34 high it starts at y 283, centred.
  const int noticeHeight = notice_->heightForWidth(noticeWidth);
  notice_->setGeometry(noticeInset, (height() - noticeHeight) / 2, noticeWidth, noticeHeight);
}

void ComparePane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSubviews();
}

void ComparePane::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The label holds a copy of the theme's colour and has to be tinted again, while the rest picks
  // up the theme in frame() at the repaint. The tint changes only the label's palette, so it does
  // not bring the pane back here.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    tintNotice();
    update();
  }
}

void ComparePane::tintNotice() {
  QPalette palette = notice_->palette();
  palette.setColor(QPalette::WindowText, Theme::current().secondary);
  notice_->setPalette(palette);
}

RenderFrame ComparePane::frame() const {
  RenderFrame frame;
  frame.camera = camera;
  frame.bounds = viewBounds();
  frame.backingScale = window() ? devicePixelRatioF() : 2;
  // Points at the pane's own graph instead of copying it, so the frame must not outlive the pane.
  // A null scene leaves the canvas without a graph behind the notice.
  frame.scene = isNoticeShown() ? nullptr : &graph;
  frame.showsAgentBadges = true;
  frame.colours = colours_;
  frame.fillsCanvas = true;
  frame.showsGrid = true;
  frame.showsConnectionDots = true;
  frame.theme = Theme::current();
  return frame;
}

void ComparePane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!painter.isActive()) return;
  renderer_->render(frame(), painter);
  // Tests the pointer instead of calling clickFeedback(), so painting does not create one.
  // Splashes and the zoom marker come after the render to lie on top of the graph.
  if (clickFeedback_) clickFeedback_->drawSplashes(painter);
  if (const std::optional<Point> anchor = interaction_.zoomAnchor()) ClickFeedback::drawZoomMarker(painter, *anchor);
}

}  // namespace quillmere
