/*
 * Checks how a theme's colours follow from a palette, an optional forced appearance and the stored
 * preference. The first tests pass palettes straight to Theme::make. The later ones change the
 * application's palette and the default preferences, which the whole process shares, and read the
 * outcome through Theme::current(). They therefore remove the preference again before they end, or
 * it would colour the tests that run after them.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Support/TempDirectory.hpp"
#include "System/Theme.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

// Sets the three roles from which the expected window, label and accent colours are taken; the
// other roles keep their defaults.
QPalette paletteWith(QColor window, QColor text, QColor highlight) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Highlight, highlight);
  return palette;
}

// setAlphaF takes a float in Qt 6, hence the explicit conversion.
QColor atAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

TEST(Theme, ResolvesEveryColourFromALightAndADarkPalette) {
  struct Case {
    const char* name;
    QPalette palette;
    bool dark;
    QColor label, accent, red, green, hairline;
  } cases[] = {
      {"light", paletteWith(QColor(240, 240, 240), QColor(10, 20, 30), QColor(0, 100, 200)), false,
       QColor(10, 20, 30), QColor(0, 100, 200), QColor(255, 59, 48), QColor(52, 199, 89), atAlpha(Qt::black, 0.09)},
      {"dark", paletteWith(QColor(40, 40, 40), QColor(230, 230, 230), QColor(10, 132, 255)), true,
       QColor(230, 230, 230), QColor(10, 132, 255), QColor(255, 69, 58), QColor(48, 209, 88), atAlpha(Qt::white, 0.1)},
      // Lightness 127 is dark, 128 light: the line sits between them.
      {"lightness 127", paletteWith(QColor(127, 127, 127), Qt::white, Qt::blue), true, Qt::white, Qt::blue,
       QColor(255, 69, 58), QColor(48, 209, 88), atAlpha(Qt::white, 0.1)},
      {"lightness 128", paletteWith(QColor(128, 128, 128), Qt::black, Qt::blue), false, Qt::black, Qt::blue,
       QColor(255, 59, 48), QColor(52, 199, 89), atAlpha(Qt::black, 0.09)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Theme theme = Theme::make(c.palette);
    EXPECT_EQ(theme.dark, c.dark);
    EXPECT_EQ(theme.window, c.palette.color(QPalette::Window));
    EXPECT_EQ(theme.label, c.label);
    // The weaker text colours are the label at lower opacity, so they follow the palette. The
    // tolerance of 1 absorbs rounding: 0.26 of 255 is 66.3, which no 8-bit alpha can hold exactly.
    EXPECT_TRUE(testing::near(theme.secondary, atAlpha(c.label, 0.5), 1));
    EXPECT_TRUE(testing::near(theme.tertiary, atAlpha(c.label, 0.26), 1));
    EXPECT_TRUE(testing::near(theme.quaternary, atAlpha(c.label, 0.1), 1));
    EXPECT_TRUE(testing::near(theme.separator, atAlpha(c.label, 0.1), 1));
    EXPECT_EQ(theme.accent, c.accent);
    // Red and green depend only on whether the palette is dark: the lightness 127 case expects the
    // same pair as the dark one, and 128 the same as the light one.
    EXPECT_EQ(theme.red, c.red);
    EXPECT_EQ(theme.green, c.green);
    EXPECT_TRUE(testing::near(theme.hairline, c.hairline, 1));
  }
}

TEST(Theme, AForcedAppearanceWinsAndNeverPutsDarkTextOnADarkWindow) {
  const QPalette light = Theme::standardPalette(Appearance::light);
  const QPalette dark = Theme::standardPalette(Appearance::dark);
  // The odd label colour (1, 2, 3) marks the palette as a custom one, so the cases can tell
  // whether its own colours were kept or replaced by the standard ones.
  const QPalette ownLight = paletteWith(QColor(250, 250, 250), QColor(1, 2, 3), QColor(4, 5, 6));
  struct Case {
    const char* name;
    QPalette palette;
    std::optional<Appearance> forced;
    bool dark;
    QColor label;
  } cases[] = {
      {"light palette, dark forced", ownLight, Appearance::dark, true, dark.color(QPalette::WindowText)},
      {"dark palette, light forced", dark, Appearance::light, false, light.color(QPalette::WindowText)},
      {"agreeing override keeps the palette's own colours", ownLight, Appearance::light, false, QColor(1, 2, 3)},
      {"no override", ownLight, std::nullopt, false, QColor(1, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Theme theme = Theme::make(c.palette, c.forced);
    EXPECT_EQ(theme.dark, c.dark);
    EXPECT_EQ(theme.label, c.label);
    // Checked together with the label because a light label on a window left light would be
    // unreadable.
    EXPECT_EQ(theme.window.lightness() < 128, c.dark);  // the window colour comes along
  }
  // The swap relies on the standard palettes being classified as what they are named.
  EXPECT_FALSE(isDarkPalette(light));
  EXPECT_TRUE(isDarkPalette(dark));
}

TEST(Theme, ReadsTheAppearancePreferenceAsLightDarkOrNothing) {
  testing::TempDirectory folder;
  // A file in the temporary folder, so this table does not touch the default preferences.
  PreferencesFile preferences(folder / "prefs.json");
  struct Case {
    std::optional<PreferencesFile::Value> stored;
    std::optional<Appearance> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {PreferencesFile::Value(std::string("light")), Appearance::light},
      {PreferencesFile::Value(std::string("dark")), Appearance::dark},
      {PreferencesFile::Value(std::string("Dark")), std::nullopt},
      {PreferencesFile::Value(std::string("auto")), std::nullopt},
      {PreferencesFile::Value(true), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? "stored" : "absent");
    // The cases share one file, so an absent value has to be removed explicitly. Only the exact
    // words count: "Dark" with a capital, "auto" and a boolean all read as no preference.
    if (c.stored)
      preferences.set("appearance", *c.stored);
    else
      preferences.remove("appearance");
    EXPECT_EQ(preferredAppearance(preferences), c.expected);
  }
}

TEST(Theme, TheCurrentThemeFollowsAPaletteChangeAndTheAppearancePreference) {
  auto preferences = ProjectDirectory::defaults();
  ASSERT_TRUE(preferences);
  {
    testing::PaletteScope light(Appearance::light);
    EXPECT_FALSE(Theme::current().dark);
    {
      // The inner scope puts the light palette back when it ends, which the check after it relies
      // on.
      testing::PaletteScope dark(Appearance::dark);
      EXPECT_TRUE(Theme::current().dark);
      EXPECT_EQ(Theme::current().label, Theme::standardPalette(Appearance::dark).color(QPalette::WindowText));
    }
    EXPECT_FALSE(Theme::current().dark);
    // The preference is read when the palette changes, never while painting.
    preferences->set("appearance", std::string("dark"));
    // Storing the preference changes nothing yet, because no palette change has followed.
    EXPECT_FALSE(Theme::current().dark);
    // A light palette on purpose (lightness 235): the theme turns dark only because this change
    // makes it read the preference stored above.
    QApplication::setPalette(paletteWith(QColor(235, 235, 235), Qt::black, Qt::blue));
    EXPECT_TRUE(Theme::current().dark);
    EXPECT_EQ(Theme::current(), Theme::make(QApplication::palette(), Appearance::dark));
  }
  preferences->remove("appearance");
  // Removing the preference does not refresh the theme by itself; this palette change does, so the
  // theme is light again for later tests.
  QApplication::setPalette(Theme::standardPalette(Appearance::light));
  EXPECT_FALSE(Theme::current().dark);
}

TEST(Theme, ApplyingThePreferredAppearanceInstallsItsPaletteOnlyWhenTheyDisagree) {
  auto preferences = ProjectDirectory::defaults();
  ASSERT_TRUE(preferences);
  testing::PaletteScope light(Appearance::light);
  applyPreferredAppearance();  // no preference: nothing changes
  EXPECT_FALSE(isDarkPalette(QApplication::palette()));
  preferences->set("appearance", std::string("dark"));
  applyPreferredAppearance();
  // The application's own palette is dark now, so ordinary widgets follow too. In the test above
  // only the theme changed while the palette stayed light.
  EXPECT_TRUE(isDarkPalette(QApplication::palette()));
  EXPECT_TRUE(Theme::current().dark);
  // Runs before `light` is destroyed, so the palette is put back with no preference left to force
  // it dark.
  preferences->remove("appearance");
}

}  // namespace
}  // namespace quillmere
