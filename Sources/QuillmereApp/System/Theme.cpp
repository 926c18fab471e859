/*
 * Works out the application's colours from its Qt palette and the "appearance" preference, and
 * adjusts the palette, style and font that widgets use. applyPreferredAppearance may replace the
 * application palette; Theme::current reads whichever palette is in force and caches what
 * Theme::make derives from it. The functions that touch application state need a QApplication and
 * belong on the GUI thread, since the cached theme is rebuilt without a lock.
 */
#include "System/Theme.hpp"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/PreferencesFile.hpp"

namespace quillmere {

namespace {

// Replaces any alpha the colour already has; it does not multiply the two.
QColor withAlpha(QColor colour, qreal alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// Disabled text drawn once, in the palette's disabled colour.
class ApplicationStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_EtchDisabledText) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// standardPalette fills this by designated initialisers, which must follow the order of
// declaration, so reordering the fields breaks those lists. A field left out would become an
// invalid colour.
struct PaletteColours {
  QColor window, base, alternateBase, text, button, highlight, highlightedText, disabledText, link, tooltip;
};

// Active and Inactive receive the same colours, so a window looks no different when it loses
// focus. Disabled differs in its text roles and in Highlight, which turns to the disabled text
// colour; tooltip text stays normal in all three groups.
QPalette paletteOf(const PaletteColours& c) {
  QPalette palette;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor text = group == QPalette::Disabled ? c.disabledText : c.text;
    palette.setColor(group, QPalette::Window, c.window);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, c.base);
    palette.setColor(group, QPalette::AlternateBase, c.alternateBase);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, c.button);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::Highlight, group == QPalette::Disabled ? c.disabledText : c.highlight);
    palette.setColor(group, QPalette::HighlightedText, c.highlightedText);
    palette.setColor(group, QPalette::Link, c.link);
    palette.setColor(group, QPalette::ToolTipBase, c.tooltip);
    palette.setColor(group, QPalette::ToolTipText, c.text);
    palette.setColor(group, QPalette::PlaceholderText, c.disabledText);
    // The bevel shades derive from the button colour. The dark palette's 70 becomes about 91 for
    // Light and 44 for Dark, while the light palette's 248 would overflow when lightened and ends
    // as white.
    palette.setColor(group, QPalette::Light, c.button.lighter(130));
    palette.setColor(group, QPalette::Midlight, c.button.lighter(115));
    palette.setColor(group, QPalette::Mid, c.button.darker(130));
    palette.setColor(group, QPalette::Dark, c.button.darker(160));
    palette.setColor(group, QPalette::Shadow, Qt::black);
  }
  return palette;
}

}  // namespace

// Lightness runs from 0 to 255. The two standard palettes sit well to either side of the
// threshold, with window greys of 50 and 236.
bool isDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

Theme Theme::make(const QPalette& palette, std::optional<Appearance> appearance) {
  const bool paletteDark = isDarkPalette(palette);
  // With a dark palette and a light appearance, paletteDark is true and dark is false, so the
  // colours come from the light standard palette. Without an appearance the two agree and the
  // given palette is used.
  const bool dark = appearance ? *appearance == Appearance::dark : paletteDark;
  // A forced appearance on a palette of the other kind would give dark text on a dark window.
  const QPalette source = dark == paletteDark ? palette : standardPalette(dark ? Appearance::dark : Appearance::light);
  Theme theme;
  theme.dark = dark;
  theme.window = source.color(QPalette::Active, QPalette::Window);
  theme.label = source.color(QPalette::Active, QPalette::WindowText);
  // The tints are the label colour at lower alpha, so they follow the palette's text colour and
  // blend with whatever lies beneath them.
  theme.secondary = withAlpha(theme.label, 0.5);
  theme.tertiary = withAlpha(theme.label, 0.26);
  theme.quaternary = withAlpha(theme.label, 0.1);
  theme.separator = withAlpha(theme.label, 0.1);
  theme.hairline = dark ? withAlpha(Qt::white, 0.1) : withAlpha(Qt::black, 0.09);
  theme.accent = source.color(QPalette::Active, QPalette::Highlight);
  // Red and green are not read from the palette; only the choice between their two shades depends
  // on it.
  theme.red = dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
  theme.green = dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
  return theme;
}

