// Node label layout on deterministic engines: the size search, the fitted and truncated layouts,
// the cache and the hover text.
#include <gtest/gtest.h>

#include "Labels/FixedPitchTextEngine.hpp"
#include "Labels/LabelLayout.hpp"
#include "TestEngines.hpp"

namespace quillmere {
namespace {

using testing::SloppyTruncationEngine;
using testing::ThresholdEngine;

// Pins node label layout step by step: the search for a font size between a role's minimum and
// base, the placing of lines in the shape's box, and the ellipsis when even the minimum is too
// tall. The fixed-pitch engine gives exact positions, while the threshold and sloppy engines
// record what the layout asks of them, so the order of attempts can be compared as well as the
// result. The cache cases then cover sharing, emptying at capacity and the text offered for a
// clipped label.
const FixedPitchTextEngine fixedPitch;  // advance 0.5, ascent 0.75, descent 0.25 of the size

// The fallback string makes a line from another engine show up as a plain mismatch instead of
// failing on an absent value.
std::string lineText(const TextLine& line) { return FixedPitchTextEngine::text(line).value_or("<foreign line>"); }

TEST(LabelLayoutSize, BisectionStepsAndSizes) {
  struct Case {
    const char* name;
    LabelRole role;
    double threshold;
    std::vector<double> sizesTried;  // every framesetter: fitting tests, then the layout itself
  };
  // The base is tried first, then the minimum, then midpoints. With threshold 12: 15 fails, 9
  // fits, 12 fits and becomes the lower end, and 13.5 down to 12.09375 all fail, so the layout is
  // built at 12. A title halves its range of 6 six times, a detail its range of 4 five times. The
  // last entry is the layout's own framesetter, which is why the chosen size can appear twice.
  const Case cases[] = {
      {"title fits at base", LabelRole::title, 100, {15, 15}},
      {"title bisects six steps", LabelRole::title, 12, {15, 9, 12, 13.5, 12.75, 12.375, 12.1875, 12.09375, 12}},
      {"title just under base", LabelRole::title, 14.95, {15, 9, 12, 13.5, 14.25, 14.625, 14.8125, 14.90625, 14.90625}},
      {"title just over minimum", LabelRole::title, 9.05, {15, 9, 12, 10.5, 9.75, 9.375, 9.1875, 9.09375, 9}},
      {"detail bisects five steps", LabelRole::detail, 10, {11, 7, 9, 10, 10.5, 10.25, 10.125, 10}},
      {"detail just over minimum", LabelRole::detail, 7.1, {11, 7, 9, 8, 7.5, 7.25, 7.125, 7}},
      // Not even the minimum fits: one more height test at the minimum, then the layout.
      {"nothing fits", LabelRole::title, 5, {15, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThresholdEngine engine(c.threshold);
    LabelLayout layout("some text", NodeShape::roundedRect, c.role, engine);
    EXPECT_EQ(engine.sizes, c.sizesTried);
    EXPECT_EQ(layout.fontSize(), c.sizesTried.back());
  }
}

TEST(LabelLayoutSize, SizesLieOnTheRolesGrid) {
  for (LabelRole role : allLabelRoles) {
    double minimum = minimumFontSize(role);
    // The step is the range divided by the number of halvings: (15 − 9) / 2^6 for titles and (11 −
    // 7) / 2^5 for details.
    double step = role == LabelRole::title ? 0.09375 : 0.125;
    // The increment does not divide the grid step, so thresholds land between grid sizes. The
    // first one is the minimum itself, which still counts as fitting.
    for (double threshold = minimum; threshold < baseFontSize(role); threshold += 0.0371) {
      ThresholdEngine engine(threshold);
      double size = LabelLayout("word", NodeShape::circle, role, engine).fontSize();
      double k = (size - minimum) / step;
      // Both steps and the grid sizes are exact in binary, so k can be compared without a
      // tolerance.
      EXPECT_EQ(k, std::floor(k)) << "threshold " << threshold;
      EXPECT_LE(size, threshold);
      EXPECT_GT(size + step, threshold) << "the largest size of the grid that fits";
    }
  }
}

TEST(LabelLayout, EmptyTextTakesTheBaseSizeAndNothingElse) {
  for (LabelRole role : allLabelRoles) {
    LabelLayout layout("", NodeShape::roundedRect, role, fixedPitch);
    EXPECT_EQ(layout.fontSize(), baseFontSize(role));
    EXPECT_TRUE(layout.isEmpty());
    EXPECT_TRUE(layout.lineOrigins().empty());
    EXPECT_FALSE(layout.isTruncated());
  }
}

TEST(LabelLayout, ShortTitleIsOneLineCentredInTheBox) {
  LabelLayout layout("Hello", NodeShape::roundedRect, LabelRole::title, fixedPitch);
  EXPECT_EQ(layout.fontSize(), 15);
  ASSERT_EQ(layout.lines().size(), 1u);
  EXPECT_EQ(lineText(*layout.lines()[0]), "Hello");
  // Width 5 × 7.5; frame height ceil(15) + 1 = 16 centred in 44: baseline 14 + 16 − 11.25.
  EXPECT_EQ(layout.lineOrigins()[0], (Point{(120 - 37.5) / 2, 18.75}));
  EXPECT_FALSE(layout.isTruncated());
}

TEST(LabelLayout, WhitespaceOnlyTextIsLaidOutAtTheBaseSize) {
  LabelLayout layout("   ", NodeShape::circle, LabelRole::title, fixedPitch);
  EXPECT_EQ(layout.fontSize(), 15);
  // Unlike a connection label of blanks, which ends up with no lines, a node label of blanks still
  // has a line.
  EXPECT_FALSE(layout.isEmpty());
  EXPECT_FALSE(layout.isTruncated());
}

TEST(LabelLayout, WordWiderThanTheBoxIsBrokenNotTruncated) {
  // 30 letters at 9 points are 135 wide, more than 120; broken in two lines of 9 they fit 44.
  LabelLayout layout(std::string(30, 'w'), NodeShape::roundedRect, LabelRole::title, fixedPitch);
  // At 15 points two lines would already fit the height, so it is the width of the unbroken word
  // that forces the minimum. Truncation is then decided by height alone.
  EXPECT_EQ(layout.fontSize(), 9);
  EXPECT_FALSE(layout.isTruncated());
  ASSERT_EQ(layout.lines().size(), 2u);
  // A letter is 4.5 wide at 9 points: 26 take 117, a 27th would make 121.5. The other 4 letters go
  // to the second line.
  EXPECT_EQ(lineText(*layout.lines()[0]), std::string(26, 'w'));
}

TEST(LabelLayout, TooTallTextEndsInAnEllipsisWithTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string lastLine;
  };
  // At 9 points a line holds 26 letters and the box 4 lines; the fourth line starts at "omicron".
  const std::string tail = "micron pi rho sigma tau upsilon\nphi chi psi omega";
  // Four lines take 36 of the 44 points and a fifth would need 45. The last line is cut from the
  // rest of the text rather than from the framed line, so "omicron pi rho sigma tau " plus the
  // ellipsis fills all 26 places. In the last case the line feed after "ab" becomes a space for
  // the same reason.
  const Case cases[] = {
      {"plain", "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi o" + tail,
       "omicron pi rho sigma tau \u2026"},
      // A character outside the basic plane counts two UTF-16 units: the rest must still start
      // where the last line starts.
      {"astral characters before", "\U0001F600lpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi o" + tail,
       "omicron pi rho sigma tau \u2026"},
      {"line feed joins the rest", "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi\nab\ncd ef " +
                                       std::string(40, 'g'),
       "ab cd ef " + std::string(16, 'g') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelLayout layout(c.text, NodeShape::roundedRect, LabelRole::title, fixedPitch);
    EXPECT_EQ(layout.fontSize(), 9);
    EXPECT_TRUE(layout.isTruncated());
    ASSERT_EQ(layout.lines().size(), 4u);
    const TextLine& last = *layout.lines().back();
    EXPECT_EQ(lineText(last), c.lastLine);
    EXPECT_LE(last.visibleWidth(), 120);
    // The ellipsis line usually differs in width from the framed line it replaces, so x is worked
    // out again: 117 wide gives 1.5.
    EXPECT_EQ(layout.lineOrigins().back().x, (120 - last.visibleWidth()) / 2) << "centred by its own width";
    // Three lines of 9 lie above the last one, and its ascent is 6.75, which puts the baseline at
    // 10.25 from the bottom.
    EXPECT_EQ(layout.lineOrigins().back().y, 44 - 3 * 9 - 6.75) << "the baseline stays";
  }
}

TEST(LabelLayout, TruncatedDetailStartsAtTheLeft) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "detail words ";
  LabelLayout layout(text, NodeShape::roundedRect, LabelRole::detail, fixedPitch);
  EXPECT_EQ(layout.fontSize(), 7);
  EXPECT_TRUE(layout.isTruncated());
  ASSERT_FALSE(layout.isEmpty());
  // The ellipsis is three bytes in UTF-8, so the last three bytes are compared.
  EXPECT_EQ(lineText(*layout.lines().back()).substr(lineText(*layout.lines().back()).size() - 3), "\u2026");
  // Details are aligned left, so replacing the last line must not centre it as it would for a
  // title.
  EXPECT_EQ(layout.lineOrigins().back().x, 0);
}

TEST(LabelLayout, TruncationLowersTheWidthAskedForUntilTheLineFits) {
  std::string text(400, 'x');
  {
    // Lines come back 2.5 wider than asked: 120, 119 and 118 are too wide, 117 gives 119.5.
    SloppyTruncationEngine engine(2.5);
    LabelLayout layout(text, NodeShape::roundedRect, LabelRole::title, engine);
    // Each try asks for one point less until the returned line fits the box, not until the request
    // does: 117 + 2.5 = 119.5.
    EXPECT_EQ(engine.limits, (std::vector<double>{120, 119, 118, 117}));
    EXPECT_EQ(layout.lines().back()->visibleWidth(), 119.5);
    EXPECT_EQ(layout.lineOrigins().back().x, 0.25);
  }
  {
    // Never narrow enough: the width asked for stops at 1 and that line is taken.
    SloppyTruncationEngine engine(1000);
    LabelLayout layout(text, NodeShape::roundedRect, LabelRole::title, engine);
    // One try for each whole width from 120 down to 1. The lower limit is what ends the search
    // with an engine that never fits.
    EXPECT_EQ(engine.limits.size(), 120u);
    EXPECT_EQ(engine.limits.back(), 1);
    EXPECT_EQ(layout.lines().back()->visibleWidth(), 1001);
  }
  {
    // No truncated line at all: the framed lines stay, the layout still reports truncation.
    SloppyTruncationEngine engine(std::nullopt);
    LabelLayout layout(text, NodeShape::roundedRect, LabelRole::title, engine);
    // Truncation is reported because the text is too tall, not because a last line was replaced: 4
    // lines of 26 show 104 of the 400 letters.
    EXPECT_TRUE(layout.isTruncated());
    ASSERT_EQ(layout.lines().size(), 4u);
    EXPECT_EQ(lineText(*layout.lines().back()), std::string(26, 'x'));
  }
}

TEST(LabelLayout, BoxesFollowTheShapeAndRole) {
  struct Case {
    NodeShape shape;
    LabelRole role;
    double width;
  };
  // One line of 100 letters at the minimum size wraps to the box width.
  const Case cases[] = {
      {NodeShape::circle, LabelRole::title, 66},       {NodeShape::circle, LabelRole::detail, 56},
      {NodeShape::roundedRect, LabelRole::title, 120}, {NodeShape::roundedRect, LabelRole::detail, 120},
      {NodeShape::diamond, LabelRole::title, 88},      {NodeShape::diamond, LabelRole::detail, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.shape) << " " << int(c.role));
    double lineWidth = 0.5 * minimumFontSize(c.role);
    // One letter more than the box can hold, so the word has to wrap at the minimum size. For a
    // circle title, 66 / 4.5 gives 14, so 15 letters are used.
    LabelLayout wide(std::string(std::size_t(c.width / lineWidth) + 1, 'w'), c.shape, c.role, fixedPitch);
    ASSERT_GE(wide.lines().size(), 2u);
    EXPECT_LE(wide.lines()[0]->visibleWidth(), c.width);
    // Together with the check above this pins the box width to within one letter: 14 letters take
    // 63, and a 15th would reach 67.5, past 66.
    EXPECT_GT(wide.lines()[0]->visibleWidth() + lineWidth, c.width);
  }
}

TEST(LabelLayoutCache, HitsShareOneLayoutAndAFullCacheIsEmptied) {
  auto engine = std::make_shared<FixedPitchTextEngine>();
  LabelLayoutCache cache(2, engine);
  auto first = cache.layout("a", NodeShape::circle, LabelRole::title);
  // The comparison is by pointer, so equality means the same shared layout and not just an equal
  // one.
  EXPECT_EQ(cache.layout("a", NodeShape::circle, LabelRole::title), first);
  EXPECT_NE(cache.layout("a", NodeShape::circle, LabelRole::detail), first) << "the role is part of the key";
  EXPECT_EQ(cache.count(), 2u);
  cache.layout("a", NodeShape::diamond, LabelRole::title);
  EXPECT_EQ(cache.count(), 1u) << "a miss at capacity empties the cache before storing";
  // The entry was dropped with the others, so this is a new object; `first` still owns the old
  // one, which keeps its address from being reused.
  EXPECT_NE(cache.layout("a", NodeShape::circle, LabelRole::title), first);

  // With capacity 0 each miss finds the cache full, empties it and stores its own layout, so the
  // newest entry remains.
  LabelLayoutCache none(0, engine);
  none.layout("a", NodeShape::circle, LabelRole::title);
  none.layout("b", NodeShape::circle, LabelRole::title);
  EXPECT_EQ(none.count(), 1u);
}

TEST(LabelLayoutCache, ClippedTextIsTheFullTextOfATruncatedLabel) {
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "word ";
  auto makeNode = [](NodeShape shape, std::string label, std::string detail) {
    Node node;
    node.shape = shape;
    node.label = std::move(label);
    node.detail = std::move(detail);
    return node;
  };
  struct Case {
    const char* name;
    Node node;
    LabelRole role;
    std::optional<std::string> expected;
  };
  // Each node pairs a long text with a short one, so an answer taken from the wrong role would be
  // noticed. The diamond's detail gives no text although it is long.
  const Case cases[] = {
      {"truncated title", makeNode(NodeShape::roundedRect, longText, "short"), LabelRole::title, longText},
      {"truncated detail", makeNode(NodeShape::circle, "short", longText), LabelRole::detail, longText},
      {"fitting title", makeNode(NodeShape::roundedRect, "short", longText), LabelRole::title, std::nullopt},
      {"diamond detail never", makeNode(NodeShape::diamond, "short", longText), LabelRole::detail, std::nullopt},
      {"diamond title", makeNode(NodeShape::diamond, longText, ""), LabelRole::title, longText},
  };
  // The capacity is above the number of cases, so nothing is emptied and the final count shows
  // which layouts were made.
  LabelLayoutCache cache(16, std::make_shared<FixedPitchTextEngine>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache.clippedText(c.node, c.role), c.expected);
  }
  EXPECT_EQ(cache.count(), 4u) << "the layouts asked for stay cached; the diamond's detail is never laid out";
}

}  // namespace
}  // namespace quillmere
