// Registering the server with assistants, against a temporary home folder that holds each
// assistant's files, a stand-in login shell and a stand-in `claude` program that records its
// arguments and fails on demand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <unordered_set>

#include "Agent/Assistants/AssistantConnections.hpp"
#include "Platform/Files.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

using State = AssistantConnections::State;
using Outcome = AssistantConnections::Outcome;

// Makes the parent folders first, so a test can name a deep path directly. The stream is a
// temporary that closes at the end of its statement, so the text is on disk before the mode
// changes; that order lets a test write a file and then take away every permission. The default
// perms::unknown means the mode is left alone, so rewriting a file keeps the mode it had.
void writeText(const fs::path& file, std::string_view text, fs::perms permissions = fs::perms::unknown) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  if (permissions != fs::perms::unknown) fs::permissions(file, permissions);
}

// A file that can't be read gives "<missing>" instead of an empty string, so a comparison tells a
// missing file from an empty one and the failure message shows which it was.
std::string readText(const fs::path& file) { return readFileContents(file).value_or("<missing>"); }

// Undoes URL escaping: "%2F" becomes the byte 0x2F, a slash. The two characters after a percent
// sign must be hex digits, since std::stoi throws when it finds none. A percent sign with fewer
// than two characters after it is copied as it stands.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Collects six bits for each character and gives out a byte whenever eight or more are waiting.
// For "eyJj" the first two values are 30 and 50, so bits is 30 * 64 + 50 = 1970 with 12 bits held;
// shifting right by 4 gives 123, the opening brace. Input must use the standard alphabet, without
// line breaks.
std::string base64Decoded(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    // Bits already given out are not cleared. They move up and fall off the top of the unsigned
    // value, and the 0xFF mask below hides those that remain.
    bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

/// One program run as the code asked for it.
struct Call {
  std::string executable;
  std::vector<std::string> arguments;
  // Lets a test compare the program and its whole argument list at once, with both printed by
  // position in the vector of calls.
  friend bool operator==(const Call&, const Call&) = default;
};

// Gives each test its own home folder, environment, login shell and server program. Members are
// initialised in the order they are declared and later ones use earlier ones, so folder has to
// stay first, and shell has to stay above environment.
class AssistantConnectionsTest : public ::testing::Test {
 protected:
  TempDirectory folder;
  fs::path home = folder / "home";
  fs::path config = home / ".config";
  fs::path shell = folder / "login-shell";
  EnvironmentOverride environment{[&] {
    auto values = homeIn(folder);
    values["SHELL"] = shell.string();
    return values;
  }()};
  // A helper path with a space, as in an application folder named by the user.
  fs::path helper = folder / "Apps/Quill mere/quillmere-mcp";

  fs::path claude = home / ".local/bin/claude";
  fs::path claudeLog = folder / "claude.log";

  // Shared pointers, because the callbacks built in connections() hold their own copy. A test can
  // therefore read what was recorded after the object under test was made, and through several
  // such objects.
  std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
  std::shared_ptr<std::vector<std::string>> openedLinks = std::make_shared<std::vector<std::string>>();
  // Read when connections() is called, not when a link is opened, so a test has to set it before
  // building the object it is meant for.
  bool linkAccepted = true;

  fs::path desktopFile = config / "Claude/claude_desktop_config.json";
  fs::path desktopBackup = config / "Claude/claude_desktop_config.json.quillmere-backup";

  // The shell fails by default, so a lookup of claude moves on to the standard places unless a
  // test calls writeShell. The helper must be an executable file, as connect refuses a missing
  // server. The .config folder is deliberately not made: its absence is what some tests check.
  void SetUp() override {
    fs::create_directories(home);
    writeShell("exit 1");
    writeText(helper, "#!/bin/sh\n", fs::perms::owner_all);
  }

  /// The login shell answers `command -v claude` with this script body.
  void writeShell(const std::string& body) {
    // The mode includes the execute bit because this file is really run as a program, and the #!
    // line has to come first for the system to start it.
    writeText(shell, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
  }

  /// A claude program that logs every argument in brackets, one run a line, and fails a
  /// subcommand ("add", "remove") while a file fail-<subcommand> exists beside the log.
  void installClaude(const fs::path& where) {
    // Quoting "$@" keeps an argument with a space inside one pair of brackets. For `claude mcp add
    // ...` the second argument is "add", so the script looks for fail-add in the test's folder.
    // The line is logged before that check, so failed runs show up in the log too. The failure
    // message is padded with spaces and blank lines to show that the caller trims it.
    writeText(where,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                  claudeLog.string() +
                  "'\n"
                  "echo >> '" +
                  claudeLog.string() +
                  "'\n"
                  "if [ -e '" +
                  folder.path().string() +
                  "/fail-'\"$2\" ]; then printf '\\n  %s went wrong\\n\\n' \"$2\"; exit 3; fi\n"
                  "exit 0\n",
              fs::perms::owner_all);
  }

  // The marker stays until the test removes it, so all later runs of that subcommand fail as well.
  void failClaude(const std::string& subcommand) { writeText(folder / ("fail-" + subcommand), ""); }

  // Builds a new object from the present values of home, helper and linkAccepted, and from the
  // environment now in force. Tests that change one of these call this again afterwards. Without
  // an argument the runner records each call and then really runs the program; a runner passed in
  // by a test is used as it is and records nothing in calls.
  AssistantConnections connections(AssistantConnections::Run run = {}) {
    if (!run) {
      // The capture copies the shared pointer and not `this`, so the callback doesn't reach back
      // into the fixture.
      run = [calls = calls](const std::string& executable, const std::vector<std::string>& arguments) {
        calls->push_back({executable, arguments});
        return AssistantConnections::runProgram(executable, arguments);
      };
    }
    auto links = openedLinks;
    bool accepted = linkAccepted;
    return AssistantConnections(home, helper, run, [links, accepted](const std::string& link) {
      links->push_back(link);
      return accepted;
    });
  }

  // The exact bytes expected when the file holds nothing but this server: two-space indentation
  // and no newline at the end. The path is pasted in without JSON escaping, so this fits only
  // helper paths without quotes, backslashes or control characters.
  std::string entryText() const {
    return "{\n  \"mcpServers\": {\n    \"quillmere\": {\n      \"command\": \"" + helper.string() +
           "\"\n    }\n  }\n}";
  }

  // Hands back the AssistantError the action throws, so a test can compare both its kind and its
  // details. An exception of another type passes through and fails the test in GoogleTest. When
  // nothing is thrown the failure is recorded first; the returned linkFailed is just a value to
  // return, and a test expecting linkFailed still fails.
  template <typename F>
  static AssistantError assistantError(F&& action) {
    try {
      action();
    } catch (const AssistantError& error) {
      return error;
    }
    ADD_FAILURE() << "no AssistantError";
    return AssistantError::linkFailed();
  }

  // The temporary home hides a claude installed for the user, but not one at an absolute system
  // path. A test that needs no claude at all has to ask this first.
  static bool systemHasClaude() {
    return ::access("/usr/local/bin/claude", X_OK) == 0 || ::access("/usr/bin/claude", X_OK) == 0;
  }
};

}  // namespace

// MARK: - Values

TEST(Assistant, CasesRawValuesAndDisplayNames) {
  // Collected into a vector and not a map, so the comparison below fixes the order of allCases as
  // well as the two strings of each assistant.
  std::vector<std::pair<std::string, std::string>> seen;
  for (Assistant assistant : Assistant::allCases) {
    seen.emplace_back(assistant.rawValue(), assistant.displayName());
    EXPECT_EQ(Assistant::fromRawValue(assistant.rawValue()), assistant);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"claudeDesktop", "Claude Desktop"},
                                                                     {"claudeCode", "Claude Code"},
                                                                     {"cursor", "Cursor"},
                                                                     {"vsCode", "VS Code"}}));
  // Raw values match exactly, case included: "ClaudeDesktop" and "vscode" are each one capital
  // away from a valid value and are still refused.
  EXPECT_EQ(Assistant::fromRawValue("ClaudeDesktop"), std::nullopt);
  EXPECT_EQ(Assistant::fromRawValue("vscode"), std::nullopt);
  EXPECT_EQ(Assistant::fromRawValue(""), std::nullopt);
  // Uses the hash of Assistant together with its equality. A set of four shows that no two
  // assistants compare equal.
  std::unordered_set<Assistant> set(Assistant::allCases.begin(), Assistant::allCases.end());
  EXPECT_EQ(set.size(), 4u);
}

