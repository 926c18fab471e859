// The first visit of a version read apart (as a large one is) in the running application, with the
// read held until the test lets it go: meanwhile the window names the version asked for and the
// pointer shows the wait; the keys typed act on that version once it is shown, never on the version
// left; and a window closed or a file asked to open meanwhile waits for the visit and those keys.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "RunningAppFixture.hpp"
#include "Store/ProjectStore.hpp"
#include "System/HeldInput.hpp"
#include "Versions/VersionTitleButton.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;

/// Holds every read apart of the controller until let go, at the latest as it goes.
class ReadGate {
 public:
  explicit ReadGate(VersionsController& versions) {
    versions.beforeReading = [gate = gate_] { gate.wait_for(std::chrono::seconds(60)); };
  }
  ~ReadGate() { letGo(); }
  void letGo() {
    if (!std::exchange(open_, true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_ = release_.get_future().share();
  bool open_ = false;
};

class FirstVisitTest : public testing::RunningAppTest {
 protected:
  /// A project whose v1 holds "One" and "Two", and whose v2 is a copy of it.
  fs::path twoVersions(const std::string& name) {
    const fs::path file = project(name);
    ProjectSession session = ProjectSession::open(file);
    for (const char* title : {"One", "Two"}) testing::performAddNode(session, title);
    v1 = session.versionID();
    v2 = session.store().fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
    session.close();
    return file;
  }

  /// Launched on the file, every version read apart as a large one is.
  void launchReadingApart(const fs::path& file) {
    launch(file);
    versions().loadApartFrom = 1;
  }

  static std::vector<std::string> titlesOf(const fs::path& file, const VersionID& version) {
    ProjectStore store = ProjectStore::open(file);
    const SceneGraph graph = store.loadGraph(version);
    std::vector<std::string> titles;
    for (const auto& [id, node] : graph.nodes()) titles.push_back(node.label);
    std::sort(titles.begin(), titles.end());
    store.close();
    return titles;
  }
  static bool showsBusy() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
  }
  static void pressAll(const Keys& keys) {
    for (const auto& [key, modifiers] : keys) press(key, modifiers);
  }
  /// Waits until nothing is read and everything held was delivered.
  bool settled() {
    return QTest::qWaitFor([&] { return !versions().loadingVersion() && !HeldInput::holding(); }, 20000);
  }

  VersionID v1, v2;
};

const std::vector<std::string> untouched{"One", "Two"};

TEST_F(FirstVisitTest, KeysTypedDuringAFirstVisitActOnTheVersionOnceItIsShown) {
  struct Case {
    const char* name;
    Keys keys;
    std::vector<std::string> v2After;
  } cases[] = {
      {"R, a title and Return",
       {{Qt::Key_R, {}}, {Qt::Key_I, {}}, {Qt::Key_D, {}}, {Qt::Key_E, {}}, {Qt::Key_A, {}}, {Qt::Key_Return, {}}},
       {"One", "Two", "idea"}},
      {"Ctrl+A and Delete", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, {}}}, {}},
  };
  const fs::path file = twoVersions("visit.qmere");
  launchReadingApart(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (session().versionID() != v1) {
      // Back from the version the last case changed.
      versions().beforeReading = nullptr;
      press(Qt::Key_BracketLeft, Qt::ControlModifier);
      ASSERT_TRUE(settled());
      ASSERT_EQ(session().versionID(), v1);
    }
    ReadGate reads(versions());
    press(Qt::Key_BracketRight, Qt::ControlModifier);
    ASSERT_EQ(versions().loadingVersion(), v2);
    EXPECT_EQ(session().versionID(), v1) << "the version left is held until the read lands";
    // Named as the one asked for: the version button and the crumb.
    EXPECT_EQ(versions().titleButton()->title(), "v2");
    ASSERT_TRUE(canvas().breadcrumb().has_value());
    EXPECT_EQ(canvas().breadcrumb()->back(), "v2");
    EXPECT_TRUE(QTest::qWaitFor(showsBusy, 10000)) << "a read that lasts shows the pointer busy";
    pressAll(c.keys);
    QCoreApplication::processEvents();
    EXPECT_EQ(session().versionID(), v1);
    EXPECT_EQ(session().graph().nodes().size(), 2u) << "nothing acted on the version left";
    EXPECT_EQ(session().undoLabel(), "Add Node");

    reads.letGo();
    ASSERT_TRUE(settled());
    EXPECT_EQ(session().versionID(), v2);
    EXPECT_FALSE(showsBusy());
    EXPECT_EQ(versions().titleButton()->title(), "v2");
    EXPECT_EQ(titlesOf(file, v2), c.v2After);
    EXPECT_EQ(titlesOf(file, v1), untouched);
    EXPECT_TRUE(dialogs.alerts.empty());
  }
}

// The window closed with Ctrl+W, or another file asked to open (as the instance channel asks),
// after keys typed during a first visit: both wait for the visit and the keys, which act on the
// version visited; the close does not wait on the read under way (the read is let go only later).
TEST_F(FirstVisitTest, ACloseOrAnOpenDuringAFirstVisitWaitsForItAndTheKeysTypedBefore) {
  enum class Then { closeWindow, openOther };
  struct Case {
    const char* name;
    Then then;
  } cases[] = {{"Ctrl+W", Then::closeWindow}, {"another file asked to open", Then::openOther}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++index;
    const fs::path file = twoVersions("close-" + std::to_string(index) + ".qmere");
    const fs::path other = project("other-" + std::to_string(index) + ".qmere", 1);
    launchReadingApart(file);
    ReadGate reads(versions());

    press(Qt::Key_BracketRight, Qt::ControlModifier);
    ASSERT_EQ(versions().loadingVersion(), v2);
    pressAll({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, {}}});
    if (c.then == Then::closeWindow) press(Qt::Key_W, Qt::ControlModifier);
    else delegate->open({other});
    QCoreApplication::processEvents();
    ASSERT_NE(projects().session(), nullptr);
    EXPECT_TRUE(fs::equivalent(session().url(), file));
    EXPECT_TRUE(window()->isVisible());

    reads.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !HeldInput::holding(); }, 20000));
    EXPECT_EQ(titlesOf(file, v2), std::vector<std::string>{}) << "the keys acted on the version visited";
    EXPECT_EQ(titlesOf(file, v1), untouched);
    if (c.then == Then::closeWindow) {
      EXPECT_EQ(projects().session(), nullptr);
      EXPECT_FALSE(window()->isVisible());
    } else {
      ASSERT_NE(projects().session(), nullptr);
      EXPECT_TRUE(fs::equivalent(session().url(), other));
      EXPECT_EQ(session().graph().nodes().size(), 1u);
    }
    {
      ProjectStore store = ProjectStore::open(file);
      EXPECT_EQ(store.currentVersionID(), v2) << "the visit was recorded before the project closed";
      store.close();
    }
    EXPECT_TRUE(dialogs.alerts.empty());
    delegate->willTerminate();
    delegate.reset();
  }
}

}  // namespace
}  // namespace quillmere
