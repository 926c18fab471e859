// Assistant registration: the configuration files, Claude Code's command line, install links and
// the careful rewriting of files that belong to other applications.
#include "Agent/Assistants/AssistantConnections.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "Platform/Files.hpp"
#include "Platform/UUID.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere {

namespace fs = std::filesystem;

// MARK: - Assistant

const std::array<Assistant, 4> Assistant::allCases = {Assistant::claudeDesktop, Assistant::claudeCode,
                                                      Assistant::cursor, Assistant::vsCode};

std::optional<Assistant> Assistant::fromRawValue(std::string_view rawValue) {
  for (Assistant assistant : allCases) {
    if (assistant.rawValue() == rawValue) return assistant;
  }
  return std::nullopt;
}

std::string_view Assistant::rawValue() const {
  switch (value) {
    case claudeDesktop: return "claudeDesktop";
    case claudeCode: return "claudeCode";
    case cursor: return "cursor";
    case vsCode: return "vsCode";
  }
  return "";
}

std::string_view Assistant::displayName() const {
  switch (value) {
    case claudeDesktop: return "Claude Desktop";
    case claudeCode: return "Claude Code";
    case cursor: return "Cursor";
    case vsCode: return "VS Code";
  }
  return "";
}

// MARK: - AssistantError

AssistantError AssistantError::unreadableSettings(fs::path file) {
  AssistantError error(Kind::unreadableSettings,
                       file.filename().string() +
                           " couldn't be read, so it was left as it was. You can add Quillmere by hand.");
  error.file_ = std::move(file);
  return error;
}

AssistantError AssistantError::commandFailed(std::string text) {
  AssistantError error(Kind::commandFailed, "Claude Code refused the connection: " + text);
  error.text_ = std::move(text);
  return error;
}

AssistantError AssistantError::removalFailed() {
  // A removal is not a connection: its failure says what was asked.
  AssistantError error(Kind::commandFailed, "Claude Code couldn't remove the connection.");
  error.text_ = "couldn't remove the connection";
  return error;
}

AssistantError AssistantError::noClaudeCommand() {
  return AssistantError(Kind::noClaudeCommand,
                        "Couldn't find the claude program. You can copy the command and run it yourself.");
}

AssistantError AssistantError::linkFailed() {
  return AssistantError(Kind::linkFailed, "The assistant's install link didn't open. You can add Quillmere by hand.");
}

AssistantError AssistantError::missingServer(fs::path helper) {
  AssistantError error(Kind::missingServer, "Couldn't find Quillmere's server program at " + helper.string() +
                                                ". Build Quillmere again or install it with make install, then "
                                                "try again.");
  error.file_ = std::move(helper);
  return error;
}

// MARK: - AssistantSettings

namespace {

bool isBlank(std::string_view bytes) {
  for (char c : bytes) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

[[noreturn]] void throwCorrupt() {
  throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                      "The data couldn't be read because it isn't in the correct format.");
}

/// The top-level object of configuration bytes: {} for none or blank bytes; throws like update.
Json configurationObject(const std::optional<std::string_view>& config) {
  if (!config || isBlank(*config)) return Json::object();
  Json top = parseJSON(*config);
  if (!top.is_object()) throwCorrupt();
  return top;
}

}  // namespace

Json AssistantSettings::entry(const fs::path& helper) { return Json{{"command", helper.string()}}; }

