/*
 * Turns the registration state of the assistants into button looks and texts, builds the window
 * from them and carries clicks out on a worker. Clicks that change a registration reach run(),
 * which sets isWorking_, rebuilds the page with the registration buttons disabled and queues the
 * job. The results come back through a queued call to apply(), which stores messages and
 * preferences, clears isWorking_ and rebuilds again. Controller members are used on the main
 * thread, so workers carry copies and a QPointer tested only after the return. The watch and the
 * launch repair use the same pool without the window.
 */
#include "Start/ConnectAssistants.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Error.hpp"
#include "Platform/Folders.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Platform/Process.hpp"
#include "System/Dialogs.hpp"
#include "System/KeyTexts.hpp"
#include "System/Layouts.hpp"
#include "System/RunningApplications.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace fs = std::filesystem;
using State = AssistantConnections::State;

// MARK: - Decisions

StartStatus startStatus(const AssistantStates& states) {
  // The array is indexed by the assistant's value, so a caller has to fill it by that index, as
  // the static startStatus() does.
  const auto stateOf = [&](Assistant assistant) { return states[assistant.value]; };
  const auto firstIn = [&](State state) -> std::optional<Assistant> {
    for (Assistant assistant : Assistant::allCases)
      if (stateOf(assistant) == state) return assistant;
    return std::nullopt;
  };

  StartStatus status;
  // Both are merged only as a pair: with Claude Desktop, Claude Code and Cursor connected the list
  // is "Claude" and Cursor's name, while Claude Code alone keeps its own name.
  const bool bothClaude =
      stateOf(Assistant::claudeDesktop) == State::connected && stateOf(Assistant::claudeCode) == State::connected;
  if (bothClaude) status.connected.emplace_back("Claude");
  for (Assistant assistant : Assistant::allCases) {
    if (stateOf(assistant) != State::connected) continue;
    if (bothClaude && (assistant == Assistant::claudeDesktop || assistant == Assistant::claudeCode)) continue;
    status.connected.emplace_back(assistant.displayName());
  }

  // The order of these tests is the priority of the offers. One stale assistant wins even while
  // others are connected, and with nothing connected the general text is shown although an
  // installed assistant may have been found.
  if (const auto stale = firstIn(State::stale)) {
    status.offers = {std::string(stale->displayName()) + " · Reconnect", "Other Assistants…"};
  } else if (status.connected.empty()) {
    status.offers = {"Connect your AI assistant"};
  } else if (const auto found = firstIn(State::notConnected)) {
    status.offers = {std::string(found->displayName()) + " found · Connect", "Other Assistants…"};
  } else {
    status.offers = {"Connect Another Assistant…"};
  }
  return status;
}

std::vector<std::string> remember(std::vector<std::string> stored, Assistant assistant, bool connected) {
  const std::string raw(assistant.rawValue());
  // Erasing first keeps each value single and moves a reconnected assistant to the end: {a, b}
  // becomes {b, a} when a is connected, and {b} when it is disconnected.
  std::erase(stored, raw);
  if (connected) stored.push_back(raw);
  return stored;
}

std::vector<Assistant> rememberedAssistants(const std::vector<std::string>& stored) {
  std::vector<Assistant> assistants;
  // A text that names no assistant is left out of the result only; the stored list keeps it,
  // because remember() erases just the value it is given.
  for (const std::string& raw : stored)
    if (const auto assistant = Assistant::fromRawValue(raw)) assistants.push_back(*assistant);
  return assistants;
}

std::string connectMessage(Assistant assistant, AssistantConnections::Outcome outcome) {
  if (outcome == AssistantConnections::Outcome::connected) return "Connected";
  return "Confirm in " + std::string(assistant.displayName()) + ", then come back here";
}

bool keepsMessage(const std::string& message, bool succeeded) {
  // The two literals have to match what the jobs in connectClaude() and rowClicked() and
  // connectMessage() return. A successful job that still awaits confirmation keeps its message,
  // which also brings up "Copy Setup".
  return !((succeeded && message == "Connected") || message == "Not connected");
}

