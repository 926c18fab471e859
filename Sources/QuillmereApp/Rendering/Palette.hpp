// The application's canvas colours: seven greys that follow light and dark mode and the light and
// dark shade of each node colour, with the pale wash full-format nodes are filled with. Greys are
// looked up by the frame's theme, so a mode switch changes them at the next frame.
#pragma once

#include <QColor>

#include "Model/NodeColour.hpp"

namespace quillmere {

struct Palette {
  Palette() = delete;

  /// Canvas background; connection-label pills; the in-place connection-text editor.
  static QColor canvas(bool dark);
  /// Grid dots.
  static QColor gridDot(bool dark);
  /// Node and icon-badge fill; the ghost node of a connection drag; the style picker's tiles.
  static QColor nodeFill(bool dark);
  /// Outlines of uncoloured nodes and icon badges; the ghost node's dashed outline.
  static QColor nodeStroke(bool dark);
  /// The line between a node's title and detail.
  static QColor divider(bool dark);
  /// Window separators.
  static QColor hairline(bool dark);
  /// Lines and arrowheads of connections neither selected nor about to be deleted.
  static QColor edge(bool dark);

  /// The full shade of a node colour in that mode, alpha 1.
  static QColor shade(PaletteColour colour, bool dark);
  /// A pale tint of the colour on the node background: b0 + strength·k·(shade − b0) per component,
  /// with b0 = 1, k = 0.15 in light mode and b0 = 0.18, k = 0.26 in dark mode.
  static QColor wash(PaletteColour colour, bool dark, double strength);
};

}  // namespace quillmere