std::optional<std::string> AssistantSettings::registeredCommand(const std::optional<std::string_view>& config,
                                                                std::string_view key) {
  if (!config) return std::nullopt;
  Json top;
  try {
    top = parseJSON(*config);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
  if (!top.is_object()) return std::nullopt;
  auto map = top.find(key);
  if (map == top.end() || !map->is_object()) return std::nullopt;
  auto server = map->find(serverName);
  if (server == map->end() || !server->is_object()) return std::nullopt;
  auto command = server->find("command");
  if (command == server->end() || !command->is_string()) return std::nullopt;
  return command->get<std::string>();
}

std::string AssistantSettings::update(const std::optional<std::string_view>& config, std::string_view key,
                                      const std::optional<Json>& entry) {
  Json top = configurationObject(config);
  Json map = Json::object();
  if (auto found = top.find(key); found != top.end()) {
    if (!found->is_object()) throwCorrupt();
    map = *found;
  }
  if (entry) {
    map[std::string(serverName)] = *entry;
  } else {
    map.erase(std::string(serverName));
  }
  top[std::string(key)] = std::move(map);
  return writeJSONForAgents(top, true);
}

// MARK: - Careful file writing

namespace {

[[noreturn]] void throwFileError(const std::string& what, const fs::path& path, int error = errno) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

/// The file a path finally names: symbolic links followed one by one (relative targets against the
/// link's folder), so a dangling link is written through too rather than replaced by a file.
fs::path followLinks(fs::path path) {
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return path;
    fs::path target = fs::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

/// What reading a configuration file found.
struct ReadFile {
  std::optional<std::string> bytes;  // nothing: the file does not exist
  std::optional<struct stat> info;   // the file's owner and permissions when it exists
};

/// Reads the whole file; nothing when it does not exist. Any other failure (no permission, a
/// folder in its place) throws, so a file that exists is never taken for a missing one.
ReadFile readExisting(const fs::path& file) {
  // Non-blocking, so a named pipe in the file's place cannot hang the caller; it is refused below.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    throwFileError("cannot read", file);
  }
  ReadFile result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    throwFileError("cannot read", file, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throwFileError("cannot read", file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  result.info = info;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throwFileError("cannot read", file, error);
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  result.bytes = std::move(bytes);
  return result;
}

/// Writes the bytes to a new temporary file beside `file` with the permissions (and, where allowed,
/// the owner) of `like`, flushed to disk; gives its path.
fs::path writeTemporary(const fs::path& file, std::string_view bytes, const std::optional<struct stat>& like) {
  fs::path temporary = file;
  temporary += "." + UUID::random().string() + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, like ? 0600 : 0666);
  if (fd < 0) throwFileError("cannot write", file);
  bool ok = true;
  if (like) {
    // Ownership can only be kept by a privileged writer; the permissions always are.
    if (like->st_uid != ::geteuid() || like->st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd, like->st_uid, like->st_gid);
    }
    ok = ::fchmod(fd, like->st_mode & 07777) == 0;
  }
  const char* cursor = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno != EINTR) ok = false;
    } else {
      cursor += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    throwFileError("cannot write", file, error);
  }
  return temporary;
}

/// Replaces the file's contents atomically: a reader sees the old or the new bytes, never a mix.
void replaceFile(const fs::path& file, std::string_view bytes, const std::optional<struct stat>& like) {
  fs::path temporary = writeTemporary(file, bytes, like);
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throwFileError("cannot write", file, error);
  }
}

/// Creates the file with the bytes unless something already has its name, which is then kept as it
/// is: the first backup holds the user's own configuration, and no later write may replace it.
void createFileOnce(const fs::path& file, std::string_view bytes, const std::optional<struct stat>& like) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(file, error))) return;  // also a link or a folder of that name
  fs::path temporary = writeTemporary(file, bytes, like);
  // A hard link, unlike rename, refuses to replace a file that appeared in the meantime.
  int result = ::link(temporary.c_str(), file.c_str());
  int linkError = errno;
  ::unlink(temporary.c_str());
  if (result != 0 && linkError != EEXIST) throwFileError("cannot write", file, linkError);
}

/// Whether the bytes already hold exactly what the change would leave: the given entry, or no
/// entry at all. False when the bytes cannot be understood (the update then reports them).
bool entryInPlace(const std::optional<std::string_view>& config, std::string_view key,
                  const std::optional<Json>& entry) {
  try {
    Json top = configurationObject(config);
    auto map = top.find(key);
    if (map == top.end()) return !entry;
    if (!map->is_object()) return false;
    auto server = map->find(AssistantSettings::serverName);
    if (server == map->end()) return !entry;
    return entry && *server == *entry;
  } catch (const DecodingError&) {
    return false;
  }
}