std::string statusText(State state, const std::optional<std::string>& message) {
  if (message) return *message;
  switch (state) {
    case State::notFound:
    case State::notConnected: return "Not connected";
    case State::connected: return "Connected";
    case State::stale: return "Needs reconnecting";
  }
  return "Not connected";
}

ButtonLook claudeButton(const std::vector<State>& found, bool lasting, bool working) {
  // all_of is true for an empty list, which would read as connected; rebuild() calls this only
  // when at least one Claude application was found.
  const bool allConnected = std::all_of(found.begin(), found.end(), [](State state) { return state == State::connected; });
  if (allConnected) return {"Connected to Claude", false};
  return {"Connect to Claude", lasting && !working};
}

std::vector<ButtonLook> rowButtons(State state, bool withButton, bool hasMessage, bool lasting, bool working,
                                   bool removalFailed) {
  std::vector<ButtonLook> buttons;
  if (state == State::connected) {
    buttons.push_back({"Disconnect", !working});
  } else if (withButton) {
    buttons.push_back({state == State::stale ? "Reconnect" : "Connect", lasting && !working});
  }
  // A failed removal leaves the state connected, so the state alone would hide the button: Claude
  // Code then gets "Disconnect" and "Copy Setup", whereas Cursor in the same position gets
  // "Disconnect" alone.
  if (hasMessage && (state != State::connected || removalFailed)) buttons.push_back({"Copy Setup", true});
  return buttons;
}

std::string setupToCopy(const AssistantConnections& connections, Assistant assistant, bool removalFailed) {
  if (assistant != Assistant::claudeCode) return connections.manualConfig();
  return removalFailed ? AssistantConnections::claudeCodeRemoveCommand() : connections.claudeCodeCommand();
}

QString settingsSnippet(const std::string& json) {
  const QString text = QString::fromStdString(json);
  const QChar joiner(0x2060);
  QString shown;
  shown.reserve(text.size() * 2);
  bool inString = false, escaped = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    shown += c;
    // The low half is appended before any joiner can come between the two. `c` still holds the
    // high half, so the tests below match neither a quote, a backslash nor a blank.
    if (c.isHighSurrogate() && i + 1 < text.size()) shown += text[++i];  // one character, never split
    if (!inString) {
      inString = c == u'"';
      // The opening quote is joined to what follows, but the closing one leaves the loop body
      // without a joiner, so a line may break after it. With J for the joiner and N for the
      // no-break space, "a b" becomes "JaJNJbJ".
      if (inString) shown += joiner;
      continue;
    }
    if (escaped) {
      escaped = false;
    } else if (c == u'\\') {
      escaped = true;
    } else if (c == u'"') {
      inString = false;
      continue;
    }
    // Inside the string: no break before its next character or its closing quote, nor at a blank
    // (the layout breaks after a plain one whatever follows it).
    if (c == u' ') shown.back() = QChar(0x00A0);
    shown += joiner;
  }
  return shown;
}

// MARK: - Where the application runs

QString claudeMissingText() {
#ifdef Q_OS_MACOS
  const QString machine = QStringLiteral("this Mac");
#else
  const QString machine = QStringLiteral("this computer");
#endif
  return "Claude isn't on " + machine + " yet. Other assistants found are listed below.";
}

namespace {

// Links open through the desktop, which only the main thread may ask; a worker waits for its answer.
bool openLinkOnMainThread(const std::string& link) {
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  QCoreApplication* application = QCoreApplication::instance();
  if (!url.isValid() || !application) return false;
  // A blocking queued call to the thread it is made from would deadlock, so the main thread opens
  // the link directly.
  if (QThread::currentThread() == application->thread()) return QDesktopServices::openUrl(url);
  bool opened = false;
  // Capturing locals by reference works because this call returns only once the lambda has run.
  // For the same reason the main thread must not wait for a worker that may be opening a link, or
  // each would wait for the other.
  QMetaObject::invokeMethod(
      application, [&opened, &url] { opened = QDesktopServices::openUrl(url); }, Qt::BlockingQueuedConnection);
  return opened;
}

bool userConnected(Assistant assistant) {
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return false;
  const auto stored = preferences->texts(connectedAssistantsKey).value_or(std::vector<std::string>{});
  return std::find(stored.begin(), stored.end(), assistant.rawValue()) != stored.end();
}

void copyToClipboard(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(text));
}

