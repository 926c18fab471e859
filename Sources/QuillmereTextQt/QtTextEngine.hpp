// The text engine of the application, on Qt's text layout: the label font is Qt's general system
// font (Helvetica by name when there is none), laid out at 72 dpi so that one point is one canvas
// unit, without hinting and with design metrics so that widths scale smoothly with the size.
// Needs a QGuiApplication (fonts come from Qt's font database); lines may be drawn with QPainter.
#pragma once

#include <QString>

#include "Labels/TextEngine.hpp"

class QPainter;
class QPointF;

namespace quillmere {

class QtTextEngine : public TextEngine {
 public:
  /// The label font of the platform: the general system font, else Helvetica.
  QtTextEngine();
  /// A fixed family, e.g. one loaded from a font file for reproducible layouts.
  explicit QtTextEngine(QString family);
  /// Loads a font file into the application's font database and uses its first family; nothing
  /// when the file cannot be loaded.
  static std::shared_ptr<QtTextEngine> fromFontFile(const QString& path);

  const QString& family() const { return family_; }

  std::unique_ptr<Framesetter> framesetter(const AttributedText& text) const override;
  std::unique_ptr<Typesetter> typesetter(const AttributedText& text) const override;
  TextLineRef line(const AttributedText& text) const override;
  TextLineRef truncatedLine(const TextLine& line, double width, const TextLine& token) const override;
  FontMetrics fontMetrics(double fontSize) const override;

  /// Draws a line this engine made with its baseline origin at `baseline`, in a painter whose y
  /// grows downwards (callers flip the layouts' y-up origins). Lines of other engines are skipped.
  static void draw(const TextLine& line, QPainter& painter, const QPointF& baseline);
  /// The characters of a line this engine made; empty for another engine's line.
  static QString text(const TextLine& line);

 private:
  QString family_;
};

}  // namespace quillmere
