// The second canvas of a comparison, beside the canvas in the project window. This is the stand-in
// until the compare pane lands: it keeps the graph, colours and camera it is given, says how many
// nodes it shows, and offers Close and Accept buttons that call its owner.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "CameraAnimator.hpp"
#include "Camera.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"

class QLabel;

namespace quillmere {

class ComparePane : public QWidget {
  Q_OBJECT
 public:
  explicit ComparePane(QWidget* parent = nullptr);

  /// The graph it shows.
  SceneGraph graph;
  /// The view onto the graph.
  Camera camera;

  const ColourSettings& colours() const { return colours_; }
  /// Takes the settings and redraws when they changed.
  void setColours(const ColourSettings& colours);
  /// The camera's glide, made on first use.
  CameraAnimator& cameraAnimator();
  /// Re-reads what it shows and redraws.
  void refresh();

  /// The user closes the comparison.
  std::function<void()> onClose;
  /// The user accepts what the pane shows.
  std::function<void()> onAccept;

 private:
  ColourSettings colours_;
  std::unique_ptr<CameraAnimator> cameraAnimator_;
  QLabel* summary_ = nullptr;
};

}  // namespace quillmere