// Waits, without blocking the event loop, until every process has ended or the checks run out,
// then calls `then` once. It belongs to the application, so closing the window does not stop it.
class EndOfProcesses : public QObject {
 public:
  EndOfProcesses(std::vector<std::int64_t> pids, int checks, std::chrono::milliseconds interval,
                 std::function<void()> then)
      : QObject(QCoreApplication::instance()),
        pids_(std::move(pids)),
        checks_(checks),
        interval_(interval),
        then_(std::move(then)) {
    // Even the first check waits for the event loop, so `then` is not called from inside the
    // constructor.
    QTimer::singleShot(0, this, [this] { step(); });
  }

 private:
  void step() {
    const bool ended = std::all_of(pids_.begin(), pids_.end(), [](std::int64_t pid) { return processHasEnded(pid); });
    // made_ counts the waits, not the looks. With 40 checks 250 ms apart there are up to 41 looks
    // and 40 waits, so `then` runs after about 10 seconds even if a process is still there.
    if (ended || made_ >= checks_) {
      then_();
      deleteLater();
      return;
    }
    ++made_;
    QTimer::singleShot(interval_, this, [this] { step(); });
  }

  std::vector<std::int64_t> pids_;
  int checks_;
  int made_ = 0;
  std::chrono::milliseconds interval_;
  std::function<void()> then_;
};

}  // namespace

AssistantSetup AssistantSetup::current() { return {currentExecutablePath().value_or(fs::path()), {}}; }

fs::path AssistantSetup::helper() const { return executable.parent_path() / "quillmere-mcp"; }

bool AssistantSetup::isLasting() const {
  // The empty path of an unknown executable is ruled out here before the folders are compared.
  return !executable.empty() && AssistantConnections::isLasting(executable, temporaryRoots);
}

AssistantConnections AssistantSetup::connections() const {
  return AssistantConnections(Folders::home().value_or(fs::path()), helper(), AssistantConnections::programRunner(),
                              openLinkOnMainThread);
}

QThreadPool& assistantWorkPool() {
  // Deliberately never destroyed: destroying a pool waits for its jobs.
  static QThreadPool* pool = new QThreadPool;
  return *pool;
}

// MARK: - The Claude Desktop watch

ClaudeDesktopWatch::ClaudeDesktopWatch(AssistantSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)) {
  timer_.setInterval(setup_.claude.watchInterval);
  connect(&timer_, &QTimer::timeout, this, &ClaudeDesktopWatch::look);
  timer_.start();
  // The first look need not wait out an interval. It only sets the baseline: running_ starts
  // false, so its finding cannot count as a quit.
  look();
}

void ClaudeDesktopWatch::look() {
  // Walking /proc reads a few files of every process: on a busy machine with hundreds of them that
  // takes long enough to stall the window, so it runs on a worker and a look still under way is not
  // repeated.
  if (std::exchange(looking_, true)) return;
  // The worker gets its own copy of the names and does not touch the watch. The answer is posted
  // to the application, because the watch may be gone by then; `self` is tested on the main
  // thread.
  assistantWorkPool().start([self = QPointer(this), names = setup_.claude.executableNames] {
    const bool running = !runningApplications(names).empty();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, running] {
          if (self) self->saw(running);
        },
        Qt::QueuedConnection);
  });
}

void ClaudeDesktopWatch::saw(bool running) {
  looking_ = false;
  // Only the change from running to gone counts: looks giving true, true, false, false report one
  // quit, at the third. A quit and a new start between two looks go unnoticed.
  const bool quit = running_ && !running;
  running_ = running;
  if (!quit || !userConnected(Assistant::claudeDesktop)) return;
  setup_.connections().repair(Assistant::claudeDesktop);
  emit repaired();
}

// MARK: - Small views

namespace {

// The page's fixed width of 480 less its left and right margins of 24 each; the three have to
// change together.
constexpr int contentWidth = 432;

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, int maximumWidth) {
  auto* label = new QLabel(text);
  // Statuses can carry error texts, which plain text shows literally instead of reading them as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  label->setMaximumWidth(maximumWidth);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// A horizontal line across the content, in the theme's separator colour.
class Separator : public QWidget {
 public:
  Separator() { setFixedSize(contentWidth, 1); }

 protected:
  // The colour is read at every paint, whereas the labels take theirs when made and change only
  // with the next rebuild().
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::current().separator); }
};

