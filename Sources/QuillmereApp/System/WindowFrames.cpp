#include "System/WindowFrames.hpp"

#include <QWidget>

#include "Agent/Workspace/ProjectDirectory.hpp"

namespace quillmere {

namespace {

std::string frameKey(const std::string& autosaveName) { return "windowFrame." + autosaveName; }

}  // namespace

std::optional<QByteArray> storedWindowFrame(const std::string& autosaveName) {
  const auto preferences = ProjectDirectory::defaults();
  const auto data = preferences ? preferences->data(frameKey(autosaveName)) : std::nullopt;
  if (!data) return std::nullopt;
  return QByteArray(data->bytes.data(), static_cast<qsizetype>(data->bytes.size()));
}

void storeWindowFrame(const std::string& autosaveName, const QWidget& window) {
  if (const auto preferences = ProjectDirectory::defaults())
    preferences->set(frameKey(autosaveName), PreferencesFile::Data{window.saveGeometry().toStdString()});
}

}  // namespace quillmere
