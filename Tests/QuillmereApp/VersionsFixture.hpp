// What the versions tests share: a project in a temporary folder, open in a canvas window with the
// versions controller attached and asking through the scripted dialogs.
#pragma once

#include <memory>
#include <optional>

#include "AppShellFixture.hpp"
#include "Canvas/CanvasView.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/CanvasWindowController.hpp"

namespace quillmere::testing {

class VersionsWindowTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    qputenv("QUILLMERE_REDUCE_MOTION", "1");
  }
  /// Creates the project at `file`, lets `prepare` add to it, then opens it in the window.
  void open(const std::filesystem::path& file, const std::function<void(ProjectSession&)>& prepare = {}) {
    session.emplace(ProjectSession::create(file));
    v1 = session->versionID();
    if (prepare) prepare(*session);
    window = std::make_unique<CanvasWindowController>(versions);
    window->canvas().setSession(&*session);
    versions.dialogs = &dialogs;
    versions.attach(*session, *window);
  }
  void TearDown() override {
    versions.detach();
    if (window) window->canvas().setSession(nullptr);
    window.reset();
    session.reset();
    qunsetenv("QUILLMERE_REDUCE_MOTION");
    AppShellTest::TearDown();
  }

  VersionsController versions;
  std::optional<ProjectSession> session;
  std::unique_ptr<CanvasWindowController> window;
  VersionID v1;
};

}  // namespace quillmere::testing