TEST(AssistantError, DescriptionsAndEquality) {
  struct Case {
    AssistantError error;
    const char* text;
  } cases[] = {
      {AssistantError::unreadableSettings("/h/.config/Claude/claude_desktop_config.json"),
       "claude_desktop_config.json couldn't be read, so it was left as it was. You can add Quillmere by hand."},
      {AssistantError::commandFailed("it didn't run"), "Claude Code refused the connection: it didn't run"},
      {AssistantError::removalFailed(), "Claude Code couldn't remove the connection."},
      {AssistantError::noClaudeCommand(),
       "Couldn't find the claude program. You can copy the command and run it yourself."},
      {AssistantError::linkFailed(), "The assistant's install link didn't open. You can add Quillmere by hand."},
      {AssistantError::missingServer("/opt/Quill mere/bin/quillmere-mcp"),
       "Couldn't find Quillmere's server program at /opt/Quill mere/bin/quillmere-mcp. Build Quillmere again or "
       "install it with make install, then try again."},
  };
  // The unreadable-settings text names just the file, while the missing-server text gives the full
  // path, because there the user has to see where the program was looked for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(localizedDescription(c.error), c.text);
  }
  // Equality covers the kind and its detail. The two mcp.json errors below would read the same to
  // the user, since the text shows only the file name, yet they differ by folder. The last pair
  // has the same path but different kinds.
  EXPECT_EQ(AssistantError::commandFailed("a"), AssistantError::commandFailed("a"));
  EXPECT_FALSE(AssistantError::commandFailed("a") == AssistantError::commandFailed("b"));
  EXPECT_FALSE(AssistantError::unreadableSettings("/a/mcp.json") == AssistantError::unreadableSettings("/b/mcp.json"));
  EXPECT_FALSE(AssistantError::missingServer("/a/mcp.json") == AssistantError::unreadableSettings("/a/mcp.json"));
}

// MARK: - Reading and changing configuration bytes

