// The connect-assistants window: its decisions as tables, then the real window on the offscreen
// platform against the assistants' files in the test's private HOME, a fake `claude` program that
// writes what the real one would, a link handler standing in for Cursor, and a fake Claude Desktop
// process for the restart and the watch. The window runs as the application of this build, whose
// server sits beside it, or as one whose server is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QThreadPool>
#include <QUrl>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/ChildProcess.hpp"
#include "Platform/Folders.hpp"
#include "Platform/Process.hpp"
#include "Platform/PreferencesFile.hpp"
#include "ScriptedDialogs.hpp"
#include "Start/ConnectAssistants.hpp"
#include "System/RunningApplications.hpp"
#include "System/Theme.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using State = AssistantConnections::State;

// MARK: - Decisions

TEST(ConnectAssistantsDecisions, StartStatusSummarisesTheFourStates) {
  // Short names keep each row of the table to four states, in the order the struct gives.
  constexpr State none = State::notFound, off = State::notConnected, on = State::connected, stale = State::stale;
  struct Case {
    const char* name;
    AssistantStates states;  // Claude Desktop, Claude Code, Cursor, VS Code
    StartStatus status;
  };
  // The first list names what is connected, the second what is offered. A stale assistant is
  // offered first, then, if something is connected, an installed one; the first in order wins, so
  // {stale, on, stale, none} offers Claude Desktop and not Cursor. With neither, the offer is
  // "Connect Another Assistant…". With nothing connected and nothing stale, it is the first step,
  // installed or not.
  const Case cases[] = {
      {"nothing installed", {none, none, none, none}, {{}, {"Connect your AI assistant"}}},
      {"installed but nothing connected still offers the first step", {off, off, off, off}, {{}, {"Connect your AI assistant"}}},
      {"nothing connected, a stale one", {off, stale, none, stale}, {{}, {"Claude Code · Reconnect", "Other Assistants…"}}},
      {"Claude Code alone", {none, on, none, none}, {{"Claude Code"}, {"Connect Another Assistant…"}}},
      {"both Claude applications are one Claude", {on, on, none, none}, {{"Claude"}, {"Connect Another Assistant…"}}},
      {"Claude first, then the others", {on, on, on, on}, {{"Claude", "Cursor", "VS Code"}, {"Connect Another Assistant…"}}},
      {"one Claude keeps its own name", {on, off, on, none}, {{"Claude Desktop", "Cursor"}, {"Claude Code found · Connect", "Other Assistants…"}}},
      {"connected, the first installed one offered", {none, none, on, off}, {{"Cursor"}, {"VS Code found · Connect", "Other Assistants…"}}},
      {"a stale one goes before an installed one", {off, none, on, stale}, {{"Cursor"}, {"VS Code · Reconnect", "Other Assistants…"}}},
      {"the first stale in order", {stale, on, stale, none}, {{"Claude Code"}, {"Claude Desktop · Reconnect", "Other Assistants…"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(startStatus(c.states), c.status);
  }
}

// The name is taken out wherever it occurs and, if connected, put at the end. {"cursor", "vsCode",
// "cursor"} with cursor connected becomes {"vsCode"} and then {"vsCode", "cursor"}. Names this
// build does not know are left in place.
TEST(ConnectAssistantsDecisions, RememberKeepsEachAssistantOnceInTheOrderLastConnected) {
  using List = std::vector<std::string>;
  struct Case {
    const char* name;
    List stored;
    Assistant assistant;
    bool connected;
    List expected;
  };
  const Case cases[] = {
      {"first connection", {}, Assistant::cursor, true, {"cursor"}},
      {"appended after the others", {"cursor"}, Assistant::claudeDesktop, true, {"cursor", "claudeDesktop"}},
      {"connected again moves to the end", {"cursor", "vsCode"}, Assistant::cursor, true, {"vsCode", "cursor"}},
      {"duplicates collapse", {"cursor", "vsCode", "cursor"}, Assistant::cursor, true, {"vsCode", "cursor"}},
      {"disconnected leaves", {"claudeCode", "cursor", "claudeCode"}, Assistant::claudeCode, false, {"cursor"}},
      {"disconnecting one never stored", {"cursor"}, Assistant::vsCode, false, {"cursor"}},
      {"unknown names stay", {"somethingElse"}, Assistant::vsCode, true, {"somethingElse", "vsCode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remember(c.stored, c.assistant, c.connected), c.expected);
  }
  // Reading the list back takes exact names alone: a different capital, an empty entry or a
  // trailing space is skipped, and the order of the rest is kept.
  EXPECT_EQ(rememberedAssistants({"vsCode", "ClaudeDesktop", "", "claudeDesktop", "cursor "}),
            (std::vector<Assistant>{Assistant::vsCode, Assistant::claudeDesktop}));
}

// A result is dropped when the row's state already says the same. "Connected" is dropped after a
// success but kept after a failure, where the state would not explain it; "Not connected" is
// dropped either way. A request to confirm is kept although it counts as a success, because the
// user still has something to do.
TEST(ConnectAssistantsDecisions, WhichResultsStayAsMessages) {
  const std::string confirm = connectMessage(Assistant::vsCode, AssistantConnections::Outcome::awaitingConfirmation);
  EXPECT_EQ(confirm, "Confirm in VS Code, then come back here");
  EXPECT_EQ(connectMessage(Assistant::cursor, AssistantConnections::Outcome::connected), "Connected");
  struct Case {
    std::string message;
    bool succeeded;
    bool kept;
  };
  const Case cases[] = {
      {"Connected", true, false},
      {"Not connected", true, false},
      {"Not connected", false, false},
      {confirm, true, true},
      {"Connected", false, true},  // an error that happens to read so stays an error
      {AssistantError::noClaudeCommand().localizedDescription(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + (c.succeeded ? " (succeeded)" : " (failed)"));
    EXPECT_EQ(keepsMessage(c.message, c.succeeded), c.kept);
  }
}

// A kept message wins over the state, even over "Connected". An assistant that was not found reads
// the same as one that is not connected.
TEST(ConnectAssistantsDecisions, StatusTextIsTheKeptMessageElseTheState) {
  struct Case {
    State state;
    std::optional<std::string> message;
    std::string text;
  };
  const Case cases[] = {
      {State::notFound, std::nullopt, "Not connected"},
      {State::notConnected, std::nullopt, "Not connected"},
      {State::connected, std::nullopt, "Connected"},
      {State::stale, std::nullopt, "Needs reconnecting"},
      {State::connected, "Confirm in Cursor, then come back here", "Confirm in Cursor, then come back here"},
      {State::notConnected, "Couldn't find the claude program.", "Couldn't find the claude program."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(statusText(c.state, c.message), c.text);
  }
}

// Connecting needs a lasting location and no work under way. Disconnecting needs only the second,
// since it writes no path that could go stale.
TEST(ConnectAssistantsDecisions, ButtonsByStateLocationAndWork) {
  constexpr State off = State::notConnected, on = State::connected, stale = State::stale;
  struct ClaudeCase {
    const char* name;
    std::vector<State> found;
    bool lasting, working;
    ButtonLook look;
  };
  // The title changes to "Connected to Claude" once each state found is connected. A single
  // unconnected one, as in {off, on}, keeps the button on offer.
  const ClaudeCase claude[] = {
      {"one to connect", {off, on}, true, false, {"Connect to Claude", true}},
      {"a stale one is connected again", {stale}, true, false, {"Connect to Claude", true}},
      {"while working", {off}, true, true, {"Connect to Claude", false}},
      {"from a temporary place", {off}, false, false, {"Connect to Claude", false}},
      {"all connected", {on, on}, true, false, {"Connected to Claude", false}},
  };
  for (const ClaudeCase& c : claude) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(claudeButton(c.found, c.lasting, c.working), c.look);
  }

  using Looks = std::vector<ButtonLook>;
  // withButton says whether the row may offer to connect. It is false for the Claude rows, which
  // leave that to the large button but still offer "Disconnect". "Copy Setup" appears with a
  // message while not connected, and stays enabled during work because it changes nothing.
  struct RowCase {
    const char* name;
    State state;
    bool withButton, hasMessage, lasting, working;
    Looks looks;
  };
  const RowCase rows[] = {
      {"connect", off, true, false, true, false, {{"Connect", true}}},
      {"reconnect", stale, true, false, true, false, {{"Reconnect", true}}},
      {"disconnect", on, true, false, true, false, {{"Disconnect", true}}},
      {"disconnect from a temporary place", on, true, false, false, false, {{"Disconnect", true}}},
      {"connect from a temporary place", off, true, false, false, false, {{"Connect", false}}},
      {"reconnect from a temporary place", stale, true, false, false, false, {{"Reconnect", false}}},
      {"everything waits for work", on, true, false, true, true, {{"Disconnect", false}}},
      {"connect waits for work", off, true, false, true, true, {{"Connect", false}}},
      {"a message offers the setup", off, true, true, true, true, {{"Connect", false}, {"Copy Setup", true}}},
      {"no setup once connected", on, true, true, true, false, {{"Disconnect", true}}},
      {"a Claude row: nothing to connect", off, false, false, true, false, {}},
      {"a stale Claude row", stale, false, true, true, false, {{"Copy Setup", true}}},
      {"a connected Claude row", on, false, true, true, false, {{"Disconnect", true}}},
  };
  for (const RowCase& c : rows) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rowButtons(c.state, c.withButton, c.hasMessage, c.lasting, c.working), c.looks);
  }
  // A failed removal that can be made by hand offers its command while still connected.
  EXPECT_EQ(rowButtons(on, false, true, true, false, true), (Looks{{"Disconnect", true}, {"Copy Setup", true}}));
  // The flag for a removal by hand does nothing by itself: without a message the row shows just
  // "Disconnect".
  EXPECT_EQ(rowButtons(on, false, false, true, false, true), (Looks{{"Disconnect", true}}));
}

// The last argument of setupToCopy says whether the message is about a failed removal. Claude Code
// then gets the command that removes the entry in place of the one that adds it. The other three
// have no command, so they get the same settings text in both cases.
TEST(ConnectAssistantsDecisions, CopySetupCopiesWhatTheMessageSpeaksOf) {
  const AssistantConnections connections("/home/jo", "/opt/Quillmere/bin/quillmere-mcp", {}, {});
  EXPECT_EQ(setupToCopy(connections, Assistant::claudeCode, false), connections.claudeCodeCommand());
  EXPECT_EQ(setupToCopy(connections, Assistant::claudeCode, true), "claude mcp remove --scope user quillmere");
  // The inner Assistant(...) turns the enumerators into Assistant objects, so the loop variable
  // has the members of the class.
  for (Assistant assistant : {Assistant(Assistant::claudeDesktop), Assistant(Assistant::cursor), Assistant(Assistant::vsCode)}) {
    SCOPED_TRACE(std::string(assistant.rawValue()));
    EXPECT_EQ(setupToCopy(connections, assistant, false), connections.manualConfig());
    EXPECT_EQ(setupToCopy(connections, assistant, true), connections.manualConfig());
  }
}

// The settings shown for another assistant once wrapped inside the server's path. Laid out as a
// word-wrapping label lays it out, at widths far narrower than the path, every string stays on one
// line: the text breaks only between tokens, and it reads (and copies) as the settings themselves.
TEST(ConnectAssistantsDecisions, TheSettingsSnippetWrapsOnlyBetweenTokens) {
  const auto settingsFor = [](const std::string& helper) {
    return AssistantConnections("/home/jo", helper, {}, {}).manualConfig();
  };
  // The third text holds what the scan below could trip over: escaped quotes, an escaped backslash
  // and a character that takes two UTF-16 units.
  const std::string cases[] = {
      settingsFor("/opt/Quillmere/bin/quillmere-mcp"),
      settingsFor("/home/someone/Applications/Quillmere Beta-2/some/deep/folder/build-release/bin/quillmere-mcp"),
      "{\"a\": [\"x \\\"quoted\\\" \\\\ slash\", \"wide \U0001F600 face/with-a-hyphen\"], \"b\": 12}",
  };
  const QFont font = systemFont(12);
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    const QString shown = settingsSnippet(json);
    // The snippet adds word joiners (U+2060) and swaps spaces inside strings for no-break spaces
    // (U+00A0), which keep the layout from breaking there. Undoing both must give the JSON back
    // exactly, so nothing else was changed.
    EXPECT_EQ(QString(shown).remove(QChar(0x2060)).replace(QChar(0x00A0), u' ').toStdString(), json);
    // The strings of the settings, quotes included.
    QStringList strings;
    const QString plain = QString::fromStdString(json);
    // Collects the quoted strings. On a backslash the inner scan moves on by two, so in "x
    // \"quoted\"" the escaped quotes do not end the string; it stops at the first bare quote.
    for (qsizetype i = 0; i < plain.size(); ++i) {
      if (plain[i] != u'"') continue;
      qsizetype end = i + 1;
      while (end < plain.size() && plain[end] != u'"') end += plain[end] == u'\\' ? 2 : 1;
      strings << plain.mid(i, end - i + 1);
      // The loop's own increment then steps past the closing quote, which would otherwise be taken
      // for the start of another string.
      i = end;
    }
    ASSERT_FALSE(strings.isEmpty());
    qreal widest = 0;
    // The widest string sets the second width. There each string fits on a line, while at 40 a
    // long one has to overflow its line instead of being broken.
    for (const QString& string : strings) widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(string));
    // Narrower than every string, and just wide enough for the widest: a key and its value part.
    for (const qreal width : {40.0, widest + 8}) {
      SCOPED_TRACE(width);
      // Line by line, as a label lays out each paragraph.
      QStringList lines;
      // QTextLayout lays out a single paragraph, so the text is split at its line breaks first.
      for (const QString& paragraph : shown.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // createLine returns an invalid line once the paragraph is used up. The width has to be
        // set before the line's start and length are read, as it decides how much text the line
        // takes.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
          line.setLineWidth(width);
          lines << paragraph.mid(line.textStart(), line.textLength())
                       .remove(QChar(0x2060))
                       .replace(QChar(0x00A0), u' ');
        }
        layout.endLayout();
      }
      // More lines than the text has by itself means that the layout did wrap. Without this the
      // check below could pass on text that was never broken.
      EXPECT_GT(lines.size(), QString::fromStdString(json).count(u'\n') + 1) << "it wraps";
      for (const QString& string : strings) {
        const bool whole =
            std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(string); });
        EXPECT_TRUE(whole) << string.toStdString() << " is split across " << lines.join("|").toStdString();
      }
    }
  }
}

