#include "Start/Thumbnails.hpp"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "Export/PNGExporter.hpp"
#include "Labels/ExportBounds.hpp"
#include "Start/ThumbnailOverview.hpp"
#include "Store/ProjectStore.hpp"
#include "Platform/Process.hpp"

namespace quillmere {

namespace fs = std::filesystem;

double thumbnailFit(Size bounds) {
  return std::min({thumbnailWidth / bounds.width, thumbnailHeight / bounds.height, 1.0});
}

bool drawsOverview(double pixelsPerPoint) { return pixelsPerPoint < 0.25; }

std::optional<QImage> thumbnailImage(const SceneGraph& graph, double backingScale, const Theme& theme) {
  const Rect bounds = exportBounds(graph);
  if (bounds.isNull()) return std::nullopt;
  const double scale = backingScale * thumbnailFit(bounds.size);
  std::optional<QImage> image = drawsOverview(scale)
                                    ? overviewImage(graph, bounds, scale, theme)
                                    : PNGExporter::image(graph, scale, PNGExporter::Background::canvas,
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