TEST(AssistantSettings, RegisteredCommandReadsOnlyTheExactShape) {
  // The config is optional so that "no file" and "a file with no bytes" are separate cases. Both
  // give no command.
  struct Case {
    const char* name;
    std::optional<std::string_view> config;
    std::optional<std::string> command;
  } cases[] = {
      {"no bytes", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"not JSON", "{\"mcpServers\":", std::nullopt},
      {"list at the top", "[1]", std::nullopt},
      {"map is text", R"({"mcpServers":"x"})", std::nullopt},
      {"entry is text", R"({"mcpServers":{"quillmere":"/bin/q"}})", std::nullopt},
      {"command is a number", R"({"mcpServers":{"quillmere":{"command":3}}})", std::nullopt},
      {"other key", R"({"servers":{"quillmere":{"command":"/bin/q"}}})", std::nullopt},
      {"registered", R"({"mcpServers":{"quillmere":{"command":"/bin/q","args":[]}}})", "/bin/q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for the "mcpServers" key, so an entry under "servers" isn't found. Any
    // unexpected type on the way down gives nullopt instead of an exception, and extra fields such
    // as "args" don't stop the command from being read.
    EXPECT_EQ(AssistantSettings::registeredCommand(c.config, "mcpServers"), c.command);
  }
}

TEST(AssistantSettings, UpdateKeepsEverythingElseAndRefusesWhatItCannotUnderstand) {
  // The last argument of update decides the change: an entry adds or replaces this server, and
  // nullopt removes it. Having no config at all counts as an empty object.
  Json entry = AssistantSettings::entry("/Apps/Q/quillmere-mcp");
  EXPECT_EQ(AssistantSettings::update(std::nullopt, "mcpServers", entry),
            "{\n  \"mcpServers\": {\n    \"quillmere\": {\n      \"command\": \"/Apps/Q/quillmere-mcp\"\n    }\n  }\n}");
  // Whitespace alone also counts as an empty object. Even a removal leaves the server map in
  // place, so the result here is an empty "servers" object.
  EXPECT_EQ(AssistantSettings::update(" \t\r\n", "servers", std::nullopt), "{\n  \"servers\": {}\n}");

  // The old entry is replaced as a whole and not merged, so its "args" must be gone afterwards.
  // The other server and the "zeta" settings stay.
  std::string kept = AssistantSettings::update(
      R"({"zeta":{"b":1,"a":[true,null]},"mcpServers":{"other":{"command":"/x"},"quillmere":{"command":"/old","args":["-v"]}}})",
      "mcpServers", entry);
  EXPECT_EQ(Json::parse(kept),
            Json::parse(R"({"zeta":{"a":[true,null],"b":1},"mcpServers":{"other":{"command":"/x"},
                           "quillmere":{"command":"/Apps/Q/quillmere-mcp"}}})"));
  EXPECT_LT(kept.find("\"mcpServers\""), kept.find("\"zeta\""));  // keys sorted

  // The neighbour "other" is a number and no proper server entry, yet it survives: entries that
  // belong to others are not checked.
  EXPECT_EQ(Json::parse(AssistantSettings::update(R"({"mcpServers":{"quillmere":{},"other":1}})", "mcpServers",
                                                  std::nullopt)),
            Json::parse(R"({"mcpServers":{"other":1}})"));

  // Valid JSON of the wrong shape is refused just like broken JSON. Throwing, instead of starting
  // from an empty object, is what lets the caller leave the user's file alone.
  for (const char* unreadable : {"[]", "\"text\"", R"({"mcpServers":"text"})", R"({"mcpServers":[]})", "{,}"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_THROW(AssistantSettings::update(std::string_view(unreadable), "mcpServers", entry), DecodingError);
  }
}

// MARK: - Where the assistants keep their settings, and their state

TEST_F(AssistantConnectionsTest, SettingsFollowTheUsersConfigurationFolder) {
  // The local variable hides the fixture's method of the same name, hence `this->` here and in the
  // other tests that do this.
  AssistantConnections connections = this->connections();
  EXPECT_EQ(connections.settings(Assistant::claudeDesktop),
            (AssistantConnections::Settings{desktopFile, "mcpServers"}));
  EXPECT_EQ(connections.settings(Assistant::claudeCode),
            (AssistantConnections::Settings{home / ".claude.json", "mcpServers"}));
  EXPECT_EQ(connections.settings(Assistant::cursor),
            (AssistantConnections::Settings{home / ".cursor/mcp.json", "mcpServers"}));
  EXPECT_EQ(connections.settings(Assistant::vsCode),
            (AssistantConnections::Settings{config / "Code/User/mcp.json", "servers"}));

  // XDG_CONFIG_HOME takes the place of ~/.config. A new object is built after the override, so the
  // changed variable is the one it sees.
  EnvironmentOverride xdg({{"XDG_CONFIG_HOME", (folder / "xdg").string()}});
  EXPECT_EQ(this->connections().settings(Assistant::vsCode).file, folder / "xdg/Code/User/mcp.json");
}

TEST_F(AssistantConnectionsTest, StateGoesByInstallationAndTheRegisteredCommand) {
  AssistantConnections connections = this->connections();
  for (Assistant assistant : Assistant::allCases) {
    SCOPED_TRACE(std::string(assistant.rawValue()));
    EXPECT_EQ(connections.state(assistant), State::notFound);
  }

  // These are the signs of an installation: a folder for Claude Desktop and for VS Code, ~/.cursor
  // for Cursor and ~/.claude.json for Claude Code. No server is registered in any of them yet, so
  // each state moves from notFound to notConnected.
  fs::create_directories(config / "Claude");
  fs::create_directories(config / "Code/User");
  writeText(home / ".cursor", "");  // installed as a file is still installed
  writeText(home / ".claude.json", "{}");
  for (Assistant assistant : Assistant::allCases) {
    SCOPED_TRACE(std::string(assistant.rawValue()));
    EXPECT_EQ(connections.state(assistant), State::notConnected);
  }

  // Paths are compared as text. One extra slash at the end is enough to make a registration stale,
  // even though the rest of the path is the same.
  struct Case {
    const char* name;
    std::string command;
    State state;
  } cases[] = {
      {"this copy", helper.string(), State::connected},
      {"trailing slash", helper.string() + "/", State::stale},
      {"another copy", "/opt/Quillmere/quillmere-mcp", State::stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The nested braces build objects, since nlohmann::json reads a list of pairs that start with
    // a string as keys and values. For "this copy" the result is
    // {"mcpServers":{"quillmere":{"command":"<helper>"}}}.
    writeText(desktopFile, Json{{"mcpServers", {{"quillmere", {{"command", c.command}}}}}}.dump());
    writeText(home / ".claude.json", Json{{"mcpServers", {{"quillmere", {{"command", c.command}}}}}}.dump());
    EXPECT_EQ(connections.state(Assistant::claudeDesktop), c.state);
    EXPECT_EQ(connections.state(Assistant::claudeCode), c.state);
  }
  // Holds for Claude Code as well, whose state is read from ~/.claude.json and not asked of its
  // command line.
  EXPECT_TRUE(calls->empty()) << "state never runs a program";
}

// MARK: - Writing Claude Desktop's file

TEST_F(AssistantConnectionsTest, ConnectWritesIntoMissingBlankAndUnrelatedFiles) {
  // One object serves all three situations, so it has to look at the file again on each connect
  // and can't rely on what it saw before.
  AssistantConnections connections = this->connections();

  // Missing: the folder and the file are made; there is nothing to back up.
  EXPECT_EQ(connections.connect(Assistant::claudeDesktop), Outcome::connected);
  EXPECT_EQ(readText(desktopFile), entryText());
  EXPECT_FALSE(fs::exists(desktopBackup));
  EXPECT_EQ(connections.state(Assistant::claudeDesktop), State::connected);

  // Blank: counts as {}, and the blank original is kept as the backup.
  fs::remove_all(config / "Claude");
  writeText(desktopFile, " \n\t\r\n");
  connections.connect(Assistant::claudeDesktop);
  EXPECT_EQ(readText(desktopFile), entryText());
  EXPECT_EQ(readText(desktopBackup), " \n\t\r\n");

  // Unrelated settings and other servers survive.
  fs::remove_all(config / "Claude");
  const std::string original =
      R"({"globalShortcut": "Ctrl+Space", "mcpServers": {"files": {"command": "npx", "args": ["-y", "fs"]}}})";
  // Written on one line with its own spacing. The backup has to match it byte for byte, while the
  // rewritten file is compared as parsed JSON because its layout changes.
  writeText(desktopFile, original);
  connections.connect(Assistant::claudeDesktop);
  EXPECT_EQ(Json::parse(readText(desktopFile)),
            Json::parse(R"({"globalShortcut":"Ctrl+Space","mcpServers":{"files":{"command":"npx","args":["-y","fs"]},
                           "quillmere":{"command":")" + helper.string() + R"("}}})"));
  EXPECT_EQ(readText(desktopBackup), original);
  EXPECT_NE(readText(desktopFile).find("\n  \"mcpServers\": {\n"), std::string::npos) << "pretty-printed";
}

TEST_F(AssistantConnectionsTest, UnreadableFilesAreLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void()> make;
    // Marks cases that depend on permission bits, which don't hold back root.
    bool needsNonRoot = false;
  } cases[] = {
      {"not JSON", [&] { writeText(desktopFile, "{\"mcpServers\": {,}"); }},
      {"list at the top", [&] { writeText(desktopFile, "[{\"mcpServers\": {}}]"); }},
      {"server map is text", [&] { writeText(desktopFile, R"({"mcpServers": "none"})"); }},
      {"folder in the file's place", [&] { fs::create_directories(desktopFile); }},
      {"named pipe in the file's place",
       [&] {
         // Opening a pipe for reading normally waits until somebody writes to it. Code that simply
         // opened the path would hang here, so the file's type has to be known before it is read.
         fs::create_directories(desktopFile.parent_path());
         ASSERT_EQ(::mkfifo(desktopFile.c_str(), 0600), 0);
       }},
      {"no permission to read", [&] { writeText(desktopFile, R"({"keep": 1})", fs::perms::none); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root reads every file
    // Each case puts something different at the same path, so the whole folder goes first, along
    // with anything an earlier case left in it.
    fs::remove_all(config / "Claude");
    c.make();
    // Looks at what is at the path without opening it or following a link. Contents are read just
    // for a regular file, as the test itself would otherwise block on the pipe.
    fs::file_type type = fs::symlink_status(desktopFile).type();
    std::optional<std::string> before =
        type == fs::file_type::regular ? readFileContents(desktopFile) : std::nullopt;
    AssistantConnections connections = this->connections();
    // The Claude folder exists, so the app counts as installed. Settings that can't be read mean
    // notConnected, not notFound and not an error.
    EXPECT_EQ(connections.state(Assistant::claudeDesktop), State::notConnected);
    // Two lambdas have two different types, so each is wrapped in std::function to share one list.
    // Connecting and disconnecting must both refuse, as either would otherwise write over settings
    // it couldn't understand.
    for (auto change : {std::function<void()>([&] { connections.connect(Assistant::claudeDesktop); }),
                        std::function<void()>([&] { connections.disconnect(Assistant::claudeDesktop); })}) {
      AssistantError error = assistantError(change);
      EXPECT_EQ(error, AssistantError::unreadableSettings(desktopFile));
      EXPECT_EQ(error.localizedDescription(),
                "claude_desktop_config.json couldn't be read, so it was left as it was. You can add Quillmere by hand.");
    }
    EXPECT_EQ(fs::symlink_status(desktopFile).type(), type);
    if (before) {
      EXPECT_EQ(readFileContents(desktopFile), before);
    }
    // Passing the symlink status makes this also catch a backup that is a link pointing nowhere,
    // which fs::exists on the plain path would report as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(desktopBackup)));
    // Counts the entries of the folder. The one allowed is the settings path itself, so a
    // half-written file beside it makes the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(config / "Claude"), fs::directory_iterator()), 1)
        << "no temporary file left behind";
  }
}

TEST_F(AssistantConnectionsTest, TheUsersOriginalIsNeverLost) {
  const std::string original = "{ \"theme\" : \"dark\" }\n";
  // Readable by the owner alone. Both the rewritten file and its backup have to keep this mode, or
  // settings that were private would become readable to others.
  writeText(desktopFile, original, fs::perms::owner_read | fs::perms::owner_write);
  AssistantConnections connections = this->connections();

  connections.connect(Assistant::claudeDesktop);
  EXPECT_EQ(readText(desktopBackup), original);
  EXPECT_EQ(fs::status(desktopFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(desktopBackup).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Connecting again changes nothing, so nothing is written: a layout of the user's own survives.
  const std::string ownLayout = "{\"mcpServers\":{\"quillmere\":{\"command\":\"" + helper.string() +
                                "\"}},   \"theme\":\"dark\"}";
  // The same settings as now, but in compact form with the keys in another order. A rewrite would
  // sort and indent them, so unchanged text shows that connect compared the meaning and skipped
  // the write.
  writeText(desktopFile, ownLayout);
  connections.connect(Assistant::claudeDesktop);
  EXPECT_EQ(readText(desktopFile), ownLayout);

  // A real change rewrites the file but keeps the first backup.
  connections.disconnect(Assistant::claudeDesktop);
  EXPECT_EQ(Json::parse(readText(desktopFile)), Json::parse(R"({"mcpServers":{},"theme":"dark"})"));
  // By now the file has been written twice by Quillmere. A new backup on each write would have
  // replaced the user's first version with one of Quillmere's own.
  EXPECT_EQ(readText(desktopBackup), original);
  connections.connect(Assistant::claudeDesktop);
  EXPECT_EQ(readText(desktopBackup), original);

  // Disconnecting where nothing is registered writes nothing.
  fs::remove_all(config);
  // With the folders gone, a disconnect that wrote an empty server map would create them again and
  // make the assistants look installed.
  connections.disconnect(Assistant::claudeDesktop);
  connections.disconnect(Assistant::cursor);
  connections.disconnect(Assistant::vsCode);
  EXPECT_FALSE(fs::exists(config));
  EXPECT_FALSE(fs::exists(home / ".cursor"));
}

TEST_F(AssistantConnectionsTest, ALinkedConfigurationIsWrittenThroughItsLink) {
  fs::path dotfiles = folder / "dotfiles/claude.json";
  // A mode with group read that differs from the one in the test above, so it has to be taken from
  // the link's target and can't be a fixed default.
  writeText(dotfiles, R"({"theme":"light"})", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(desktopFile.parent_path());
  // The target is relative to the folder of the link, not to the working directory: from
  // home/.config/Claude, three steps up lead to the test's folder, and from there to
  // dotfiles/claude.json.
  fs::create_symlink("../../../dotfiles/claude.json", desktopFile);

  AssistantConnections connections = this->connections();
  connections.connect(Assistant::claudeDesktop);
  // Replacing the file by renaming a new one over this path would turn the link into a regular
  // file and cut it off from the dotfiles. ASSERT is used because read_symlink below throws on
  // anything but a link.
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(desktopFile)));
  EXPECT_EQ(fs::read_symlink(desktopFile), "../../../dotfiles/claude.json");
  EXPECT_EQ(Json::parse(readText(dotfiles)),
            Json::parse(R"({"theme":"light","mcpServers":{"quillmere":{"command":")" + helper.string() + "\"}}}"));
  EXPECT_EQ(fs::status(dotfiles).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The backup lies beside the link, where the assistant's settings are, and holds the text of the
  // target from before the change.
  EXPECT_EQ(readText(desktopBackup), R"({"theme":"light"})");
  EXPECT_EQ(connections.state(Assistant::claudeDesktop), State::connected);

  // A link whose target does not exist yet gets its target made, and stays a link.
  fs::remove(desktopFile);
  fs::remove(desktopBackup);
  // The folder dotfiles/new doesn't exist either, so connecting has to make the folders of the
  // target and not just those of the link.
  fs::path fresh = folder / "dotfiles/new/claude.json";
  fs::create_symlink(fresh, desktopFile);
  connections.connect(Assistant::claudeDesktop);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(desktopFile)));
  EXPECT_EQ(readText(fresh), entryText());
  // There was no earlier content, so there is nothing to keep, the same as for a settings file
  // that is missing without a link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(desktopBackup)));
}

// Cursor and VS Code connect through a link but disconnect by editing their file, so all three
// share this path. VS Code differs in its key, "servers".
TEST_F(AssistantConnectionsTest, DisconnectRemovesOnlyTheEntry) {
  struct Case {
    Assistant assistant;
    fs::path file;
    const char* key;
  } cases[] = {
      {Assistant::claudeDesktop, desktopFile, "mcpServers"},
      {Assistant::cursor, home / ".cursor/mcp.json", "mcpServers"},
      {Assistant::vsCode, config / "Code/User/mcp.json", "servers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.assistant.rawValue()));
    // The "inputs" list and the "other" server belong to the user and must both be there after the
    // entry is gone.
    Json before{{"inputs", Json::array()},
                {c.key, {{"quillmere", {{"command", helper.string()}}}, {"other", {{"url", "http://x/y"}}}}}};
    writeText(c.file, before.dump());
    AssistantConnections connections = this->connections();
    EXPECT_EQ(connections.state(c.assistant), State::connected);
    connections.disconnect(c.assistant);
    EXPECT_EQ(Json::parse(readText(c.file)),
              (Json{{"inputs", Json::array()}, {c.key, {{"other", {{"url", "http://x/y"}}}}}}));
    // A JSON writer may also write a slash as \/, which parses to the same value. The comparison
    // above can't see that, so this one looks at the raw text.
    EXPECT_NE(readText(c.file).find("http://x/y"), std::string::npos) << "slashes unescaped";
    EXPECT_EQ(readText(fs::path(c.file.string() + ".quillmere-backup")), before.dump());
    EXPECT_EQ(connections.state(c.assistant), State::notConnected);
  }
}

// MARK: - Cursor and VS Code: install links

TEST_F(AssistantConnectionsTest, InstallLinksCarryTheEntry) {
  // This program need not exist: building a link doesn't check for the server, only opening one
  // through connect does.
  helper = "/opt/Quillmere/quillmere-mcp";
  AssistantConnections connections = this->connections();
  // The config is the compact entry in base64. With this path the JSON is 42 bytes, a multiple of
  // three, so it becomes 56 characters with no padding; the next test has paths whose padding
  // needs escaping.
  EXPECT_EQ(connections.installLink(Assistant::cursor),
            "cursor://anysphere.cursor-deeplink/mcp/install?name=quillmere&config="
            "eyJjb21tYW5kIjoiL29wdC9RdWlsbG1lcmUvcXVpbGxtZXJlLW1jcCJ9");
  // VS Code takes the whole query as one percent-encoded JSON object, with the name and the type
  // beside the command. Its keys come out in sorted order.
  EXPECT_EQ(connections.installLink(Assistant::vsCode),
            "vscode:mcp/install?%7B%22command%22%3A%22%2Fopt%2FQuillmere%2Fquillmere-mcp%22%2C%22name%22%3A%22"
            "quillmere%22%2C%22type%22%3A%22stdio%22%7D");
  EXPECT_EQ(connections.installLink(Assistant::claudeDesktop), std::nullopt);
  EXPECT_EQ(connections.installLink(Assistant::claudeCode), std::nullopt);
}

TEST_F(AssistantConnectionsTest, InstallLinksSurviveSpacesQuotesAndOtherCharacters) {
  // The paths hold characters that mean something in a URL, in JSON or in base64, and letters that
  // take more than one byte in UTF-8. Each has to come back unchanged after decoding.
  for (std::string path : {"/Users/Jo Lee/Apps/Quillmere 2/quillmere-mcp", "/a/it's \"quoted\"/q?x=1&y=2#z",
                           "/Äpps/Quillmère/q+mcp=="}) {
    SCOPED_TRACE(path);
    helper = path;
    AssistantConnections connections = this->connections();

    std::string cursor = connections.installLink(Assistant::cursor).value();
    const std::string cursorPrefix = "cursor://anysphere.cursor-deeplink/mcp/install?name=quillmere&config=";
    ASSERT_TRUE(cursor.starts_with(cursorPrefix));
    std::string encoded = cursor.substr(cursorPrefix.size());
    // Letters, digits and percent signs are all that may appear. The base64 characters +, / and =
    // therefore have to be escaped; a bare + in a query is often read as a space.
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
              std::string::npos);
    // Decoded in the reverse order of encoding: percent signs first, then base64, then JSON.
    EXPECT_EQ(Json::parse(base64Decoded(percentDecoded(encoded))), (Json{{"command", path}}));

    std::string vsCode = connections.installLink(Assistant::vsCode).value();
    ASSERT_TRUE(vsCode.starts_with("vscode:mcp/install?"));
    std::string query = vsCode.substr(std::string("vscode:mcp/install?").size());
    // None of the characters that could end the query or split it into fields may appear
    // unescaped, nor the quotes and braces of the JSON itself.
    EXPECT_EQ(query.find_first_of(" \"'&#?=+/{}"), std::string::npos);
    EXPECT_EQ(Json::parse(percentDecoded(query)), (Json{{"command", path}, {"name", "quillmere"}, {"type", "stdio"}}));
  }
}

TEST_F(AssistantConnectionsTest, CursorAndVSCodeConnectByOpeningTheLinkAndWriteNothing) {
  fs::create_directories(home / ".cursor");
  fs::create_directories(config / "Code/User");
  AssistantConnections connections = this->connections();
  // Opening the link just hands the request to the assistant, where the user still has to agree.
  // The result is therefore awaitingConfirmation and not connected.
  EXPECT_EQ(connections.connect(Assistant::cursor), Outcome::awaitingConfirmation);
  EXPECT_EQ(connections.connect(Assistant::vsCode), Outcome::awaitingConfirmation);
  EXPECT_EQ(*openedLinks, (std::vector<std::string>{*connections.installLink(Assistant::cursor),
                                                     *connections.installLink(Assistant::vsCode)}));
  EXPECT_FALSE(fs::exists(home / ".cursor/mcp.json"));
  EXPECT_FALSE(fs::exists(config / "Code/User/mcp.json"));

  // The first object was built while links were still accepted, so a second one is needed to see
  // the refusal.
  linkAccepted = false;
  AssistantConnections refused = this->connections();
  EXPECT_EQ(assistantError([&] { refused.connect(Assistant::cursor); }), AssistantError::linkFailed());
  EXPECT_EQ(assistantError([&] { refused.connect(Assistant::vsCode); }), AssistantError::linkFailed());
}

// MARK: - Claude Code's command line

TEST_F(AssistantConnectionsTest, ClaudeCodeIsRegisteredThroughItsCommandLine) {
  installClaude(claude);
  AssistantConnections connections = this->connections();
  EXPECT_EQ(connections.connect(Assistant::claudeCode), Outcome::connected);
  // The old entry is removed before the new one is added, both in user scope. The "--" marks the
  // end of claude's own options, so what follows is taken as the server's command, and the space
  // in the helper's path stays inside a single argument.
  EXPECT_EQ(readText(claudeLog),
            "[mcp][remove][--scope][user][quillmere]\n"
            "[mcp][add][--transport][stdio][--scope][user][quillmere][--][" +
                helper.string() + "]\n");
  ASSERT_EQ(calls->size(), 3u);
  EXPECT_EQ((*calls)[0], (Call{shell.string(), {"-lc", "command -v claude"}}));
  EXPECT_EQ((*calls)[1].executable, claude.string());

  // A failed removal before adding does not matter.
  fs::remove(claudeLog);
  // This marker is still there for the disconnect below, which has to report the same failure that
  // connect passes over.
  failClaude("remove");
  EXPECT_EQ(connections.connect(Assistant::claudeCode), Outcome::connected);
  EXPECT_NE(readText(claudeLog).find("[add]"), std::string::npos);

  // Disconnecting needs the removal to succeed.
  EXPECT_EQ(assistantError([&] { connections.disconnect(Assistant::claudeCode); }),
            AssistantError::removalFailed());
  fs::remove(folder / "fail-remove");
  fs::remove(claudeLog);
  connections.disconnect(Assistant::claudeCode);
  EXPECT_EQ(readText(claudeLog), "[mcp][remove][--scope][user][quillmere]\n");

  // A refused add reports the program's own words, trimmed.
  failClaude("add");
  // The program prints a blank line, two spaces, "add went wrong" and more blank lines. The error
  // holds the words alone, which then fit into the one-line description.
  AssistantError refused = assistantError([&] { connections.connect(Assistant::claudeCode); });
  EXPECT_EQ(refused, AssistantError::commandFailed("add went wrong"));
  EXPECT_EQ(refused.localizedDescription(), "Claude Code refused the connection: add went wrong");
}

TEST_F(AssistantConnectionsTest, ClaudeCodeThatDoesNotRunOrCannotBeFound) {
  installClaude(claude);
  // An empty result stands for a program that didn't start or didn't finish. Only the `mcp` calls
  // get it; the shell lookup still runs for real, so claude is found and the failure comes from
  // running it. Both returns must have the same type, as the lambda's return type is deduced from
  // them.
  auto neverFinishes = [](const std::string& executable, const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0] == "mcp") return std::optional<AssistantConnections::ProgramResult>();
    return AssistantConnections::runProgram(executable, arguments);
  };
  AssistantConnections stuck = connections(neverFinishes);
  // The removal before adding fails in the same way but is passed over, so the message comes from
  // the addition.
  EXPECT_EQ(assistantError([&] { stuck.connect(Assistant::claudeCode); }),
            AssistantError::commandFailed("it didn't run"));
  EXPECT_EQ(assistantError([&] { stuck.disconnect(Assistant::claudeCode); }),
            AssistantError::removalFailed());

  fs::remove(claude);
  // Placed after the checks above, which hold on any machine. The rest needs a machine where no
  // claude can be found.
  if (systemHasClaude()) GTEST_SKIP() << "this machine has a claude program in a standard place";
  AssistantConnections connections = this->connections();
  EXPECT_EQ(connections.findClaude(), std::nullopt);
  EXPECT_EQ(assistantError([&] { connections.connect(Assistant::claudeCode); }), AssistantError::noClaudeCommand());
  EXPECT_EQ(assistantError([&] { connections.disconnect(Assistant::claudeCode); }), AssistantError::noClaudeCommand());
}

