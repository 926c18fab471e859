// System/: the application's seams to the desktop: theme, dialogs, clocks, key texts, instances.
//
// The application's resolved colours: one value made from a QPalette, light or dark, with the
// secondary label tints, the accent and the system red and green. Dark follows the palette's
// window colour unless the app preference "appearance" names "light" or "dark". The current theme
// is cached and rebuilt after the application palette changes, so painting never reads a file.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <optional>

namespace quillmere {

class PreferencesFile;

enum class Appearance { light, dark };

/// The colours a widget paints with, by name, so that styles can be tabled and tested.
enum class ColourRole { window, label, secondary, tertiary, quaternary, separator, hairline, accent, red, green };

struct Theme {
  bool dark = false;
  QColor window;      ///< the window background
  QColor label;       ///< primary text and symbols
  QColor secondary;   ///< label at alpha 0.5
  QColor tertiary;    ///< label at alpha 0.26
  QColor quaternary;  ///< label at alpha 0.1
  QColor separator;   ///< label at alpha 0.1
  QColor hairline;    ///< thin dividers: white at 0.1 when dark, black at 0.09 when light
  QColor accent;      ///< the palette's Highlight (Qt 6.4 has no accent role)
  QColor red;
  QColor green;

  /// The theme of `palette`; `appearance` overrides the palette's own lightness, and then, when it
  /// disagrees with the palette, the colours come from the standard palette of that appearance.
  static Theme make(const QPalette& palette, std::optional<Appearance> appearance = std::nullopt);
  /// The application's theme: its palette and the "appearance" preference, cached until the
  /// application palette changes.
  static const Theme& current();
  /// The palette a forced appearance uses: light or dark, close to the desktop's usual greys.
  static QPalette standardPalette(Appearance appearance);

  QColor colour(ColourRole role) const;

  friend bool operator==(const Theme&, const Theme&) = default;
};

/// Whether the palette is dark by itself: its window colour's lightness is below 128.
bool isDarkPalette(const QPalette& palette);

/// The "appearance" preference: "light" or "dark", anything else (or nothing) follows the palette.
std::optional<Appearance> preferredAppearance(const PreferencesFile& preferences);

/// Installs the standard palette of the preferred appearance on the application when the preference
/// disagrees with the palette it has, so stock widgets follow the override too. Call once at start.
void applyPreferredAppearance();

/// Makes the application's style the desktop's own less its etched disabled text: styles that etch
/// draw a copy of every disabled menu item one pixel down and right in the palette's light colour,
/// which on a dark menu reads as the text drawn twice, blurred. Call once at start.
void installApplicationStyle();

/// The system font at `points` (one point is one logical pixel, as on the canvas) and `weight`.
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);

}  // namespace quillmere
