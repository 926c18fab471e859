/*
 * Checks the named symbols by their outlines and by the pixels they produce. Symbols are painted
 * into transparent images, so alpha tells what was drawn, and whole images are compared to tell
 * shapes apart. The icon tests ask for pixmaps at several sizes, including empty ones, and watch
 * Qt's messages for painter warnings.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "System/Symbols.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

QImage drawn(std::string_view name, int side = 48) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  Symbols::paint(painter, name, QRectF(0, 0, side, side), Qt::red);
  return image;
}

TEST(Symbols, EveryNamedSymbolIsItsOwnShapeInsideItsSquare) {
  const char* names[] = {"square", "plus", "minus", "viewfinder", "doc.on.doc", "arrow.triangle.branch", "keyboard",
                         "sidebar.right"};
  std::vector<QImage> images;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Symbols::exists(name));
    const QRectF bounds = Symbols::path(name).boundingRect();
    EXPECT_FALSE(bounds.isEmpty());
    // Outlines live in a 24 by 24 square; drawn() paints them at 48 pixels, twice that size.
    EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(bounds));
    const QImage image = drawn(name);
    EXPECT_GT(testing::maxAlpha(image, image.rect()), 200);
    // Comparing with all earlier images covers each pair once, so two names sharing a shape fail
    // here.
    for (const QImage& other : images) EXPECT_NE(image, other);
    images.push_back(image);
  }
}

TEST(Symbols, AnUnknownNameDrawsTheSquare) {
  EXPECT_FALSE(Symbols::exists("no.such.symbol"));
  EXPECT_FALSE(Symbols::exists(""));
  EXPECT_EQ(drawn("no.such.symbol"), drawn("square"));
}

TEST(Symbols, IconsDrawInTheirTintAtTheSizeAskedAndPalerWhenDisabled) {
  const QIcon icon = Symbols::icon("plus", QColor(0, 0, 255));
  for (const int side : {16, 36}) {
    SCOPED_TRACE(side);
    const QImage image = icon.pixmap(side, side).toImage();
    EXPECT_EQ(image.size(), QSize(side, side));
    // The plus crosses the centre.
    const QColor centre = image.pixelColor(side / 2, side / 2);
    EXPECT_GT(centre.alpha(), 200);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 30);
    // The corner stays transparent, so the icon has no background of its own.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
  }
  const QImage disabled = icon.pixmap(QSize(36, 36), QIcon::Disabled).toImage();
  // The enabled icon exceeds 200 of 255 at its centre; the disabled one must stay below 100
  // everywhere.
  EXPECT_LT(testing::maxAlpha(disabled, disabled.rect()), 100);
}

// Lives outside the test because a message handler is a plain function pointer, so the lambda
// cannot capture a local.
std::vector<QString> painterWarnings;

TEST(Symbols, AnIconAskedForAtNoSizePaintsNothingAndWarnsNothing) {
  painterWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("QPainter")) painterWarnings.push_back(text);
  });
  const QIcon icon = Symbols::icon("plus", Qt::blue);
  for (const QSize size : {QSize(0, 0), QSize(0, 16), QSize(16, 0)}) {
    // Folds both sides into one number: 16 by 0 gives 1600 and 0 by 16 gives 16.
    SCOPED_TRACE(size.width() * 100 + size.height());
    EXPECT_TRUE(icon.pixmap(size).isNull());
    EXPECT_TRUE(icon.pixmap(size, 2.0).isNull());
  }
  EXPECT_FALSE(icon.pixmap(QSize(1, 1)).isNull());
  // Restored before the check, so later messages reach the usual handler again.
  qInstallMessageHandler(previous);
  // front() is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(painterWarnings.empty()) << painterWarnings.front().toStdString();
}

}  // namespace
}  // namespace quillmere