TEST_F(AssistantConnectionsTest, FindClaudeAsksTheLoginShellFirst) {
  fs::path elsewhere = folder / "node/bin/claude";
  // Three working programs in different places, so each result below shows which place was
  // preferred.
  installClaude(elsewhere);
  installClaude(claude);
  installClaude(home / ".claude/local/claude");

  // Answers only when called with exactly -lc and the expected command, so a change in how the
  // shell is called shows up here. The two spaces and the newline around the path have to be
  // trimmed before it is used.
  writeShell("[ \"$1\" = -lc ] && [ \"$2\" = 'command -v claude' ] && printf '  %s\\n' '" + elsewhere.string() + "'");
  EXPECT_EQ(connections().findClaude(), elsewhere);

  struct Case {
    const char* name;
    std::string answer;
  } ignored[] = {
      {"fails", "exit 1"},
      {"relative answer", "echo claude"},
      {"not executable", "echo " + (folder / "claude.log").string()},
      {"a folder", "echo " + folder.path().string()},
      {"shell prints more", "echo Welcome; echo " + elsewhere.string()},
  };
  // Makes the file that the "not executable" case names. Without it that case would merely test a
  // path that doesn't exist.
  writeText(folder / "claude.log", "");
  for (const Case& c : ignored) {
    SCOPED_TRACE(c.name);
    writeShell(c.answer);
    EXPECT_EQ(connections().findClaude(), claude);
  }

  // With the first standard place empty, the search goes on to the copy under ~/.claude/local.
  fs::remove(claude);
  EXPECT_EQ(connections().findClaude(), home / ".claude/local/claude");

  // Without SHELL the standard shell is used.
  EnvironmentOverride noShell({{"SHELL", std::nullopt}});
  calls->clear();
  // The result is ignored because here the machine's real shell answers, and what it finds depends
  // on the machine. Only the first recorded call is checked.
  connections().findClaude();
  ASSERT_FALSE(calls->empty());
  EXPECT_EQ(calls->front(), (Call{"/bin/sh", {"-lc", "command -v claude"}}));
}

