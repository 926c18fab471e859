// The start window's thumbnails: a project file's current canvas drawn into the card's frame, made
// on a thread of their own so that reading and drawing a large project never holds up the window.
// Where the canvas is so large that its nodes would be drawn under a pixel, with outlines and
// connections far thinner than one, the picture is its overview instead (ThumbnailOverview.hpp):
// drawn by how many nodes and connections fall in each pixel, so that the shape of a large canvas
// still reads.
#pragma once

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Model/Graph.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Time.hpp"
#include "System/Theme.hpp"

namespace quillmere {

/// The size of a card's thumbnail frame, in points.
inline constexpr double thumbnailWidth = 220;
inline constexpr double thumbnailHeight = 132;

/// The scale that fits a canvas of `bounds` into a thumbnail: min(220 / w, 132 / h, 1).
double thumbnailFit(Size bounds);

/// Whether a picture at `pixelsPerPoint` draws the overview: below a quarter of a pixel per point,
/// a node's outline and a connection would be drawn under a quarter of a pixel wide.
bool drawsOverview(double pixelsPerPoint);

/// The picture of `graph` for a thumbnail at `backingScale` device pixels per point, fitted as
/// thumbnailFit says, in `theme`, with colours shown in the outline format: the canvas as it is
/// drawn, or its overview where drawsOverview holds. Nothing for a graph without nodes. Safe on
/// any thread.
std::optional<QImage> thumbnailImage(const SceneGraph& graph, double backingScale, const Theme& theme);

/// The thumbnail of the project file: thumbnailImage of its current graph. Nothing for a file that
/// cannot be previewed (missing, not a project, another format version, damaged) and for an empty
/// canvas. The file is only read. Safe on any thread.
std::optional<QImage> renderThumbnail(const std::filesystem::path& file, double backingScale,
                                      const Theme& theme = Theme::current());

/// A file's content modification date; the distant past when it cannot be read.
Date fileModified(const std::filesystem::path& file);

/// Makes thumbnails one at a time on a thread of its own and hands each to `onMade` on the thread
/// that owns the maker (the window's).
class ThumbnailMaker : public QObject {
  Q_OBJECT
 public:
  /// What one request asks for and what it gave.
  struct Made {
    std::filesystem::path file;
    std::string key;       // the caller's key of the request
    Date modified;         // the file's modification date when it was read
    std::optional<QImage> image;
  };

  explicit ThumbnailMaker(QObject* parent = nullptr);
  /// Drops the requests still waiting and waits for the one being made.
  ~ThumbnailMaker() override;

  /// Asks for the thumbnail of `file` under `key`; nothing while a request of that key waits or
  /// runs. The file is read when its turn comes, so its date and picture belong together.
  void request(const std::filesystem::path& file, const std::string& key, double backingScale, const Theme& theme);
  /// Whether a request of `key` waits or runs.
  bool isMaking(const std::string& key) const { return making_.contains(key); }
  /// Whether any request waits or runs.
  bool busy() const { return !making_.empty(); }

  /// Called on the window's thread for each thumbnail made.
  std::function<void(const Made&)> onMade;
  /// Called on the maker's thread right before a file is read (tests hold or count reads here).
  std::function<void(const std::filesystem::path&)> beforeReading;

 private:
  QThreadPool pool_;
  std::set<std::string> making_;
};

}  // namespace quillmere
