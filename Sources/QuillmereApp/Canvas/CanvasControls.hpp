// The zoom controls that float over a canvas: zoom in, zoom out and fit everything, in one 34 × 94
// panel. They only report the press; the canvas or the compare pane that owns them does the zooming.
#pragma once

#include <functional>

#include "Shared/FloatingPanel.hpp"

namespace quillmere {

class CanvasControls : public FloatingPanel {
  Q_OBJECT

 public:
  explicit CanvasControls(QWidget* parent = nullptr);

  std::function<void()> onZoomIn;
  std::function<void()> onZoomOut;
  std::function<void()> onFit;

  PanelButton* zoomInButton() const { return zoomIn_; }
  PanelButton* zoomOutButton() const { return zoomOut_; }
  PanelButton* fitButton() const { return fit_; }

 private:
  PanelButton* button(const char* symbol, const QString& tip, std::function<void()> CanvasControls::*callback);

  PanelButton* zoomIn_;
  PanelButton* zoomOut_;
  PanelButton* fit_;
};

}  // namespace quillmere