// MARK: - Repair

TEST_F(AssistantConnectionsTest, RepairReconnectsStaleRegistrationsOfTheClaudeApps) {
  installClaude(claude);
  AssistantConnections connections = this->connections();

  // Not installed: nothing happens.
  for (Assistant assistant : Assistant::allCases) connections.repair(assistant);
  EXPECT_FALSE(fs::exists(config));
  EXPECT_TRUE(calls->empty());

  // Claude Desktop with no entry is registered; a stale one is pointed here again.
  fs::create_directories(config / "Claude");
  connections.repair(Assistant::claudeDesktop);
  EXPECT_EQ(connections.state(Assistant::claudeDesktop), State::connected);
  // A well-formed entry whose command differs from the helper's path, which is what makes the
  // state stale.
  writeText(desktopFile, R"({"mcpServers":{"quillmere":{"command":"/Volumes/Quillmere/quillmere-mcp"}}})");
  connections.repair(Assistant::claudeDesktop);
  EXPECT_EQ(readText(desktopFile), entryText());

  // Claude Code with no entry is left alone; a stale one is registered again.
  writeText(home / ".claude.json", R"({"mcpServers":{}})");
  connections.repair(Assistant::claudeCode);
  // The check comes before the stale case because calls adds up through the test; from here on it
  // is no longer empty.
  EXPECT_TRUE(calls->empty());
  writeText(home / ".claude.json", R"({"mcpServers":{"quillmere":{"command":"/old/quillmere-mcp"}}})");
  connections.repair(Assistant::claudeCode);
  EXPECT_NE(readText(claudeLog).find("[add]"), std::string::npos);

  // Cursor and VS Code are never touched, stale or not.
  const std::string staleCursor = R"({"mcpServers":{"quillmere":{"command":"/old"}}})";
  writeText(home / ".cursor/mcp.json", staleCursor);
  connections.repair(Assistant::cursor);
  EXPECT_EQ(readText(home / ".cursor/mcp.json"), staleCursor);
  EXPECT_TRUE(openedLinks->empty());

  // Failures are swallowed.
  failClaude("add");
  EXPECT_NO_THROW(connections.repair(Assistant::claudeCode));
  // Broken JSON gives notConnected, so repair tries to connect and gets the unreadable-settings
  // error. The file must still hold the same text afterwards.
  writeText(desktopFile, "not json");
  EXPECT_NO_THROW(connections.repair(Assistant::claudeDesktop));
  EXPECT_EQ(readText(desktopFile), "not json");
}

