// Window frames kept in the shared preferences under "windowFrame.<autosave name>", as the bytes of
// QWidget::saveGeometry, so a window reopens where the user left it.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>

class QWidget;

namespace quillmere {

/// Bytes kept in the shared preferences under `key` (a window's frame, a split's state); nothing
/// when none are stored.
std::optional<QByteArray> storedBytes(const std::string& key);
void storeBytes(const std::string& key, const QByteArray& bytes);

/// The frame stored under the autosave name; nothing when none is stored.
std::optional<QByteArray> storedWindowFrame(const std::string& autosaveName);
/// Stores the window's current frame under the autosave name.
void storeWindowFrame(const std::string& autosaveName, const QWidget& window);
/// Stores a frame taken before (QWidget::saveGeometry) under the autosave name; on any thread.
void storeWindowFrame(const std::string& autosaveName, const QByteArray& frame);

}  // namespace quillmere
