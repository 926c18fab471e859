// Conversions between the kit's geometry and Qt's, in one place for every painter.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include "Platform/Geometry.hpp"

namespace quillmere {

inline QPointF toQt(Point p) { return QPointF(p.x, p.y); }
inline QSizeF toQt(Size s) { return QSizeF(s.width, s.height); }
inline QRectF toQt(const Rect& r) {
  return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height);
}
inline Point fromQt(QPointF p) { return Point{p.x(), p.y()}; }
inline Rect fromQt(const QRectF& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }

/// The same moves, lines, cubics and closes as a painter path.
inline QPainterPath toQt(const Path& path) {
  QPainterPath result;
  for (const Path::Element& element : path.elements()) {
    switch (element.kind) {
      case Path::ElementKind::move: result.moveTo(toQt(element.points[0])); break;
      case Path::ElementKind::line: result.lineTo(toQt(element.points[0])); break;
      case Path::ElementKind::cubic:
        result.cubicTo(toQt(element.points[0]), toQt(element.points[1]), toQt(element.points[2]));
        break;
      case Path::ElementKind::close: result.closeSubpath(); break;
    }
  }
  return result;
}

}  // namespace quillmere
