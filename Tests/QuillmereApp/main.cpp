// Every application test process runs on the offscreen platform in a HOME and XDG folders of its
// own, removed when it ends, with label text laid out by the DejaVu font so pixels and layouts are
// reproducible.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "AppTestSupport.hpp"
#include "Labels/TextEngine.hpp"
#include "QtTextEngine.hpp"
#include "Support/TempDirectory.hpp"
#include "System/Theme.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  quillmere::testing::TempDirectory home;
  const auto set = [](const char* name, const fs::path& path) {
    fs::create_directories(path);
    ::setenv(name, path.c_str(), 1);
  };
  set("HOME", home.path());
  set("XDG_CONFIG_HOME", home / ".config");
  set("XDG_DATA_HOME", home / ".local/share");
  set("XDG_CACHE_HOME", home / ".cache");
  set("XDG_RUNTIME_DIR", home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  ::unsetenv("CLAUDE_PROJECT_DIR");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication application(argc, argv);
  quillmere::TextEngine::install(quillmere::testing::appTestEngine());
  quillmere::installApplicationStyle();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
