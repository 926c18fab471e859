/*
 * Checks wrapping from the trailing edge twice: trailingFlow as plain arithmetic from sizes, width
 * and gap to rectangles, then TrailingFlowLayout on real buttons, whose expected sizes are
 * computed from their size hints because those vary with style and font.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include "System/FlowLayout.hpp"

namespace quillmere {
namespace {

// Three buttons 80, 60 and 20 wide, the last one shorter, 6 apart.
TEST(TrailingFlow, ItemsFillLinesFromTheTrailingEdgeAndGoOnBelow) {
  const std::vector<QSize> sizes{{80, 24}, {60, 24}, {20, 20}};
  struct Case {
    const char* name;
    int width;
    std::vector<QRect> expected;
  };
  // One line needs 80 + 6 + 60 + 6 + 20 = 172. At 200 the spare 28 goes before the first item; at
  // 171 the first two take 146 and start at 25, and the next line starts at 24 + 6 = 30. The
  // 20-high item is centred in its 24-high line, hence y = 2.
  const Case cases[] = {
      {"room to spare: one line at the trailing edge", 200, {{28, 0, 80, 24}, {114, 0, 60, 24}, {180, 2, 20, 20}}},
      {"exactly wide enough", 172, {{0, 0, 80, 24}, {86, 0, 60, 24}, {152, 2, 20, 20}}},
      {"one short: the last goes on below", 171, {{25, 0, 80, 24}, {111, 0, 60, 24}, {151, 30, 20, 20}}},
      {"as wide as the widest: one a line", 80, {{0, 0, 80, 24}, {20, 30, 60, 24}, {60, 60, 20, 20}}},
      {"narrower than an item: it keeps its size at the leading edge", 50,
       {{0, 0, 80, 24}, {0, 30, 60, 24}, {30, 60, 20, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trailingFlow(sizes, c.width, 6), c.expected);
  }
  EXPECT_TRUE(trailingFlow({}, 100, 6).empty());
}

// In a widget: the row asks no more width than its widest button, and as much height as its lines
// take at the width it is given.
TEST(TrailingFlow, TheLayoutsHeightFollowsItsWidth) {
  QWidget row;
  auto* flow = new TrailingFlowLayout(6);
  flow->setContentsMargins(0, 0, 0, 0);
  row.setLayout(flow);
  std::vector<QPushButton*> buttons;
  for (const char* title : {"Side by Side", "Accept", "Open v4"}) {
    buttons.push_back(new QPushButton(title));
    flow->addWidget(buttons.back());
  }
  const int height = buttons.front()->sizeHint().height();
  // Starts at -6 because each button adds a gap, one more than lie between them.
  int widest = 0, all = -6;
  for (QPushButton* button : buttons) {
    widest = std::max(widest, button->sizeHint().width());
    all += button->sizeHint().width() + 6;
  }
  EXPECT_EQ(flow->minimumSize().width(), widest);
  EXPECT_EQ(flow->sizeHint(), QSize(all, height));
  EXPECT_TRUE(row.hasHeightForWidth());
  EXPECT_EQ(row.heightForWidth(all), height);
  // One button a line: three heights and two gaps of 6.
  EXPECT_EQ(row.heightForWidth(widest), 3 * height + 12);

  row.resize(widest, 3 * height + 12);
  row.show();
  // Lays out now, so the geometries read below are current.
  flow->activate();
  for (QPushButton* button : buttons) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_TRUE(row.rect().contains(button->geometry()));
    EXPECT_EQ(button->size(), button->sizeHint());
  }
}

}  // namespace
}  // namespace quillmere