// MARK: - The window on real files

// Opens links of one scheme in place of the assistant that would handle them.
class LinkCatcher : public QObject {
  Q_OBJECT
 public:
  QStringList links;
 public slots:
  // Qt calls this slot by its name, as registered with setUrlHandler(scheme, object, "open"). That
  // needs Q_OBJECT and the .moc include at the end of this file, and a new name here has to be
  // given there too.
  void open(const QUrl& url) { links << url.toString(); }
};

// A file that does not exist reads as an empty string.
std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// text is on disk before the next line runs.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Runs the window against real settings files under HOME. SetUp clears the remembered assistants;
// install and the register helpers lay down what a test needs; TearDown deletes it again. HOME
// therefore has to be one made for the tests: ~/.claude.json, ~/.cursor and the Claude and Code
// folders are removed whoever wrote them.
class ConnectAssistantsWindowTest : public ::testing::Test {
 protected:
  const fs::path home = Folders::home().value();
  const fs::path configHome = Folders::configHome().value();
  const fs::path claudeDesktopFile = configHome / "Claude/claude_desktop_config.json";
  testing::ScriptedDialogs dialogs;

  // Claude Desktop is a copy of the fake program named for this test process alone, so that tests
  // running side by side never see, or end, one another's.
  static fs::path fakeClaudeDesktop() {
    // The copy is made at the first call and found again by later ones. Since setupAt calls this
    // while the fixture's members are built, each test has its copy before its body starts.
    const fs::path copy = fs::temp_directory_path() / ("quillmere-fake-claude-" + std::to_string(::getpid())) /
                          ("FakeClaudeDesktop-" + std::to_string(::getpid()));
    if (!fs::exists(copy)) {
      fs::create_directories(copy.parent_path());
      fs::copy_file(QUILLMERE_FAKE_CLAUDE_DESKTOP, copy);
    }
    return copy;
  }

