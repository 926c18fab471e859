// Pictures of a canvas off screen: the graph's export bounds drawn at zoom 1 by a renderer made for
// that picture alone, on one of three backgrounds, and PNG data marked with the picture's density.
// The export sheet, PNG export and the start window's thumbnails all draw through here, and the
// rendering tests use it as their harness.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Model/Graph.hpp"
#include "Model/Legend.hpp"
#include "System/Theme.hpp"

namespace quillmere {

struct PNGExporter {
  PNGExporter() = delete;

  /// What lies behind the graph, in menu order.
  enum class Background { canvas, canvasWithDots, transparent };
  static constexpr std::array<Background, 3> allBackgrounds = {Background::canvas, Background::canvasWithDots,
                                                               Background::transparent};
  /// "canvas", "canvasWithDots", "transparent".
  static std::string rawValue(Background background);
  /// The background of a raw value; nothing for any other text.
  static std::optional<Background> background(std::string_view rawValue);
  /// "Canvas", "Canvas with Dots", "Transparent".
  static QString title(Background background);

  /// The preference under which the last choice is kept, as its raw value.
  static constexpr char rememberedKey[] = "exportBackground";
  /// The last choice; canvas when none is kept or the kept value is not a raw value.
  static Background remembered();
  static void setRemembered(Background background);

  /// A bitmap side beyond this cannot be painted reliably, so such a picture is refused.
  static constexpr double largestSide = 32767;
  /// Refused beyond this many pixels (16384 × 16384, a gigabyte), so a huge scale or canvas never
  /// turns into an allocation that fails or exhausts the memory.
  static constexpr double largestPixelCount = 16384.0 * 16384.0;

  /// The graph's export bounds at `scale` pixels per point: ceil(scale × width) by ceil(scale ×
  /// height) pixels, sRGB with premultiplied alpha, drawn at zoom 1 in `theme` without selection,
  /// editing, previews, agent badges or connection dots. Nothing for a graph without nodes, a scale
  /// that is not a finite positive number, or a bitmap that is too large or cannot be made.
  static std::optional<QImage> image(const SceneGraph& graph, double scale, Background background,
                                     const ColourSettings& colours, const Theme& theme = Theme::current());

  /// The image as PNG marked 72 × scale dots per inch; nothing for a null image, a scale that is not
  /// a finite positive density, or when encoding fails.
  static std::optional<QByteArray> png(const QImage& image, double scale);
};

}  // namespace quillmere
