// Keys and texts as the desktop shows them. Key equivalents are written in the glyphs the menus
// were designed with (⌘ ⌥ ⇧ ⌃ followed by the key) and mapped onto Qt's modifiers: ⌘ → Ctrl,
// ⌥ → Alt, ⇧ → Shift, ⌃ → Meta, which macOS maps back. Texts taken from files or assistants go into
// actions and titles literally, with the toolkit's markers escaped.
#pragma once

#include <QKeySequence>
#include <QString>
#include <string_view>

namespace quillmere {

/// The key sequence of a glyph text such as "⌥⇧⌘F", "⌘[" or "F11"; empty for "" or a text it
/// cannot read.
QKeySequence keySequence(std::string_view glyphs);
/// How the desktop writes a key sequence: "⌥⌘L" reads "Ctrl+Alt+L".
QString keyText(const QKeySequence& sequence);
/// The glyph text's desktop form: keyText(keySequence(glyphs)).
QString keyText(std::string_view glyphs);

/// A text shown literally as an action's or a button's title: "&" doubled, so it makes no mnemonic.
QString plainActionText(const QString& text);
/// A text shown literally as a window title: "[*]" doubled, so it is no modification marker.
QString plainWindowTitle(const QString& text);

}  // namespace quillmere
