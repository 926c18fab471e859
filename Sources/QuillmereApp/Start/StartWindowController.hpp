// The start window, shown while no project is open: begin a new canvas, open a file or a folder,
// or reopen a canvas or a recent file. This is the stand-in until the start window lands: the
// same actions as plain buttons, the unsaved canvases that hold something and the recent files as
// plain lists, rebuilt from disk and the preferences each time it is shown.
#pragma once

#include <QObject>
#include <memory>

#include "MenuBar.hpp"

class QMainWindow;
class QVBoxLayout;

namespace quillmere {

class ProjectController;

class StartWindowController : public QObject, public MenuResponder {
  Q_OBJECT
 public:
  explicit StartWindowController(ProjectController& projects, QObject* parent = nullptr);
  ~StartWindowController() override;

  QMainWindow* window() const { return window_.get(); }
  /// Rebuilds the whole contents from what is on disk and in the preferences now.
  void rebuild();

  bool respondsTo(MenuAction) const override { return false; }
  void perform(MenuAction, const QVariant&) override {}

 private:
  ProjectController& projects_;
  std::unique_ptr<QMainWindow> window_;
  QVBoxLayout* content_ = nullptr;
};

}  // namespace quillmere
