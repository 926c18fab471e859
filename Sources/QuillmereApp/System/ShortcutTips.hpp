// Tooltips that name a shortcut: "<tip> (<keys>)" with the keys in the platform's own spelling
// (Ctrl+Alt+L on Linux, ⌥⌘L on macOS), so a tip names the keys the menus really use.
#pragma once

#include <QKeySequence>
#include <QString>

namespace quillmere {

/// "<tip> (<keys>)", the keys written as QKeySequence::NativeText.
QString tipWithKeys(const QString& tip, const QKeySequence& keys);

}  // namespace quillmere
