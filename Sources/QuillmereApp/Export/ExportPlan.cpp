/*
 * Works out the numbers, names and places the export sheet needs, keeping no state between calls.
 * The capped scale is the centre of it: info passes the chosen size through scale and then pixels,
 * so the line tells the size really exported. The sheet hands the same capped scale to
 * previewScale as its upper limit.
 */
#include "Export/ExportPlan.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

double ExportPlan::scale(Size size, int chosen) {
  const double longest = std::max(size.width, size.height);
  // Written as !(longest > 0) so that NaN is caught along with zero and negative sides.
  if (!(longest > 0) || !std::isfinite(longest) || chosen * longest <= largestSide) return chosen;
  double reduced = largestSide / longest;
  // A longest side of 6000 points at 3× would need 18000 pixels; 16384 / 6000 is about 2.73, so
  // the export is made at 2×. A side of 20000 gives 0.8192, which stays fractional.
  if (reduced >= 1) return std::floor(reduced);
  // The quotient may land a hair above the cap once multiplied back and rounded up.
  while (std::ceil(reduced * longest) > largestSide) reduced = std::nextafter(reduced, 0.0);
  return reduced;
}

QSize ExportPlan::pixels(Size size, double scale) {
  return QSize(static_cast<int>(std::ceil(scale * size.width)), static_cast<int>(std::ceil(scale * size.height)));
}

QString ExportPlan::info(Size size, int chosen, const QLocale& locale) {
  const double used = scale(size, chosen);
  const QSize px = pixels(size, used);
  QString text = locale.toString(px.width()) + " × " + locale.toString(px.height()) + " px";
  // A reduced scale of at least 1 is already whole, so the cast to int loses nothing.
  if (used != chosen) {
    text += used >= 1 ? "  ·  reduced to " + QString::number(static_cast<int>(used)) + "× to fit"
                      : QString("  ·  reduced to fit");
  }
  return text;
}

QString ExportPlan::proposedName(const QString& baseName, bool selectionOnly) {
  return baseName + (selectionOnly ? "-selection" : "") + ".png";
}

std::filesystem::path ExportPlan::saveFolder(const std::optional<std::filesystem::path>& lastExportFolder,
                                             const std::filesystem::path& projectsFolder) {
  std::error_code ignored;
  // The error code overload makes a folder that cannot be examined count as missing instead of
  // throwing.
  if (lastExportFolder && std::filesystem::is_directory(*lastExportFolder, ignored)) return *lastExportFolder;
  return projectsFolder;
}

PNGExporter::Background ExportPlan::background(const QVariant& itemData) {
  if (itemData.typeId() != QMetaType::QString) return PNGExporter::Background::canvas;
  // A string that names no background also falls back to the canvas.
  return PNGExporter::background(itemData.toString().toStdString()).value_or(PNGExporter::Background::canvas);
}

QString ExportPlan::selectionTitle(int count) {
  return count > 0 ? "Selection (" + QString::number(count) + ")" : QString("Selection");
}

double ExportPlan::previewScale(Size size, double backingScale, double exportScale) {
  const double fit = std::min(previewHeight / size.height, previewWidth / size.width);
  // An area with neither width nor height gives an infinite fit, which becomes 0.01. For 5200 ×
  // 1000 points the fit is min(0.34, 0.1) = 0.1, so a backing scale of 2 renders the preview at
  // 0.2.
  const double scale = backingScale * std::max(0.01, std::isfinite(fit) ? fit : 0.01);
  return std::min(scale, exportScale);
}

QRectF ExportPlan::previewTarget(const QRectF& bounds, Size aspect) {
  if (!(aspect.width > 0 && aspect.height > 0)) return {};
  const QRectF inset = bounds.adjusted(12, 12, -12, -12);
  const double factor = std::min(inset.height() / aspect.height, inset.width() / aspect.width);
  const double width = aspect.width * factor, height = aspect.height * factor;
  const double x = inset.center().x() - width / 2, y = inset.center().y() - height / 2;
  // The edges are rounded, not the width: x = 10.4 with width 20.3 spans 10 to 31, so the target
  // is 21 wide and covers the whole fitted area.
  const double left = std::floor(x), top = std::floor(y);
  return QRectF(left, top, std::ceil(x + width) - left, std::ceil(y + height) - top);
}

}  // namespace quillmere
