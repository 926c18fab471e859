// Path standardization and the atomic whole-file write shared by preferences and ignore files.
#include "Platform/Files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "Platform/UUID.hpp"

namespace quillmere {

namespace fs = std::filesystem;

fs::path standardizedPath(const fs::path& path) {
  std::error_code error;
  fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
  if (error) absolute = path;
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

fs::path resolvedPath(const fs::path& path) {
  fs::path standard = standardizedPath(path);
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(standard, error);
  if (error) return standard;
  return standardizedPath(resolved);
}

std::optional<std::string> readFileContents(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream contents;
  contents << stream.rdbuf();
  if (stream.bad()) return std::nullopt;
  return std::move(contents).str();
}

bool writeFileAtomically(const fs::path& file, std::string_view bytes) {
  fs::path temporary = file;
  temporary += ".";
  temporary += UUID::random().string();
  temporary += ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  const char* cursor = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      cursor += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  // Flush before the rename so a crash never leaves an empty file in place of the old one.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace quillmere
