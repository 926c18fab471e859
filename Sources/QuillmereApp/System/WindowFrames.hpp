// Window frames kept in the shared preferences under "windowFrame.<autosave name>", as the bytes of
// QWidget::saveGeometry, so a window reopens where the user left it.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>

class QWidget;

namespace quillmere {

/// The frame stored under the autosave name; nothing when none is stored.
std::optional<QByteArray> storedWindowFrame(const std::string& autosaveName);
/// Stores the window's current frame under the autosave name.
void storeWindowFrame(const std::string& autosaveName, const QWidget& window);

}  // namespace quillmere
