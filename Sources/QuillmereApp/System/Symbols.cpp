/*
 * Turns symbol names into filled painter paths and paints them, or pictures supplied by a caller,
 * as icons. Each maker function adds its geometry to an Outline, whose build() merges it into one
 * path; table() runs the makers on first use and keeps the results for the life of the process.
 * Symbols::paint scales a path from the grid into the target rectangle. Icons hold a paint
 * callback inside a PaintedIconEngine, and their pixmap requests go through paintedIconPixmap,
 * which calls the engine's paint() on a blank image.
 */
#include "System/Symbols.hpp"

#include <QIconEngine>
#include <cmath>
#include <algorithm>
#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmap>
#include <functional>
#include <map>
#include <string>

namespace quillmere {

namespace {

// Side of the square in which the makers give their coordinates. Symbols::paint divides by it, so
// changing it alone resizes each symbol: at 48 they would come out half as large.
constexpr qreal grid = 24;
// In grid units, so lines thicken with the symbol: drawn 48 pixels wide, a line is 3.5 pixels
// thick. A stroke reaches 0.875 to each side of its coordinates, which the spacing in the makers
// allows for.
constexpr qreal strokeWidth = 1.75;

// A symbol is drawn as lines of one width (rounded ends and joins) plus small filled shapes.
struct Outline {
  // Centre lines: build() turns only their stroke into area, so a closed shape here stays hollow.
  QPainterPath lines;
  // Areas taken as they are, with no stroke added around them.
  QPainterPath fills;
  QPainterPath cutOut;  // taken away from lines and fills, where one shape passes behind another

