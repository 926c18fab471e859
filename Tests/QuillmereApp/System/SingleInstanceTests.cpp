// One instance per user with real processes: launches of the probe program (which hands over
// exactly as the application does) reach an instance listening in this test process, start a
// detached instance with `--open`, race each other, and carry the server's open action; a stale
// socket is replaced and only one SingleInstance listens at a time. Each test has a runtime folder,
// and so a socket and a claim, of its own, whatever else runs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/ChildProcess.hpp"
#include "Platform/Folders.hpp"
#include "PrivateRuntimeFolder.hpp"
#include "Support/TempDirectory.hpp"
#include "System/InstanceChannel.hpp"
#include "System/SingleInstance.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PrivateRuntimeFolder;
using testing::TempDirectory;

// Generous: a sanitized probe starts slowly on a busy machine.
constexpr int patienceMs = 30000;

// Runs the probe with `arguments` in `folder` (through sh's cd, so relative paths have a base).
std::optional<ChildProcess::Result> launch(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> vector = {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder.string(),
                                     QUILLMERE_INSTANCE_PROBE};
  vector.insert(vector.end(), arguments.begin(), arguments.end());
  return ChildProcess::run("/bin/sh", vector, 60s, 5s);
}

Viewing shown() {
  auto preferences = ProjectDirectory::defaults();
  return preferences ? ProjectDirectory::viewing(*preferences) : Viewing::unknown();
}

void record(const QString& path) {
  if (auto preferences = ProjectDirectory::defaults()) {
    ProjectDirectory::noteOpened(path.toStdString(), *preferences, Folders::untitled().value_or(""));
  }
}

// What an instance in this process was asked.
struct Received {
  QStringList opened;
  int reopened = 0;
  QObject context;
  explicit Received(SingleInstance& instance) {
    QObject::connect(&instance, &SingleInstance::openRequested, &context, [this](const QString& path) { opened << path; });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &context, [this] { ++reopened; });
  }
  void clear() {
    opened.clear();
    reopened = 0;
  }
};

// QtTest's QTRY macros report to QtTest, not to GoogleTest: wait with qWaitFor and check the result.
bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, patienceMs); }

// Ends a probe left running as the instance by a failed test: a plain launch makes it quit.
struct StopsProbeInstance {
  ~StopsProbeInstance() {
    InstanceChannel::deliver(SingleInstance::socketPath(), {"{\"action\":\"reopen\"}\n"}, ::geteuid());
  }
};

TEST(SingleInstance, LaunchesHandTheirLastPathOrAReopenToTheListeningInstance) {
  const PrivateRuntimeFolder runtime;
  TempDirectory folder;
  SingleInstance instance;
  ASSERT_TRUE(instance.listen());
  Received received(instance);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<fs::path> opened;  // else a reopen
  };
  const Case cases[] = {
      {"relative paths: only the last opens", {"one.qmere", "sub/two.qmere"}, folder / "sub/two.qmere"},
      {"--open -- with a path starting with '-'", {"--open", "--", "-draft.qmere"}, folder / "-draft.qmere"},
      {"an absolute path", {"--", (folder / "x/../plan.qmere").string()}, folder / "plan.qmere"},
      {"a plain launch reopens", {}, std::nullopt},
      {"--open alone reopens", {"--open"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    const auto result = launch(folder.path(), c.arguments);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0) << result->output;
    if (c.opened) {
      ASSERT_TRUE(eventually([&] { return received.opened.size() == 1; }));
      EXPECT_EQ(received.opened.front().toStdString(), c.opened->string());
      EXPECT_EQ(received.reopened, 0);
    } else {
      ASSERT_TRUE(eventually([&] { return received.reopened == 1; }));
      EXPECT_TRUE(received.opened.isEmpty());
    }
    QTest::qWait(20);  // nothing more arrives
    EXPECT_LE(received.opened.size() + received.reopened, 1);
  }
}

