// What the versions controller needs of the window it works in: the canvas, the compare pane and
// the split that shows the pane. The canvas window provides it, so this folder never includes it.
#pragma once

#include <QObject>
#include <QPointer>

class QMainWindow;
class QWidget;

namespace quillmere {

class CanvasView;
class ComparePane;

class VersionsWindow {
 public:
  virtual ~VersionsWindow() = default;
  /// The object whose destruction ends the window; the controller forgets the window then.
  virtual QObject* lifetime() = 0;
  virtual QMainWindow* window() const = 0;
  virtual CanvasView& canvas() const = 0;
  virtual ComparePane& comparePane() const = 0;
  /// Reveals the compare pane beside the canvas.
  virtual void showComparison() = 0;
  /// Hides the compare pane; the canvas takes the whole width.
  virtual void hideComparison() = 0;
  /// Shows the version button beside the window's menus.
  virtual void addTitleAccessory(QWidget* button) = 0;
};

/// A window bound to the controller, null once its lifetime object is destroyed.
class VersionsWindowLink {
 public:
  void bind(VersionsWindow* window) {
    window_ = window;
    object_ = window ? window->lifetime() : nullptr;
  }
  explicit operator bool() const { return window_ && object_; }
  VersionsWindow* operator->() const { return object_ ? window_ : nullptr; }

 private:
  VersionsWindow* window_ = nullptr;
  QPointer<QObject> object_;
};

}  // namespace quillmere