  void line(QPointF a, QPointF b) {
    lines.moveTo(a);
    lines.lineTo(b);
  }
  // The first point is read before any check, so the list needs at least one. Nothing here closes
  // the shape: a closed one repeats its first point at the end, as diamondOutline does.
  void polyline(std::initializer_list<QPointF> points) {
    auto it = points.begin();
    lines.moveTo(*it);
    for (++it; it != points.end(); ++it) lines.lineTo(*it);
  }
  // The order matters: lines become an area first, fills join them, and the cut comes last so that
  // it can carve into fills too, which is how xmarkCircleFill gets its cross. With no lines, as in
  // sparkles, the stroke is empty and the fills alone make the shape.
  QPainterPath build() const {
    QPainterPathStroker stroker;
    stroker.setWidth(strokeWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath shape = stroker.createStroke(lines).simplified();
    if (!fills.isEmpty()) shape = shape.united(fills);
    shape.setFillRule(Qt::WindingFill);
    // A cut's holes are only holes under the fill rule the subtraction gives its result.
    if (!cutOut.isEmpty()) shape = shape.subtracted(cutOut);
    return shape;
  }
};

void square(Outline& o) { o.lines.addRoundedRect(QRectF(4, 4, 16, 16), 3, 3); }

void plus(Outline& o) {
  o.line({12, 5}, {12, 19});
  o.line({5, 12}, {19, 12});
}

void minus(Outline& o) { o.line({5, 12}, {19, 12}); }

// Each bracket is three separate pieces, line, curve and line, that share end points; the round
// caps and the simplification in build() fuse them. The curve's control point is the frame's sharp
// corner, so it leaves and arrives along the straight pieces without a kink.
void viewfinder(Outline& o) {
  const auto corner = [&](QPointF from, QPointF bend, QPointF to) {
    o.lines.moveTo(from);
    o.lines.quadTo(bend, to);
  };
  o.line({3, 9}, {3, 6.5});
  corner({3, 6.5}, {3, 3}, {6.5, 3});
  o.line({6.5, 3}, {9, 3});
  o.line({15, 3}, {17.5, 3});
  corner({17.5, 3}, {21, 3}, {21, 6.5});
  o.line({21, 6.5}, {21, 9});
  o.line({21, 15}, {21, 17.5});
  corner({21, 17.5}, {21, 21}, {17.5, 21});
  o.line({17.5, 21}, {15, 21});
  o.line({9, 21}, {6.5, 21});
  corner({6.5, 21}, {3, 21}, {3, 17.5});
  o.line({3, 17.5}, {3, 15});
}

// Two rounded pages, one in front of the other.
void stackedPages(Outline& o, const QRectF& front, const QRectF& back) {
  // The front page's stroke reaches 0.875 inwards from its rectangle, and the cut starts 0.9
  // inside it. The front line therefore survives whole while the back page's line vanishes within;
  // a smaller inset would shave the front line.
  o.lines.addRoundedRect(front, 2, 2);
  QPainterPath behind;
  behind.addRoundedRect(back, 2, 2);
  o.lines.addPath(behind);
  // The back page shows only where the front one does not cover it.
  o.cutOut.addRoundedRect(front.adjusted(0.9, 0.9, -0.9, -0.9), 1.5, 1.5);
}

void docOnDoc(Outline& o) { stackedPages(o, QRectF(9, 7, 11, 14), QRectF(4, 3, 11, 14)); }

// The page outline stops at (11, 21) and (18, 11) to leave room for the plus centred on (18, 18).
// From the page's end at y 11 to the plus's top at y 14 there are 3 units, of which the two round
// caps take 1.75, leaving a visible gap of 1.25.
void docBadgePlus(Outline& o) {
  o.polyline({{13, 3}, {6, 3}, {4, 5}, {4, 19}, {6, 21}, {11, 21}});
  o.polyline({{13, 3}, {18, 8}, {18, 11}});
  o.polyline({{13, 3}, {13, 8}, {18, 8}});
  o.line({18, 14}, {18, 22});
  o.line({14, 18}, {22, 18});
}

void plusSquareOnSquare(Outline& o) {
  stackedPages(o, QRectF(8, 8, 13, 13), QRectF(3, 3, 13, 13));
  // The plus is filled, so the cut-out that hides the back page leaves it whole.
  o.fills.addRoundedRect(QRectF(13.7, 11, 1.6, 7), 0.8, 0.8);
  o.fills.addRoundedRect(QRectF(11, 13.7, 7, 1.6), 0.8, 0.8);
}

void arrowTriangleBranch(Outline& o) {
  o.line({7, 21}, {7, 4});
  o.polyline({{4, 7}, {7, 4}, {10, 7}});
  // The control points lie straight above the start and straight below the end, so the branch
  // leaves the stem and enters its own arrow shaft vertically.
  o.lines.moveTo(7, 17.5);
  o.lines.cubicTo(7, 12.5, 17, 13, 17, 8.5);
  o.lines.lineTo(17, 4);
  o.polyline({{14, 7}, {17, 4}, {20, 7}});
}

void keyboard(Outline& o) {
  o.lines.addRoundedRect(QRectF(2, 6, 20, 12), 2.5, 2.5);
  // Key centres fall at x 5.6, 8.8, 12, 15.2 and 18.4, symmetric about the middle of the grid.
  // Keys are 1.8 wide, which leaves 1.4 between neighbours.
  for (const qreal y : {9.4, 12.2})
    for (int i = 0; i < 5; ++i) o.fills.addRoundedRect(QRectF(5.6 + i * 3.2 - 0.9, y - 0.9, 1.8, 1.8), 0.4, 0.4);
  o.line({8, 15.2}, {16, 15.2});
}

void sidebarRight(Outline& o) {
  o.lines.addRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
  o.line({15, 4}, {15, 20});
  o.line({17.3, 8}, {18.7, 8});
  o.line({17.3, 11}, {18.7, 11});
}

void plusRectangle(Outline& o) {
  o.lines.addRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
  o.line({12, 9}, {12, 15});
  o.line({9, 12}, {15, 12});
}

void folderOutline(Outline& o) {
  o.polyline({{3, 18}, {3, 6.5}, {4, 5.5}, {9, 5.5}, {11, 7.5}, {20, 7.5}, {21, 8.5}, {21, 18}, {20, 19}, {4, 19}, {3, 18}});
  o.line({3, 10}, {21, 10});
}

void folderBadgeGearshape(Outline& o) {
  o.polyline({{13, 19}, {4, 19}, {3, 18}, {3, 6.5}, {4, 5.5}, {9, 5.5}, {11, 7.5}, {20, 7.5}, {21, 8.5}, {21, 12}});
  o.line({3, 10}, {21, 10});
  o.lines.addEllipse(QPointF(18, 17), 2.2, 2.2);
  // Six teeth, 60 degrees apart, run from radius 3.2 to 4.2 around the ring's centre; the first
  // goes from (21.2, 17) to (22.2, 17). The ring's stroke ends at radius 3.075 and a tooth's round
  // cap starts at 2.325, so they merge into one shape.
  for (int i = 0; i < 6; ++i) {
    const qreal angle = i * 3.14159265 / 3;
    o.line({18 + 3.2 * std::cos(angle), 17 + 3.2 * std::sin(angle)}, {18 + 4.2 * std::cos(angle), 17 + 4.2 * std::sin(angle)});
  }
}

void sparkles(Outline& o) {
  // Each side's control point is the star's centre, which pulls the sides inwards between the four
  // tips. For the large star the side from (10, 5) to (18, 13) passes through (12, 11).
  const auto star = [&](QPointF c, qreal r) {
    QPainterPath p;
    p.moveTo(c.x(), c.y() - r);
    p.quadTo(c, QPointF(c.x() + r, c.y()));
    p.quadTo(c, QPointF(c.x(), c.y() + r));
    p.quadTo(c, QPointF(c.x() - r, c.y()));
    p.quadTo(c, QPointF(c.x(), c.y() - r));
    o.fills.addPath(p);
  };
  star({10, 13}, 8);
  star({18.5, 5.5}, 3.5);
  star({19, 18}, 2.5);
}

void rectangleDashed(Outline& o) {
  const QRectF r(3, 5, 18, 14);
  // Dashes start at x 4, 8, 12 and 16. Each is 1.5 long and 3.25 with its round caps, so 0.75
  // stays open between them; a step of 3.25 or less would close the gaps into a solid line.
  for (qreal x = r.left() + 1; x < r.right() - 1; x += 4) {
    o.line({x, r.top()}, {std::min(x + 1.5, r.right()), r.top()});
    o.line({x, r.bottom()}, {std::min(x + 1.5, r.right()), r.bottom()});
  }
  // Dashes start at y 7.5, 11.5 and 15.5, far enough from the top and bottom edges to keep the
  // corners open.
  for (qreal y = r.top() + 2.5; y < r.bottom() - 1; y += 4) {
    o.line({r.left(), y}, {r.left(), std::min(y + 1.5, r.bottom())});
    o.line({r.right(), y}, {r.right(), std::min(y + 1.5, r.bottom())});
  }
}

void xmark(Outline& o) {
  o.line({6.5, 6.5}, {17.5, 17.5});
  o.line({17.5, 6.5}, {6.5, 17.5});
}

void xmarkCircleFill(Outline& o) {
  o.fills.addEllipse(QPointF(12, 12), 9.5, 9.5);
  // build() strokes only the lines, so the cross has to be made into an area here before it can be
  // cut out. The two bars are merged by simplified() because a new path fills by the odd-even
  // rule, under which their overlap would count as outside the cut.
  QPainterPathStroker stroker;
  stroker.setWidth(2);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath cross;
  cross.moveTo(8.5, 8.5);
  cross.lineTo(15.5, 15.5);
  cross.moveTo(15.5, 8.5);
  cross.lineTo(8.5, 15.5);
  o.cutOut.addPath(stroker.createStroke(cross).simplified());
}

// The inspector's tab row and cards.

void paintpalette(Outline& o) {
  QPainterPath palette;
  palette.moveTo(12, 3.5);
  palette.cubicTo(6.8, 3.5, 3.5, 7.2, 3.5, 11.8);
  palette.cubicTo(3.5, 16.8, 7.4, 20.5, 12, 20.5);
  palette.cubicTo(13.4, 20.5, 13.9, 19.6, 13.4, 18.5);
  palette.cubicTo(12.8, 17.2, 13.5, 15.8, 15, 15.8);
  palette.lineTo(16.8, 15.8);
  palette.cubicTo(19, 15.8, 20.5, 14.2, 20.5, 12);
  palette.cubicTo(20.5, 7.2, 16.7, 3.5, 12, 3.5);
  o.lines.addPath(palette);
  for (const QPointF dot : {QPointF(8, 12), QPointF(9.5, 8), QPointF(14, 7.5), QPointF(17, 10.5)})
    o.fills.addEllipse(dot, 1.4, 1.4);
}

void lightbulb(Outline& o) {
  QPainterPath bulb;
  bulb.moveTo(9.2, 15.5);
  bulb.cubicTo(9, 14, 6, 12.5, 6, 9.2);
  bulb.cubicTo(6, 5.8, 8.7, 3.3, 12, 3.3);
  bulb.cubicTo(15.3, 3.3, 18, 5.8, 18, 9.2);
  bulb.cubicTo(18, 12.5, 15, 14, 14.8, 15.5);
  bulb.closeSubpath();
  o.lines.addPath(bulb);
  o.line({9.5, 18}, {14.5, 18});
  o.line({10.5, 20.5}, {13.5, 20.5});
}

// Squares span 4 to 10.5 and 13.5 to 20 on both axes. The 3 units between them shrink to 1.25 once
// both strokes have taken their 0.875.
void squareGrid(Outline& o) {
  for (const QPointF corner : {QPointF(4, 4), QPointF(13.5, 4), QPointF(4, 13.5), QPointF(13.5, 13.5)})
    o.lines.addRoundedRect(QRectF(corner, QSizeF(6.5, 6.5)), 1.5, 1.5);
}

void infoCircle(Outline& o) {
  o.lines.addEllipse(QPointF(12, 12), 8.5, 8.5);
  o.line({12, 11}, {12, 16.5});
  o.fills.addEllipse(QPointF(12, 7.8), 1.2, 1.2);
}

void slashCircle(Outline& o) {
  o.lines.addEllipse(QPointF(12, 12), 8.5, 8.5);
  o.line({6, 18}, {18, 6});
}

void rectangleOutline(Outline& o) { o.lines.addRoundedRect(QRectF(3, 6, 18, 12), 2, 2); }

void circleOutline(Outline& o) { o.lines.addEllipse(QPointF(12, 12), 8.5, 8.5); }

void diamondOutline(Outline& o) { o.polyline({{12, 3}, {21, 12}, {12, 21}, {3, 12}, {12, 3}}); }

// A speech bubble with its tail at the lower left.
QPainterPath bubble() {
  // The outlined and filled bubbles share this path, so their shapes line up when one is painted
  // over another.
  QPainterPath path;
  path.moveTo(6, 4);
  path.lineTo(18, 4);
  path.quadTo(21, 4, 21, 7);
  path.lineTo(21, 14);
  path.quadTo(21, 17, 18, 17);
  path.lineTo(11, 17);
  path.lineTo(6.5, 20.5);
  path.lineTo(7, 17);
  path.lineTo(6, 17);
  path.quadTo(3, 17, 3, 14);
  path.lineTo(3, 7);
  path.quadTo(3, 4, 6, 4);
  path.closeSubpath();
  return path;
}

void textBubble(Outline& o) {
  o.lines.addPath(bubble());
  o.line({7.5, 8.5}, {16.5, 8.5});
  o.line({7.5, 12.5}, {13.5, 12.5});
}

void bubbleLeft(Outline& o) { o.lines.addPath(bubble()); }

// A path stroked the way the bubble symbols draw their lines.
QPainterPath bubbleStroke(const QPainterPath& path) {
  // Width, caps and joins must match Outline::build(). bubbleLeftFill adds this stroke to the
  // bubble's area so that the silhouette reaches the outer edge of the outlined bubble; without it
  // the fill would fall 0.875 short all round.
  QPainterPathStroker stroker;
  stroker.setWidth(strokeWidth);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

// The silhouette of "text.bubble.fill": with it, a pin can paint the text lines in a colour of their own.
void bubbleLeftFill(Outline& o) { o.fills.addPath(bubble().united(bubbleStroke(bubble()))); }

// The cut lines use the same coordinates as in textBubble, so the gaps in the fill lie exactly
// where that symbol draws its text.
void textBubbleFill(Outline& o) {
  bubbleLeftFill(o);
  QPainterPath text;
  text.moveTo(7.5, 8.5);
  text.lineTo(16.5, 8.5);
  text.moveTo(7.5, 12.5);
  text.lineTo(13.5, 12.5);
  o.cutOut.addPath(bubbleStroke(text).simplified());
}

// Built once, on the first call, and not changed afterwards, so references returned by
// Symbols::path stay valid. The transparent comparison lets a string_view be looked up without
// making a string.
const std::map<std::string, QPainterPath, std::less<>>& table() {
  static const auto paths = [] {
    const std::pair<const char*, void (*)(Outline&)> makers[] = {
        {"square", square},
        {"plus", plus},
        {"minus", minus},
        {"viewfinder", viewfinder},
        {"doc.on.doc", docOnDoc},
        {"doc.badge.plus", docBadgePlus},
        {"plus.square.on.square", plusSquareOnSquare},
        {"arrow.triangle.branch", arrowTriangleBranch},
        {"keyboard", keyboard},
        {"sidebar.right", sidebarRight},
        {"plus.rectangle", plusRectangle},
        {"folder", folderOutline},
        {"folder.badge.gearshape", folderBadgeGearshape},
        {"sparkles", sparkles},
        {"rectangle.dashed", rectangleDashed},
        {"xmark.circle.fill", xmarkCircleFill},
        {"paintpalette", paintpalette},
        {"lightbulb", lightbulb},
        {"square.grid.2x2", squareGrid},
        {"info.circle", infoCircle},
        {"xmark", xmark},
        {"slash.circle", slashCircle},
        {"rectangle", rectangleOutline},
        {"circle", circleOutline},
        {"diamond", diamondOutline},
        {"text.bubble", textBubble},
        {"text.bubble.fill", textBubbleFill},
        {"bubble.left", bubbleLeft},
        {"bubble.left.fill", bubbleLeftFill},
    };
    std::map<std::string, QPainterPath, std::less<>> built;
    for (const auto& [name, make] : makers) {
      Outline outline;
      make(outline);
      // emplace keeps the first entry when a name occurs twice, so a later duplicate in the list
      // would have no effect.
      built.emplace(name, outline.build());
    }
    return built;
  }();
  return paths;
}

// Paints afresh at whatever size and scale it is asked for, so the picture stays sharp.
class PaintedIconEngine : public QIconEngine {
 public:
  explicit PaintedIconEngine(Symbols::IconPainter paint) : paint_(std::move(paint)) {}

  // The on/off state is ignored: a checked icon looks the same as an unchecked one.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    paint_(*painter, QRectF(rect), mode);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return paintedIconPixmap(*this, size, mode, state, scale);
  }
  // There are no stored sizes to choose from, so any requested size is granted as it is.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new PaintedIconEngine(paint_); }
  QString key() const override { return QStringLiteral("quillmere.painted"); }

 private:
  Symbols::IconPainter paint_;
};

}  // namespace

bool Symbols::exists(std::string_view name) { return table().find(name) != table().end(); }

const QPainterPath& Symbols::path(std::string_view name) {
  const auto& paths = table();
  const auto found = paths.find(name);
  // The fallback is dereferenced without a check, so "square" must stay in the table.
  return found != paths.end() ? found->second : paths.find("square")->second;
}

// A rectangle of 40 × 24 at the origin gives a side of 24, an offset of (8, 0) and a scale of 1.
// An empty rectangle paints nothing, and the caller's transform and render hints are restored
// afterwards.
void Symbols::paint(QPainter& painter, std::string_view name, const QRectF& rect, const QColor& colour) {
  const qreal side = std::min(rect.width(), rect.height());
  if (side <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Move first, then scale: the offset is in the caller's units and must not be scaled itself.
  painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
  painter.scale(side / grid, side / grid);
  painter.fillPath(path(name), colour);
  painter.restore();
}

// Returns a null pixmap when the scale is zero, negative or not a number, or when the size comes
// out empty.
QPixmap paintedIconPixmap(QIconEngine& engine, const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) {
  // A layout asks for icons at zero size before it has any; there is nothing to paint into then.
  if (!(scale > 0) || (size * scale).isEmpty()) return {};
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Set before the painter opens, so that the engine draws in points: 16 × 16 at scale 2 gives a
  // 32 × 32 image, yet paint() is still handed a 16 × 16 rectangle.
  image.setDevicePixelRatio(scale);
  QPainter painter(&image);
  engine.paint(&painter, QRect(QPoint(0, 0), size), mode, state);
  // The painter must let go of the image before its contents are moved into the pixmap.
  painter.end();
  return QPixmap::fromImage(std::move(image));
}

QIcon Symbols::icon(std::string_view name, const QColor& tint) {
  // The callback owns a copy of the name because it runs whenever the icon is painted, when the
  // text behind the view may be gone.
  return painted([name = std::string(name), tint](QPainter& painter, const QRectF& rect, QIcon::Mode mode) {
    QColor colour = tint;
    // Scales the tint's own alpha instead of replacing it: a tint at 0.5 drops to 0.175. The other
    // modes use the tint unchanged.
    if (mode == QIcon::Disabled) colour.setAlphaF(colour.alphaF() * 0.35f);
    Symbols::paint(painter, name, rect, colour);
  });
}

// The icon takes ownership of the engine.
QIcon Symbols::painted(IconPainter paint) { return QIcon(new PaintedIconEngine(std::move(paint))); }

}  // namespace quillmere