  // The only temporary folder the installations below know of is this test's own, so that whether
  // one lasts never depends on where the repository was cloned (/tmp, /var/tmp or a mount).
  static fs::path temporaryRoot() {
    return fs::temp_directory_path() / ("quillmere-temporary-" + std::to_string(::getpid()));
  }
  static AssistantSetup setupAt(const fs::path& executable) {
    // The last member lists the temporary folders. A program below one of them does not count as
    // lasting.
    AssistantSetup setup{executable, {}, {temporaryRoot()}};
    // Running copies are looked up by file name, so the process id in that name keeps the search
    // to this test's own fake.
    setup.claude.executableNames = {fakeClaudeDesktop().filename().string()};
    // Short intervals let the watch and the restart notice a process ending within moments, so the
    // tests need not wait long.
    setup.claude.watchInterval = std::chrono::milliseconds(20);
    setup.claude.restartInterval = std::chrono::milliseconds(20);
    return setup;
  }
  // The application of this build: the server sits beside it in the build's bin/ folder.
  const AssistantSetup lasting = setupAt(QUILLMERE_APP_PROGRAM);
  // Nothing is ever put at this path. Lying below the temporary root is enough to make the setup a
  // passing one.
  const AssistantSetup temporary = setupAt(temporaryRoot() / "Quillmere/quillmere");

  void SetUp() override { preferences().remove(connectedAssistantsKey); }

  // This build's two programs linked into a lasting folder of their own (beside the test program),
  // from which the server can be removed.
  static fs::path programs() {
    // The folder lies beside the test program and not below temporaryRoot(), so the copy counts as
    // lasting.
    return currentExecutablePath().value().parent_path() / ("programs-" + std::to_string(::getpid())) / "bin";
  }
  static AssistantSetup separateCopy() {
    // Can be called again: it puts back whichever link is gone and leaves the other alone. A test
    // uses this to bring the server back after removing it.
    fs::create_directories(programs());
    for (const auto& [name, target] : {std::pair<const char*, const char*>{"quillmere", QUILLMERE_APP_PROGRAM},
                                       std::pair<const char*, const char*>{"quillmere-mcp", QUILLMERE_MCP_PROGRAM}}) {
      // symlink_status looks at the link itself, so a link is seen even if its target is gone.
      // create_symlink would throw on a name already taken.
      if (!fs::exists(fs::symlink_status(programs() / name))) fs::create_symlink(target, programs() / name);
    }
    return setupAt(programs() / "quillmere");
  }

  // Claude Desktop and Claude Code registered with this build's server: working registrations of
  // another copy, which nothing may change while this copy lacks its server.
  std::string registerWorkingCopy() {
    // The command is the lasting setup's server, not the one of separateCopy(), so to that copy
    // these registrations are stale. The text is returned so that a test can compare the files
    // with it afterwards.
    const std::string working =
        R"({"mcpServers": {"quillmere": {"command": ")" + lasting.helper().string() + R"("}}})";
    install(Assistant::claudeDesktop);
    write(claudeDesktopFile, working);
    write(home / ".claude.json", working);
    // The fake is there so that a wrong call would leave a trace in claude-calls.txt.
    installFakeClaude();
    return working;
  }

  // The whole suite may share one HOME when run as one process.
  void TearDown() override {
    // Comes first: a job still running on the pool could write a settings file again after it was
    // deleted.
    assistantWorkPool().waitForDone();
    // This also removes the fake's folder, so the next fixture makes a fresh copy.
    fs::remove_all(fakeClaudeDesktop().parent_path());
    fs::remove_all(programs().parent_path());
    for (const fs::path& path : {configHome / "Claude", configHome / "Code", home / ".cursor", home / ".claude.json",
                                 home / ".local/bin/claude", home / "claude-calls.txt"})
      fs::remove_all(path);
    preferences().remove(connectedAssistantsKey);
  }