// A registration of a server that is not there fails in the assistant without a word why, so
// nothing is registered, repaired or linked to anything but an executable file.
TEST_F(AssistantConnectionsTest, AMissingServerIsNeverRegistered) {
  installClaude(claude);
  fs::create_directories(home / ".cursor");
  fs::create_directories(config / "Code/User");
  // Points to another copy of the server, so both Claude apps are stale and repair would normally
  // rewrite them. Having no working server here has to be what stops it, leaving the user with a
  // registration that may still work.
  const std::string working = R"({"mcpServers": {"quillmere": {"command": "/opt/Quillmere/bin/quillmere-mcp"}}})";
  writeText(desktopFile, working);
  writeText(home / ".claude.json", working);

  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"removed", [&] { fs::remove(helper); }},
      {"not executable", [&] { writeText(helper, "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write); }},
      {"a folder", [&] { fs::create_directories(helper); }},
      {"a dangling link", [&] { fs::create_symlink(folder / "gone", helper); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, whether file, folder or link, since the folder and the
    // link can't be made while something is at the path. For a link, remove_all deletes the link
    // itself.
    fs::remove_all(helper);
    c.make();
    AssistantConnections connections = this->connections();
    // A folder can have its execute bit set and a dangling link does exist as a link, so neither
    // the bit nor the mere presence of the path is enough to count as a server.
    EXPECT_FALSE(connections.hasServer());
    for (Assistant assistant : Assistant::allCases) {
      SCOPED_TRACE(std::string(assistant.rawValue()));
      AssistantError error = assistantError([&] { connections.connect(assistant); });
      // The same error for all four assistants: the server is checked before a file is written, a
      // link is opened or claude is looked up.
      EXPECT_EQ(error, AssistantError::missingServer(helper));
      EXPECT_NE(error.localizedDescription().find(helper.string()), std::string::npos) << "names the program";
      // Called outside assistantError, so an exception here would fail the test: repair has to
      // stay quiet where connect reports the error.
      connections.repair(assistant);
    }
    EXPECT_EQ(readText(desktopFile), working);
    EXPECT_EQ(readText(home / ".claude.json"), working);
    EXPECT_FALSE(fs::exists(desktopBackup));
    EXPECT_FALSE(fs::exists(home / ".cursor/mcp.json"));
    EXPECT_TRUE(calls->empty()) << "no claude program run";
    EXPECT_TRUE(openedLinks->empty());
  }

  // Removing a registration needs no server.
  fs::remove_all(helper);
  writeText(desktopFile, entryText());
  // Disconnecting has to work with the server gone, or a user who deleted the program first could
  // no longer clean up the entry.
  this->connections().disconnect(Assistant::claudeDesktop);
  EXPECT_EQ(this->connections().state(Assistant::claudeDesktop), State::notConnected);

  // A link to the server counts as the server.
  fs::path real = folder / "build/bin/quillmere-mcp";
  writeText(real, "#!/bin/sh\n", fs::perms::owner_all);
  fs::create_symlink(real, helper);
  EXPECT_TRUE(this->connections().hasServer());
}

// MARK: - Texts for setting up by hand, and lasting locations

TEST_F(AssistantConnectionsTest, ManualTextsQuoteThePathSafely) {
  // The last path mixes both kinds of quotes, command substitution in both spellings, a semicolon,
  // a backslash and spaces. Each would split the word or run something if the quoting let it
  // through.
  for (std::string path : {std::string("/opt/Quillmere/quillmere-mcp"), helper.string(),
                           std::string("/tmp/it's \"here\"/$(touch pwned)`id`;\\ q")}) {
    SCOPED_TRACE(path);
    helper = path;
    AssistantConnections connections = this->connections();
    EXPECT_EQ(Json::parse(connections.manualConfig()), (Json{{"mcpServers", {{"quillmere", {{"command", path}}}}}}));

    std::string command = connections.claudeCodeCommand();
    const std::string prefix = "claude mcp add --transport stdio --scope user quillmere -- ";
    ASSERT_TRUE(command.starts_with(prefix));
    // A POSIX shell reads the quoted path back as exactly one word, running nothing.
    auto echoed = AssistantConnections::runProgram(
        "/bin/sh", {"-c", "cd '" + folder.path().string() + "' && printf '%s|' " + command.substr(prefix.size())});
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(echoed->output, path + "|");
    EXPECT_FALSE(fs::exists(folder / "pwned"));
  }
  // A plain path is put in quotes as well, so the command has the same form for every path.
  helper = "/opt/Quillmere/quillmere-mcp";
  EXPECT_EQ(connections().claudeCodeCommand(),
            "claude mcp add --transport stdio --scope user quillmere -- '/opt/Quillmere/quillmere-mcp'");
  EXPECT_EQ(AssistantConnections::claudeCodeRemoveCommand(), "claude mcp remove --scope user quillmere");
  EXPECT_EQ(connections().manualConfig(),
            "{\n  \"mcpServers\": {\n    \"quillmere\": {\n      \"command\": \"/opt/Quillmere/quillmere-mcp\"\n    "
            "}\n  }\n}");
}

TEST(AssistantConnections, ProgramRunnerRunsWithTheStandardLimits) {
  // Exit code 4 is an ordinary result and not an empty optional, which is kept for programs that
  // didn't run. The newline stays in the output, so trimming is up to whoever uses the text.
  auto result = AssistantConnections::programRunner()("/bin/sh", {"-c", "echo ran; exit 4"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (AssistantConnections::ProgramResult{4, "ran\n"}));
}

TEST(AssistantConnections, LastingLocations) {
  struct Case {
    const char* app;
    bool lasting;
  } cases[] = {
      {"/opt/Quillmere/quillmere", true},
      {"/home/jo/.local/bin/quillmere", true},
      {"/usr/bin/quillmere", true},
      {"/home/jo/tmp/quillmere", true},
      {"/Applications/Quillmere.app", true},
      {"/Volumes/Quillmere/Quillmere.app", false},
      {"/private/var/folders/x/AppTranslocation/1234/d/Quillmere.app", false},
      {"/tmp/.mount_QuillmXYZ/usr/bin/quillmere", false},
      {"/home/jo/Downloads/.mount_Quill/usr/bin/quillmere", false},
      {"/media/jo/USB/quillmere", false},
      {"/run/media/jo/USB/quillmere", false},
      {"/tmp/quillmere", false},
      {"/var/tmp/build/quillmere", false},
      {"/opt/../tmp/quillmere", false},
  };
  // Judged by the path alone, as these programs need not exist. /tmp counts at the top of the
  // path, so /home/jo/tmp is lasting, while a folder whose name starts with .mount_ counts at any
  // depth. "/opt/../tmp/quillmere" is first reduced to /tmp/quillmere and is therefore not
  // lasting.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    EXPECT_EQ(AssistantConnections::isLasting(c.app), c.lasting);
  }
}

TEST(AssistantConnections, LastingLocationsBelowGivenTemporaryRoots) {
  using Roots = std::vector<std::filesystem::path>;
  // Roots given here take the place of the usual temporary folders: with an empty list even
  // /tmp/build counts as lasting. The .mount_ rule doesn't depend on them, so the last case is
  // refused without any roots.
  struct Case {
    const char* app;
    Roots roots;
    bool lasting;
  } cases[] = {
      {"/tmp/build/bin/quillmere", {}, true},
      {"/tmp/build/bin/quillmere", {"/home/jo/scratch"}, true},
      {"/home/jo/scratch/bin/quillmere", {"/home/jo/scratch"}, false},
      {"/home/jo/scratch/bin/quillmere", {"/opt", "/home/jo/scratch/"}, false},
      {"/home/jo/scratch-2/quillmere", {"/home/jo/scratch"}, true},  // a whole folder, not a prefix of a name
      {"/home/jo/scratch/../kept/quillmere", {"/home/jo/scratch"}, true},
      {"/tmp/.mount_QuillmXYZ/usr/bin/quillmere", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    // Paths are reduced before they are compared, so scratch/../kept becomes /home/jo/kept and
    // lies outside the root. A slash at the end of a root makes no difference, and one matching
    // root in the list is enough.
    EXPECT_EQ(AssistantConnections::isLasting(c.app, c.roots), c.lasting);
  }
}
