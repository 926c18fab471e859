// Connection label layout on the fixed-pitch engine: 11 points, 5.5 per character, 25 characters
// to a 140-point line, ascent 8.25, descent 2.75, line height 11.
#include <gtest/gtest.h>

#include "Labels/EdgeLabelLayout.hpp"
#include "Labels/FixedPitchTextEngine.hpp"
#include "TestEngines.hpp"

namespace quillmere {
namespace {

// Checks how a connection label turns from text into at most two centred lines, a block size, a
// pill size and baseline origins. Fixed character widths let the expected numbers be exact. One
// case swaps in an engine that refuses to truncate, to reach the fallback for the second line. The
// cache case relies on pointer comparison of line objects to tell a hit from a fresh layout.
const FixedPitchTextEngine fixedPitch;

std::vector<std::string> texts(const EdgeLabelLayout& layout) {
  std::vector<std::string> result;
  for (const auto& line : layout.lines) result.push_back(FixedPitchTextEngine::text(*line).value_or("<foreign>"));
  return result;
}

TEST(EdgeLabelLayout, LinesOfLabels) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    bool truncated;
  };
  const std::string longWord(40, 'w');
  const Case cases[] = {
      {"empty", "", {}, false},
      {"only spaces", "    ", {}, false},
      {"only a line break", "\n", {}, false},
      {"trailing line break dropped", "abc\n", {"abc\n"}, false},
      {"short", "depends on", {"depends on"}, false},
      {"line feeds join on the second line", "a\nb\nc", {"a\n", "b c"}, false},
      {"blank second line dropped", "a\n \t", {"a\n"}, false},
      {"long paragraph", "the quick brown fox jumps over the lazy dog and keeps on running far away",
       {"the quick brown fox jumps ", "over the lazy dog and ke\u2026"}, true},
      {"word wider than the line", longWord, {std::string(25, 'w'), std::string(15, 'w')}, false},
      {"astral characters count two units", "\U0001F600\U0001F600 " + std::string(23, 'x'),
       {"\U0001F600\U0001F600 ", std::string(23, 'x')}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeLabelLayout layout(c.text, fixedPitch);
    EXPECT_EQ(layout.text, c.text);
    EXPECT_EQ(texts(layout), c.lines);
    EXPECT_EQ(layout.isTruncated, c.truncated);
    EXPECT_EQ(layout.isEmpty(), c.lines.empty());
    EXPECT_EQ(layout.lineOrigins.size(), c.lines.size());
    // The visible width leaves out trailing white space: "the quick brown fox jumps " has 26
    // characters, 143 points, yet passes because its 25 visible ones take 137.5.
    for (const auto& line : layout.lines) EXPECT_LE(line->visibleWidth(), EdgeLabelLayout::maxWidth);
  }
}

TEST(EdgeLabelLayout, BlockPillAndOrigins) {
  EdgeLabelLayout empty("", fixedPitch);
  EXPECT_EQ(empty.size, (Size{0, 0}));
  EXPECT_EQ(empty.pillSize(), (Size{0, 0}));

  EdgeLabelLayout one("Hello", fixedPitch);  // 27.5 wide
  EXPECT_EQ(one.size, (Size{28, 11}));
  EXPECT_EQ(one.pillSize(), (Size{36, 15}));
  // The width is rounded up to 28, so the line is inset by (28 − 27.5) / 2. The y is a baseline
  // measured up from the bottom of the block.
  EXPECT_EQ(one.lineOrigins, (std::vector<Point>{{0.25, 2.75}}));

  EdgeLabelLayout two("abcd\nab", fixedPitch);  // 22 and 11 wide
  EXPECT_EQ(two.size, (Size{22, 22}));
  // The first baseline is 22 − 8.25, the second one line height lower; the narrower line is inset
  // by (22 − 11) / 2.
  EXPECT_EQ(two.lineOrigins, (std::vector<Point>{{0, 13.75}, {5.5, 2.75}}));
}

TEST(EdgeLabelLayout, SecondLineFallsBackToTheWholeRestWhenItCannotBeCut) {
  testing::SloppyTruncationEngine engine(std::nullopt);
  EdgeLabelLayout layout(std::string(25, 'a') + " " + std::string(40, 'b'), engine);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_TRUE(layout.isTruncated);
  EXPECT_EQ(FixedPitchTextEngine::text(*layout.lines[1]), std::string(40, 'b'));
  // The uncut second line is 40 × 5.5 = 220 wide, so in this fallback the block exceeds the usual
  // 140.
  EXPECT_EQ(layout.size.width, 220);
}

TEST(EdgeLabelLayoutCache, HitsReturnTheFirstLayoutAndAFullCacheIsEmptied) {
  EdgeLabelLayoutCache cache(2, std::make_shared<FixedPitchTextEngine>());
  EdgeLabelLayout first = cache.layout("a");
  EXPECT_EQ(cache.layout("a").lines, first.lines) << "the same line objects";
  cache.layout("b");
  EXPECT_EQ(cache.count(), 2u);
  cache.layout("c");
  EXPECT_EQ(cache.count(), 1u);
  // "a" was dropped when "c" came in. The copy in `first` keeps the old lines alive, so a new line
  // cannot reuse their addresses.
  EXPECT_NE(cache.layout("a").lines, first.lines);
}

}  // namespace
}  // namespace quillmere
