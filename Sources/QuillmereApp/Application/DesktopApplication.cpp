/*
 * Builds the long-lived objects in the order they depend on each other and takes them down the
 * other way round: the delegate is made from the dialogs, and the instance channel's signals call
 * the delegate. A launch then only passes the parsed paths to the delegate between its two launch
 * steps.
 */
#include "Application/DesktopApplication.hpp"

#include <QApplication>

#include "Application/AppDelegate.hpp"
#include "Platform/Process.hpp"
#include "Start/TextEngineSetup.hpp"
#include "System/SingleInstance.hpp"
#include "System/Theme.hpp"

namespace quillmere {

void prepareDesktopApplication() {
  // Whole-canvas steps free hundreds of megabytes on several threads, each with a heap of its own.
  keepLittleFreeMemory();
  QApplication::setApplicationName("Quillmere");
  QApplication::setApplicationVersion("0.6.0");
  QApplication::setDesktopFileName("com.morrowvale.quillmere");  // the installed desktop entry
  installTextEngine();
  installApplicationStyle();
  applyPreferredAppearance();
}

DesktopApplication::DesktopApplication() : DesktopApplication(Options{}) {}

// Only the clock is moved out of the options, so the body can still read options.listens.
DesktopApplication::DesktopApplication(Options options)
    : dialogs_(KeyGuard::desktop(std::move(options.clock))), delegate_(std::make_unique<AppDelegate>(dialogs_)) {
  AppDelegate* delegate = delegate_.get();
  // The delegate is also the context object of this connection, so Qt drops it with the delegate
  // and the captured raw pointer is not used afterwards.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate, [delegate] { delegate->willTerminate(); });
  if (!options.listens) return;
  instance_ = std::make_unique<SingleInstance>();
  instance_->listen();
  QObject::connect(instance_.get(), &SingleInstance::openRequested, delegate,
                   [delegate](const QString& path) { delegate->open({std::filesystem::path(path.toStdString())}); });
  QObject::connect(instance_.get(), &SingleInstance::reopenRequested, delegate, [delegate] { delegate->reopen(); });
}

DesktopApplication::~DesktopApplication() {
  // Nothing asks the delegate once it is gone.
  instance_.reset();
  delegate_.reset();
}

void DesktopApplication::launch(const QStringList& arguments, const std::filesystem::path& workingDirectory) {
  const LaunchRequest launch = readLaunchArguments(arguments, workingDirectory);
  delegate_->willFinishLaunching();
  delegate_->open(launch.paths);
  delegate_->didFinishLaunching();
}

}  // namespace quillmere