QPushButton* button(const ButtonLook& look, bool small = false) {
  auto* made = new QPushButton(plainActionText(QString::fromStdString(look.title)));
  made->setEnabled(look.enabled);
  made->setAutoDefault(false);
  made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (small) made->setFont(systemFont(11));
  return made;
}

}  // namespace

// MARK: - The window

ConnectAssistantsController::ConnectAssistantsController(Dialogs& dialogs, AssistantSetup setup, QObject* parent)
    : QObject(parent), dialogs_(dialogs), setup_(std::move(setup)), window_(std::make_unique<QMainWindow>()) {
  window_->setObjectName("ConnectAssistantsWindow");
  window_->setWindowTitle("Connect AI Assistants");
  window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* page = new QWidget;
  page->setFixedWidth(480);
  content_ = new QVBoxLayout(page);
  content_->setContentsMargins(24, 20, 24, 20);
  content_->setSpacing(12);
  content_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  window_->setCentralWidget(page);
  window_->setFixedSize(480, 420);
}

// Defined here, where QMainWindow is a complete type, as the unique_ptr needs to delete it; the
// header only declares the class.
ConnectAssistantsController::~ConnectAssistantsController() = default;

std::optional<std::string> ConnectAssistantsController::result(Assistant assistant) const {
  const auto found = results_.find(assistant);
  if (found == results_.end()) return std::nullopt;
  return found->second;
}

void ConnectAssistantsController::add(const QString& text) {
  QLabel* label = textLabel(text, systemFont(12), Theme::current().secondary, contentWidth);
  label->setFixedWidth(contentWidth);
  content_->addWidget(label);
}

// Builds one assistant's row from its state on disk, its kept message and the current work flag.
// The row has no parent yet; adding it to content_ gives it one.
QWidget* ConnectAssistantsController::row(const AssistantConnections& connections, Assistant assistant,
                                          bool withButton) {
  const Theme& theme = Theme::current();
  const State state = connections.state(assistant);
  const std::optional<std::string> message = result(assistant);

  auto* row = new QWidget;
  row->setObjectName(QString("row.") + QString::fromUtf8(assistant.rawValue().data(), assistant.rawValue().size()));
  row->setFixedWidth(contentWidth);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  const QString name = QString::fromUtf8(assistant.displayName().data(), assistant.displayName().size());
  texts->addWidget(textLabel(name, systemFont(13, QFont::Medium), theme.label, contentWidth));
  QLabel* status = textLabel(QString::fromStdString(statusText(state, message)), systemFont(11), theme.secondary,
                             withButton ? 280 : contentWidth);
  status->setObjectName("status");
  texts->addWidget(status);
  // The texts take the free width up to their limit, so a status wraps only there.
  layout->addLayout(texts, 1);
  layout->addStretch();

  const bool removalFailed = assistant == Assistant::claudeCode && claudeCodeRemovalFailed_;
  for (const ButtonLook& look :
       rowButtons(state, withButton, message.has_value(), setup_.isLasting(), isWorking_, removalFailed)) {
    // The title alone tells the buttons apart, so it must match the one in rowButtons(); otherwise
    // the button would be wired to rowClicked(), which changes the registration.
    const bool copies = look.title == "Copy Setup";
    QPushButton* made = button(look, !withButton || copies);
    if (copies)
      connect(made, &QPushButton::clicked, this, [this, assistant] { copySetup(assistant); });
    else
      connect(made, &QPushButton::clicked, this, [this, assistant] { rowClicked(assistant); });
    layout->addWidget(made, 0, Qt::AlignVCenter);
  }
  return row;
}

