// Node labels on Qt's text layout, with DejaVu Sans loaded from its file.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Labels/LabelLayout.hpp"
#include "NodeMetrics.hpp"
#include "Platform/Unicode.hpp"
#include "QtTestEngine.hpp"

namespace quillmere {
namespace {

// Checks node labels and the Qt engine beneath them with a real font. The label cases repeat the
// main rules of size, centring, breaking and truncation using measured widths instead of fixed
// ones. The long-text cases build a reference by laying out the whole text with the engine's own
// steps and require the label to match it line for line. The last two cases go below labels, to
// painted pixels and to the text ranges of lines.
TEST(QtLabelLayout, ShortTitleIsOneLineAtTheBaseSizeCentred) {
  const QtTextEngine& engine = *testEngine();
  LabelLayout layout("Quillmere", NodeShape::roundedRect, LabelRole::title, engine);
  EXPECT_EQ(layout.fontSize(), 15);
  EXPECT_FALSE(layout.isTruncated());
  ASSERT_EQ(layout.lines().size(), 1u);
  const TextLine& line = *layout.lines()[0];
  EXPECT_EQ(lineText(line), "Quillmere");
  EXPECT_GT(line.visibleWidth(), 40);
  EXPECT_LT(line.visibleWidth(), 120);
  // The frame (one line high, rounded up, plus 1) sits in the middle of the 44-point box.
  FontMetrics metrics = engine.fontMetrics(15);
  double frameHeight = std::ceil(metrics.ascent + metrics.descent + metrics.leading) + 1;
  EXPECT_DOUBLE_EQ(layout.lineOrigins()[0].x, (120 - line.visibleWidth()) / 2);
  // The y is measured up from the bottom of the box: the gap below the frame, plus the frame
  // height, minus the ascent of the line. The tolerance is one step of Qt's fixed-point layout
  // units, which are 1/64.
  EXPECT_NEAR(layout.lineOrigins()[0].y, (44 - frameHeight) / 2 + frameHeight - metrics.ascent, 1.0 / 64);
}

TEST(QtLabelLayout, LongTitleIsTruncatedWithAnEllipsisAndOfferedWhole) {
  const std::string title =
      "A very long node title that keeps going well past anything the box of a rounded rectangle can hold "
      "at nine points, with a second sentence\nand a line break for good measure";
  auto engine = testEngine();
  LabelLayoutCache cache(16, engine);
  auto layout = cache.layout(title, NodeShape::roundedRect, LabelRole::title);
  EXPECT_EQ(layout->fontSize(), 9);
  EXPECT_TRUE(layout->isTruncated());
  // At least two lines are needed so that the ellipsis line is one that follows others.
  ASSERT_GE(layout->lines().size(), 2u);
  const TextLine& last = *layout->lines().back();
  std::string lastText = lineText(last);
  ASSERT_GE(lastText.size(), 3u);
  EXPECT_EQ(lastText.substr(lastText.size() - 3), "\u2026");
  EXPECT_LE(last.visibleWidth(), 120);
  // The x follows the width of the shortened line, not of the framed line it replaced.
  EXPECT_DOUBLE_EQ(layout->lineOrigins().back().x, (120 - last.visibleWidth()) / 2);
  for (const auto& line : layout->lines()) EXPECT_LE(line->visibleWidth(), 120) << lineText(*line);

  Node node;
  node.shape = NodeShape::roundedRect;
  node.label = title;
  // The whole title comes back, line break included, although the drawn last line is shortened.
  EXPECT_EQ(cache.clippedText(node, LabelRole::title), title);
  node.label = "Short";
  EXPECT_EQ(cache.clippedText(node, LabelRole::title), std::nullopt);
}

TEST(QtLabelLayout, WordWiderThanTheBoxIsBrokenWithoutTruncation) {
  LabelLayout layout("Supercalifragilisticexpialidocious", NodeShape::circle, LabelRole::title, *testEngine());
  EXPECT_EQ(layout.fontSize(), 9);
  EXPECT_FALSE(layout.isTruncated());
  ASSERT_GE(layout.lines().size(), 2u);
  std::string joined;
  for (const auto& line : layout.lines()) {
    EXPECT_LE(line->visibleWidth(), 66);
    joined += lineText(*line);
  }
  // Joining the lines gives back the word, so breaking it neither drops a letter nor adds a
  // hyphen.
  EXPECT_EQ(joined, "Supercalifragilisticexpialidocious");
}

TEST(QtLabelLayout, TextThatFitsOnlyBelowTheBaseSizeShrinksOnTheGrid) {
  struct Case {
    const char* text;
    NodeShape shape;
    LabelRole role;
    double step;
  };
  // These texts must fit somewhere strictly between the minimum and the base with this font, so
  // that the size comes from the halving steps and not from either end.
  const Case cases[] = {
      {"Authentication service", NodeShape::circle, LabelRole::title, 0.09375},
      {"Keeps the tokens of every signed-in user fresh", NodeShape::roundedRect, LabelRole::detail, 0.125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LabelLayout layout(c.text, c.shape, c.role, *testEngine());
    EXPECT_LT(layout.fontSize(), baseFontSize(c.role));
    EXPECT_GT(layout.fontSize(), minimumFontSize(c.role));
    double k = (layout.fontSize() - minimumFontSize(c.role)) / c.step;
    // The steps are exact in binary, so a size on the grid gives a whole k with no rounding error.
    EXPECT_EQ(k, std::floor(k));
    EXPECT_FALSE(layout.isTruncated());
  }
}

// ---- Very long texts ----

struct LaidLine {
  std::string text;
  double width;
  Point origin;
  // Compares text, width and origin without a tolerance, so two layouts are equal only if they
  // took the same numeric path.
  friend bool operator==(const LaidLine&, const LaidLine&) = default;
};

// Copies each line with its origin by index, relying on the layout keeping one origin per line.
std::vector<LaidLine> laidLines(const LabelLayout& layout) {
  std::vector<LaidLine> lines;
  for (std::size_t i = 0; i < layout.lines().size(); ++i)
    lines.push_back({lineText(*layout.lines()[i]), layout.lines()[i]->visibleWidth(), layout.lineOrigins()[i]});
  return lines;
}

// An overflowing text laid out whole, never cut first: the box filled at the minimum size, the
// last line replaced by the rest of the text ended with "…".
std::vector<LaidLine> wholeOverflowingLines(const std::string& text, NodeShape shape, LabelRole role) {
  const QtTextEngine& engine = *testEngine();
  // Some shape and role pairs have no text box of their own; the shape's base box stands in for
  // them.
  const Size box = textBox(shape, role) ? textBox(shape, role)->size : baseTextBox(shape);
  const double size = minimumFontSize(role);
  const auto framesetter = engine.framesetter(LabelLayout::attributed(text, size, alignment(role)));
  // For a text that fits, replacing the last line below would be wrong, so the reference is meant
  // for overflowing texts.
  EXPECT_GT(framesetter->suggestedHeight(box.width), box.height) << "the text must overflow";
  const FrameLines frame = framesetter->frame(box);
  std::vector<LaidLine> lines;
  for (std::size_t i = 0; i < frame.lines.size(); ++i)
    lines.push_back({lineText(*frame.lines[i]), frame.lines[i]->visibleWidth(), frame.origins[i]});
  // With no framed line there is nothing to replace, and taking the last one would be invalid.
  if (frame.lines.empty()) return lines;
  // The rest starts where the last framed line starts, not where it ends, because the ellipsis
  // line takes that line's place.
  const TextLineRef rest = engine.line(LabelLayout::attributed(
      remainingText(text, frame.lines.back()->stringRange().location), size, alignment(role)));
  const TextLineRef last = truncatedToWidth(*rest, size, alignment(role), box.width, engine);
  // When no truncated line can be made, the framed lines stand as they are, the same fallback the
  // label layout has.
  if (!last) return lines;
  const double x = role == LabelRole::title ? (box.width - last->visibleWidth()) / 2 : 0;
  // Just the text, width and x change; the baseline stays where the frame put it.
  lines.back() = {lineText(*last), last->visibleWidth(), {x, lines.back().origin.y}};
  return lines;
}

/// `piece` repeated until the text holds at least `codePoints` code points.
std::string repeated(const std::string& piece, std::size_t codePoints) {
  std::string text;
  std::size_t count = 0;
  // Counted in code points and not bytes: "e" with a combining accent and a space counts 3 but
  // takes 4 bytes. The piece must not be empty, or the count would never grow.
  const std::size_t each = unicode::codePoints(piece).size();
  // Whole pieces are added, so the result can run over: 13 code points a piece give 4004 for a
  // request of 4000.
  while (count < codePoints) {
    text += piece;
    count += each;
  }
  return text;
}

// A text far longer than its box is cut before it is measured: what is drawn is exactly what the
// whole text laid out would give, and a 100,000-character text draws as its first few thousand.
TEST(QtLabelLayout, AVeryLongTextDrawsExactlyTheLinesOfItsShownPrefix) {
  // Each text of at least n code points; the last shows only a few words after hundreds of empty
  // lines, so its shown lines end long after its first few hundred characters.
  const std::pair<const char*, std::function<std::string(std::size_t)>> texts[] = {
      {"words", [](std::size_t n) { return repeated("Launch plan for the spring release, ", n); }},
      {"one unbroken run", [](std::size_t n) { return repeated("x", n); }},
      {"text without spaces", [](std::size_t n) { return repeated("日本語のテキストを折り返す", n); }},
      {"short lines", [](std::size_t n) { return repeated("a\n", n); }},
      {"combining marks", [](std::size_t n) { return repeated("e\u0301 ", n); }},
      {"lines and a long word",
       [](std::size_t n) {
         return repeated("an ordinary sentence\nwith a line break and Supercalifragilisticexpialidocious ", n);
       }},
      {"empty lines first", [](std::size_t n) { return std::string(508, '\n') + repeated("word ", n); }},
  };
  // The three boxes differ in width and cover both the centred and the left-aligned role.
  const std::pair<NodeShape, LabelRole> boxes[] = {
      {NodeShape::roundedRect, LabelRole::title}, {NodeShape::circle, LabelRole::detail},
      {NodeShape::diamond, LabelRole::title}};
  for (const auto& [name, make] : texts) {
    for (const auto& [shape, role] : boxes) {
      SCOPED_TRACE(std::string(name) + " in shape " + std::to_string(int(shape)) + ", role " + std::to_string(int(role)));
      // Long enough to overflow each box at the minimum size, yet short enough to be laid out
      // whole for the reference.
      const std::string text = make(4000);
      const LabelLayout layout(text, shape, role, *testEngine());
      EXPECT_TRUE(layout.isTruncated());
      EXPECT_EQ(layout.fontSize(), minimumFontSize(role));
      // Cutting affects what is measured and drawn; the layout still hands back the full text.
      EXPECT_EQ(layout.text(), text);
      const std::vector<LaidLine> lines = laidLines(layout);
      EXPECT_EQ(lines, wholeOverflowingLines(text, shape, role));
      // Guards the access to the last line below, and rules out two empty results passing as
      // equal.
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().text.substr(lines.back().text.size() - 3), "\u2026");

      const LabelLayout huge(make(100000), shape, role, *testEngine());
      // Both texts repeat the same piece and so begin alike. Equal lines show that the extra
      // 96,000 or so characters have no effect on what is drawn, without laying them out whole.
      EXPECT_EQ(laidLines(huge), lines);
      EXPECT_TRUE(huge.isTruncated());
    }
  }
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

TEST(QtTextEngine, LinesAreDrawnAtTheirBaselineOrigins) {
  QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
  // Starting from full transparency lets the alpha channel alone tell where the glyphs are.
  image.fill(Qt::transparent);
  TextLineRef line = testEngine()->line(LabelLayout::attributed("HHHH", 15, TextAlignment::left));
  {
    // The painter lives in its own block so that it has finished with the image before the pixels
    // are read.
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QtTextEngine::draw(*line, painter, QPointF(50, 40));
  }
  // The bounds start inside out, so the first inked pixel sets all four. If nothing is drawn they
  // stay that way and the checks below fail.
  int minX = image.width(), maxX = -1, minY = image.height(), maxY = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Skips the fainter half of the anti-aliased edge pixels, which would widen the bounds.
      if (qAlpha(image.pixel(x, y)) < 128) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  // Capital H stands on the baseline, about 11 points high at 15 points, starting near x = 50.
  EXPECT_NEAR(maxY, 39, 1);
  // The baseline is at y = 40, so the lowest inked row is 39, and letters 11 high start at row 29.
  EXPECT_NEAR(minY, 29, 1.5);
  EXPECT_NEAR(minX, 51, 1.5);
  EXPECT_NEAR(maxX, 50 + line->visibleWidth(), 3);
}

}  // namespace
}  // namespace quillmere

namespace quillmere {
namespace {

TEST(QtTextEngine, LineBreaksEndTheirLineAndAddNoneAfterTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextRange> ranges;
  };
  // Each range is a start and a length in UTF-16 units, and the break belongs to the line it ends.
  // "abc" with CR LF is {0, 5}, so "def" starts at 5; the astral character gives 2 + 1 = 3.
  const Case cases[] = {
      {"no break", "abc", {{0, 3}}},
      {"final line feed", "abc\n", {{0, 4}}},
      {"CR LF is one break", "abc\r\ndef", {{0, 5}, {5, 3}}},
      {"empty line between", "a\n\nb", {{0, 2}, {2, 1}, {3, 1}}},
      {"astral characters count two units", "\U0001F600\nb", {{0, 3}, {3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto framesetter = testEngine()->framesetter(LabelLayout::attributed(c.text, 15, TextAlignment::left));
    // The frame is far taller than these texts need, so no line is left out for lack of room.
    FrameLines frame = framesetter->frame({120, 1000});
    std::vector<TextRange> ranges;
    for (const auto& line : frame.lines) ranges.push_back(line->stringRange());
    EXPECT_EQ(ranges, c.ranges);
    FontMetrics metrics = testEngine()->fontMetrics(15);
    // The height must agree with the number of lines: a final line feed adds none, so "abc\n" is
    // one line high. The small tolerance covers rounding in the sum.
    EXPECT_NEAR(framesetter->suggestedHeight(120),
                double(c.ranges.size()) * (metrics.ascent + metrics.descent + metrics.leading), 1e-9);
  }
}

}  // namespace
}  // namespace quillmere
