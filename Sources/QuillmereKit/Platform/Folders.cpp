// XDG folder lookup, including the shell-style assignments of the user-dirs file.
#include "Platform/Folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "Platform/Files.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

// Works out the per-user folders from environment variables, the user database and the user-dirs
// file. Each lookup tries its own variable or file first and then falls back to a path under
// home(). The Quillmere folders are built on those bases, so a missing base passes through as
// nothing. No result is cached, and no folder is created or checked for existence.
std::optional<fs::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return standardizedPath(value);
}

// Reads one assignment `NAME="value"` of the user-dirs file; "$HOME" at the start of the value
// stands for the home folder, the only expansion the file format allows.
std::optional<fs::path> userDirectory(const fs::path& file, const std::string& name, const fs::path& home) {
  auto contents = readFileContents(file);
  if (!contents) return std::nullopt;
  // The loop does not stop at the first match, so the last usable assignment wins; a later one
  // with an unusable value leaves the earlier result in place.
  std::optional<fs::path> found;
  std::istringstream lines(*contents);
  std::string line;
  while (std::getline(lines, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // Comparing with the "=" included keeps a longer name with the same beginning from matching. A
    // line shorter than that simply compares unequal.
    if (line.compare(start, name.size() + 1, name + "=") != 0) continue;
    std::string value = line.substr(start + name.size() + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    // The outer quotes go before the escapes are undone, so an escaped quote inside the value
    // survives.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Skips the backslash and keeps the character after it; a lone backslash at the end stays.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    if (unescaped.rfind("$HOME", 0) == 0) {
      // "$HOME/Papers" gives home + "/" + "/Papers", and standardizedPath folds the double
      // separator. A bare "$HOME" gives the home folder itself.
      found = standardizedPath(home.string() + "/" + unescaped.substr(5));
    } else if (!unescaped.empty() && unescaped[0] == '/') {
      found = standardizedPath(unescaped);
    }
  }
  return found;
}

}  // namespace

std::optional<fs::path> Folders::home() {
  // An empty HOME counts as unset and falls through to the user database.
  if (const char* variable = std::getenv("HOME"); variable && *variable) return standardizedPath(variable);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    return standardizedPath(entry->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> Folders::dataHome() {
  if (auto value = absoluteVariable("XDG_DATA_HOME")) return value;
  if (auto base = home()) return *base / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> Folders::configHome() {
  if (auto value = absoluteVariable("XDG_CONFIG_HOME")) return value;
  if (auto base = home()) return *base / ".config";
  return std::nullopt;
}

std::optional<fs::path> Folders::documents() {
  auto base = home();
  // Without a home folder the answer is nothing, even if XDG_CONFIG_HOME is set, because both
  // "$HOME" values and the fallback need it.
  if (!base) return std::nullopt;
  if (auto config = configHome()) {
    if (auto found = userDirectory(*config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR", *base)) return found;
  }
  return *base / "Documents";
}

std::optional<fs::path> Folders::applicationData() {
  if (auto base = dataHome()) return *base / "Quillmere";
  return std::nullopt;
}

std::optional<fs::path> Folders::untitled() {
  if (auto base = applicationData()) return *base / "Untitled";
  return std::nullopt;
}

std::optional<fs::path> Folders::projects() {
  if (auto base = documents()) return *base / "Quillmere";
  return std::nullopt;
}

std::optional<fs::path> Folders::preferences() {
  if (auto base = configHome()) return *base / "Quillmere";
  return std::nullopt;
}

}  // namespace quillmere