  static PreferencesFile preferences() { return ProjectDirectory::defaults().value(); }
  // A list that was never stored reads as empty, the same as one whose last entry was taken out.
  static std::vector<std::string> remembered() {
    return preferences().texts(connectedAssistantsKey).value_or(std::vector<std::string>{});
  }

  // Leaves just the trace by which an assistant is found, a folder or an empty settings file, with
  // no registration. Its state is then "not connected". For Claude Code this overwrites
  // ~/.claude.json, so a registration has to be written after it.
  void install(Assistant assistant) {
    switch (assistant.value) {
      case Assistant::claudeDesktop: fs::create_directories(configHome / "Claude"); break;
      case Assistant::claudeCode: write(home / ".claude.json", "{}"); break;
      case Assistant::cursor: fs::create_directories(home / ".cursor"); break;
      case Assistant::vsCode: fs::create_directories(configHome / "Code/User"); break;
    }
  }

  // A `claude` that records its calls and keeps ~/.claude.json as the real one would.
  void installFakeClaude() {
    // The calls look like "mcp add ... <server>", so $2 is the action. The empty loop over the
    // arguments leaves the last one in $last, and that becomes the registered command. Each call
    // is logged first, whatever it does.
    const fs::path program = home / ".local/bin/claude";
    write(program,
          "#!/bin/sh\n"
          "echo \"$*\" >> \"$HOME/claude-calls.txt\"\n"
          "if [ \"$2\" = add ]; then\n"
          "  for last; do :; done\n"
          "  printf '{\"mcpServers\": {\"quillmere\": {\"command\": \"%s\"}}}\\n' \"$last\" > \"$HOME/.claude.json\"\n"
          "elif [ \"$2\" = remove ]; then\n"
          "  printf '{\"mcpServers\": {}}\\n' > \"$HOME/.claude.json\"\n"
          "fi\n");
    // A file written through a stream is not executable, and the program could not be started
    // without this.
    fs::permissions(program, fs::perms::owner_all);
  }

  void registerElsewhere() {
    // The command names a program other than the setup's own server, which makes the registration
    // stale.
    write(claudeDesktopFile, R"({"mcpServers": {"quillmere": {"command": "/elsewhere/quillmere-mcp"}}})");
  }

  // Asks the settings files through new connections, not the window, so a test sees what was
  // really written.
  static State stateOf(const AssistantSetup& setup, Assistant assistant) {
    return setup.connections().state(assistant);
  }

  // The lookups below go by isVisible(), so the window has to be shown and its events handled
  // before they find anything.
  static void show(ConnectAssistantsController& controller) {
    controller.rebuild();
    controller.window()->show();
    QCoreApplication::processEvents();
  }

  static void waitForWork(ConnectAssistantsController& controller) {
    // The wait keeps the event loop running, which a job needs when a step of it has to happen on
    // the main thread. A failed ASSERT here leaves this helper only; the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 60000));
    QCoreApplication::processEvents();
  }

  static QWidget* rowOf(ConnectAssistantsController& controller, Assistant assistant) {
    // Rows are found by object name, "row." and the assistant's raw value, such as "row.cursor".
    // The value is passed with its length, so it need not end in a null.
    const QString name = QString("row.") + QString::fromUtf8(assistant.rawValue().data(), assistant.rawValue().size());
    for (QWidget* row : controller.window()->findChildren<QWidget*>(name))
      if (row->isVisible()) return row;
    return nullptr;
  }

  // A null parent gives null, so the result of rowOf can be passed straight in. Tests look buttons
  // up again after each job rather than keep pointers across a rebuild.
  static QPushButton* buttonIn(QWidget* parent, const QString& title) {
    if (!parent) return nullptr;
    for (QPushButton* button : parent->findChildren<QPushButton*>())
      if (button->isVisible() && button->text() == title) return button;
    return nullptr;
  }

  // An assistant without a visible row gives an empty string. A visible row must have a label
  // named "status".
  static QString statusOf(ConnectAssistantsController& controller, Assistant assistant) {
    QWidget* row = rowOf(controller, assistant);
    return row ? row->findChild<QLabel*>("status")->text() : QString();
  }

  static QStringList texts(ConnectAssistantsController& controller) {
    QStringList found;
    for (QLabel* label : controller.window()->findChildren<QLabel*>())
      if (label->isVisible()) found << label->text();
    return found;
  }
};

// Follows a connection that ends outside the application. The link is opened and Cursor is
// remembered at once, although its settings file does not exist yet; the row keeps asking for the
// confirmation. When the file then appears, the state alone changes the buttons.
TEST_F(ConnectAssistantsWindowTest, ConnectingCursorLeavesTheConfirmationAndCopySetupAndRecordsCursor) {
  install(Assistant::cursor);
  LinkCatcher cursor;
  QDesktopServices::setUrlHandler("cursor", &cursor, "open");
  ConnectAssistantsController controller(dialogs, lasting);
  show(controller);
#ifdef Q_OS_MACOS
  EXPECT_TRUE(texts(controller).contains("Claude isn't on this Mac yet. Other assistants found are listed below."));
#else
  EXPECT_TRUE(
      texts(controller).contains("Claude isn't on this computer yet. Other assistants found are listed below."));
#endif
  EXPECT_EQ(statusOf(controller, Assistant::cursor), "Not connected");

  QPushButton* connect = buttonIn(rowOf(controller, Assistant::cursor), "Connect");
  ASSERT_NE(connect, nullptr);
  connect->click();
  // The click starts the job and returns. The job needs the main thread to open the link, so it
  // cannot be done before waitForWork lets events run.
  EXPECT_TRUE(controller.isWorking());
  EXPECT_FALSE(buttonIn(rowOf(controller, Assistant::cursor), "Connect")->isEnabled());
  waitForWork(controller);
  // Qt keeps a plain pointer to the handler, so it has to be unset before the local catcher goes
  // away.
  QDesktopServices::unsetUrlHandler("cursor");

  ASSERT_EQ(cursor.links.size(), 1);
  EXPECT_TRUE(cursor.links[0].startsWith("cursor://anysphere.cursor-deeplink/mcp/install?name=quillmere&config="));
  EXPECT_EQ(statusOf(controller, Assistant::cursor), "Confirm in Cursor, then come back here");
  QPushButton* copy = buttonIn(rowOf(controller, Assistant::cursor), "Copy Setup");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(remembered(), std::vector<std::string>{"cursor"});

  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), lasting.connections().manualConfig());

  // Cursor writes its own file once the user confirms: the message stays, "Copy Setup" goes.
  write(home / ".cursor/mcp.json", R"({"mcpServers": {"quillmere": {"command": ")" + lasting.helper().string() + R"("}}})");
  // The test changed the file behind the window's back, so it asks for the rebuild itself.
  controller.rebuild();
  QCoreApplication::processEvents();
  EXPECT_EQ(statusOf(controller, Assistant::cursor), "Confirm in Cursor, then come back here");
  // The message is still there, but the state is now connected, and a connected row offers no
  // setup.
  EXPECT_EQ(buttonIn(rowOf(controller, Assistant::cursor), "Copy Setup"), nullptr);
  EXPECT_NE(buttonIn(rowOf(controller, Assistant::cursor), "Disconnect"), nullptr);
}

