// Agent/Assistants holds the registration of the server with assistant applications and the names people see for assistants.
//
// Registering the server with assistant applications (Claude Desktop, Claude Code, Cursor, VS Code):
// where each keeps its configuration, whether it is installed and connected to this copy of the
// server, connecting, disconnecting and repairing, the install links of Cursor and VS Code, the
// texts for setting one up by hand, and the child-program runner (the one way the system starts
// another program: the open-in-application action, Claude Code's `claude` tool).
//
// Configuration files are rewritten only when the server's entry really changes: pretty-printed with
// sorted keys, every other key kept, through a symbolic link rather than replacing it, with the
// file's permissions, and after the first original has been kept beside it as a backup that later
// writes never replace. Nothing here keeps state: every call reads the files afresh.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ChildProcess.hpp"
#include "Platform/Error.hpp"
#include "Platform/JSON.hpp"

namespace quillmere {

/// One of the assistant applications the server can be registered with. Equality and hashing go
/// by the case; the application stores the raw value in its preferences.
struct Assistant {
  enum Case : std::uint8_t { claudeDesktop, claudeCode, cursor, vsCode };

  constexpr Assistant(Case value) : value(value) {}  // NOLINT: converts like an enumeration
  Case value;

  /// The four, in the order claudeDesktop, claudeCode, cursor, vsCode.
  static const std::array<Assistant, 4> allCases;
  /// Exactly "claudeDesktop", "claudeCode", "cursor" or "vsCode" (case-sensitive); nothing else.
  static std::optional<Assistant> fromRawValue(std::string_view rawValue);

  /// The case name, e.g. "vsCode".
  std::string_view rawValue() const;
  /// "Claude Desktop", "Claude Code", "Cursor", "VS Code".
  std::string_view displayName() const;

  friend constexpr bool operator==(Assistant, Assistant) = default;
};

/// Why registering or removing the server failed. The localized description (also what()) is the
/// sentence the application's alert shows.
class AssistantError : public LocalizedError {
 public:
  enum class Kind { unreadableSettings, commandFailed, noClaudeCommand, linkFailed, missingServer };

  /// "<file name> couldn't be read, so it was left as it was. You can add Quillmere by hand."
  static AssistantError unreadableSettings(std::filesystem::path file);
  /// "Claude Code refused the connection: <text>"
  static AssistantError commandFailed(std::string text);
  /// "Claude Code couldn't remove the connection.": a failed removal, of the kind commandFailed
  /// with the text "couldn't remove the connection".
  static AssistantError removalFailed();
  /// "Couldn't find the claude program. You can copy the command and run it yourself."
  static AssistantError noClaudeCommand();
  /// "The assistant's install link didn't open. You can add Quillmere by hand."
  static AssistantError linkFailed();
  /// "Couldn't find Quillmere's server program at <path>. Build Quillmere again or install it with
  /// make install, then try again."
  static AssistantError missingServer(std::filesystem::path helper);

  Kind kind() const { return kind_; }
  /// unreadableSettings: the configuration file that was left alone; missingServer: the server
  /// program that is not there.
  const std::filesystem::path& file() const { return file_; }
  /// commandFailed: what the claude program said, or why it gave nothing.
  const std::string& text() const { return text_; }

  std::string localizedDescription() const override { return what(); }

  /// Equal when case and payload are equal.
  friend bool operator==(const AssistantError& a, const AssistantError& b) {
    return a.kind_ == b.kind_ && a.file_ == b.file_ && a.text_ == b.text_;
  }

 private:
  AssistantError(Kind kind, std::string description) : LocalizedError(std::move(description)), kind_(kind) {}

  Kind kind_;
  std::filesystem::path file_;
  std::string text_;
};

/// Reading and changing the server's entry in an assistant's configuration bytes.
struct AssistantSettings {
  /// "quillmere": the key of the server's entry in every server map and the name given to Claude Code.
  static constexpr std::string_view serverName = "quillmere";

  /// The entry written for a server executable: {"command": path}, no other keys.
  static Json entry(const std::filesystem::path& helper);

  /// The text at <key>.quillmere.command of the configuration; nothing for no bytes, bytes that
  /// are not JSON, or any other shape. Never throws.
  static std::optional<std::string> registeredCommand(const std::optional<std::string_view>& config,
                                                      std::string_view key);

  /// The configuration with <key>.quillmere set to `entry` (replacing an earlier entry whole), or
  /// removed without one; the server map is kept also when it becomes empty. Empty bytes, or bytes
  /// of spaces, tabs and line breaks only, count as {}. Every other key survives as parsed; the
  /// result is pretty-printed with sorted keys and "/" unescaped. Throws DecodingError
  /// (dataCorrupted) for bytes that are not JSON, a top level that is not an object, or a value
  /// under `key` that is not an object.
  static std::string update(const std::optional<std::string_view>& config, std::string_view key,
                            const std::optional<Json>& entry);
};

/// The server's registration with the assistants under one home folder. A value, copied freely.
struct AssistantConnections {
  /// The exit status and the merged standard output and error of a finished program.
  using ProgramResult = ChildProcess::Result;
  /// Runs a child program (executable path, arguments) and waits; nothing when it did not start or
  /// did not finish in time. May be called from any thread.
  using Run = std::function<std::optional<ProgramResult>(const std::string&, const std::vector<std::string>&)>;
  /// Asks the desktop to open a link; true when it accepted. May be called from any thread.
  using OpenLink = std::function<bool(const std::string&)>;