// Replaces the whole page instead of updating it, so a change to any shown state has to be
// followed by a call. Click handlers get here through run() while their own button is still
// emitting clicked, and that button is among those cleared; keep no pointer to a page widget
// across this call.
void ConnectAssistantsController::rebuild() {
  clearLayout(content_);
  const Theme& theme = Theme::current();
  const AssistantConnections connections = setup_.connections();
  const bool lasting = setup_.isLasting();

  content_->addWidget(textLabel("Let your AI assistant draw on your canvas", systemFont(17, QFont::DemiBold),
                                theme.label, contentWidth));
  if (!lasting)
    add("Quillmere is running from a place that goes away: a temporary folder, a removable disk or an "
        "AppImage's mount. Install it with make install, or run it from a lasting folder, then open it from "
        "there. Connecting from here wouldn't last.");

  // The Claude block.
  std::vector<Assistant> claudes;
  std::vector<State> claudeStates;
  for (Assistant assistant : {Assistant(Assistant::claudeDesktop), Assistant(Assistant::claudeCode)}) {
    if (!connections.isFound(assistant)) continue;
    claudes.push_back(assistant);
    claudeStates.push_back(connections.state(assistant));
  }
  if (!claudes.empty()) {
    const ButtonLook look = claudeButton(claudeStates, lasting, isWorking_);
    QPushButton* connectButton = button(look);
    connectButton->setMinimumHeight(34);
    connectButton->setFont(systemFont(14));
    // Measured after the font is set, since the size hint depends on it.
    connectButton->setMinimumWidth(connectButton->sizeHint().width() + 28);
    if (look.title == "Connect to Claude") connectButton->setShortcut(QKeySequence(Qt::Key_Return));
    connect(connectButton, &QPushButton::clicked, this, &ConnectAssistantsController::connectClaude);
    content_->addWidget(connectButton, 0, Qt::AlignLeft);

    QStringList names;
    for (Assistant assistant : claudes)
      names << QString::fromUtf8(assistant.displayName().data(), assistant.displayName().size());
    add("This tells " + names.join(" and ") +
        " where to find Quillmere. Nothing is downloaded, and no password is needed.");
    // Without connect buttons of their own: the button above connects all the Claude applications
    // found.
    for (Assistant assistant : claudes) content_->addWidget(row(connections, assistant, false));

    if (offerRestart_) {
      add("Claude needs restarting to notice. Open Claude Code sessions may need restarting too.");
      if (!runningApplications(setup_.claude.executableNames).empty()) {
        // Restarting repairs the registration, so it waits while other registration work runs.
        QPushButton* restart = button({"Restart Claude", !isWorking_});
        connect(restart, &QPushButton::clicked, this, &ConnectAssistantsController::restartClaude);
        content_->addWidget(restart, 0, Qt::AlignLeft);
      }
    }
  } else {
    add(claudeMissingText());
    QPushButton* get = button({"Get Claude…", true});
    connect(get, &QPushButton::clicked, this, &ConnectAssistantsController::getClaude);
    content_->addWidget(get, 0, Qt::AlignLeft);
  }

  // Other assistants.
  bool separated = false;
  for (Assistant assistant : {Assistant(Assistant::cursor), Assistant(Assistant::vsCode)}) {
    if (!connections.isFound(assistant)) continue;
    // One line goes before the first of these rows, and none when neither assistant is found.
    if (!separated) content_->addWidget(new Separator);
    separated = true;
    content_->addWidget(row(connections, assistant, true));
  }

  content_->addWidget(new Separator);
  QPushButton* other = button({"Other assistant…", true});
  connect(other, &QPushButton::clicked, this, &ConnectAssistantsController::otherAssistant);
  content_->addWidget(other, 0, Qt::AlignLeft);

  // New widgets in a visible window would show only on the next turn of the event loop, and the
  // layout leaves hidden ones out of the size it fits the window to.
  for (int i = 0; i < content_->count(); ++i)
    if (QWidget* widget = content_->itemAt(i)->widget()) widget->show();
  content_->activate();
  // Wrapped labels grow taller as the width shrinks, so the height is asked for at the page's real
  // width.
  const int height = content_->hasHeightForWidth() ? content_->totalHeightForWidth(480)
                                                   : content_->totalSizeHint().height();
  const QWidget* menu = window_->menuWidget();
  // The fixed size covers a menu bar inside the window too: contents of 400 and a visible bar of
  // 25 give 425.
  window_->setFixedSize(480, height + (menu && !menu->isHidden() ? menu->sizeHint().height() : 0));
}

