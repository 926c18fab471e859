/*
 * Exercises a vertical strip of sidebar buttons from plain values up to painted pixels. Pure look
 * functions are checked as a table, then a shown strip's texts and geometry, then the callbacks
 * its clicks reach, and last the colours it draws in both appearances. The strip holds the
 * selection, badge and shortcuts state that its owner sets, while a click only reports and leaves
 * that state alone. Each test builds its own strip, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "WidgetPixels.hpp"
#include "Window/ActivityStrip.hpp"

namespace quillmere {
namespace {

using Tab = SidebarTab;

TEST(ActivityStrip, TabLooks) {
  struct Case {
    Tab tab;
    std::optional<Tab> selected;
    StripTabLook look;
  } cases[] = {
      {Tab::files, std::nullopt, {ColourRole::secondary, false}},
      {Tab::versions, std::nullopt, {ColourRole::secondary, false}},
      {Tab::files, Tab::files, {ColourRole::label, true}},
      {Tab::versions, Tab::files, {ColourRole::secondary, false}},
      {Tab::versions, Tab::versions, {ColourRole::label, true}},
      {Tab::files, Tab::versions, {ColourRole::secondary, false}},
  };
  for (const auto& c : cases) {
    // The casts give the trace plain numbers; -1 stands for no selection and cannot be confused
    // with the tab values 0 and 2.
    SCOPED_TRACE(::testing::Message() << "tab " << int(c.tab) << ", selected " << (c.selected ? int(*c.selected) : -1));
    EXPECT_EQ(stripTabLook(c.tab, c.selected), c.look);
  }
  EXPECT_EQ(shortcutsTint(true), ColourRole::label);
  EXPECT_EQ(shortcutsTint(false), ColourRole::secondary);
}

TEST(ActivityStrip, FilesSitsAboveVersionsWithTheirTagsSymbolsAndLabels) {
  ActivityStrip strip;
  strip.resize(48, 400);
  // Qt holds back a hidden widget's resize event until it is shown, so geometry is read only after
  // this call.
  strip.show();
  struct Case {
    Tab tab;
    // The enum's numeric value, which is also what clicked() takes. It does not follow the visual
    // order: Files is 2 yet sits above Versions, which is 0.
    int tag;
    const char* symbol;
    const char* label;
    // In strip coordinates. Files starts at y 4 and is 44 high, so Versions starts at 4 + 44 = 48.
    QRect geometry;
  } cases[] = {
      {Tab::files, 2, "doc.on.doc", "Files", QRect(0, 4, 48, 44)},
      {Tab::versions, 0, "arrow.triangle.branch", "Versions", QRect(0, 48, 48, 44)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SymbolButton* button = strip.button(c.tab);
    EXPECT_EQ(static_cast<int>(c.tab), c.tag);
    EXPECT_EQ(button->symbol(), c.symbol);
    EXPECT_EQ(button->pointSize(), 18);
    EXPECT_EQ(button->toolTip(), c.label);
    EXPECT_EQ(button->accessibleName(), c.label);
    EXPECT_EQ(button->geometry(), c.geometry);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  SymbolButton* keys = strip.shortcutsButton();
  EXPECT_EQ(keys->symbol(), "keyboard");
  EXPECT_EQ(keys->toolTip(), "Show or hide shortcuts (Ctrl+/)");
  EXPECT_EQ(keys->accessibleName(), "Shortcuts");
  // Placed from the bottom edge, so the expected y depends on the height set above: 400 - 4 - 44 =
  // 352.
  EXPECT_EQ(keys->geometry(), QRect(0, 400 - 4 - 44, 48, 44));
  EXPECT_EQ(strip.sizeHint().width(), 48);
}

TEST(ActivityStrip, ClicksReportTheirTabWhateverIsSelected) {
  ActivityStrip strip;
  strip.resize(48, 300);
  strip.show();
  strip.clicked(0);  // no callback: nothing happens
  std::vector<Tab> reported;
  strip.onClick = [&](Tab tab) { reported.push_back(tab); };
  struct Case {
    int tag;
    std::optional<Tab> selected;
    // Empty for a tag that names no tab, such as 1 or -1: the click must then report nothing. A
    // click on the tab already selected is still reported.
    std::optional<Tab> reports;
  } cases[] = {
      {0, std::nullopt, Tab::versions}, {2, std::nullopt, Tab::files}, {0, Tab::versions, Tab::versions},
      {2, Tab::files, Tab::files},      {1, Tab::files, std::nullopt},  {-1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    reported.clear();
    strip.setSelected(c.selected);
    strip.clicked(c.tag);
    EXPECT_EQ(reported, c.reports ? std::vector<Tab>{*c.reports} : std::vector<Tab>{});
    EXPECT_EQ(strip.selected(), c.selected);  // the owner decides what a click changes
  }
  reported.clear();
  // Real mouse events check that each button is wired to its own tag, which the direct clicked()
  // calls above bypass.
  QTest::mouseClick(strip.button(Tab::versions), Qt::LeftButton);
  QTest::mouseClick(strip.button(Tab::files), Qt::LeftButton);
  EXPECT_EQ(reported, (std::vector<Tab>{Tab::versions, Tab::files}));

  int toggles = 0;
  QTest::mouseClick(strip.shortcutsButton(), Qt::LeftButton);  // no callback yet
  strip.onToggleShortcuts = [&] { ++toggles; };
  QTest::mouseClick(strip.shortcutsButton(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(strip.shortcutsShown());  // the click itself changes nothing in the strip
}

TEST(ActivityStrip, PaintsTheMarkerTheBadgeTheBorderAndTheTints) {
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    // Must come before the theme is read and the strip is built, so both use this appearance.
    // Being declared first, it is destroyed last and restores the old palette after the strip is
    // gone.
    testing::PaletteScope palette(appearance);
    const Theme& theme = Theme::current();
    ActivityStrip strip;
    strip.resize(48, 300);
    strip.show();
    // Grabs afresh on each call, so `now` has to be reassigned after every state change before its
    // pixels are read.
    const auto image = [&] { return strip.grab().toImage(); };
    // The marker probes lie at the buttons' mid-height: 4 + 22 = 26 and 48 + 22 = 70. The border
    // probe is in the last of 48 columns, at a height between the tab buttons and the shortcuts
    // button.
    const QPoint filesMarker(1, 26), versionsMarker(1, 70), badgeCentre(35, 16), border(47, 150);
    // Renders the button without the strip behind it, so the alpha comes from the symbol alone. A
    // secondary tint stays below 140 of 255 and a label tint exceeds 180, which tells them apart
    // without comparing exact colours.
    const auto symbolAlpha = [&](Tab tab) {
      const QImage drawn = testing::paintedAlone(*strip.button(tab));
      return testing::maxAlpha(drawn, drawn.rect());
    };

    // Nothing selected: both buttons secondary, no marker, no badge.
    QImage now = image();
    EXPECT_EQ(now.pixelColor(filesMarker), theme.window);
    EXPECT_EQ(now.pixelColor(versionsMarker), theme.window);
    EXPECT_EQ(now.pixelColor(badgeCentre), theme.window);
    EXPECT_TRUE(testing::near(now.pixelColor(border), testing::blend(theme.hairline, theme.window)));
    EXPECT_EQ(now.pixelColor(24, 200), theme.window);
    EXPECT_EQ(strip.button(Tab::files)->tint(), ColourRole::secondary);
    EXPECT_LT(symbolAlpha(Tab::files), 140);
    EXPECT_LT(symbolAlpha(Tab::versions), 140);

    strip.setSelected(Tab::files);
    now = image();
    EXPECT_EQ(now.pixelColor(filesMarker), theme.accent);
    EXPECT_EQ(now.pixelColor(versionsMarker), theme.window);
    EXPECT_EQ(now.pixelColor(3, 26), theme.window);  // two points wide
    EXPECT_TRUE(strip.isMarked(Tab::files));
    EXPECT_GT(symbolAlpha(Tab::files), 180);
    EXPECT_LT(symbolAlpha(Tab::versions), 140);

    // The badge shows whatever tab is selected: a 6 × 6 accent dot near Files' top trailing corner.
    strip.setSelected(Tab::versions);
    strip.setFilesBadge(true);
    EXPECT_TRUE(strip.filesBadge());
    now = image();
    EXPECT_EQ(now.pixelColor(versionsMarker), theme.accent);
    EXPECT_EQ(now.pixelColor(filesMarker), theme.window);
    EXPECT_TRUE(testing::near(now.pixelColor(badgeCentre), theme.accent, 8));
    // A dot 6 wide centred on (35, 16) reaches about 3 each way, to x 38 and y 19, so y 21 here
    // and x 40 below fall just outside it.
    EXPECT_EQ(now.pixelColor(35, 21), theme.window);  // below the dot
    EXPECT_EQ(now.pixelColor(40, 16), theme.window);  // beside it
    strip.setFilesBadge(false);
    EXPECT_FALSE(strip.filesBadge());
    EXPECT_EQ(image().pixelColor(badgeCentre), theme.window);

    // The keyboard button: untinted at first, then label or secondary as the hints show or not.
    EXPECT_EQ(strip.shortcutsButton()->tint(), std::nullopt);
    strip.setShortcutsShown(false);
    EXPECT_EQ(strip.shortcutsButton()->tint(), ColourRole::secondary);
    const QImage off = testing::paintedAlone(*strip.shortcutsButton());
    EXPECT_LT(testing::maxAlpha(off, off.rect()), 140);
    strip.setShortcutsShown(true);
    EXPECT_EQ(strip.shortcutsButton()->tint(), ColourRole::label);
    const QImage on = testing::paintedAlone(*strip.shortcutsButton());
    EXPECT_GT(testing::maxAlpha(on, on.rect()), 180);
  }
}

}  // namespace
}  // namespace quillmere