TEST_F(ConnectAssistantsWindowTest, ASecondActionWhileWorkingIsDropped) {
  install(Assistant::cursor);
  install(Assistant::vsCode);
  LinkCatcher links;
  QDesktopServices::setUrlHandler("cursor", &links, "open");
  QDesktopServices::setUrlHandler("vscode", &links, "open");
  ConnectAssistantsController controller(dialogs, lasting);
  // Counts finished jobs, so a second one that was queued instead of dropped would show as a count
  // of 2.
  QSignalSpy finished(&controller, &ConnectAssistantsController::workFinished);
  show(controller);

  // The link waits for the main thread, so the first job cannot finish before the second click.
  controller.rowClicked(Assistant::cursor);
  ASSERT_TRUE(controller.isWorking());
  for (QPushButton* button : controller.window()->findChildren<QPushButton*>()) {
    if (!button->isVisible()) continue;
    SCOPED_TRACE(button->text().toStdString());
    // These two buttons start no job on the assistants, so they stay usable while the others wait.
    const bool copiesOrInforms = button->text() == "Other assistant…" || button->text() == "Get Claude…";
    EXPECT_EQ(button->isEnabled(), copiesOrInforms);
  }
  controller.rowClicked(Assistant::vsCode);
  controller.connectClaude();
  waitForWork(controller);
  // Gives a job that was wrongly kept for later the time to start and be counted.
  QTest::qWait(50);
  QDesktopServices::unsetUrlHandler("cursor");
  QDesktopServices::unsetUrlHandler("vscode");

  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(links.links.size(), 1);
  EXPECT_EQ(remembered(), std::vector<std::string>{"cursor"});
  // The dropped click leaves no trace: no result, no link and no entry in the list.
  EXPECT_EQ(controller.result(Assistant::vsCode), std::nullopt);
  EXPECT_EQ(statusOf(controller, Assistant::vsCode), "Not connected");
}

// Goes through the main path on real files: one click connects both Claude applications, the
// registered program is run, and the window and the start status follow. Then Claude Code alone is
// disconnected, and Claude Desktop must keep its registration and the offer to restart.
TEST_F(ConnectAssistantsWindowTest, ConnectToClaudeConnectsBothAndOffersTheRestart) {
  install(Assistant::claudeDesktop);
  install(Assistant::claudeCode);
  installFakeClaude();
  int changes = 0;
  ConnectAssistantsController controller(dialogs, lasting);
  controller.onChange = [&changes] { ++changes; };
  show(controller);
  EXPECT_TRUE(texts(controller).contains(
      "This tells Claude Desktop and Claude Code where to find Quillmere. Nothing is downloaded, and no password is "
      "needed."));
  EXPECT_EQ(ConnectAssistantsController::startStatus(lasting), (StartStatus{{}, {"Connect your AI assistant"}}));

  QPushButton* connect = buttonIn(controller.window(), "Connect to Claude");
  ASSERT_NE(connect, nullptr);
  EXPECT_TRUE(connect->isEnabled());
  connect->click();
  waitForWork(controller);

  // One notice for the whole job, although two assistants were connected.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(stateOf(lasting, Assistant::claudeDesktop), State::connected);
  EXPECT_EQ(stateOf(lasting, Assistant::claudeCode), State::connected);
  // From the build tree, the registered program is the server the build put beside the
  // application, and it runs: it ends cleanly at the end of its input.
  EXPECT_EQ(lasting.helper(), fs::path(QUILLMERE_MCP_PROGRAM));
  for (const fs::path& file : {claudeDesktopFile, home / ".claude.json"}) {
    SCOPED_TRACE(file.string());
    const std::optional<std::string> command = AssistantSettings::registeredCommand(contents(file), "mcpServers");
    // An ASSERT because the lines below use the command: a missing registration must stop the test
    // here.
    ASSERT_EQ(command, lasting.helper().string());
    EXPECT_EQ(::access(command->c_str(), X_OK), 0);
    // Run without arguments. A registration that merely looks right but names a program that
    // cannot start would fail here.
    const auto ran = ChildProcess::run(*command, {}, std::chrono::seconds(30), std::chrono::seconds(1));
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->status, 0) << ran->output;
  }
  EXPECT_EQ(remembered(), (std::vector<std::string>{"claudeDesktop", "claudeCode"}));
  // "Connected" after a success is not kept as a message; the row says it by its state.
  EXPECT_EQ(controller.result(Assistant::claudeDesktop), std::nullopt);
  EXPECT_TRUE(controller.offersRestart());
  EXPECT_TRUE(texts(controller).contains(
      "Claude needs restarting to notice. Open Claude Code sessions may need restarting too."));
  EXPECT_EQ(buttonIn(controller.window(), "Restart Claude"), nullptr);  // Claude Desktop is not running
  QPushButton* connected = buttonIn(controller.window(), "Connected to Claude");
  ASSERT_NE(connected, nullptr);
  EXPECT_FALSE(connected->isEnabled());
  EXPECT_EQ(statusOf(controller, Assistant::claudeCode), "Connected");
  EXPECT_EQ(ConnectAssistantsController::startStatus(lasting), (StartStatus{{"Claude"}, {"Connect Another Assistant…"}}));

  // Claude Code's row disconnects through the program; the restart offer stays.
  QPushButton* disconnect = buttonIn(rowOf(controller, Assistant::claudeCode), "Disconnect");
  ASSERT_NE(disconnect, nullptr);
  disconnect->click();
  waitForWork(controller);
  EXPECT_EQ(stateOf(lasting, Assistant::claudeCode), State::notConnected);
  EXPECT_EQ(remembered(), std::vector<std::string>{"claudeDesktop"});
  EXPECT_EQ(statusOf(controller, Assistant::claudeCode), "Not connected");
  EXPECT_TRUE(controller.offersRestart());
  // The two calls stand on neighbouring lines of the log, the removal first: connecting clears an
  // earlier registration of that name before it adds the new one.
  EXPECT_NE(contents(home / "claude-calls.txt").find("mcp remove --scope user quillmere\nmcp add --transport stdio"),
            std::string::npos);

  controller.copySetup(Assistant::claudeCode);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), lasting.connections().claudeCodeCommand());
}