// MARK: - Actions

void ConnectAssistantsController::connectClaude() {
  const AssistantConnections connections = setup_.connections();
  std::vector<Assistant> assistants;
  for (Assistant assistant : {Assistant(Assistant::claudeDesktop), Assistant(Assistant::claudeCode)}) {
    // Stale registrations are included and so get renewed. If nothing is left, run() returns
    // without starting work.
    if (connections.isFound(assistant) && connections.state(assistant) != State::connected)
      assistants.push_back(assistant);
  }
  // "Connected" is a message that apply() drops after a success, so each row goes back to showing
  // its state from disk.
  run(std::move(assistants), true, [](const AssistantConnections& connections, Assistant assistant) {
    connections.connect(assistant);
    return std::string("Connected");
  });
}

void ConnectAssistantsController::rowClicked(Assistant assistant) {
  if (setup_.connections().state(assistant) == State::connected) {
    run({assistant}, false, [](const AssistantConnections& connections, Assistant assistant) {
      connections.disconnect(assistant);
      return std::string("Not connected");
    });
    return;
  }
  // "Connect" and "Reconnect" both come here, since a stale registration is not a connected one.
  run({assistant}, true, [](const AssistantConnections& connections, Assistant assistant) {
    return connectMessage(assistant, connections.connect(assistant));
  });
}

bool ConnectAssistantsController::refuseWithoutServer(const AssistantConnections& connections) {
  if (connections.hasServer()) return false;
  const std::string error = AssistantError::missingServer(connections.helper).localizedDescription();
  dialogs_.alert(window_.get(), {QString::fromStdString(error), {}, {}}, nullptr);
  return true;
}

void ConnectAssistantsController::copySetup(Assistant assistant) {
  const AssistantConnections connections = setup_.connections();
  const bool removalFailed = assistant == Assistant::claudeCode && claudeCodeRemovalFailed_;
  // Removing needs no server; everything else hands out its path.
  if (!removalFailed && refuseWithoutServer(connections)) return;
  copyToClipboard(setupToCopy(connections, assistant, removalFailed));
}

void ConnectAssistantsController::otherAssistant() {
  if (!window_) return;
  const AssistantConnections connections = setup_.connections();
  if (refuseWithoutServer(connections)) return;
  const std::string config = connections.manualConfig();
  Dialogs::Alert alert{"Connect another assistant",
                       "Quillmere works with any assistant that supports MCP. Paste these details into its MCP "
                       "settings:\n\n" +
                           settingsSnippet(config),
                       {"Copy", "Done"},
                       std::nullopt,
                       Dialogs::Alert::Icon::information};
  // The answer is an index into the button list above, 0 being "Copy". `config` is captured by
  // value, so the callback does not depend on this function still running.
  dialogs_.alert(window_.get(), alert, [config](int chosen) {
    if (chosen == 0) copyToClipboard(config);
  });
}

void ConnectAssistantsController::getClaude() { QDesktopServices::openUrl(QUrl(claudeDownload)); }

void ConnectAssistantsController::restartClaude() {
  const std::vector<RunningApplication> running = runningApplications(setup_.claude.executableNames);
  std::vector<std::int64_t> asked;
  for (const RunningApplication& application : running) {
    askToTerminate(application.pid);
    asked.push_back(application.pid);
  }
  // Cleared before the rebuild so that the offer disappears from the page at once, also when
  // nothing turns out to be running.
  offerRestart_ = false;
  rebuild();
  // The path to start again comes from a running process, so with none there is nothing to launch,
  // and front() below needs an entry.
  if (running.empty()) return;
  // Errors of the restart are not reported: after the last check the repair and the start are
  // tried regardless, and a start that fails is ignored.
  new EndOfProcesses(std::move(asked), setup_.claude.restartChecks, setup_.claude.restartInterval,
                     [setup = setup_, launch = running.front().launchPath] {
                       // The registration is repaired before the start, so that the new process
                       // can find it. The copied setup lets this happen even after the controller
                       // is gone.
                       setup.connections().repair(Assistant::claudeDesktop);
                       startDetached(launch);
                     });
}

