/*
 * Turns a scene graph into an off-screen bitmap, and that bitmap into PNG bytes, and keeps the
 * last chosen background in the preferences. `image` measures the graph and refuses unusable sizes
 * before allocating, then fills a `RenderFrame` for a fresh `PainterRenderer`. `png` takes the
 * finished bitmap and should get the same scale, since the density it writes is computed from that
 * number and not from the pixels. A background is stored as its raw value and read back by
 * searching `allBackgrounds`.
 */
#include "Export/PNGExporter.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <climits>
#include <cmath>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Labels/ExportBounds.hpp"
#include "Placement/SceneIndex.hpp"
#include "Rendering/PainterRenderer.hpp"

namespace quillmere {

std::string PNGExporter::rawValue(Background background) {
  switch (background) {
    case Background::canvas: return "canvas";
    case Background::canvasWithDots: return "canvasWithDots";
    case Background::transparent: return "transparent";
  }
  return "canvas";
}

std::optional<PNGExporter::Background> PNGExporter::background(std::string_view rawValue) {
  // Comparing through `rawValue` keeps the spellings in one place. A background left out of
  // `allBackgrounds` could be stored but not read back.
  for (const Background background : allBackgrounds)
    if (PNGExporter::rawValue(background) == rawValue) return background;
  return std::nullopt;
}

QString PNGExporter::title(Background background) {
  switch (background) {
    case Background::canvas: return "Canvas";
    case Background::canvasWithDots: return "Canvas with Dots";
    case Background::transparent: return "Transparent";
  }
  return "Canvas";
}

PNGExporter::Background PNGExporter::remembered() {
  const auto preferences = ProjectDirectory::defaults();
  const auto text = preferences ? preferences->text(rememberedKey) : std::nullopt;
  return text ? background(*text).value_or(Background::canvas) : Background::canvas;
}

void PNGExporter::setRemembered(Background background) {
  if (const auto preferences = ProjectDirectory::defaults()) preferences->set(rememberedKey, rawValue(background));
}

std::optional<QImage> PNGExporter::image(const SceneGraph& graph, double scale, Background background,
                                         const ColourSettings& colours, const Theme& theme) {
  const Rect bounds = exportBounds(graph);
  if (bounds.isEmpty() || !std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  // Sizes are judged as doubles before any conversion to int.
  const double width = std::ceil(scale * bounds.width());
  const double height = std::ceil(scale * bounds.height());
  // The negated test also turns away a NaN size. A side of 20000 points at scale 2 gives 40000
  // pixels and fails the side limit; 20000 × 20000 pixels passes it but fails the count,
  // 400,000,000 against 268,435,456.
  if (!(width >= 1 && height >= 1 && width <= largestSide && height <= largestSide &&
        width * height <= largestPixelCount))
    return std::nullopt;
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.setColorSpace(QColorSpace::SRgb);
  // A new QImage holds undefined pixels, so it is cleared before anything is drawn; this is also
  // what remains where the canvas is not filled.
  image.fill(Qt::transparent);

  RenderFrame frame;
  frame.camera = Camera(bounds.centre(), 1);
  // The rounded pixel size is turned back into points so the frame reaches the last partial pixel:
  // 100.3 points at scale 2 become 201 pixels, hence a frame 100.5 points wide.
  frame.bounds = Rect(0, 0, width / scale, height / scale);
  frame.backingScale = scale;
  frame.scene = &graph;
  frame.showsAgentBadges = false;
  frame.colours = colours;
  frame.fillsCanvas = background != Background::transparent;
  frame.showsGrid = background == Background::canvasWithDots;
  frame.showsConnectionDots = false;
  frame.theme = theme;
  // One index for the nodes and the connections alike, rather than one built by each.
  SceneIndex index;
  index.update(graph);
  // The frame only points at the graph and the index, so both must live until `render` returns.
  frame.index = &index;

  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  painter.scale(scale, scale);
  PainterRenderer().render(frame, painter);
  painter.end();
  return image;
}

std::optional<QByteArray> PNGExporter::png(const QImage& image, double scale) {
  // A point is 1/72 inch and an inch 0.0254 m, so scale 2 gives 144 / 0.0254, rounded to 5669 dots
  // per metre. The range is checked before the casts because converting a double beyond int is
  // undefined.
  const double dotsPerMetre = std::round(72 * scale / 0.0254);
  if (image.isNull() || !std::isfinite(scale) || !(dotsPerMetre >= 1 && dotsPerMetre <= INT_MAX))
    return std::nullopt;
  // The copy shares its pixels until the density is set, which leaves the caller's image with its
  // own density.
  QImage marked = image;
  marked.setDotsPerMeterX(static_cast<int>(dotsPerMetre));
  marked.setDotsPerMeterY(static_cast<int>(dotsPerMetre));
  QByteArray data;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&buffer, "png");
  if (!writer.write(marked)) return std::nullopt;
  return data;
}

}  // namespace quillmere