// "[1, 2]" is valid JSON but a list, so there is no place in it for a server entry. The connection
// must fail, leave the file as it was and keep the remembered list, which is filled beforehand to
// show that it is not rewritten.
TEST_F(ConnectAssistantsWindowTest, AFailedConnectLeavesConnectedAssistantsAsItWas) {
  install(Assistant::claudeDesktop);
  write(claudeDesktopFile, "[1, 2]");
  preferences().set(connectedAssistantsKey, std::vector<std::string>{"cursor"});
  ConnectAssistantsController controller(dialogs, lasting);
  show(controller);
  buttonIn(controller.window(), "Connect to Claude")->click();
  waitForWork(controller);

  const std::string error = AssistantError::unreadableSettings(claudeDesktopFile).localizedDescription();
  EXPECT_EQ(controller.result(Assistant::claudeDesktop), error);
  EXPECT_EQ(statusOf(controller, Assistant::claudeDesktop).toStdString(), error);
  EXPECT_EQ(remembered(), std::vector<std::string>{"cursor"});
  EXPECT_FALSE(controller.offersRestart());
  EXPECT_EQ(contents(claudeDesktopFile), "[1, 2]");
  // The failed row offers the settings for pasting by hand.
  QPushButton* copy = buttonIn(rowOf(controller, Assistant::claudeDesktop), "Copy Setup");
  ASSERT_NE(copy, nullptr);
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), lasting.connections().manualConfig());
  // The failure is no reason to refuse another try.
  EXPECT_TRUE(buttonIn(controller.window(), "Connect to Claude")->isEnabled());
}

TEST_F(ConnectAssistantsWindowTest, OtherAssistantSheetCopiesTheDetails) {
  ConnectAssistantsController controller(dialogs, lasting);
  show(controller);
  buttonIn(controller.window(), "Other assistant…")->click();
  ASSERT_EQ(dialogs.alerts.size(), 1u);
  // This refers to the entry in the queue, and answerAlert takes that entry out. The checks on it
  // therefore come before the first answer.
  const Dialogs::Alert& alert = dialogs.alerts.front().alert;
  const std::string config = lasting.connections().manualConfig();
  EXPECT_EQ(dialogs.alerts.front().window, controller.window());
  EXPECT_EQ(alert.message, "Connect another assistant");
  EXPECT_EQ(alert.informativeText.toStdString(),
            "Quillmere works with any assistant that supports MCP. Paste these details into its MCP settings:\n\n" +
                settingsSnippet(config).toStdString());
  EXPECT_EQ(alert.buttons, (QStringList{"Copy", "Done"}));
  EXPECT_EQ(alert.icon, Dialogs::Alert::Icon::information);
  // A known text on the clipboard shows whether an answer copied anything. Button 1 is "Done" and
  // must leave it; button 0 is "Copy".
  QGuiApplication::clipboard()->setText("before");
  dialogs.answerAlert(1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  buttonIn(controller.window(), "Other assistant…")->click();
  dialogs.answerAlert(0);
  // The alert shows the snippet with its invisible joiners, but the copy is the plain settings
  // text, ready to paste.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), config);
}

// MARK: - Claude Desktop running, quitting and restarting

class FakeClaudeDesktop {
 public:
  // The variable is set in this process and inherited by the child. It stays set, so a copy that
  // the window starts later writes to the same log.
  FakeClaudeDesktop(const fs::path& program, const fs::path& log) {
    qputenv("QUILLMERE_FAKE_CLAUDE_LOG", QByteArray::fromStdString(log.string()));
    process_.start(QString::fromStdString(program.string()), {});
    started_ = process_.waitForStarted(10000);
  }
  ~FakeClaudeDesktop() {
    // Kills and then waits, so the fake is gone before the next step looks for running copies,
    // even when a test stopped half way.
    process_.kill();
    process_.waitForFinished(5000);
  }
  bool started() const { return started_; }
  std::int64_t pid() const { return process_.processId(); }
  // Asks the process to end, as opposed to the kill in the destructor.
  void quit() { process_.terminate(); }

 private:
  QProcess process_;
  bool started_ = false;
};

// The fake's lines: a process id, then what its standard input, output and error were.
std::vector<std::vector<std::string>> loggedLines(const fs::path& log) {
  // Splits each line at white space. A log that does not exist yet gives no lines, so tests can
  // poll it from the start.
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  return lines;
}

// One id for each start, in order, so the size of the list tells how often the fake was started.
std::vector<std::int64_t> loggedPids(const fs::path& log) {
  std::vector<std::int64_t> pids;
  for (const auto& line : loggedLines(log)) pids.push_back(std::stoll(line.at(0)));
  return pids;
}

// Runs the restart with a real process: connect while the fake runs, spoil the registration,
// click, and follow the log until a second copy reports itself. By then the old process has ended
// and the registration is this setup's again.
TEST_F(ConnectAssistantsWindowTest, RestartClaudeEndsClaudeDesktopRepairsAndStartsItAgain) {
  const fs::path log = home / "fake-claude.log";
  // An old log would spoil the count of starts that the waits below rely on.
  fs::remove(log);
  install(Assistant::claudeDesktop);
  FakeClaudeDesktop claude(fakeClaudeDesktop(), log);
  ASSERT_TRUE(claude.started());
  // A started process has not necessarily written its line yet, so the log is polled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loggedPids(log).size() == 1; }, 10000));
  const std::vector<RunningApplication> running = runningApplications(lasting.claude.executableNames);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].pid, claude.pid());
  EXPECT_EQ(running[0].executable, fakeClaudeDesktop());

  ConnectAssistantsController controller(dialogs, lasting);
  show(controller);
  EXPECT_EQ(buttonIn(controller.window(), "Restart Claude"), nullptr);
  controller.connectClaude();
  waitForWork(controller);
  QPushButton* restart = buttonIn(controller.window(), "Restart Claude");
  ASSERT_NE(restart, nullptr);

  // Another copy registers itself meanwhile: the restart puts this one back.
  registerElsewhere();
  restart->click();
  QCoreApplication::processEvents();
  // The offer goes away with the click, before the new process is up, so it cannot be clicked
  // twice.
  EXPECT_FALSE(controller.offersRestart());
  EXPECT_EQ(buttonIn(controller.window(), "Restart Claude"), nullptr);
  EXPECT_FALSE(texts(controller).contains(
      "Claude needs restarting to notice. Open Claude Code sessions may need restarting too."));

  ASSERT_TRUE(QTest::qWaitFor([&] { return loggedPids(log).size() == 2; }, 10000));
  const std::int64_t restarted = loggedPids(log)[1];
  // Started as the desktop would: none of this application's standard streams.
  EXPECT_EQ(loggedLines(log)[1], (std::vector<std::string>{std::to_string(restarted), "/dev/null", "/dev/null",
                                                            "/dev/null"}));
  EXPECT_TRUE(processHasEnded(claude.pid()));
  // The second copy was started by the window and not by a QProcess of this test, so nothing here
  // ends it by itself; the test kills it below.
  EXPECT_FALSE(processHasEnded(restarted));
  EXPECT_EQ(stateOf(lasting, Assistant::claudeDesktop), State::connected);
  ::kill(static_cast<pid_t>(restarted), SIGKILL);
  fs::remove(log);
}

