/*
 * Computes canvas colours from constants and the caller's dark flag, keeping no state between
 * calls. The greys pass a light and a dark variant to one helper, which picks between them. Node
 * colours come from two parallel tables, used as they stand for the full shade or mixed towards
 * the node background for the wash.
 */
#include "Rendering/Palette.hpp"

#include <array>

namespace quillmere {

namespace {

// Each variant is a white level followed by its alpha, light mode first, so swapping arguments at
// a call compiles but changes the colour.
QColor grey(bool dark, double lightWhite, double lightAlpha, double darkWhite, double darkAlpha) {
  return dark ? QColor::fromRgbF(darkWhite, darkWhite, darkWhite, darkAlpha)
              : QColor::fromRgbF(lightWhite, lightWhite, lightWhite, lightAlpha);
}

struct Shade {
  double r, g, b;
};

// Indexed by PaletteColour: blue, green, orange, purple, pink, teal, red, yellow.
constexpr std::array<Shade, 8> lightShades = {{{0.2, 0.45, 0.88},
                                               {0.18, 0.58, 0.34},
                                               {0.9, 0.5, 0.1},
                                               {0.53, 0.33, 0.83},
                                               {0.86, 0.27, 0.5},
                                               {0.08, 0.58, 0.62},
                                               {0.84, 0.22, 0.2},
                                               {0.78, 0.58, 0.02}}};
constexpr std::array<Shade, 8> darkShades = {{{0.42, 0.63, 1.0},
                                              {0.38, 0.8, 0.52},
                                              {1.0, 0.66, 0.3},
                                              {0.72, 0.56, 1.0},
                                              {1.0, 0.48, 0.68},
                                              {0.3, 0.8, 0.82},
                                              {1.0, 0.45, 0.42},
                                              {0.96, 0.8, 0.3}}};

// The enumerator's value is the table position and is not range-checked, so a new colour needs an
// entry at the same place in both tables.
const Shade& shadeOf(PaletteColour colour, bool dark) {
  return (dark ? darkShades : lightShades)[static_cast<std::size_t>(colour)];
}

}  // namespace

QColor Palette::canvas(bool dark) { return grey(dark, 0.975, 1, 0.11, 1); }
QColor Palette::gridDot(bool dark) { return grey(dark, 0.76, 1, 0.3, 1); }
QColor Palette::nodeFill(bool dark) { return grey(dark, 1.0, 1, 0.18, 1); }
QColor Palette::nodeStroke(bool dark) { return grey(dark, 0.6, 1, 0.48, 1); }
QColor Palette::divider(bool dark) { return grey(dark, 0.6, 0.4, 0.48, 0.45); }
QColor Palette::hairline(bool dark) { return grey(dark, 0.0, 0.09, 1.0, 0.1); }
QColor Palette::edge(bool dark) { return grey(dark, 0.52, 1, 0.55, 1); }

QColor Palette::shade(PaletteColour colour, bool dark) {
  const Shade& s = shadeOf(colour, dark);
  return QColor::fromRgbF(s.r, s.g, s.b, 1);
}

QColor Palette::wash(PaletteColour colour, bool dark, double strength) {
  const Shade& s = shadeOf(colour, dark);
  // These are the white levels of nodeFill and must change along with it, or a wash of strength 0
  // would no longer match a plain node.
  const double base = dark ? 0.18 : 1.0;
  const double k = dark ? 0.26 : 0.15;
  // For blue's red component at strength 1, light mode gives 1 + 0.15 · (0.2 − 1) = 0.88 and dark
  // mode 0.18 + 0.26 · (0.42 − 0.18) = 0.2424.
  auto mix = [&](double c) { return base + strength * k * (c - base); };
  return QColor::fromRgbF(mix(s.r), mix(s.g), mix(s.b), 1);
}

}  // namespace quillmere
