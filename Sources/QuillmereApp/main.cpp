// quillmere: the desktop application. A launch while another instance runs hands its files over
// and ends; otherwise this process becomes the instance. Everything but this entry lives in the
// application's library.
#include <QApplication>
#include <QDir>
#include <filesystem>
#include <memory>

#include "Application/AppDelegate.hpp"
#include "Start/TextEngineSetup.hpp"
#include "System/Dialogs.hpp"
#include "System/SingleInstance.hpp"
#include "System/Theme.hpp"

namespace {

// The one delegate of the process; the application object does not own it.
quillmere::AppDelegate* delegate = nullptr;

}  // namespace

int main(int argc, char** argv) {
  if (auto exitCode = quillmere::handOffToRunningInstance(argc, argv)) return *exitCode;

  QApplication application(argc, argv);
  QApplication::setApplicationName("Quillmere");
  QApplication::setApplicationVersion("0.6.0");
  QApplication::setDesktopFileName("com.morrowvale.quillmere");  // the installed desktop entry
  quillmere::installTextEngine();
  quillmere::installApplicationStyle();
  quillmere::applyPreferredAppearance();

  quillmere::QtDialogs dialogs(quillmere::KeyGuard::desktop());
  auto owned = std::make_unique<quillmere::AppDelegate>(dialogs);
  delegate = owned.get();
  QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { delegate->willTerminate(); });

  quillmere::SingleInstance instance;
  instance.listen();
  QObject::connect(&instance, &quillmere::SingleInstance::openRequested,
                   [](const QString& path) { delegate->open({std::filesystem::path(path.toStdString())}); });
  QObject::connect(&instance, &quillmere::SingleInstance::reopenRequested, [] { delegate->reopen(); });

  const quillmere::LaunchRequest launch =
      quillmere::readLaunchArguments(QApplication::arguments().mid(1), QDir::currentPath().toStdString());
  delegate->willFinishLaunching();
  delegate->open(launch.paths);
  delegate->didFinishLaunching();
  const int status = QApplication::exec();
  delegate = nullptr;
  return status;
}
