// The connect-assistants window in its main states, each in a light and a dark palette: nothing
// installed, the Claude applications found, connected with the restart offered, Cursor waiting for
// the user's confirmation, and the sheet for other assistants.
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QThread>
#include <QUrl>
#include <fstream>

#include "Platform/Folders.hpp"
#include "Shooter.hpp"
#include "Start/ConnectAssistants.hpp"
#include "System/Dialogs.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {
namespace {

namespace fs = std::filesystem;

// Takes Cursor's install link in place of Cursor, as a user's click on "Open" would.
class CursorStandIn : public QObject {
  Q_OBJECT
 public slots:
  // Qt finds this slot by the name given to setUrlHandler, so renaming it means changing that
  // string too. The empty body drops the link, and nothing is installed.
  void open(const QUrl&) {}
};

// Calls the scene once per palette and puts the old palette back. Most callers make their window
// outside the scene, so both pictures show the same controller in the same state.
void inLightAndDark(const std::function<void(const std::string& suffix)>& scene) {
  const QPalette saved = QApplication::palette();
  for (const auto& [appearance, suffix] : {std::pair{Appearance::light, "-light"}, std::pair{Appearance::dark, "-dark"}}) {
    QApplication::setPalette(Theme::standardPalette(appearance));
    scene(suffix);
  }
  QApplication::setPalette(saved);
}

// Empty contents mean a folder and anything else a file: ".cursor" alone becomes a directory,
// while ".claude.json" with "{}" becomes a file holding an empty object. An empty file cannot be
// made this way.
void install(const fs::path& path, const std::string& contents = {}) {
  if (contents.empty()) {
    fs::create_directories(path);
    return;
  }
  fs::create_directories(path.parent_path());
  std::ofstream(path) << contents;
}

// Keeps the event loop turning while the controller works, since this thread would otherwise block
// it. It gives up after 3000 rounds of at least 10 ms, about 30 seconds, and returns even if work
// is still going on.
void finishWork(ConnectAssistantsController& controller) {
  for (int i = 0; i < 3000 && controller.isWorking(); ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

// A controller for this program's place; Claude Desktop counts as running when `running` names
// this very program.
struct Window {
  // Must stay above the controller: members are built in this order, and the controller's
  // constructor takes the dialogs.
  QtDialogs dialogs;
  ConnectAssistantsController controller;
  explicit Window(bool running = false) : controller(dialogs, setup(running)) {}
  static AssistantSetup setup(bool running) {
    AssistantSetup made = AssistantSetup::current();
    // Replacing the names in both cases keeps a Claude Desktop that happens to run on this machine
    // from changing the picture.
    made.claude.executableNames = {running ? made.executable.filename().string() : std::string("no-such-program")};
    return made;
  }
  void save(Shooter& shooter, const std::string& name) {
    // Rebuilt before each picture, so the contents are made under the palette just set and after
    // any files the scene has written.
    controller.rebuild();
    shooter.save(*controller.window(), name);
  }
};

QUILLMERE_SCREENSHOT("connect-assistants-nothing", [](Shooter& shooter) {
  Window window;
  inLightAndDark([&](const std::string& suffix) { window.save(shooter, "connect-assistants-nothing" + suffix); });
});

QUILLMERE_SCREENSHOT("connect-assistants-claude-found", [](Shooter& shooter) {
  const fs::path config = Folders::configHome().value();
  install(config / "Claude");
  install(shooter.home() / ".claude.json", "{}");
  install(shooter.home() / ".cursor");
  Window window;
  inLightAndDark([&](const std::string& suffix) { window.save(shooter, "connect-assistants-claude-found" + suffix); });
});

QUILLMERE_SCREENSHOT("connect-assistants-connected", [](Shooter& shooter) {
  const fs::path config = Folders::configHome().value();
  Window window(true);
  const std::string helper = AssistantSetup::current().helper().string();
  install(config / "Claude");
  // The raw string stops inside the JSON quotes so the helper's path can be joined in. A helper at
  // /opt/quillmere-mcp gives {"mcpServers": {"quillmere": {"command": "/opt/quillmere-mcp"}}}.
  install(shooter.home() / ".claude.json", R"({"mcpServers": {"quillmere": {"command": ")" + helper + R"("}}})");
  install(shooter.home() / ".cursor/mcp.json", R"({"mcpServers": {"quillmere": {"command": ")" + helper + R"("}}})");
  // This entry names a path other than the helper's, unlike the two above, and sits under
  // "servers" instead of "mcpServers".
  install(config / "Code/User/mcp.json", R"({"servers": {"quillmere": {"command": "/old/place/quillmere-mcp"}}})");
  window.controller.connectClaude();
  finishWork(window.controller);
  inLightAndDark([&](const std::string& suffix) { window.save(shooter, "connect-assistants-connected" + suffix); });
});

QUILLMERE_SCREENSHOT("connect-assistants-cursor-confirmation", [](Shooter& shooter) {
  install(shooter.home() / ".cursor");
  install(Folders::configHome().value() / "Code/User");
  CursorStandIn cursor;
  QDesktopServices::setUrlHandler("cursor", &cursor, "open");
  Window window;
  window.controller.rowClicked(Assistant::cursor);
  finishWork(window.controller);
  QDesktopServices::unsetUrlHandler("cursor");
  inLightAndDark(
      [&](const std::string& suffix) { window.save(shooter, "connect-assistants-cursor-confirmation" + suffix); });
});

QUILLMERE_SCREENSHOT("connect-assistants-other-assistant", [](Shooter& shooter) {
  Window window;
  inLightAndDark([&](const std::string& suffix) {
    window.controller.rebuild();
    window.controller.window()->show();
    window.controller.otherAssistant();
    QApplication::processEvents();
    // The sheet is looked up as the active modal widget, so the code relies on otherAssistant
    // returning while it is open. With no such widget, this palette gets no picture.
    if (QWidget* sheet = QApplication::activeModalWidget()) {
      shooter.save(*sheet, "connect-assistants-other-assistant" + suffix);
      sheet->close();
      // Lets the close take effect before the next palette opens a sheet of its own.
      QApplication::processEvents();
    }
  });
});

}  // namespace
}  // namespace quillmere::screenshots

#include "ConnectAssistantsScenes.moc"