  enum class State {
    notFound,      // the assistant is not installed
    notConnected,  // installed, no entry "quillmere"
    connected,     // the entry's command is the path of `helper`
    stale,         // an entry names another command, as after the application was moved
  };

  enum class Outcome {
    connected,             // the registration is in place
    awaitingConfirmation,  // a link was opened; the user confirms in the assistant
  };

  /// Where an assistant keeps its server map: the file and the key of the map in it.
  struct Settings {
    std::filesystem::path file;
    std::string key;
    friend bool operator==(const Settings&, const Settings&) = default;
  };

  /// `configHome` defaults to $XDG_CONFIG_HOME when that is an absolute path, else home/.config
  /// (on macOS home/Library/Application Support).
  AssistantConnections(std::filesystem::path home, std::filesystem::path helper, Run run, OpenLink openLink,
                       std::optional<std::filesystem::path> configHome = std::nullopt);

  /// The folder under which the assistants' files are looked up (the user's home folder).
  std::filesystem::path home;
  /// The server executable to register; its path is the registered command.
  std::filesystem::path helper;
  Run run;
  OpenLink openLink;
  /// The per-user configuration folder (Claude Desktop's and VS Code's files live under it).
  std::filesystem::path configHome;

  /// Claude Desktop: <config>/Claude/claude_desktop_config.json, Claude Code: ~/.claude.json,
  /// Cursor: ~/.cursor/mcp.json (all "mcpServers"); VS Code: <config>/Code/User/mcp.json ("servers").
  Settings settings(Assistant assistant) const;
  /// Whether the assistant's installation path (<config>/Claude, ~/.claude.json, ~/.cursor,
  /// <config>/Code/User) exists, as a file or folder.
  bool isFound(Assistant assistant) const;
  /// Read from the configuration file alone (also for Claude Code); runs no program, never throws.
  State state(Assistant assistant) const;

  /// Whether `helper` is an executable file. Nothing else is ever registered: an assistant would
  /// fail to start it without a word why.
  bool hasServer() const;

  /// Claude Desktop: writes the entry; Claude Code: `claude mcp remove` then `claude mcp add`;
  /// Cursor and VS Code: opens the install link and writes nothing (awaitingConfirmation). Throws
  /// AssistantError, or std::filesystem::filesystem_error when a folder or file cannot be written;
  /// without `hasServer()`, missingServer before any file is touched, program run or link opened.
  Outcome connect(Assistant assistant) const;
  /// Removes the entry from the file, or for Claude Code runs `claude mcp remove`. Throws like connect.
  void disconnect(Assistant assistant) const;
  /// For Claude Desktop and Claude Code when installed: connects again when the entry names another
  /// command; with no entry connects Claude Desktop only. Does nothing for Cursor and VS Code, and
  /// nothing without `hasServer()`, so a working registration never gives way to a missing program.
  /// Never throws.
  void repair(Assistant assistant) const;

  /// Where removable disks and temporary folders are mounted: /Volumes, /media, /run/media, /tmp,
  /// /var/tmp and /dev/shm.
  static std::vector<std::filesystem::path> temporaryRoots();
  /// Whether a registration made from an application at `app` keeps working: not below one of
  /// `roots` (the removable and temporary mounts unless told otherwise), inside an AppImage's mount
  /// (a ".mount_" folder) or a translocated copy ("/AppTranslocation/").
  static bool isLasting(const std::filesystem::path& app,
                        const std::vector<std::filesystem::path>& roots = temporaryRoots());

  /// Cursor's and VS Code's install links for `helper`; nothing for the others.
  std::optional<std::string> installLink(Assistant assistant) const;
  /// The claude program: the login shell's ($SHELL, else /bin/sh) `command -v claude`, run as an
  /// argument vector with that fixed text; then ~/.local/bin, ~/.claude/local, /usr/local/bin and
  /// /usr/bin. Nothing when none is an executable file. Never throws.
  std::optional<std::filesystem::path> findClaude() const;

  /// The command line a user can run to register the server with Claude Code; the path is quoted
  /// for a POSIX shell, so no path can break it or run code.
  std::string claudeCodeCommand() const;
  /// The command line a user can run to remove the server from Claude Code.
  static std::string claudeCodeRemoveCommand();
  /// {"mcpServers": {"quillmere": {"command": path}}}, pretty-printed with sorted keys.
  std::string manualConfig() const;

  /// Runs the program at `executable` (an absolute path, no shell, no search of PATH) with
  /// `arguments`, standard input from /dev/null, standard output and error in one pipe, no other
  /// descriptors inherited. Nothing when it cannot start or is still running after `timeLimit`
  /// (it is then asked to terminate); once it has exited, at most `outputGrace` more for its
  /// output, which is empty when a program it started still holds the pipe. Never throws.
  static std::optional<ProgramResult> runProgram(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds timeLimit = std::chrono::seconds(30),
                                                 std::chrono::milliseconds outputGrace = std::chrono::seconds(1));
  /// runProgram with its standard limits, as a `Run`.
  static Run programRunner();

 private:
  /// Rewrites one assistant's file with the entry set or removed; see the file comment.
  void write(const std::optional<Json>& entry, Assistant assistant) const;
  void connectClaudeCode() const;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::Assistant> {
  std::size_t operator()(quillmere::Assistant assistant) const noexcept {
    return std::hash<int>()(static_cast<int>(assistant.value));
  }
};