bool isExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string percentEncoded(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    bool allowed = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                   byte == '-' || byte == '_' || byte == '.' || byte == '~';
    if (allowed) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

std::string base64Encoded(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      n = (n << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= count ? alphabet[(n >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

/// The text between single quotes for a POSIX shell: each ' becomes '\'' and nothing else is special.
std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

// MARK: - AssistantConnections

AssistantConnections::AssistantConnections(fs::path home, fs::path helper, Run run, OpenLink openLink,
                                           std::optional<fs::path> configHome)
    : home(std::move(home)), helper(std::move(helper)), run(std::move(run)), openLink(std::move(openLink)) {
  if (configHome) {
    this->configHome = std::move(*configHome);
  } else {
#if defined(__APPLE__)
    this->configHome = this->home / "Library/Application Support";
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    this->configHome = xdg && fs::path(xdg).is_absolute() ? fs::path(xdg) : this->home / ".config";
#endif
  }
}

AssistantConnections::Settings AssistantConnections::settings(Assistant assistant) const {
  switch (assistant.value) {
    case Assistant::claudeDesktop: return {configHome / "Claude" / "claude_desktop_config.json", "mcpServers"};
    case Assistant::claudeCode: return {home / ".claude.json", "mcpServers"};
    case Assistant::cursor: return {home / ".cursor" / "mcp.json", "mcpServers"};
    case Assistant::vsCode: return {configHome / "Code" / "User" / "mcp.json", "servers"};
  }
  return {};
}

bool AssistantConnections::isFound(Assistant assistant) const {
  fs::path installed;
  switch (assistant.value) {
    case Assistant::claudeDesktop: installed = configHome / "Claude"; break;
    case Assistant::claudeCode: installed = home / ".claude.json"; break;
    case Assistant::cursor: installed = home / ".cursor"; break;
    case Assistant::vsCode: installed = configHome / "Code" / "User"; break;
  }
  std::error_code error;
  return fs::exists(installed, error);
}

AssistantConnections::State AssistantConnections::state(Assistant assistant) const {
  if (!isFound(assistant)) return State::notFound;
  Settings where = settings(assistant);
  std::optional<std::string> bytes;
  try {
    bytes = readExisting(where.file).bytes;
  } catch (const fs::filesystem_error&) {
    // Unreadable counts as no registration.
  }
  std::optional<std::string> command =
      AssistantSettings::registeredCommand(bytes ? std::optional<std::string_view>(*bytes) : std::nullopt, where.key);
  if (!command) return State::notConnected;
  return *command == helper.string() ? State::connected : State::stale;
}

void AssistantConnections::write(const std::optional<Json>& entry, Assistant assistant) const {
  Settings where = settings(assistant);
  // The assistant's file may be a link into a folder of dotfiles: change what it points at.
  fs::path target = followLinks(where.file);

  ReadFile existing;
  try {
    existing = readExisting(target);
  } catch (const fs::filesystem_error&) {
    // A file that exists but cannot be read must not be taken for a missing one and replaced.
    throw AssistantError::unreadableSettings(where.file);
  }
  std::optional<std::string_view> bytes =
      existing.bytes ? std::optional<std::string_view>(*existing.bytes) : std::nullopt;

  // Nothing to change: the user's file keeps its own layout, and no backup is made.
  if (entryInPlace(bytes, where.key, entry)) return;

  std::string updated;
  try {
    updated = AssistantSettings::update(bytes, where.key, entry);
  } catch (const std::exception&) {
    throw AssistantError::unreadableSettings(where.file);
  }

  fs::create_directories(target.parent_path());
  if (existing.bytes) {
    fs::path backup = where.file;
    backup += ".quillmere-backup";
    createFileOnce(backup, *existing.bytes, existing.info);
  }
  replaceFile(target, updated, existing.info);
}

bool AssistantConnections::hasServer() const { return isExecutableFile(helper); }

AssistantConnections::Outcome AssistantConnections::connect(Assistant assistant) const {
  if (!hasServer()) throw AssistantError::missingServer(helper);
  switch (assistant.value) {
    case Assistant::claudeDesktop:
      write(AssistantSettings::entry(helper), assistant);
      return Outcome::connected;
    case Assistant::claudeCode:
      connectClaudeCode();
      return Outcome::connected;
    case Assistant::cursor:
    case Assistant::vsCode: {
      std::optional<std::string> link = installLink(assistant);
      if (!link || !openLink || !openLink(*link)) throw AssistantError::linkFailed();
      return Outcome::awaitingConfirmation;
    }
  }
  return Outcome::connected;
}

void AssistantConnections::connectClaudeCode() const {
  std::optional<fs::path> claude = findClaude();
  if (!claude) throw AssistantError::noClaudeCommand();
  const std::string name(AssistantSettings::serverName);
  run(claude->string(), {"mcp", "remove", "--scope", "user", name});
  std::optional<ProgramResult> result =
      run(claude->string(), {"mcp", "add", "--transport", "stdio", "--scope", "user", name, "--", helper.string()});
  if (!result) throw AssistantError::commandFailed("it didn't run");
  if (result->status != 0) throw AssistantError::commandFailed(unicode::trimmingWide(result->output));
}

void AssistantConnections::disconnect(Assistant assistant) const {
  if (assistant == Assistant::claudeCode) {
    std::optional<fs::path> claude = findClaude();
    if (!claude) throw AssistantError::noClaudeCommand();
    std::optional<ProgramResult> result =
        run(claude->string(), {"mcp", "remove", "--scope", "user", std::string(AssistantSettings::serverName)});
    if (!result || result->status != 0) throw AssistantError::removalFailed();
    return;
  }
  write(std::nullopt, assistant);
}

void AssistantConnections::repair(Assistant assistant) const {
  if (assistant != Assistant::claudeDesktop && assistant != Assistant::claudeCode) return;
  try {
    State current = state(assistant);
    bool reconnect = current == State::stale || (current == State::notConnected && assistant == Assistant::claudeDesktop);
    if (reconnect) connect(assistant);
  } catch (...) {
    // Repair runs unattended at launch; a failure leaves the registration as it was.
  }
}

std::vector<fs::path> AssistantConnections::temporaryRoots() {
  return {"/Volumes", "/media", "/run/media", "/tmp", "/var/tmp", "/dev/shm"};
}

bool AssistantConnections::isLasting(const fs::path& app, const std::vector<fs::path>& roots) {
  std::string path = standardizedPath(app).string() + "/";
  for (const fs::path& root : roots) {
    std::string prefix = standardizedPath(root).string();
    if (!prefix.ends_with('/')) prefix += '/';
    if (path.starts_with(prefix)) return false;
  }
  if (path.find("/AppTranslocation/") != std::string::npos) return false;
  // An AppImage runs from a mount under a ".mount_<random>" folder that vanishes when it quits.
  if (path.find("/.mount_") != std::string::npos) return false;
  return true;
}

std::optional<std::string> AssistantConnections::installLink(Assistant assistant) const {
  try {
    switch (assistant.value) {
      case Assistant::claudeDesktop:
      case Assistant::claudeCode: return std::nullopt;
      case Assistant::cursor: {
        std::string config = writeJSONForAgents(AssistantSettings::entry(helper));
        return "cursor://anysphere.cursor-deeplink/mcp/install?name=" + std::string(AssistantSettings::serverName) +
               "&config=" + percentEncoded(base64Encoded(config));
      }
      case Assistant::vsCode: {
        Json entry = AssistantSettings::entry(helper);
        entry["name"] = std::string(AssistantSettings::serverName);
        entry["type"] = "stdio";
        return "vscode:mcp/install?" + percentEncoded(writeJSONForAgents(entry));
      }
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<fs::path> AssistantConnections::findClaude() const {
  // The login shell sees the PATH the user set up, which a desktop session may not pass on. The
  // command is a fixed text: nothing from outside reaches the shell.
#if defined(__APPLE__)
  std::string shell = "/bin/zsh";
  const std::vector<fs::path> candidates{home / ".local/bin/claude", "/opt/homebrew/bin/claude",
                                         "/usr/local/bin/claude"};
#else
  std::string shell = "/bin/sh";
  if (const char* value = std::getenv("SHELL"); value && fs::path(value).is_absolute()) shell = value;
  const std::vector<fs::path> candidates{home / ".local/bin/claude", home / ".claude/local/claude",
                                         "/usr/local/bin/claude", "/usr/bin/claude"};
#endif
  if (run) {
    if (std::optional<ProgramResult> result = run(shell, {"-lc", "command -v claude"}); result && result->status == 0) {
      std::string found = unicode::trimmingWide(result->output);
      if (found.starts_with("/") && isExecutableFile(found)) return fs::path(found);
    }
  }
  for (const fs::path& candidate : candidates) {
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string AssistantConnections::claudeCodeCommand() const {
  return "claude mcp add --transport stdio --scope user " + std::string(AssistantSettings::serverName) + " -- " +
         shellQuoted(helper.string());
}

std::string AssistantConnections::claudeCodeRemoveCommand() {
  return "claude mcp remove --scope user " + std::string(AssistantSettings::serverName);
}

std::string AssistantConnections::manualConfig() const {
  try {
    Json config{{"mcpServers", {{std::string(AssistantSettings::serverName), AssistantSettings::entry(helper)}}}};
    return writeJSONForAgents(config, true);
  } catch (const std::exception&) {
    return "";
  }
}

std::optional<AssistantConnections::ProgramResult> AssistantConnections::runProgram(
    const std::string& executable, const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit,
    std::chrono::milliseconds outputGrace) {
  return ChildProcess::run(executable, arguments, timeLimit, outputGrace);
}

AssistantConnections::Run AssistantConnections::programRunner() {
  return [](const std::string& executable, const std::vector<std::string>& arguments) {
    return runProgram(executable, arguments);
  };
}

}  // namespace quillmere
