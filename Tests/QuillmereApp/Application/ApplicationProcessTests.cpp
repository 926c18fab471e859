// The built application end to end: a running instance receives what later launches and the
// server's open action ask for, and records the file it shows at once.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <chrono>
#include <thread>

#include "AppShellFixture.hpp"
#include "PrivateRuntimeFolder.hpp"
#include "System/SingleInstance.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::AppShellTest;

// Members are destroyed in reverse order, so the child process object goes before the runtime
// folder and the environment setting it was started under.
class ApplicationProcessTest : public AppShellTest {
 protected:
  // Sanitized children leave Qt's process-lifetime allocations behind; only their behaviour counts.
  testing::ScopedEnvironment quietLeaks{"ASAN_OPTIONS", "detect_leaks=0"};
  // The instance's socket is this test's alone.
  testing::PrivateRuntimeFolder runtime;
  QProcess first;

  // Asks the instance to end, kills it after 5 seconds, then waits again so that no child outlives
  // the test.
  void TearDown() override {
    if (first.state() != QProcess::NotRunning) {
      first.terminate();
      if (!first.waitForFinished(5000)) first.kill();
      first.waitForFinished(5000);
    }
    AppShellTest::TearDown();
  }

  // Takes the environment as it is at the call, including what the fixture has set by then, and
  // needs no display.
  static QProcessEnvironment environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
  }

  // Polls every 50 ms and checks once more after the limit, so a condition met during the last
  // sleep still counts. It runs no Qt events, which is enough for files and preferences that other
  // processes write.
  static bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }
};

// The open project goes from plan to other and back to plan, so each check needs a fresh write and
// cannot pass on the value left by the step before.
TEST_F(ApplicationProcessTest, LaterLaunchesAndTheServersOpenActionReachTheRunningInstance) {
  const fs::path socket = SingleInstance::socketPath();
  if (socket.empty()) GTEST_SKIP() << "this build has no hand-over between instances";
  const fs::path plan = project("notes/plan.qmere", 1);
  const fs::path other = project("notes/other.qmere");

  first.setProcessEnvironment(environment());
  first.start(QUILLMERE_APP_PROGRAM, {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // A started process may not be listening yet; a second launch before the socket exists would
  // have no instance to hand its file to.
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, std::chrono::seconds(30)));

  QProcess second;
  second.setProcessEnvironment(environment());
  second.start(QUILLMERE_APP_PROGRAM, {"--open", "--", QString::fromStdString(plan.string())});
  // The second launch has to end by itself with code 0, which shows that it did not stay on as
  // another instance.
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(eventually([&] { return preferences().text(ProjectDirectory::openProjectKey) == plan.string(); },
                         std::chrono::seconds(10)));

  {
    testing::ScopedEnvironment command("QUILLMERE_OPEN_COMMAND", QUILLMERE_APP_PROGRAM);
    EXPECT_TRUE(ProjectDirectory::openInApp(other));
    EXPECT_EQ(preferences().text(ProjectDirectory::openProjectKey), other.string());
  }

  // The server as an assistant starts it from the build: it finds the application beside itself.
  QProcess server;
  QProcessEnvironment serverEnvironment = environment();
  // The scoped value above is already gone; this also drops one inherited from the shell that runs
  // the tests.
  serverEnvironment.remove("QUILLMERE_OPEN_COMMAND");
  serverEnvironment.insert("CLAUDE_PROJECT_DIR", QString::fromStdString(plan.parent_path().string()));
  server.setProcessEnvironment(serverEnvironment);
  server.start(QUILLMERE_MCP_PROGRAM, {});
  ASSERT_TRUE(server.waitForStarted(10000));
  // One JSON message per line: the two with an id expect replies, the notification in between has
  // none.
  server.write(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"test"}}})" "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"open_canvas",)"
      R"("arguments":{"project":"plan"}}})" "\n");
  // End of input lets the server finish, so its whole output can be read in one go.
  server.closeWriteChannel();
  ASSERT_TRUE(server.waitForFinished(60000));
  const std::string replies = server.readAllStandardOutput().toStdString();
  EXPECT_NE(replies.find(R"("opened":true)"), std::string::npos) << replies;
  EXPECT_EQ(preferences().text(ProjectDirectory::openProjectKey), plan.string());
  EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace
}  // namespace quillmere
