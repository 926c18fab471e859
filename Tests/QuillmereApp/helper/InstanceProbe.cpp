// A stand-in for the application in the single-instance tests: it hands its launch over exactly as
// the application does and, when it becomes the instance itself, records the file it would show in
// the shared preferences (as the application does on opening), records every file handed to it,
// and quits on a reopen request. It never outlives a failed test by more than a minute.
#include <QCoreApplication>
#include <QTimer>
#include <filesystem>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Folders.hpp"
#include "System/SingleInstance.hpp"

namespace {

void record(const std::filesystem::path& file) {
  if (auto preferences = quillmere::ProjectDirectory::defaults()) {
    quillmere::ProjectDirectory::noteOpened(file, *preferences, quillmere::Folders::untitled().value_or(""));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using quillmere::SingleInstance;
  if (auto code = quillmere::handOffToRunningInstance(argc, argv)) return *code;

  QCoreApplication application(argc, argv);
  SingleInstance instance;
  if (!instance.listen()) return 3;
  std::error_code error;
  const auto request = quillmere::readLaunchArguments(QCoreApplication::arguments().mid(1),
                                                      std::filesystem::current_path(error));
  if (!request.paths.empty()) record(request.paths.back());
  QObject::connect(&instance, &SingleInstance::openRequested, [](const QString& path) { record(path.toStdString()); });
  QObject::connect(&instance, &SingleInstance::reopenRequested, &application, &QCoreApplication::quit);
  QTimer::singleShot(60000, &application, &QCoreApplication::quit);
  const int code = QCoreApplication::exec();
  if (auto preferences = quillmere::ProjectDirectory::defaults()) quillmere::ProjectDirectory::noteClosed(*preferences);
  return code;
}
