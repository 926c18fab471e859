// Catalogue icons as Qt pictures (see IconImage.hpp).
#include "Icons/IconImage.hpp"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <map>
#include <string>
#include <tuple>

#include "Icons/IconCatalog.hpp"
#include "System/QtGeometry.hpp"
#include "System/Symbols.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

// The order matches QTransform's m11, m12, m21, m22, dx, dy, so x becomes a·x + c·y + tx and y
// becomes b·x + d·y + ty.
QTransform toQt(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

// Draws the glyph at paint time in the theme's tint for the mode; pixmaps are kept by size, scale,
// mode and colour, so each picture is stroked once per appearance.
class IconImageEngine : public QIconEngine {
 public:
  explicit IconImageEngine(QPainterPath glyph) : glyph_(std::move(glyph)) {}

  // Looks the tint up on every call, so a theme change shows at the next paint. The on/off state
  // has no influence on the drawing.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // The same 1 point inset as in `iconPixmap`, so both give the same glyph size: a 24 point rect
    // leaves a square of 22.
    const QRectF square = QRectF(rect).adjusted(1, 1, -1, -1);
    strokeIconGlyph(*painter, glyph_, square, iconTint(mode), iconLineWidth(square));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    const QColor tint = iconTint(mode);
    // The scale is keyed in whole hundredths, 1.25 as 125, which keeps floating-point noise from
    // making extra entries. With the tint in the key, a changed theme colour misses the old pixmap
    // and a new one is made.
    const auto key = std::make_tuple(size.width(), size.height(), qRound(scale * 100), int(mode), tint.rgba());
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    return cache_.emplace(key, paintedIconPixmap(*this, size, mode, state, scale)).first->second;
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  // The copy takes the glyph but starts with an empty cache; the caller owns it.
  QIconEngine* clone() const override { return new IconImageEngine(glyph_); }
  QString key() const override { return QStringLiteral("quillmere.catalogueIcon"); }

 private:
  QPainterPath glyph_;
  std::map<std::tuple<int, int, int, int, QRgb>, QPixmap> cache_;
};

}  // namespace

std::optional<QPainterPath> iconGlyph(std::string_view slug) {
  auto outline = IconCatalog::path(slug);
  if (!outline) return std::nullopt;
  return quillmere::toQt(*outline);
}

void strokeIconGlyph(QPainter& painter, const QPainterPath& glyph, const QRectF& rect, const QColor& colour,
                     qreal lineWidth) {
  const AffineTransform transform = IconCatalog::transform(fromQt(rect));
  // Without a positive scale or line width nothing is drawn; written as negations, the tests stop
  // NaN as well.
  if (!(transform.a > 0) || !(lineWidth > 0)) return;
  QPen line(colour, lineWidth);
  line.setCapStyle(Qt::RoundCap);
  line.setJoinStyle(Qt::RoundJoin);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The path is mapped first and stroked afterwards, so `lineWidth` stays in the painter's units.
  // Scaling the painter instead would scale the line too: a 24-unit grid in a 48 point square
  // would double it.
  painter.strokePath(toQt(transform).map(glyph), line);
  painter.restore();
}

qreal iconLineWidth(const QRectF& rect) { return IconCatalog::strokeWidth(fromQt(rect)); }

std::optional<QPixmap> iconPixmap(std::string_view slug, qreal side, const QColor& colour, qreal devicePixelRatio) {
  const auto glyph = iconGlyph(slug);
  if (!glyph) return std::nullopt;
  const QSize pixels(qRound(side * devicePixelRatio), qRound(side * devicePixelRatio));
  // A known icon without room answers a null pixmap, so an absent result still means an unknown
  // slug.
  if (pixels.isEmpty()) return QPixmap();  // nothing to paint into
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Set before the painter opens, so that drawing is in points: side 16 at ratio 2 is a 32 pixel
  // image, with the glyph in a 14 point square at (1, 1).
  image.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&image);
  const QRectF square = QRectF(0, 0, side, side).adjusted(1, 1, -1, -1);
  strokeIconGlyph(painter, *glyph, square, colour, iconLineWidth(square));
  // The painter must let go of the image before it is moved away.
  painter.end();
  return QPixmap::fromImage(std::move(image));
}

std::optional<QIcon> iconImage(std::string_view slug) {
  auto glyph = iconGlyph(slug);
  if (!glyph) return std::nullopt;
  // QIcon takes ownership of the engine.
  return QIcon(new IconImageEngine(std::move(*glyph)));
}

QColor iconTint(QIcon::Mode mode) {
  const Theme& theme = Theme::current();
  // Normal, active and selected share the label colour; only disabled differs.
  return mode == QIcon::Disabled ? theme.tertiary : theme.label;
}

}  // namespace quillmere
