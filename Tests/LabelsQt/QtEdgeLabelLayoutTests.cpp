// Connection labels on Qt's text layout, with DejaVu Sans loaded from its file.
#include <gtest/gtest.h>

#include <cmath>

#include "Labels/EdgeLabelLayout.hpp"
#include "QtTestEngine.hpp"

namespace quillmere {
namespace {

// Runs connection labels through Qt's text layout, where widths come from a real font, so the
// checks are mostly on relations: line count, the 140-point limit, and block and pill sizes
// derived from the lines. Texts are compared exactly for the short cases that list them.
TEST(QtEdgeLabelLayout, LabelsTakeAtMostTwoLinesWithinTheWidth) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // empty: only the count and widths are checked
    std::size_t lineCount;
    bool truncated;
  };
  const Case cases[] = {
      {"short", "depends on", {"depends on"}, 1, false},
      // Line breaks are kept in a line as zero-width spaces.
      {"three letters on lines", "a\nb\nc", {"a\u200B", "b c"}, 2, false},
      {"a carriage return stays inside the second line", "a\nb\rc", {"a\u200B", "b\u200Bc"}, 2, false},
      {"white space only", " \n ", {}, 0, false},
      {"long paragraph",
       "Every request passes through the gateway, which checks the token, looks up the tenant and "
       "forwards it to the right service",
       {}, 2, true},
      {"word wider than the line", "Pneumonoultramicroscopicsilicovolcanoconiosis", {}, 2, false},
  };
  FontMetrics metrics = testEngine()->fontMetrics(11);
  // The height of one line is rounded up before it is multiplied, so two lines take twice the
  // rounded value.
  double lineHeight = std::ceil(metrics.ascent + metrics.descent + metrics.leading);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdgeLabelLayout layout(c.text, *testEngine());
    // Stops the case here on a wrong count, since the checks below take the last line of a
    // truncated label.
    ASSERT_EQ(layout.lines.size(), c.lineCount);
    EXPECT_EQ(layout.isTruncated, c.truncated);
    if (!c.lines.empty()) {
      std::vector<std::string> texts;
      for (const auto& line : layout.lines) texts.push_back(lineText(*line));
      EXPECT_EQ(texts, c.lines);
    }
    double widest = 0;
    for (const auto& line : layout.lines) {
      EXPECT_LE(line->visibleWidth(), 140) << lineText(*line);
      widest = std::max(widest, line->visibleWidth());
    }
    // The width is rounded up once, from the widest visible line. For blank text both factors are
    // zero, which gives an empty block.
    EXPECT_EQ(layout.size, (Size{std::ceil(widest), double(c.lineCount) * lineHeight}));
    if (c.lineCount > 0) {
      // The pill adds 8 to the width and 4 to the height. A label without lines gets no such
      // padding, so it is left out.
      EXPECT_EQ(layout.pillSize(), (Size{layout.size.width + 8, layout.size.height + 4}));
    }
    if (c.truncated) {
      std::string last = lineText(*layout.lines.back());
      // The ellipsis takes three bytes in UTF-8.
      EXPECT_EQ(last.substr(last.size() - 3), "\u2026");
    }
  }
}

}  // namespace
}  // namespace quillmere
