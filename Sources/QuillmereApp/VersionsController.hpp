// The versions controller as the project controller and the Version menu use it: it is bound to
// the open session and the canvas window while a project is open. This is the stand-in until the
// versions work lands: it keeps the binding and answers for the Version menu, whose items stay
// disabled, and its compare menu is empty. What the canvas window asks of it (placing and accepting
// suggestions, ending a comparison, which suggestions wait unseen) it only remembers.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "MenuBar.hpp"
#include "Model/Identifiers.hpp"
#include "Platform/Geometry.hpp"
#include "Store/SuggestionStore.hpp"

class QMenu;

namespace quillmere {

class CanvasWindowController;
class CommentStore;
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

  /// The open comments database; the stand-in opens none.
  CommentStore* commentStore() const { return nullptr; }
  /// The comments database's data version at the last reloadComments(); -1 when unread.
  std::int64_t commentsDataVersion = -1;
  void reloadComments() {}
  /// The assistants connected to the open file; a different list goes to the canvas view.
  const std::vector<QString>& connectedAgents() const { return connectedAgents_; }
  void setConnectedAgents(const std::vector<QString>& names);

  /// The session it works on; null while no project is attached.
  ProjectSession* session() const { return session_; }
  /// Refreshes the window's displays of this controller's state, then runs the observers.
  void changed();
  /// Run, in the order added, at the end of every changed().
  std::vector<std::function<void()>> observers;

  /// Set by the window: whether the sidebar lists the versions, and whether the inspector shows.
  std::function<bool()> isShowingVersions;
  std::function<bool()> isShowingSuggestions;

  /// The default base name of an exported image.
  QString exportName() const;

  /// What a comparison shows beside the canvas: a version, or a suggested version by its ref.
  struct CompareTarget {
    std::variant<VersionID, QString> target;
    friend bool operator==(const CompareTarget&, const CompareTarget&) = default;
  };
  std::optional<CompareTarget> comparing;
  /// Ends a comparison.
  void stopComparing();
  /// Accepts a suggested version by its ref.
  void acceptVersionSuggestion(const QString& ref);
  /// Places a node suggestion under a node or at a canvas point.
  void placeSuggestion(const QString& ref, std::optional<NodeID> under, std::optional<Point> at);
  /// Whether suggestions of the kind wait unseen.
  bool hasUnseenSuggestions(SuggestionKind kind) const { return unseen_.contains(kind); }

  std::optional<QString> selectedCommentID;
  bool isCommentFocused = false;

  // What the stand-in remembers, for its callers' tests.
  struct Placement {
    QString ref;
    std::optional<NodeID> under;
    std::optional<Point> at;
  };
  const std::vector<Placement>& placements() const { return placements_; }
  const std::vector<QString>& accepted() const { return accepted_; }
  int changeCount() const { return changeCount_; }
  int reloadCount() const { return reloadCount_; }
  void setUnseen(SuggestionKind kind, bool unseen);

  /// The versions to compare with ("Open in Split").
  QMenu* compareMenu() const { return compareMenu_.get(); }

  bool respondsTo(MenuAction action) const override;
  MenuItemState validate(MenuAction action, const QVariant& representedObject) const override;
  void perform(MenuAction action, const QVariant& representedObject) override;

 private:
  ProjectSession* session_ = nullptr;
  QPointer<CanvasWindowController> window_;
  std::unique_ptr<QMenu> compareMenu_;
  std::set<SuggestionKind> unseen_;
  std::vector<QString> connectedAgents_;
  std::vector<Placement> placements_;
  std::vector<QString> accepted_;
  int changeCount_ = 0;
  int reloadCount_ = 0;
};

}  // namespace quillmere
