// The versions in the canvas window, light and dark: the version button at the right end of the menu
// bar with its dot for a version an assistant made while the files tab showed, and the Version
// menu's rows (copies indented under their origin, the shown version checked).
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "Canvas/CanvasView.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"
#include "Window/SidebarViewController.hpp"

namespace quillmere::screenshots {

namespace {

void versionScenes(Shooter& shooter, Appearance appearance, const std::string& suffix) {
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(Theme::standardPalette(appearance));
  {
    const std::filesystem::path file = shooter.home() / "Roadmap Q3.qmere";
    ProjectSession session = ProjectSession::create(file);
    ProjectStore& store = session.store();
    const VersionID v1 = session.versionID();
    store.setName("baseline", v1);
    const VersionID v2 = store.fork(v1, "usage pricing", ChangeOrigin::user, std::nullopt, Date::now());
    store.fork(v2, "R&D split", ChangeOrigin::user, std::nullopt, Date::now());
    store.fork(v1, "", ChangeOrigin::agent, std::string("Scout"), Date::now());

    VersionsController versions;
    CanvasWindowController window(versions);
    window.canvas().setSession(&session);
    versions.attach(session, window);
    versions.show(v2);
    window.stripClicked(SidebarTab::files);
    // An assistant's version, made while the files tab showed.
    store.fork(v2, "annual plans", ChangeOrigin::agent, std::string("Claude"), Date::now());
    versions.reload();
    window.window()->resize(900, 520);
    shooter.save(*window.window(), "version-button" + suffix);

    QMenu menu("Version");
    for (const char* title : {"Copy Version", "New Blank Version", "Rename Version…", "Delete Version…"})
      menu.addAction(title);
    menu.addSeparator();
    menu.addAction("Previous Version");
    menu.addAction("Next Version");
    menu.addSeparator();
    versions.menuNeedsUpdate(menu);
    menu.resize(menu.sizeHint());
    shooter.save(menu, "version-menu" + suffix);
    versions.detach();
    window.canvas().setSession(nullptr);
  }
  QApplication::setPalette(saved);
}

}  // namespace

QUILLMERE_SCREENSHOT("versions", [](Shooter& shooter) { versionScenes(shooter, Appearance::light, ""); });
QUILLMERE_SCREENSHOT("versions-dark", [](Shooter& shooter) { versionScenes(shooter, Appearance::dark, "-dark"); });

}  // namespace quillmere::screenshots
