// The versions controller as the project controller and the Version menu use it: it is bound to
// the open session and the canvas window while a project is open. This is the stand-in until the
// versions work lands: it keeps the binding and answers for the Version menu, whose items stay
// disabled, and its compare menu is empty.
#pragma once

#include <QObject>
#include <memory>

#include "MenuBar.hpp"

class QMenu;

namespace quillmere {

class CanvasWindowController;
class ProjectSession;

class VersionsController : public QObject, public MenuResponder {
  Q_OBJECT
 public:
  explicit VersionsController(QObject* parent = nullptr);
  ~VersionsController() override;

  /// Binds the open session and the window that shows it.
  void attach(ProjectSession& session, CanvasWindowController& window);
  /// Unbinds them; nothing is bound afterwards.
  void detach();
  /// Re-reads the bound session's versions after a change.
  void reload();

  /// The session it works on; null while no project is attached.
  ProjectSession* session() const { return session_; }
  /// The versions to compare with ("Open in Split").
  QMenu* compareMenu() const { return compareMenu_.get(); }

  bool respondsTo(MenuAction action) const override;
  MenuItemState validate(MenuAction action, const QVariant& representedObject) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;

 private:
  ProjectSession* session_ = nullptr;
  CanvasWindowController* window_ = nullptr;
  std::unique_ptr<QMenu> compareMenu_;
};

}  // namespace quillmere