// The fake runs and quits twice under the same watch. The first time the stored list is empty, so
// the foreign registration stays stale; the second time the list names Claude Desktop, so quitting
// puts this setup's server back.
TEST_F(ConnectAssistantsWindowTest, TheWatchRepairsClaudeDesktopWhenItQuitsOnlyWhenConnectedHere) {
  const fs::path log = home / "fake-claude.log";
  install(Assistant::claudeDesktop);
  ClaudeDesktopWatch* watch = ConnectAssistantsController::watchClaudeDesktop(lasting);
  ASSERT_NE(watch, nullptr);
  // The watch is handed over as a plain pointer, and this takes care of deleting it. The spy is
  // declared later and so goes first.
  std::unique_ptr<ClaudeDesktopWatch> owned(watch);
  QSignalSpy repaired(watch, &ClaudeDesktopWatch::repaired);

  for (const bool connectedHere : {false, true}) {
    SCOPED_TRACE(connectedHere ? "connected here" : "not connected here");
    if (connectedHere) preferences().set(connectedAssistantsKey, std::vector<std::string>{"cursor", "claudeDesktop"});
    {
      FakeClaudeDesktop claude(fakeClaudeDesktop(), log);
      ASSERT_TRUE(claude.started());
      // The watch has to see the process running before it quits, or there would be no change for
      // it to notice.
      ASSERT_TRUE(QTest::qWaitFor([&] { return watch->sawRunning(); }, 10000));
      registerElsewhere();
      claude.quit();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !watch->sawRunning(); }, 10000));
    }
    // The count runs over both rounds: 0 after the first and 1 after the second, so the first
    // round added nothing late.
    EXPECT_EQ(repaired.count(), connectedHere ? 1 : 0);
    EXPECT_EQ(stateOf(lasting, Assistant::claudeDesktop), connectedHere ? State::connected : State::stale);
  }
  fs::remove(log);
}

// The result tells whether there was an assistant to repair, not whether a file changed. Unknown
// names are passed over. With just Claude Code in the list the call returns true but leaves Claude
// Desktop stale, and with just an unknown name it returns false.
TEST_F(ConnectAssistantsWindowTest, RepairsAtLaunchFollowTheStoredList) {
  install(Assistant::claudeDesktop);
  registerElsewhere();
  preferences().set(connectedAssistantsKey, std::vector<std::string>{"unknown", "cursor", "claudeDesktop"});
  EXPECT_TRUE(ConnectAssistantsController::repairConnections(lasting));
  // The repairs run on the work pool, so the files are read after it is done.
  assistantWorkPool().waitForDone();
  EXPECT_EQ(stateOf(lasting, Assistant::claudeDesktop), State::connected);

  // Nothing the user connected here, nothing repaired.
  registerElsewhere();
  preferences().set(connectedAssistantsKey, std::vector<std::string>{"unknown", "claudeCode"});
  install(Assistant::claudeCode);
  EXPECT_TRUE(ConnectAssistantsController::repairConnections(lasting));
  assistantWorkPool().waitForDone();
  EXPECT_EQ(stateOf(lasting, Assistant::claudeDesktop), State::stale);
  preferences().set(connectedAssistantsKey, std::vector<std::string>{"unknown"});
  EXPECT_FALSE(ConnectAssistantsController::repairConnections(lasting));
}

// A path that goes away must not be written into another program's settings: no repair, no watch,
// and the connect buttons are disabled. Removing a registration leaves no path behind, so that
// stays allowed.
TEST_F(ConnectAssistantsWindowTest, NothingIsRepairedOrConnectedFromATemporaryLocation) {
  install(Assistant::claudeDesktop);
  install(Assistant::cursor);
  registerElsewhere();
  const std::string before = contents(claudeDesktopFile);
  preferences().set(connectedAssistantsKey, std::vector<std::string>{"claudeDesktop"});

  EXPECT_FALSE(ConnectAssistantsController::repairConnections(temporary));
  EXPECT_EQ(ConnectAssistantsController::watchClaudeDesktop(temporary), nullptr);
  // Had a job been started after all, it would be finished before the file is compared.
  assistantWorkPool().waitForDone();
  EXPECT_EQ(contents(claudeDesktopFile), before);

  ConnectAssistantsController controller(dialogs, temporary);
  show(controller);
  EXPECT_TRUE(texts(controller).contains(
      "Quillmere is running from a place that goes away: a temporary folder, a removable disk or an AppImage's "
      "mount. Install it with make install, or run it from a lasting folder, then open it from there. Connecting "
      "from here wouldn't last."));
  EXPECT_FALSE(buttonIn(controller.window(), "Connect to Claude")->isEnabled());
  EXPECT_FALSE(buttonIn(rowOf(controller, Assistant::cursor), "Connect")->isEnabled());
  EXPECT_EQ(statusOf(controller, Assistant::claudeDesktop), "Needs reconnecting");

  // Disconnecting stays possible: a registration of this very copy can be removed.
  write(claudeDesktopFile, R"({"mcpServers": {"quillmere": {"command": ")" + temporary.helper().string() + R"("}}})");
  controller.rebuild();
  QCoreApplication::processEvents();
  QPushButton* disconnect = buttonIn(rowOf(controller, Assistant::claudeDesktop), "Disconnect");
  ASSERT_NE(disconnect, nullptr);
  EXPECT_TRUE(disconnect->isEnabled());
  disconnect->click();
  waitForWork(controller);
  EXPECT_EQ(stateOf(temporary, Assistant::claudeDesktop), State::notConnected);
  EXPECT_TRUE(remembered().empty());
}

// MARK: - Without the server program