// MARK: - Background work

void ConnectAssistantsController::run(std::vector<Assistant> assistants, bool connected, Job job) {
  // A request made during other work is dropped, not queued, and an empty one ends here too;
  // neither emits workFinished().
  if (assistants.empty() || isWorking_) return;
  isWorking_ = true;
  rebuild();
  assistantWorkPool().start([self = QPointer(this), setup = setup_, assistants = std::move(assistants), connected,
                             job = std::move(job)] {
    std::vector<Result> results;
    for (Assistant assistant : assistants) {
      // Each assistant has its own try, so when Claude Desktop fails Claude Code is still
      // attempted and both results are reported. Exceptions must not leave the pool's job, which
      // is why the last handler takes those of any type.
      try {
        results.push_back({assistant, job(setup.connections(), assistant), true});
      } catch (const std::exception& error) {
        results.push_back({assistant, localizedDescription(error), false});
      } catch (...) {
        results.push_back({assistant, "The connection failed.", false});
      }
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, results = std::move(results), connected] {
          if (self) self->apply(results, connected);
        },
        Qt::QueuedConnection);
  });
}

void ConnectAssistantsController::apply(const std::vector<Result>& results, bool connected) {
  for (const Result& result : results) {
    if (keepsMessage(result.message, result.succeeded))
      results_[result.assistant] = result.message;
    else
      results_.erase(result.assistant);
    // Set only by a failed disconnect. Any later result for Claude Code, even a failed connect,
    // clears it, and "Copy Setup" goes back to the command that adds the server.
    if (result.assistant == Assistant::claudeCode) claudeCodeRemovalFailed_ = !connected && !result.succeeded;
    if (!result.succeeded) continue;
    // Success means that the job did not throw. A connection still awaiting the user's
    // confirmation is therefore remembered too and takes part in later repairs.
    rememberInPreferences(result.assistant, connected);
    if (connected && result.assistant == Assistant::claudeDesktop) offerRestart_ = true;
  }
  // Cleared before the rebuild, which would otherwise draw the buttons disabled, and before
  // onChange and the signal, so that a listener can start new work.
  isWorking_ = false;
  rebuild();
  if (onChange) onChange();
  emit workFinished();
}

void ConnectAssistantsController::rememberInPreferences(Assistant assistant, bool connected) {
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return;
  preferences->update([&](PreferencesFile::Entries& entries) {
    std::vector<std::string> stored;
    if (const auto found = entries.find(connectedAssistantsKey); found != entries.end()) {
      // An entry of another type counts as an empty list and is replaced by one.
      if (const auto* list = std::get_if<std::vector<std::string>>(&found->second)) stored = *list;
    }
    entries[connectedAssistantsKey] = remember(std::move(stored), assistant, connected);
  });
}

// MARK: - Without the window

StartStatus ConnectAssistantsController::startStatus(const AssistantSetup& setup) {
  const AssistantConnections connections = setup.connections();
  AssistantStates states{};
  for (Assistant assistant : Assistant::allCases) states[assistant.value] = connections.state(assistant);
  // Qualified because the member of the same name hides the free function here.
  return quillmere::startStatus(states);
}

bool ConnectAssistantsController::repairConnections(const AssistantSetup& setup) {
  if (!setup.isLasting() || !setup.connections().hasServer()) return false;
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return false;
  std::vector<Assistant> assistants =
      rememberedAssistants(preferences->texts(connectedAssistantsKey).value_or(std::vector<std::string>{}));
  if (assistants.empty()) return false;
  // The caller gets true as soon as the job is queued, which says nothing about whether the
  // repairs succeed.
  assistantWorkPool().start([setup, assistants = std::move(assistants)] {
    const AssistantConnections connections = setup.connections();
    for (Assistant assistant : assistants) connections.repair(assistant);
  });
  return true;
}

ClaudeDesktopWatch* ConnectAssistantsController::watchClaudeDesktop(const AssistantSetup& setup) {
  if (!setup.isLasting()) return nullptr;
  // The application owns the watch, so callers must not delete it as their own.
  return new ClaudeDesktopWatch(setup, QCoreApplication::instance());
}

}  // namespace quillmere
