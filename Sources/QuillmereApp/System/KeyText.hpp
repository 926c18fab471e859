// Key texts for tooltips and hints: the platform's own spelling of a key sequence (Ctrl+Alt+L on
// Linux, ⌥⌘L on macOS), so a tip names the keys the menus really use.
#pragma once

#include <QKeySequence>
#include <QString>

namespace quillmere {

/// The sequence as the platform writes it (QKeySequence::NativeText).
QString keyText(const QKeySequence& keys);

/// "<tip> (<keys>)", the form of every tooltip that names a shortcut.
QString tipWithKeys(const QString& tip, const QKeySequence& keys);

}  // namespace quillmere