TEST_F(ConnectAssistantsWindowTest, WithTheServerRemovedConnectSaysSoAndChangesNothing) {
  // Made whole first, so the two checks below show that this copy is in order and that the lost
  // server alone causes what follows.
  const AssistantSetup copy = separateCopy();
  ASSERT_TRUE(copy.connections().hasServer());
  ASSERT_TRUE(copy.isLasting());
  // Removes the link, not the program it points to, which the lasting setup still uses.
  fs::remove(programs() / "quillmere-mcp");
  const std::string working = registerWorkingCopy();
  install(Assistant::cursor);
  preferences().set(connectedAssistantsKey, std::vector<std::string>{"cursor"});
  LinkCatcher links;
  QDesktopServices::setUrlHandler("cursor", &links, "open");

  ConnectAssistantsController controller(dialogs, copy);
  show(controller);
  QPushButton* connect = buttonIn(controller.window(), "Connect to Claude");
  ASSERT_NE(connect, nullptr);
  connect->click();
  waitForWork(controller);
  // Cursor is tried as well because it connects by a link and not by a file: that way has to
  // refuse too, without opening anything.
  buttonIn(rowOf(controller, Assistant::cursor), "Connect")->click();
  waitForWork(controller);
  QDesktopServices::unsetUrlHandler("cursor");

  // Every row tells which program is missing; no "Connected" anywhere.
  const std::string error = AssistantError::missingServer(programs() / "quillmere-mcp").localizedDescription();
  // The message must name the full path, so that the user can tell which program is gone.
  EXPECT_NE(error.find((programs() / "quillmere-mcp").string()), std::string::npos);
  for (Assistant assistant : {Assistant(Assistant::claudeDesktop), Assistant(Assistant::claudeCode),
                              Assistant(Assistant::cursor)}) {
    SCOPED_TRACE(std::string(assistant.rawValue()));
    EXPECT_EQ(statusOf(controller, assistant).toStdString(), error);
  }
  EXPECT_EQ(buttonIn(controller.window(), "Connected to Claude"), nullptr);
  EXPECT_FALSE(controller.offersRestart());
  EXPECT_EQ(remembered(), std::vector<std::string>{"cursor"});

  // The registrations of the working copy are untouched, byte for byte; nothing ran or opened.
  EXPECT_EQ(contents(claudeDesktopFile), working);
  EXPECT_EQ(contents(home / ".claude.json"), working);
  // A backup file would show that a rewrite had been started.
  EXPECT_FALSE(fs::exists(claudeDesktopFile.string() + ".quillmere-backup"));
  EXPECT_FALSE(fs::exists(home / "claude-calls.txt"));
  EXPECT_FALSE(fs::exists(home / ".cursor/mcp.json"));
  EXPECT_TRUE(links.links.isEmpty());

  // Nor is the missing program handed out to be set up by hand.
  QGuiApplication::clipboard()->setText("before");
  QPushButton* copySetup = buttonIn(rowOf(controller, Assistant::claudeDesktop), "Copy Setup");
  ASSERT_NE(copySetup, nullptr);
  copySetup->click();
  buttonIn(controller.window(), "Other assistant…")->click();
  // One alert for each of the two buttons: both ways of copying refuse with the same error.
  ASSERT_EQ(dialogs.alerts.size(), 2u);
  for (const auto& request : dialogs.alerts) {
    EXPECT_EQ(request.window, controller.window());
    EXPECT_EQ(request.alert.message.toStdString(), error);
    EXPECT_EQ(request.alert.icon, Dialogs::Alert::Icon::warning);
  }
  dialogs.answerAlert(0);
  dialogs.answerAlert(0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

// Repairing here would replace a registration that works by one that cannot. The window's repair
// is tried first and then the one on the connections, which has to refuse by itself.
TEST_F(ConnectAssistantsWindowTest, TheRepairsNeverPointAWorkingRegistrationAtAMissingServer) {
  const AssistantSetup copy = separateCopy();
  fs::remove(programs() / "quillmere-mcp");
  const std::string working = registerWorkingCopy();
  preferences().set(connectedAssistantsKey, std::vector<std::string>{"claudeDesktop", "claudeCode"});

  // False although both assistants are in the stored list: without its server this copy has
  // nothing to offer them.
  EXPECT_FALSE(ConnectAssistantsController::repairConnections(copy));
  // The repairs when Claude Desktop quits and after a restart go through the same refusal.
  for (Assistant assistant : {Assistant(Assistant::claudeDesktop), Assistant(Assistant::claudeCode)})
    copy.connections().repair(assistant);
  assistantWorkPool().waitForDone();
  EXPECT_EQ(contents(claudeDesktopFile), working);
  EXPECT_EQ(contents(home / ".claude.json"), working);
  EXPECT_FALSE(fs::exists(home / "claude-calls.txt"));

  // With its server back, the same copy repairs both.
  separateCopy();
  // The same setup object now succeeds, so the server is looked for at each repair and not
  // remembered from before.
  EXPECT_TRUE(ConnectAssistantsController::repairConnections(copy));
  assistantWorkPool().waitForDone();
  EXPECT_EQ(stateOf(copy, Assistant::claudeDesktop), State::connected);
  EXPECT_EQ(stateOf(copy, Assistant::claudeCode), State::connected);
}

// A failed removal's message tells the user to run the command; its row offers exactly that one.
TEST_F(ConnectAssistantsWindowTest, AFailedClaudeCodeRemovalOffersTheCommandThatRemovesIt) {
  install(Assistant::claudeCode);
  write(home / ".claude.json",
        R"({"mcpServers": {"quillmere": {"command": ")" + lasting.helper().string() + R"("}}})");
  const fs::path refusing = home / ".local/bin/claude";
  // This program logs the call and fails without touching ~/.claude.json, so the registration is
  // still there after the attempt.
  write(refusing, "#!/bin/sh\necho \"$*\" >> \"$HOME/claude-calls.txt\"\nexit 1\n");
  fs::permissions(refusing, fs::perms::owner_all);
  ConnectAssistantsController controller(dialogs, lasting);
  show(controller);
  EXPECT_EQ(buttonIn(rowOf(controller, Assistant::claudeCode), "Copy Setup"), nullptr);

  buttonIn(rowOf(controller, Assistant::claudeCode), "Disconnect")->click();
  waitForWork(controller);
  EXPECT_EQ(statusOf(controller, Assistant::claudeCode).toStdString(),
            "Claude Code couldn't remove the connection.");
  // The state is still connected, so the row goes on offering "Disconnect" next to the command.
  EXPECT_NE(buttonIn(rowOf(controller, Assistant::claudeCode), "Disconnect"), nullptr);
  QPushButton* copy = buttonIn(rowOf(controller, Assistant::claudeCode), "Copy Setup");
  ASSERT_NE(copy, nullptr);
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "claude mcp remove --scope user quillmere");
  // The copy went straight to the clipboard: the server is present here, so there is nothing to
  // warn about.
  EXPECT_TRUE(dialogs.alerts.empty());

  // Once it is removed, the row offers nothing to copy any more.
  installFakeClaude();
  // The fake that obeys has replaced the refusing one at the same path, so the same button now
  // succeeds and the earlier error gives way to the state.
  buttonIn(rowOf(controller, Assistant::claudeCode), "Disconnect")->click();
  waitForWork(controller);
  EXPECT_EQ(statusOf(controller, Assistant::claudeCode), "Not connected");
  EXPECT_EQ(buttonIn(rowOf(controller, Assistant::claudeCode), "Copy Setup"), nullptr);
}

}  // namespace
}  // namespace quillmere

#include "ConnectAssistantsTests.moc"
