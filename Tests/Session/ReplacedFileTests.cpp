// Sync tools and git replace a project by writing a new file and renaming it over the old one,
// leaving the old -wal and -shm behind, which the new file then uses by name. A session that asks
// for its file at the path before every write refuses each kind of write into the replaced (or
// deleted) file, and its close checkpoints nothing into another file's log.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "Session/SessionEdits.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

namespace fs = std::filesystem;

fs::path companion(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

std::set<std::string> titles(const SceneGraph& graph) {
  std::set<std::string> result;
  for (const auto& [id, node] : graph.nodes()) result.insert(node.label);
  return result;
}

struct Meta {
  std::optional<std::string> projectID, currentVersion, createdAt, panelLayout;
  friend bool operator==(const Meta&, const Meta&) = default;
};

Meta metaOf(ProjectStore& store) {
  return {store.meta("project_id"), store.meta("current_version_id"), store.meta("created_at"),
          store.meta("panel_layout")};
}

struct WriteKind {
  const char* name;
  std::function<void(ProjectSession&)> write;
  bool refused;  // false: the write does not throw (closing), but writes nothing either
};

const std::vector<WriteKind>& writeKinds() {
  static const std::vector<WriteKind> kinds = {
      {"transaction", [](ProjectSession& s) { performAddNode(s, "Lost"); }, true},
      {"undo", [](ProjectSession& s) { s.undo(); }, true},
      {"redo", [](ProjectSession& s) { s.redo(); }, true},
      {"camera save", [](ProjectSession& s) { s.saveViewState(Camera(Point{120, -40}, 2)); }, true},
      {"layout save",
       [](ProjectSession& s) {
         PanelLayout layout = PanelLayout::fresh();
         layout.library = !layout.library;
         layout.sidebar = "files";
         s.store().savePanelLayout(layout);
       },
       true},
      {"meta", [](ProjectSession& s) { s.store().setMeta("probe", "1"); }, true},
      {"checkpoint", [](ProjectSession& s) { s.checkpoint(); }, true},
      {"close", [](ProjectSession& s) { s.close(); }, false},
  };
  return kinds;
}

/// A session on `file` as the application holds one: guarded, with a step to undo and one to redo,
/// and its log folded into the file and emptied.
ProjectSession openedAsTheApplicationDoes(const fs::path& file) {
  ProjectSession session = ProjectSession::create(file);
  session.store().database().requireFileAtPathForWrites();
  performAddNode(session, "Old");
  performAddNode(session, "Undone");
  session.undo();
  session.saveViewState(Camera(Point{5, 5}, 1));
  session.store().truncateLog();
  return session;
}

TEST(ReplacedFile, NoKindOfWriteReachesAFileRenamedOverTheOpenOne) {
  for (const WriteKind& kind : writeKinds()) {
    SCOPED_TRACE(kind.name);
    TempDirectory directory;
    const fs::path file = directory / "a.qmere";
    ProjectSession mine = openedAsTheApplicationDoes(file);

    // Another project arrives the way a sync tool writes it: a new file renamed over the old one.
    const fs::path incoming = directory / "a.qmere.tmp";
    {
      ProjectSession other = ProjectSession::create(incoming);
      performAddNode(other, "New");
      other.close();
    }
    fs::remove(companion(incoming, "-wal"));
    fs::remove(companion(incoming, "-shm"));
    fs::rename(incoming, file);
    ASSERT_TRUE(fs::exists(companion(file, "-wal"))) << "the old companions stay";

    // The second connection, as the server holds one, on the file now at the path.
    ProjectSession peer = ProjectSession::open(file);
    const Meta meta = metaOf(peer.store());
    const std::string fileBefore = fileBytes(file);
    const std::string logBytes = fileBytes(companion(file, "-wal"));

    if (kind.refused) {
      EXPECT_THROW(kind.write(mine), FileNotAtPathError);
      EXPECT_EQ(mine.store().database().transactionDepth(), 0);
    } else {
      kind.write(mine);
    }
    EXPECT_TRUE(fileBytes(file) == fileBefore) << "the file changed";
    EXPECT_TRUE(fileBytes(companion(file, "-wal")) == logBytes) << "its log changed";
    EXPECT_FALSE(peer.refreshIfChangedElsewhere()) << "the peer saw a commit";

    // Leaving after a refused write writes nothing either.
    mine.close();
    EXPECT_TRUE(fileBytes(file) == fileBefore) << "the file changed at close";
    EXPECT_TRUE(fileBytes(companion(file, "-wal")) == logBytes) << "its log changed at close";
    EXPECT_FALSE(peer.refreshIfChangedElsewhere());
    peer.close();

    ProjectSession reopened = ProjectSession::open(file);
    EXPECT_EQ(metaOf(reopened.store()), meta);
    EXPECT_EQ(titles(reopened.graph()), std::set<std::string>{"New"});
    EXPECT_FALSE(reopened.store().meta("probe"));
    EXPECT_FALSE(reopened.viewState());
    reopened.close();
  }
}

TEST(ReplacedFile, NoKindOfWriteBringsADeletedFileBack) {
  for (const WriteKind& kind : writeKinds()) {
    SCOPED_TRACE(kind.name);
    TempDirectory directory;
    const fs::path file = directory / "a.qmere";
    ProjectSession mine = openedAsTheApplicationDoes(file);
    ProjectStore::removeFiles(file);
    if (kind.refused) {
      try {
        kind.write(mine);
        ADD_FAILURE() << "written";
      } catch (const FileNotAtPathError& error) {
        EXPECT_FALSE(error.replaced());
        EXPECT_EQ(error.path1(), file);
      }
    }
    mine.close();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(companion(file, "-wal")));
  }
}

}  // namespace
