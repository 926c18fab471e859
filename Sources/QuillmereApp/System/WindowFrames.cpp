/*
 * Keeps raw bytes in the shared preferences and reads them back; the window-frame functions are
 * the same two calls under a prefixed key. Both directions ask ProjectDirectory::defaults first:
 * without preferences a read yields nothing and a write does nothing.
 */
#include "System/WindowFrames.hpp"

#include <QWidget>

#include "Agent/Workspace/ProjectDirectory.hpp"

namespace quillmere {

namespace {

std::string frameKey(const std::string& autosaveName) { return "windowFrame." + autosaveName; }

}  // namespace

std::optional<QByteArray> storedBytes(const std::string& key) {
  const auto preferences = ProjectDirectory::defaults();
  // Missing preferences and a missing key both come out as nullopt, so callers cannot tell them
  // apart.
  const auto data = preferences ? preferences->data(key) : std::nullopt;
  if (!data) return std::nullopt;
  // Copies by explicit length, so zero bytes survive and the result outlives `data`.
  return QByteArray(data->bytes.data(), static_cast<qsizetype>(data->bytes.size()));
}

void storeBytes(const std::string& key, const QByteArray& bytes) {
  if (const auto preferences = ProjectDirectory::defaults())
    preferences->set(key, PreferencesFile::Data{bytes.toStdString()});
}

std::optional<QByteArray> storedWindowFrame(const std::string& autosaveName) {
  return storedBytes(frameKey(autosaveName));
}

void storeWindowFrame(const std::string& autosaveName, const QWidget& window) {
  storeWindowFrame(autosaveName, window.saveGeometry());
}

void storeWindowFrame(const std::string& autosaveName, const QByteArray& frame) {
  storeBytes(frameKey(autosaveName), frame);
}

}  // namespace quillmere
