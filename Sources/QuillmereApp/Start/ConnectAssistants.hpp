// The window "Connect AI Assistants" and the work around it that runs without the window: the
// start window's summary of the connections, the repair of the user's registrations at launch and
// the repair of Claude Desktop's registration whenever Claude Desktop quits.
//
// The window shows each assistant's state, connects, reconnects and disconnects, copies the setup
// for assistants set up by hand and restarts Claude Desktop after it was connected. Registration
// work runs one job at a time on a worker thread, each job with a fresh AssistantConnections; its
// results come back to the main thread and change the preference "connectedAssistants" only when
// they succeeded. That preference records what the user connected here, and drives the repairs. What
// the window decides lives in the plain functions below, tested as tables.
#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Agent/Assistants/AssistantConnections.hpp"

class QMainWindow;
class QThreadPool;
class QVBoxLayout;
class QWidget;

namespace quillmere {

class Dialogs;
class PreferencesFile;

/// What the start window's status line shows: the assistants connected (by display name) and the
/// next steps offered (one or two texts).
struct StartStatus {
  std::vector<std::string> connected;
  std::vector<std::string> offers;
  friend bool operator==(const StartStatus&, const StartStatus&) = default;
};

// MARK: - Decisions, as plain functions

/// The states of the four assistants, in the order of Assistant::allCases.
using AssistantStates = std::array<AssistantConnections::State, 4>;

/// The start window's summary. Connected: the display names of the connected assistants in order,
/// Claude Desktop and Claude Code replaced by one "Claude", first, when both are connected. Offers:
/// the first stale assistant gives "<name> · Reconnect" and "Other Assistants…"; with nothing
/// connected and nothing stale, "Connect your AI assistant"; with something connected, the first
/// installed and unregistered one gives "<name> found · Connect" and "Other Assistants…", else
/// "Connect Another Assistant…".
StartStatus startStatus(const AssistantStates& states);

/// The preference holding the raw values of the assistants the user connected here, each once, in
/// the order they were last connected.
inline constexpr char connectedAssistantsKey[] = "connectedAssistants";

/// `stored` without any occurrence of the assistant's raw value, then with it appended once when
/// `connected`.
std::vector<std::string> remember(std::vector<std::string> stored, Assistant assistant, bool connected);
/// The assistants `stored` names, in order; texts naming none are skipped.
std::vector<Assistant> rememberedAssistants(const std::vector<std::string>& stored);

/// The message a connect job gives for the outcome: "Connected", or "Confirm in <name>, then come
/// back here" when the assistant asks the user to confirm.
std::string connectMessage(Assistant assistant, AssistantConnections::Outcome outcome);
/// Whether a finished job's message stays on screen as the assistant's status: all but a
/// successful "Connected" and any "Not connected", which show the state instead.
bool keepsMessage(const std::string& message, bool succeeded);
/// The status text of a row: the kept message when there is one, else "Not connected",
/// "Connected" or "Needs reconnecting" by state.
std::string statusText(AssistantConnections::State state, const std::optional<std::string>& message);

/// A button as the window shows it.
struct ButtonLook {
  std::string title;
  bool enabled = true;
  friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

/// The Claude block's button from the states of the Claude applications found: "Connect to Claude",
/// enabled only from a lasting location while no work runs, as long as one is not connected; else
/// "Connected to Claude", disabled.
ButtonLook claudeButton(const std::vector<AssistantConnections::State>& found, bool lasting, bool working);
/// A row's buttons in order. With a button (Cursor, VS Code): "Disconnect" when connected (enabled
/// while no work runs), "Reconnect" when stale, else "Connect" (those two also need a lasting
/// location). Without (the Claude applications): "Disconnect" only when connected. Either way
/// "Copy Setup", always enabled, while a message is kept and the state is not connected, or after
/// a removal failed that the user can make by hand (`removalFailed`).
std::vector<ButtonLook> rowButtons(AssistantConnections::State state, bool withButton, bool hasMessage,
                                   bool lasting, bool working, bool removalFailed = false);
/// What "Copy Setup" copies: for Claude Code its command line that adds the server, or after its
/// removal failed the one that removes it; for the others the configuration to paste by hand.
std::string setupToCopy(const AssistantConnections& connections, Assistant assistant, bool removalFailed);

/// Settings as the "Connect another assistant" alert shows them: `json` with each of its strings held
/// whole, a word joiner (U+2060, which draws nothing) between each two of its characters and its
/// blanks no-break spaces, so a label wraps the text only between tokens, never inside a path. "Copy"
/// still copies `json` itself.
QString settingsSnippet(const std::string& json);

/// "Claude isn't on this computer yet. Other assistants found are listed below.": the machine named
/// as the desktop names it ("this Mac" on macOS).
QString claudeMissingText();

// MARK: - Where the application runs

/// How Claude Desktop is recognised among the running processes, and the timings of its watch and
/// its restart. Tests shorten them.
struct ClaudeDesktopProcesses {
  /// File names of Claude Desktop's executable (/proc/<pid>/exe).
  std::vector<std::string> executableNames{"claude-desktop", "Claude"};
  /// How often the watch looks whether Claude Desktop runs.
  std::chrono::milliseconds watchInterval{2000};
  /// A restart checks at most this often whether Claude Desktop has quit, this far apart.
  int restartChecks = 40;
  std::chrono::milliseconds restartInterval{250};
};

/// The application's place and what it registers. `current()` describes this process.
struct AssistantSetup {
  /// The application's executable; the server program `quillmere-mcp` sits beside it, where every
  /// build (its bin/ folder) and `make install` ($PREFIX/bin) put it.
  std::filesystem::path executable;
  ClaudeDesktopProcesses claude;
  /// The folders whose contents do not last (`AssistantConnections::isLasting`); tests name their own.
  std::vector<std::filesystem::path> temporaryRoots = AssistantConnections::temporaryRoots();