TEST(SingleInstance, OpenWithNoInstanceStartsOneDetachedThatLaterLaunchesReach) {
  const PrivateRuntimeFolder runtime;
  TempDirectory folder;
  StopsProbeInstance stop;
  const fs::path plan = folder / "plan.qmere";
  const fs::path ideas = folder / "ideas.qmere";

  const auto first = launch(folder.path(), {"--open", "--", "plan.qmere"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 0) << first->output;
  ASSERT_TRUE(eventually([&] { return shown() == Viewing::file(plan); }));

  const auto second = launch(folder.path(), {"ideas.qmere"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 0) << "handed over, not a second instance: " << second->output;
  ASSERT_TRUE(eventually([&] { return shown() == Viewing::file(ideas); }));

  const auto plain = launch(folder.path(), {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 0);
  ASSERT_TRUE(eventually([&] { return shown() == Viewing::nothing(); }));  // the probe quits on a reopen
}

TEST(SingleInstance, OfTwoSimultaneousLaunchesOneListensAndTheOtherHandsOver) {
  const PrivateRuntimeFolder runtime;
  TempDirectory folder;
  StopsProbeInstance stop;
  QProcess a, b;
  for (auto [process, name] : {std::pair{&a, "a.qmere"}, std::pair{&b, "b.qmere"}}) {
    process->setProgram(QUILLMERE_INSTANCE_PROBE);
    process->setArguments({QString::fromStdString((folder / name).string())});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
  }
  a.start();
  b.start();
  ASSERT_TRUE(a.waitForStarted(patienceMs) && b.waitForStarted(patienceMs));
  const auto ended = [](const QProcess& process) { return process.state() == QProcess::NotRunning; };
  ASSERT_TRUE(eventually([&] { return ended(a) || ended(b); }));
  QProcess& handedOver = ended(a) ? a : b;
  QProcess& instance = ended(a) ? b : a;
  EXPECT_EQ(handedOver.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(handedOver.exitCode(), 0);
  EXPECT_FALSE(ended(instance)) << "the other one is the instance and stays";
  const fs::path handedPath = handedOver.arguments().front().toStdString();
  ASSERT_TRUE(eventually([&] { return shown() == Viewing::file(handedPath); }));

  const auto plain = launch(folder.path(), {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 0);
  ASSERT_TRUE(instance.waitForFinished(patienceMs));
  EXPECT_EQ(instance.exitCode(), 0);
}

TEST(SingleInstance, AStaleSocketIsReplaced) {
  const PrivateRuntimeFolder runtime;
  const fs::path socket = SingleInstance::socketPath();
  ASSERT_FALSE(InstanceChannel::prepareFolder(socket.parent_path(), ::geteuid()));
  // The socket of an instance that ended without removing it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);

  SingleInstance instance;
  ASSERT_TRUE(instance.listen());
  Received received(instance);
  EXPECT_EQ(InstanceChannel::deliver(socket, {"{\"action\":\"open\",\"path\":\"/a.qmere\"}\n"}, ::geteuid()),
            InstanceChannel::Delivery::delivered);
  ASSERT_TRUE(eventually([&] { return received.opened == QStringList{"/a.qmere"}; }));
}

TEST(SingleInstance, OnlyOneListensAtATimeAndItsSocketGoesWithIt) {
  const PrivateRuntimeFolder runtime;
  const fs::path socket = SingleInstance::socketPath();
  auto first = std::make_unique<SingleInstance>();
  ASSERT_TRUE(first->listen());
  EXPECT_TRUE(first->listen()) << "listening again changes nothing";
  SingleInstance second;
  EXPECT_FALSE(second.listen()) << "the first one holds the claim";
  Received received(*first);
  InstanceChannel::deliver(socket, {"{\"action\":\"reopen\"}\n"}, ::geteuid());
  ASSERT_TRUE(eventually([&] { return received.reopened == 1; }));

  first.reset();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(second.listen());
  EXPECT_TRUE(fs::is_socket(socket));
  EXPECT_EQ(fs::status(socket).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(SingleInstance, ConnectionsThatBreakTheRulesOpenNothing) {
  const PrivateRuntimeFolder runtime;
  SingleInstance instance;
  ASSERT_TRUE(instance.listen());
  Received received(instance);
  const fs::path socket = SingleInstance::socketPath();
  const auto send = [&](const std::vector<std::string>& lines) {
    EXPECT_EQ(InstanceChannel::deliver(socket, lines, ::geteuid()), InstanceChannel::Delivery::delivered);
  };

  send({"{\"action\":\"open\",\"path\":\"relative.qmere\"}\n", "garbage\n", "{\"action\":\"open\",\"path\":\"/good.qmere\"}\n",
        "{\"action\":\"open\",\"path\":\"/unfinished.qm"});
  ASSERT_TRUE(eventually([&] { return received.opened == QStringList{"/good.qmere"}; }));

  // A line past the limit drops its whole connection, whatever came before it.
  received.clear();
  send({"{\"action\":\"open\",\"path\":\"/first.qmere\"}\n",
        "{\"action\":\"open\",\"path\":\"/" + std::string(InstanceChannel::maxLineLength, 'a') + "\"}\n"});
  // Then a well-behaved launch still gets through.
  send({"{\"action\":\"reopen\"}\n"});
  ASSERT_TRUE(eventually([&] { return received.reopened == 1; }));
  EXPECT_TRUE(received.opened.isEmpty());
}

TEST(SingleInstance, TheServersOpenActionWaitsForTheInstanceToShowTheFile) {
  const PrivateRuntimeFolder runtime;
  TempDirectory folder;
  const fs::path plan = folder / "plan.qmere";
  testing::ScopedEnvironment command("QUILLMERE_OPEN_COMMAND", QUILLMERE_INSTANCE_PROBE);
  SingleInstance instance;
  ASSERT_TRUE(instance.listen());
  Received received(instance);
  QObject::connect(&instance, &SingleInstance::openRequested, &record);

  QFuture<bool> opened = QtConcurrent::run([&] { return ProjectDirectory::openInApp(plan); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.isFinished(); }, patienceMs + 5000));
  EXPECT_TRUE(opened.result());
  EXPECT_EQ(received.opened, QStringList{QString::fromStdString(plan.string())});
  EXPECT_EQ(shown(), Viewing::file(plan));
}

}  // namespace
}  // namespace quillmere
