// The per-user folders of the XDG base-directory conventions. Every answer is derived afresh from
// the environment variables HOME and XDG_* (and the user-dirs file), so tests redirect them all
// by setting those variables.
#pragma once

#include <filesystem>
#include <optional>

namespace quillmere {

struct Folders {
  /// $HOME, else the home folder of the user database; nothing when neither is known.
  static std::optional<std::filesystem::path> home();
  /// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
  static std::optional<std::filesystem::path> dataHome();
  /// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  static std::optional<std::filesystem::path> configHome();
  /// XDG_DOCUMENTS_DIR from <config home>/user-dirs.dirs, else ~/Documents.
  static std::optional<std::filesystem::path> documents();

  /// <data home>/Quillmere: the comments database and the untitled canvases live here.
  static std::optional<std::filesystem::path> applicationData();
  /// <data home>/Quillmere/Untitled.
  static std::optional<std::filesystem::path> untitled();
  /// <documents>/Quillmere: the projects folder.
  static std::optional<std::filesystem::path> projects();
  /// <config home>/Quillmere: where the preferences domains are kept.
  static std::optional<std::filesystem::path> preferences();
};

}  // namespace quillmere
