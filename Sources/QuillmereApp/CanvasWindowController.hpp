// The one project window, created with the first project and reused for every later one. This is
// the stand-in until the canvas window lands: a window holding the canvas, with the panel layout,
// files source and files badge the project controller hands it kept as they were given, so a later
// window replaces its insides without the controller changing.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "MenuBar.hpp"
#include "Store/ProjectStore.hpp"

class QMainWindow;

namespace quillmere {

class CanvasView;
class FilesSource;
class VersionsController;

class CanvasWindowController : public QObject, public MenuResponder {
  Q_OBJECT
 public:
  explicit CanvasWindowController(VersionsController& versions, QObject* parent = nullptr);
  ~CanvasWindowController() override;

  QMainWindow* window() const { return window_.get(); }
  CanvasView& canvas() const { return *canvas_; }

  /// The window's panels as they are now.
  PanelLayout panelLayout() const { return layout_; }
  /// Restores a project's panels.
  void apply(const PanelLayout& layout) { layout_ = layout; }
  /// What the sidebar's files tab lists and opens; held weakly.
  void setFilesSource(FilesSource* source) { filesSource_ = source; }
  FilesSource* filesSource() const { return filesSource_; }
  /// The activity strip's dot on the files tab.
  void setFilesBadge(bool shown) { filesBadge_ = shown; }
  bool filesBadge() const { return filesBadge_; }

  /// Called when the user closes the window (its close button, Close in the File menu), before it
  /// hides.
  std::function<void()> onWindowWillClose;

  bool respondsTo(MenuAction action) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  VersionsController& versions_;
  std::unique_ptr<QMainWindow> window_;
  CanvasView* canvas_ = nullptr;
  PanelLayout layout_ = PanelLayout::fresh();
  FilesSource* filesSource_ = nullptr;
  bool filesBadge_ = false;
};

}  // namespace quillmere