// The reference points at one static object that a rebuild overwrites, so code that needs a theme
// to outlast a palette change should keep a copy.
const Theme& Theme::current() {
  // The cache is keyed by the application palette itself: comparing a shared palette is one pointer
  // check, and any palette change (the desktop's, or ours) rebuilds the theme before the next paint.
  static std::optional<Theme> cached;
  static QPalette cachedPalette;
  const QPalette palette = QGuiApplication::palette();
  if (!cached || !(palette.isCopyOf(cachedPalette) || palette == cachedPalette)) {
    // The preference is read only on a rebuild. Changing it while the palette stays the same
    // leaves the cached theme as it was.
    const auto preferences = ProjectDirectory::defaults();
    cached = make(palette, preferences ? preferredAppearance(*preferences) : std::nullopt);
    cachedPalette = palette;
  }
  return *cached;
}

// The window colour must fall on the side of isDarkPalette's threshold that matches the
// appearance: applyPreferredAppearance uses that test to tell whether the palette already fits.
QPalette Theme::standardPalette(Appearance appearance) {
  if (appearance == Appearance::dark)
    return paletteOf({.window = QColor(50, 50, 50),
                      .base = QColor(30, 30, 30),
                      .alternateBase = QColor(40, 40, 40),
                      .text = QColor(223, 223, 223),
                      .button = QColor(70, 70, 70),
                      .highlight = QColor(10, 132, 255),
                      .highlightedText = Qt::white,
                      .disabledText = QColor(120, 120, 120),
                      .link = QColor(65, 156, 255),
                      .tooltip = QColor(60, 60, 60)});
  return paletteOf({.window = QColor(236, 236, 236),
                    .base = Qt::white,
                    .alternateBase = QColor(245, 245, 245),
                    .text = QColor(38, 38, 38),
                    .button = QColor(248, 248, 248),
                    .highlight = QColor(0, 122, 255),
                    .highlightedText = Qt::white,
                    .disabledText = QColor(160, 160, 160),
                    .link = QColor(0, 104, 218),
                    .tooltip = QColor(250, 250, 250)});
}

QColor Theme::colour(ColourRole role) const {
  switch (role) {
    case ColourRole::window: return window;
    case ColourRole::label: return label;
    case ColourRole::secondary: return secondary;
    case ColourRole::tertiary: return tertiary;
    case ColourRole::quaternary: return quaternary;
    case ColourRole::separator: return separator;
    case ColourRole::hairline: return hairline;
    case ColourRole::accent: return accent;
    case ColourRole::red: return red;
    case ColourRole::green: return green;
  }
  // The switch has no default, so compilers can warn when a new role is not handled. This line
  // answers only for a value outside the enumeration.
  return label;
}

std::optional<Appearance> preferredAppearance(const PreferencesFile& preferences) {
  const auto value = preferences.text("appearance");
  if (value == "light") return Appearance::light;
  if (value == "dark") return Appearance::dark;
  return std::nullopt;
}

void applyPreferredAppearance() {
  const auto preferences = ProjectDirectory::defaults();
  const auto appearance = preferences ? preferredAppearance(*preferences) : std::nullopt;
  if (!appearance) return;
  // Only a mismatch replaces the palette: a light desktop with "dark" preferred gets the standard
  // dark one, while a dark desktop keeps its own colours. The change also makes Theme::current
  // rebuild on its next call.
  if (isDarkPalette(QGuiApplication::palette()) != (*appearance == Appearance::dark))
    QApplication::setPalette(Theme::standardPalette(*appearance));
}

void installApplicationStyle() {
  // Once: a second call would wrap the style already installed.
  if (dynamic_cast<ApplicationStyle*>(QApplication::style())) return;
  // The proxy takes ownership of its base style, so it gets a new instance made by name instead of
  // the one the application still holds. If the factory does not know the name it returns null,
  // and QProxyStyle then falls back to the native style.
  QApplication::setStyle(new ApplicationStyle(QStyleFactory::create(QApplication::style()->name())));
}

QFont systemFont(qreal points, QFont::Weight weight) {
  QFont font = QApplication::font();
  // A pixel size keeps the font independent of the screen's DPI setting. It is rounded to whole
  // pixels, 12.5 becoming 13, and must not round to zero, which Qt rejects.
  font.setPixelSize(qRound(points));
  font.setWeight(weight);
  return font;
}

}  // namespace quillmere
