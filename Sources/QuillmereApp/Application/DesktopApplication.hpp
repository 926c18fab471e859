// The application as its program runs it: the dialogs with the desktop's key guard, the delegate
// wired to the application's end, the one-instance channel, and the launch in the order the
// delegate expects. main() only hands a launch over to a running instance and makes the
// QApplication; the tests make the application through this same class, so the guard and the
// wiring they check are the ones users get.
#pragma once

#include <QStringList>
#include <filesystem>
#include <memory>

#include "System/Dialogs.hpp"

namespace quillmere {

class AppDelegate;
class SingleInstance;

/// Sets the allocator to give freed memory back (keepLittleFreeMemory), names the application and
/// installs its label text engine, style and appearance: once, after the QApplication exists and
/// before any window.
void prepareDesktopApplication();

class DesktopApplication {
 public:
  struct Options {
    /// The clock the key guard of the alerts reads; tests give their own.
    KeyGuard::Clock clock = [] { return std::chrono::steady_clock::now(); };
    /// Whether this process becomes the one instance that later launches hand their files to.
    bool listens = true;
  };

  /// Needs the QApplication; builds everything but shows nothing until launch().
  DesktopApplication();
  explicit DesktopApplication(Options options);
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

  /// Launches as the program's arguments (after its name) say: the menu bar, the files given,
  /// then the start window unless one opened.
  void launch(const QStringList& arguments, const std::filesystem::path& workingDirectory);

  AppDelegate& delegate() { return *delegate_; }
  QtDialogs& dialogs() { return dialogs_; }

 private:
  QtDialogs dialogs_;
  std::unique_ptr<AppDelegate> delegate_;
  std::unique_ptr<SingleInstance> instance_;
};

}  // namespace quillmere
