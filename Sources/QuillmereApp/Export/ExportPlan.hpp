// The decisions of the PNG export sheet, apart from its widgets: the scale an export is made at
// under the pixel cap, the info line's pixel size, the proposed file name, the background a menu
// item stands for, the scope's title and how the preview scales and places its picture.
#pragma once

#include <QLocale>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVariant>
#include <array>
#include <filesystem>
#include <optional>

#include "Export/PNGExporter.hpp"
#include "Platform/Geometry.hpp"

namespace quillmere {

struct ExportPlan {
  ExportPlan() = delete;

  /// The sizes offered, in menu order; the sheet starts at the second every time.
  static constexpr std::array<int, 3> scales = {1, 2, 3};
  static constexpr int initialScale = 2;
  /// The longest side of an export, in pixels.
  static constexpr double largestSide = 16384;
  /// The preview area in points.
  static constexpr double previewWidth = 520, previewHeight = 340;

  /// The scale an area of `size` points is exported at when `chosen` is asked: `chosen`, unless the
  /// longer side would exceed the cap; then the cap over the longer side, rounded down to a whole
  /// number when that is at least 1, else left fractional (never so that the longer side rounds up
  /// past the cap). An empty size keeps `chosen`.
  static double scale(Size size, int chosen);
  /// ceil(scale × side) for each side.
  static QSize pixels(Size size, double scale);
  /// "12,000 × 3,210 px" in the locale's grouping, followed by "  ·  reduced to 2× to fit" or
  /// "  ·  reduced to fit" when the cap lowered the chosen scale.
  static QString info(Size size, int chosen, const QLocale& locale = QLocale());
  /// The base name, then "-selection" for a selection export, then ".png".
  static QString proposedName(const QString& baseName, bool selectionOnly);
  /// Where the save panel starts: the folder of the last export while it is still a folder, else
  /// the projects folder, as the other panels start; never the program's working folder.
  static std::filesystem::path saveFolder(const std::optional<std::filesystem::path>& lastExportFolder,
                                          const std::filesystem::path& projectsFolder);
  /// The background whose raw value a menu item carries; anything else reads as the canvas.
  static PNGExporter::Background background(const QVariant& itemData);
  /// "Selection (3)", or "Selection" when nothing is selected.
  static QString selectionTitle(int count);
  /// The scale the preview picture is rendered at: the backing scale times the larger of 0.01 and
  /// the factor that fits the area into the preview, never above the export scale.
  static double previewScale(Size size, double backingScale, double exportScale);
  /// Where a picture of `aspect` points goes inside a preview of `bounds`: fitted into the bounds
  /// inset by 12, centred, rounded outward to whole points. Empty for an empty aspect.
  static QRectF previewTarget(const QRectF& bounds, Size aspect);
};

}  // namespace quillmere
