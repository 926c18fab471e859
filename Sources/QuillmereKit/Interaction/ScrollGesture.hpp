// Deciding what a scroll event on the canvas does: pan the view or resize the selected nodes. The
// decision is made once when a trackpad gesture begins, from whether the pointer is then over a
// selected node, and kept for the rest of the gesture and the momentum scrolling after it; an
// event outside any gesture (a mouse wheel's) decides by itself. The caller maps the platform's
// phases and carries out the action.
#pragma once

#include <optional>

namespace quillmere {

/// The phase of a scroll event within a gesture or its momentum; `none` outside such a sequence.
enum class ScrollPhase { none, mayBegin, began, changed, ended, cancelled };

/// What the caller does with a scroll event.
enum class ScrollAction {
  pan,          // pan the view by the event's amount
  beginResize,  // start resizing the selection at the pointer and resize by this event's amount
  resize,       // resize the running resize by this event's amount
  endResize,    // finish the resize (which produces its transaction)
  wheelResize,  // an event without phases: start a resize if none runs, resize, end after a pause
  ignore,       // nothing
};

class ScrollGesture {
 public:
  /// A gesture with no remembered decision.
  ScrollGesture() = default;

  /// The action for one event, remembering the decision of a beginning gesture. Momentum events
  /// follow the remembered decision (ignored after a resize); only an event whose gesture and
  /// momentum phases are both `none` forgets it. Never fails.
  ScrollAction classify(ScrollPhase phase, ScrollPhase momentum, bool overSelectedNode);

  friend bool operator==(const ScrollGesture&, const ScrollGesture&) = default;

 private:
  enum class Mode { pan, resize };
  std::optional<Mode> mode_;
};

}  // namespace quillmere
