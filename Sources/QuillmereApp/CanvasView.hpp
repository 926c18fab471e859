// The canvas as the project controller and the canvas window use it: the session it shows, the
// camera saved on demand and a refresh. This is the stand-in until the canvas lands: it shows the
// project's title, the version's number and how many nodes it holds, and follows the session's changes.
#pragma once

#include <QWidget>

class QLabel;

namespace quillmere {

class ProjectSession;

class CanvasView : public QWidget {
  Q_OBJECT
 public:
  explicit CanvasView(QWidget* parent = nullptr);

  /// The session it shows; null when the project closes.
  void setSession(ProjectSession* session);
  ProjectSession* session() const { return session_; }
  /// Writes the current camera into the project at once (the stand-in has no camera to write).
  void saveViewStateNow();
  /// Re-derives what it shows from the session and redraws.
  void refreshUI();
  /// The summary line it shows now, for example "v1 · 3 nodes".
  QString summary() const;
  /// The project's title as its window shows it.
  QString projectTitle() const;

 private:
  ProjectSession* session_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* summary_ = nullptr;
};

}  // namespace quillmere
