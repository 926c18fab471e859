#include "Start/Thumbnails.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "Export/PNGExporter.hpp"
#include "Labels/ExportBounds.hpp"
#include "NodeMetrics.hpp"
#include "Rendering/Palette.hpp"
#include "Store/ProjectStore.hpp"
#include "Platform/Process.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

/// The smallest side of a node's dot in an overview, in device pixels.
constexpr double overviewDotPixels = 1.5;
/// A connection's hairline in an overview: its width in device pixels and its opacity.
constexpr double overviewLinePixels = 0.6;
constexpr double overviewLineAlpha = 0.55;

/// The overview of `graph` over `bounds` at `scale` device pixels per point.
std::optional<QImage> overviewImage(const SceneGraph& graph, const Rect& bounds, double scale, double backingScale,
                                    const Theme& theme) {
  const double width = std::ceil(scale * bounds.width());
  const double height = std::ceil(scale * bounds.height());
  if (!(width >= 1 && height >= 1 && width <= PNGExporter::largestSide && height <= PNGExporter::largestSide))
    return std::nullopt;
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.fill(Palette::canvas(theme.dark));
  const auto toPixels = [&](Point world) {
    return QPointF((world.x - bounds.minX()) * scale, (world.y - bounds.minY()) * scale);
  };

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every connection in one path: one stroke, so that crossings do not darken where they overlap.
  QPainterPath lines;
  for (const auto& [id, edge] : graph.edges()) {
    const Node* from = graph.nodes().get(edge.source);
    const Node* to = graph.nodes().get(edge.target);
    if (!from || !to) continue;
    lines.moveTo(toPixels(from->geometry.position));
    lines.lineTo(toPixels(to->geometry.position));
  }
  QColor line = Palette::edge(theme.dark);
  line.setAlphaF(static_cast<float>(overviewLineAlpha * line.alphaF()));
  QPen pen(line, overviewLinePixels);
  pen.setCapStyle(Qt::FlatCap);
  painter.strokePath(lines, pen);

  painter.setPen(Qt::NoPen);
  const QColor plain = Palette::nodeStroke(theme.dark);
  for (const auto& [id, node] : graph.nodes()) {
    const Rect world = quillmere::bounds(node);
    const QPointF centre = toPixels(world.centre());
    const double w = std::max(overviewDotPixels, world.width() * scale);
    const double h = std::max(overviewDotPixels, world.height() * scale);
    const QRectF dot(centre.x() - w / 2, centre.y() - h / 2, w, h);
    const std::optional<PaletteColour> colour = graph.colour(node);
    painter.setBrush(colour ? Palette::shade(*colour, theme.dark) : plain);
    if (node.shape == NodeShape::circle) painter.drawEllipse(dot);
    else painter.drawRect(dot);
  }
  painter.end();
  image.setDevicePixelRatio(backingScale);
  return image;
}

}  // namespace

double thumbnailFit(Size bounds) {
  return std::min({thumbnailWidth / bounds.width, thumbnailHeight / bounds.height, 1.0});
}

bool drawsOverview(double pixelsPerPoint) { return pixelsPerPoint < 0.25; }

std::optional<QImage> thumbnailImage(const SceneGraph& graph, double backingScale, const Theme& theme) {
  const Rect bounds = exportBounds(graph);
  if (bounds.isNull()) return std::nullopt;
  const double scale = backingScale * thumbnailFit(bounds.size);
  if (drawsOverview(scale)) return overviewImage(graph, bounds, scale, backingScale, theme);
  std::optional<QImage> image = PNGExporter::image(graph, scale, PNGExporter::Background::canvas,
                                                   ColourSettings{true, NodeFormat::outline}, theme);
  if (image) image->setDevicePixelRatio(backingScale);
  return image;
}

std::optional<QImage> renderThumbnail(const fs::path& file, double backingScale, const Theme& theme) {
  std::optional<QImage> image;
  {
    const std::optional<SceneGraph> graph = ProjectStore::previewGraph(file);
    if (graph) image = thumbnailImage(*graph, backingScale, theme);
  }
  // The graph of a large canvas is tens of megabytes of small blocks, freed just now: given back
  // here, on the thread that read it, before it reads the next file.
  returnFreeMemory();
  return image;
}

Date fileModified(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return Date{std::numeric_limits<double>::lowest()};
  return Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

// MARK: - The maker

ThumbnailMaker::ThumbnailMaker(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

ThumbnailMaker::~ThumbnailMaker() {
  pool_.clear();
  pool_.waitForDone();
}

void ThumbnailMaker::request(const fs::path& file, const std::string& key, double backingScale, const Theme& theme) {
  if (!making_.insert(key).second) return;
  const QPointer<ThumbnailMaker> self(this);
  // The hook is read here, on the window's thread; the job only calls its copy.
  pool_.start([self, file, key, backingScale, theme, before = beforeReading] {
    if (before) before(file);
    Made made{file, key, fileModified(file), renderThumbnail(file, backingScale, theme)};
    // The maker waits for this job before it goes, so it is still here to post to.
    QMetaObject::invokeMethod(
        self.data(),
        [self, made = std::move(made)] {
          if (!self) return;
          self->making_.erase(made.key);
          if (self->onMade) self->onMade(made);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace quillmere
