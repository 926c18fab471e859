// Stand-in for the click feedback until its real form lands: a press asks for a splash, which
// shows nothing yet.
#pragma once

#include "Platform/Geometry.hpp"

namespace quillmere {

class ClickFeedback {
 public:
  /// Starts a splash at a view point; nothing is drawn yet.
  void splash(Point at) { (void)at; }
};

}  // namespace quillmere
