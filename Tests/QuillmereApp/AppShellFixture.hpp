// What the shell's tests share: a fresh shared preferences domain and untitled folder for each
// test, named project files in a temporary folder, and the scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCursor>
#include <QTest>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Platform/Folders.hpp"
#include "ScriptedDialogs.hpp"
#include "Session/ProjectSession.hpp"
#include "Session/SessionEdits.hpp"
#include "Store/UntitledCanvases.hpp"
#include "Support/TempDirectory.hpp"

namespace quillmere::testing {

/// R with the pointer over `canvas`, then `title` and Return in the editor it opens, through the real
/// keys; false when no editor opened.
inline bool typeNewNode(CanvasView& canvas, const std::string& title) {
  canvas.window()->activateWindow();
  canvas.setFocus();
  QCursor::setPos(canvas.mapToGlobal(QPoint(canvas.width() / 3, canvas.height() / 3)));
  QTest::keyClick(canvas.window()->windowHandle(), Qt::Key_R);
  if (!canvas.labelEditor()) return false;
  QTest::keyClicks(canvas.labelEditor(), QString::fromStdString(title));
  QTest::keyClick(canvas.labelEditor(), Qt::Key_Return);
  return true;
}

class AppShellTest : public ::testing::Test {
 protected:
  TempDirectory temp;
  ScriptedDialogs dialogs;

  void SetUp() override {
    // Tests of one process share HOME: every test starts from empty preferences and no canvases.
    std::error_code ignored;
    if (auto folder = Folders::preferences()) std::filesystem::remove_all(*folder, ignored);
    std::filesystem::remove_all(UntitledCanvases::directory(), ignored);
  }

  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->hide();
  }

  /// A named project at `relative` below the temporary folder, holding `nodes` nodes.
  std::filesystem::path project(const std::string& relative, int nodes = 0) {
    const std::filesystem::path file = temp / relative;
    std::filesystem::create_directories(file.parent_path());
    ProjectSession session = ProjectSession::create(file);
    for (int i = 0; i < nodes; ++i) performAddNode(session, "Idea " + std::to_string(i + 1));
    session.close();
    return file;
  }

  /// A file that is not a project.
  std::filesystem::path damaged(const std::string& relative) {
    const std::filesystem::path file = temp / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "this is not a project file, only some text that is long enough";
    return file;
  }

  static PreferencesFile preferences() { return *ProjectDirectory::defaults(); }
};

}  // namespace quillmere::testing
