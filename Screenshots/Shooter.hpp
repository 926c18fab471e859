// The screenshot harness: scenes register themselves by name; each runs in a fresh temporary HOME
// and XDG folders, builds the windows it wants to show and hands them to save().
#pragma once

#include <QByteArray>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

namespace quillmere::screenshots {

class Shooter {
 public:
  Shooter(std::filesystem::path output, std::filesystem::path home);
  /// Shows the widget, lets the event loop settle and writes "<name>.png" into the output folder.
  void save(QWidget& widget, const std::string& name);
  /// Writes finished PNG data as "<name>.png" into the output folder.
  void save(const QByteArray& png, const std::string& name);
  /// The scene's private HOME (its XDG folders lie below it).
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path output_;
  std::filesystem::path home_;
};

using Scene = std::function<void(Shooter&)>;

/// Adds a scene; used through QUILLMERE_SCREENSHOT at namespace scope.
bool registerScene(const std::string& name, Scene scene);

/// Runs the scene once in the light ("-light") and once in the dark ("-dark") standard palette,
/// then restores the application's palette.
void inBothAppearances(const std::function<void(const std::string& suffix)>& scene);

}  // namespace quillmere::screenshots

#define QUILLMERE_SCREENSHOT_CONCAT2(a, b) a##b
#define QUILLMERE_SCREENSHOT_CONCAT(a, b) QUILLMERE_SCREENSHOT_CONCAT2(a, b)
/// QUILLMERE_SCREENSHOT("start-window", [](Shooter& shooter) { ... });
#define QUILLMERE_SCREENSHOT(name, ...)                                                  \
  static const bool QUILLMERE_SCREENSHOT_CONCAT(registered_, __LINE__) =               \
      ::quillmere::screenshots::registerScene(name, __VA_ARGS__)