  static AssistantSetup current();
  /// The server program registered with the assistants; only ever registered when it is an
  /// executable file (`AssistantConnections::hasServer`).
  std::filesystem::path helper() const;
  /// Whether registrations made from here keep working (false when the executable is unknown).
  bool isLasting() const;
  /// A fresh connections value for the user's home folder: the program runner, and links opened by
  /// the desktop on the main thread (asked for from a worker with a blocking queued call).
  AssistantConnections connections() const;
};

/// The pool that runs registration work. It lives as long as the process and is never waited for at
/// exit, so quitting never waits out a slow `claude` program.
QThreadPool& assistantWorkPool();

// MARK: - The Claude Desktop watch

/// Looks every `watchInterval`, on a worker, whether Claude Desktop runs and, when it went from running
/// to gone and the user connected it here, repairs its registration on the main thread.
class ClaudeDesktopWatch : public QObject {
  Q_OBJECT
 public:
  explicit ClaudeDesktopWatch(AssistantSetup setup, QObject* parent = nullptr);
  /// Whether Claude Desktop ran at the last look.
  bool sawRunning() const { return running_; }

 signals:
  /// Claude Desktop quit and its registration was repaired.
  void repaired();

 private:
  void look();
  /// Takes in a look's finding, on the main thread.
  void saw(bool running);

  AssistantSetup setup_;
  QTimer timer_;
  bool running_ = false;
  bool looking_ = false;
};

// MARK: - The window

class ConnectAssistantsController : public QObject {
  Q_OBJECT
 public:
  /// `dialogs` must outlive the controller.
  explicit ConnectAssistantsController(Dialogs& dialogs, AssistantSetup setup = AssistantSetup::current(),
                                       QObject* parent = nullptr);
  ~ConnectAssistantsController() override;

  QMainWindow* window() const { return window_.get(); }
  /// Rebuilds the contents from the assistants' state on disk now.
  void rebuild();
  /// Called after every finished piece of registration work.
  std::function<void()> onChange;

  // The actions of the buttons.
  void connectClaude();
  void rowClicked(Assistant assistant);
  void copySetup(Assistant assistant);
  void otherAssistant();
  void getClaude();
  void restartClaude();

  bool isWorking() const { return isWorking_; }
  bool offersRestart() const { return offerRestart_; }
  /// The message kept for the assistant, shown as its status.
  std::optional<std::string> result(Assistant assistant) const;

  /// The page from which Claude Desktop is downloaded.
  static constexpr char claudeDownload[] = "https://claude.ai/download";

  /// The connection summary for the start window.
  static StartStatus startStatus(const AssistantSetup& setup = AssistantSetup::current());
  /// Repairs, on a worker thread in the stored order, the registrations the user made here; nothing
  /// from a place where registrations would not last or without the server program, so a working
  /// registration never gives way to a missing program. True when work was started.
  static bool repairConnections(const AssistantSetup& setup = AssistantSetup::current());
  /// Starts the Claude Desktop watch for the life of the application; nothing (and no watch) from a
  /// place where registrations would not last.
  static ClaudeDesktopWatch* watchClaudeDesktop(const AssistantSetup& setup = AssistantSetup::current());

 signals:
  /// A job's results were applied.
  void workFinished();

 private:
  /// Gives the message shown for the assistant, or throws.
  using Job = std::function<std::string(const AssistantConnections&, Assistant)>;
  struct Result {
    Assistant assistant;
    std::string message;
    bool succeeded;
  };

  void run(std::vector<Assistant> assistants, bool connected, Job job);
  void apply(const std::vector<Result>& results, bool connected);
  void add(const QString& text);
  /// Without the server program, tells so in an alert and gives true: nothing naming it is handed out.
  bool refuseWithoutServer(const AssistantConnections& connections);
  QWidget* row(const AssistantConnections& connections, Assistant assistant, bool withButton);
  static void rememberInPreferences(Assistant assistant, bool connected);

  Dialogs& dialogs_;
  AssistantSetup setup_;
  std::unique_ptr<QMainWindow> window_;
  QVBoxLayout* content_ = nullptr;
  std::unordered_map<Assistant, std::string> results_;
  /// Claude Code, after its removal failed: its row offers the command line that removes it.
  bool claudeCodeRemovalFailed_ = false;
  bool offerRestart_ = false;
  bool isWorking_ = false;
};

}  // namespace quillmere
