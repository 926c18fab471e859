#include "System/SingleInstance.hpp"

#include <QLocalServer>

namespace quillmere {

namespace fs = std::filesystem;

LaunchRequest readLaunchArguments(const QStringList& arguments, const fs::path& workingDirectory) {
  LaunchRequest request;
  bool afterSeparator = false;
  for (const QString& argument : arguments) {
    if (!afterSeparator && argument == "--open") {
      request.viaOpen = true;
      continue;
    }
    if (!afterSeparator && argument == "--") {
      afterSeparator = true;
      continue;
    }
    if (!afterSeparator && argument.startsWith('-')) continue;
    const fs::path path(argument.toStdString());
    request.paths.push_back((path.is_absolute() ? path : workingDirectory / path).lexically_normal());
  }
  return request;
}

// Not yet handed over: every launch becomes its own instance.
std::optional<int> handOffToRunningInstance(int, char**) { return std::nullopt; }

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}
SingleInstance::~SingleInstance() = default;

fs::path SingleInstance::socketPath() { return {}; }

bool SingleInstance::listen() { return false; }

}  // namespace quillmere
