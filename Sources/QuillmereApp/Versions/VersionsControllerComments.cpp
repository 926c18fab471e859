// The versions controller's comment members: the comments database opened on first need, the open
// project's comments held in memory, adding and editing drafts, revealing a comment on the canvas,
// and the pins of the version on screen handed to the canvas after every change.
#include "Versions/VersionsController.hpp"

#include <algorithm>
#include <stdexcept>

#include "Canvas/CanvasView.hpp"
#include "Canvas/CommentPins.hpp"
#include "Session/ProjectSession.hpp"

namespace quillmere {

CommentStore* VersionsController::openComments() {
  if (commentStore_) return commentStore_.get();
  try {
    commentStore_ = std::make_unique<CommentStore>(CommentStore::open(CommentStore::directory()));
    commentsOpenError_.reset();
  } catch (const std::exception& error) {
    commentsOpenError_ = error.what();
    return nullptr;
  }
  try {
    commentStore_->purgeExpired(Date::now());
  } catch (const std::exception&) {
    // Expired comments are purged on a later start.
  }
  return commentStore_.get();
}

void VersionsController::reloadComments() {
  CommentStore* store = projectID ? openComments() : nullptr;
  if (!store) {
    comments.clear();
    return;
  }
  try {
    comments = store->comments(*projectID, true);
  } catch (const std::exception&) {
    comments.clear();
  }
  try {
    commentsDataVersion = store->dataVersion();
  } catch (const std::exception&) {
    commentsDataVersion = -1;
  }
}

std::vector<Comment> VersionsController::draftComments() const {
  std::vector<Comment> drafts;
  for (const Comment& comment : comments)
    if (comment.status() == Comment::Status::draft) drafts.push_back(comment);
  return drafts;
}

bool VersionsController::addComment(const QString& text, std::optional<NodeID> node) {
  const QString body = text.trimmed();
  if (body.isEmpty()) return false;
  // A draft that cannot be stored is reported, and the composer and the pending pin keep it.
  const auto fail = [this](const std::string& message) {
    present(std::runtime_error(message));
    return false;
  };
  if (!session_) return fail("The comment could not be added because no project is open.");
  if (!projectID) return fail("The comment could not be added because this project has no project id.");
  CommentStore* store = openComments();
  if (!store) {
    return fail("The comment could not be added because the comments database could not be opened" +
                (commentsOpenError_ ? ": " + *commentsOpenError_ : std::string(".")));
  }

  CanvasView* canvas = window_ ? &window_->canvas() : nullptr;
  std::optional<Point> position;
  if (!node && canvas && canvas->pendingComment() && !canvas->pendingComment()->node)
    position = canvas->pendingComment()->position;
  const Node* record = node ? session_->graph().nodes().get(*node) : nullptr;

  bool added = attempt([&] {
    store->add(*projectID, session_->versionID(), record, body.toStdString(), position, Date::now());
  });
  if (added && canvas) canvas->setPendingComment(std::nullopt);
  reloadComments();
  changed();
  return added;
}

void VersionsController::editComment(const QString& id, const QString& body) {
  const QString trimmed = body.trimmed();
  if (trimmed.isEmpty()) return;
  if (commentStore_) {
    try {
      commentStore_->edit(id.toStdString(), trimmed.toStdString());
    } catch (const std::exception&) {
      // The list shows what the database holds.
    }
  }
  reloadComments();
  changed();
}

void VersionsController::revealComment(const Comment& shown) {
  const Comment comment = shown;  // the caller's may live in what a version switch reloads
  if (!session_ || comment.versionID != session_->versionID()) {
    if (number(comment.versionID)) show(comment.versionID);
  }
  if (!window_) return;
  CanvasView& canvas = window_->canvas();
  if (comment.position) {
    const double u = 30 / canvas.camera().zoom();
    canvas.reveal(Rect(comment.position->x, comment.position->y - u, u, u));
  }
  if (comment.nodeID) canvas.reveal(*comment.nodeID);
}

void VersionsController::syncCommentPins() {
  std::vector<Comment> shown;
  if (session_) {
    for (const Comment& comment : comments)
      if (comment.versionID == session_->versionID()) shown.push_back(comment);
  }
  if (selectedCommentID) {
    const std::string selected = selectedCommentID->toStdString();
    const bool stillThere = std::any_of(shown.begin(), shown.end(), [&](const Comment& comment) {
      return comment.id == selected && comment.status() == Comment::Status::draft;
    });
    if (!stillThere) {
      selectedCommentID.reset();
      isCommentFocused = false;
    }
  }
  if (!window_) return;
  window_->canvas().setCommentPins(CommentPin::pins(shown));
  window_->canvas().setSelectedComment(selectedCommentID);
}

}  // namespace quillmere
