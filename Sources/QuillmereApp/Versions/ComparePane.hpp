// The compare pane: a second, read-only canvas beside the canvas that shows another version or a
// suggested version. It draws its graph with its own renderer and camera (never saved), always
// with agent badges, and only navigates: Space-drag pans, an Alt-drag zooms about the press,
// Ctrl-scroll, pinch and two-finger double tap go through its input router, its floating controls
// and the View menu's zooms (while it has the keyboard focus) glide its camera. Nothing it receives
// edits or selects. A translucent rounded header names what it shows and carries Accept (for a
// suggestion) and Close; a notice replaces the graph when the target is gone.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "Camera.hpp"
#include "Canvas/CameraAnimator.hpp"
#include "Canvas/InputRouter.hpp"
#include "Interaction/CanvasInteraction.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "Rendering/RenderFrame.hpp"
#include "Shared/Commands.hpp"
#include "Shared/FloatingPanel.hpp"
#include "Versions/CompareTexts.hpp"

class QLabel;
class QPushButton;

namespace quillmere {

class CanvasControls;
class ClickFeedback;
class PainterRenderer;

/// The pane's rounded bar: the title (parts joined by "  ›  ", the last semibold, the last cut in
/// its middle first), Accept and the close button; where beside them the title would not say which
/// suggestion it shows, the buttons go to a row of their own below it.
class ComparePaneHeader : public FloatingPanel {
  Q_OBJECT
 public:
  explicit ComparePaneHeader(QWidget* parent = nullptr);

  /// Shows the parts as the title; Accept only for a suggestion.
  void describe(const QStringList& parts, bool suggested);
  /// The title as plain characters.
  QString text() const;
  /// The title as painted at its width now.
  QString shownText() const;
  /// Lays the pieces out in `available` points (compareHeaderLayout) and takes the size they need.
  void layOut(int available);
  const CompareHeaderLayout& layout() const { return layout_; }
  QPushButton* acceptButton() const { return accept_; }
  PanelButton* closeButton() const { return close_; }

 private:
  class Title;
  int available_ = QWIDGETSIZE_MAX;
  CompareHeaderLayout layout_;
  Title* title_;
  QPushButton* accept_;
  PanelButton* close_;
};

class ComparePane : public QWidget, public CanvasNavigating, public MenuResponder {
  Q_OBJECT
 public:
  /// The margin and largest zoom of a fit.
  static constexpr double fitMargin = 48;
  static constexpr double fitMaxZoom = 1;

  explicit ComparePane(QWidget* parent = nullptr);
  ~ComparePane() override;

  /// The graph it shows.
  SceneGraph graph;
  /// The view onto the graph; its own, never saved.
  Camera camera;

  const ColourSettings& colours() const { return colours_; }
  /// Takes the settings and redraws when they changed.
  void setColours(const ColourSettings& colours);
  /// The camera's glide, made on first use.
  CameraAnimator& cameraAnimator();
  ClickFeedback& clickFeedback();
  InputRouter& router() { return router_; }
  /// Redraws.
  void refresh();

  /// Sets the header's title and shows Accept only for a suggestion.
  void describe(const QStringList& parts, bool suggested);
  /// Shows the message over an empty pane; an empty message hides the notice.
  void setNotice(const QString& message);
  QString notice() const;
  bool isNoticeShown() const;

  ComparePaneHeader& header() const { return *header_; }
  CanvasControls& controls() const { return *controls_; }
  const CanvasInteraction& interaction() const { return interaction_; }
  /// The bounds of the pane in its own points.
  Rect viewBounds() const { return Rect(0, 0, width(), height()); }
  /// The picture drawn now.
  RenderFrame frame() const;

  /// The user closes the comparison.
  std::function<void()> onClose;
  /// The user accepts what the pane shows.
  std::function<void()> onAccept;

  // CanvasNavigating: pans and zooms move the pane's camera; nothing is ever resized.
  void pan(Size delta) override;
  void zoom(double by, Point about) override;
  void glideZoom(double by, Point about) override;
  bool isSelectedNode(Point) override { return false; }
  bool beginResize(Point) override { return false; }
  void resize(double) override {}
  void endResize() override {}
  using QWidget::resize;

  void zoomIn();
  void zoomOut();
  void zoomToActualSize();
  void zoomToFit();

  bool respondsTo(MenuAction action) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void press(QMouseEvent* event);
  PointerEvent pointerEvent(Point view, Qt::KeyboardModifiers modifiers) const;
  void setCamera(const Camera& next);
  void placeSubviews();
  void tintNotice();

  ColourSettings colours_;
  std::unique_ptr<PainterRenderer> renderer_;
  InputRouter router_;
  CanvasInteraction interaction_;
  std::unique_ptr<CameraAnimator> cameraAnimator_;
  std::unique_ptr<ClickFeedback> clickFeedback_;
  ComparePaneHeader* header_;
  QLabel* notice_;
  CanvasControls* controls_;
  SpaceDrag spaceDrag_;
  bool spaceHeld_ = false;
};

}  // namespace quillmere
