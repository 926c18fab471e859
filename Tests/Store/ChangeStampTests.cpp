// A version's change stamp moves with every write of the rows a session holds of it (its nodes,
// connections, legend, log rows and handle counter), whoever writes them, and with nothing else:
// cameras, settings, other versions, suggestions, names and the current version leave it where it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

#include "Model/GraphTestValues.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/Schema.hpp"
#include "Store/SuggestionStore.hpp"
#include "Support/OlderFiles.hpp"
#include "Support/ReadOnlyMedium.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

class ChangeStampTest : public ::testing::Test {
 protected:
  TempDirectory directory;
  std::filesystem::path path = directory / "stamped.qmere";
  ProjectStore store = ProjectStore::create(path, Date{1000});
  VersionID v1 = store.currentVersionID();

  void SetUp() override {
    store.commit(Transaction{"Add Nodes", ChangeOrigin::user,
                             {GraphOperation::insertNode(makeNode(1, "Root")), GraphOperation::insertNode(makeNode(2, "Child")),
                              GraphOperation::insertEdge(makeEdge(1, 2, 1))}},
                 v1, Date{1001});
  }

  Transaction rename(const VersionID& version, int node, const std::string& text) {
    const SceneGraph graph = store.loadGraph(version);
    const Node* current = graph.node(NodeHandle(node));
    return Transaction{"Rename", ChangeOrigin::user, {GraphOperation::setLabel(current->id, current->label, text)}};
  }
};

}  // namespace

TEST_F(ChangeStampTest, MovesWithTheVersionsRowsAndWithNothingElse) {
  struct Case {
    const char* name;
    std::function<void(ProjectStore& store, const VersionID& v1)> write;
    bool moves;
  };
  const Case cases[] = {
      {"a commit", [&](ProjectStore& s, const VersionID& v) { s.commit(rename(v, 1, "New"), v, Date{2}); }, true},
      {"an undo",
       [](ProjectStore& s, const VersionID& v) {
         s.writing([&] { s.undo(*s.latestUndoable(v), v); });
       },
       true},
      {"a seed beside the log",
       [](ProjectStore& s, const VersionID& v) { s.seed({GraphOperation::insertNode(makeNode(7))}, v); }, true},
      {"a legend",
       [](ProjectStore& s, const VersionID& v) {
         s.commit(Transaction{"Legend", ChangeOrigin::user,
                              {GraphOperation::setCategories({}, {NodeCategory{"Risk", PaletteColour::red, ""}})}},
                  v, Date{2});
       },
       true},
      {"a camera", [](ProjectStore& s, const VersionID& v) { s.saveViewState(Camera(Point{1, 2}, 3), v); }, false},
      {"a panel layout", [](ProjectStore& s, const VersionID&) { s.savePanelLayout(PanelLayout{"files", true, "x"}); },
       false},
      {"a copy of the version", [](ProjectStore& s, const VersionID& v) {
         s.fork(v, "Copy", ChangeOrigin::agent, std::nullopt, Date{2});
       },
       false},
      {"a blank version made current",
       [](ProjectStore& s, const VersionID&) {
         s.setCurrentVersion(s.blankVersion("Blank", ChangeOrigin::user, std::nullopt, Date{2}));
       },
       false},
      {"a rename of the version", [](ProjectStore& s, const VersionID& v) { s.setName("Plan", v); }, false},
      {"a commit and a deletion in another version",
       [&](ProjectStore& s, const VersionID& v) {
         const VersionID other = s.fork(v, "Other", ChangeOrigin::user, std::nullopt, Date{2});
         s.commit(rename(other, 2, "Elsewhere"), other, Date{3});
         s.deleteVersion(other);
       },
       false},
      {"a suggestion",
       [](ProjectStore& s, const VersionID&) {
         SuggestionStore(s).addNodeSuggestions({{R"({"title":"Idea"})", "", std::nullopt}}, ChangeOrigin::agent,
                                               std::nullopt, Date{2});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::int64_t> before = store.changeStamp(v1);
    ASSERT_TRUE(before.has_value());
    c.write(store, v1);
    EXPECT_EQ(store.changeStamp(v1) != before, c.moves);
  }
}

TEST_F(ChangeStampTest, NewVersionsHaveStampsAndDeletedOnesLoseThem) {
  const VersionID copy = store.fork(v1, "Copy", ChangeOrigin::user, std::nullopt, Date{2});
  const VersionID blank = store.blankVersion("Blank", ChangeOrigin::user, std::nullopt, Date{2});
  EXPECT_TRUE(store.changeStamp(copy).has_value());
  EXPECT_TRUE(store.changeStamp(blank).has_value());
  EXPECT_NE(store.changeStamp(copy), store.changeStamp(v1));
  store.deleteVersion(copy);
  EXPECT_FALSE(store.changeStamp(copy).has_value());
  // A reopened file keeps them as they were.
  const std::optional<std::int64_t> kept = store.changeStamp(v1);
  store.close();
  store = ProjectStore::open(path);
  EXPECT_EQ(store.changeStamp(v1), kept);
  EXPECT_TRUE(store.changeStampsKept());
}

// A step over a whole large canvas moves its stamp itself instead of through a trigger run per row:
// the triggers must run again for every later write, also after a step that failed halfway, and a
// trigger another program added (even after this connection last looked) must run for every row.
TEST_F(ChangeStampTest, LargeStepsMoveTheStampAndLeaveEveryTriggerRunning) {
  constexpr int count = 1200;  // a large step
  const auto nodesFrom = [](int first) {
    Transaction add{"Add Nodes", ChangeOrigin::user, {}};
    for (int n = first; n < first + count; ++n) add.operations.push_back(GraphOperation::insertNode(makeNode(n)));
    return add;
  };
  const auto audited = [&] {
    return store.database()
        .scalar("SELECT count(*) FROM audit", [](const Row& row) { return row.integer(0); })
        .value_or(-1);
  };
  // Another program's trigger, added through its own connection.
  const auto addAudit = [&] {
    ProjectStore other = ProjectStore::open(path);
    other.database().execute(
        "CREATE TABLE audit (handle INTEGER); "
        "CREATE TRIGGER audit_nodes AFTER INSERT ON nodes BEGIN INSERT INTO audit VALUES (NEW.handle); END;");
    other.close();
  };
  struct Case {
    const char* name;
    std::function<void(ProjectStore&, const VersionID&)> step;
    bool audit;   // another program's trigger on the nodes
    bool fails;   // the step is refused halfway and rolls back
    std::int64_t auditedRows;
  };
  const VersionID other = store.fork(v1, "Other", ChangeOrigin::user, std::nullopt, Date{2});
  const Case cases[] = {
      {"a large commit", [&](ProjectStore& s, const VersionID& v) { s.commit(nodesFrom(100), v, Date{3}); }, false,
       false, 0},
      {"its undo", [](ProjectStore& s, const VersionID& v) { s.writing([&] { s.undo(*s.latestUndoable(v), v); }); },
       false, false, 0},
      {"its redo", [](ProjectStore& s, const VersionID& v) { s.writing([&] { s.redo(*s.earliestRedoable(v), v); }); },
       false, false, 0},
      {"a large commit refused halfway",
       [&](ProjectStore& s, const VersionID& v) {
         Transaction add = nodesFrom(2000);
         add.operations.push_back(GraphOperation::deleteNode(makeNode(999999)));
         s.commit(add, v, Date{4});
       },
       false, true, 0},
      {"a large commit beside another program's trigger",
       [&](ProjectStore& s, const VersionID& v) { s.commit(nodesFrom(3000), v, Date{5}); }, true, false, count},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.audit) addAudit();
    const std::optional<std::int64_t> before = store.changeStamp(v1);
    const std::optional<std::int64_t> otherBefore = store.changeStamp(other);
    if (c.fails) {
      EXPECT_THROW(c.step(store, v1), ProjectError);
    } else {
      c.step(store, v1);
    }
    EXPECT_EQ(store.changeStamp(v1) != before, !c.fails);
    EXPECT_EQ(store.changeStamp(other), otherBefore);
    if (c.audit) EXPECT_EQ(audited(), c.auditedRows);
    // A write after it, one row beside the log, moves the stamp again through the triggers.
    const std::optional<std::int64_t> after = store.changeStamp(v1);
    store.seed({GraphOperation::insertNode(makeNode(900000))}, v1);
    EXPECT_NE(store.changeStamp(v1), after);
    store.database().run("DELETE FROM nodes WHERE handle = 900000");
  }
}

namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

std::set<std::string> labelsOf(const SceneGraph& graph) {
  std::set<std::string> labels;
  for (const auto& [id, node] : graph.nodes()) labels.insert(node.label);
  return labels;
}

/// A project of two nodes as a build before the change stamps left it: no stamp table, no
/// triggers, everything in the file itself and no -wal or -shm beside it.
void saveBeforeTheStamps(const fs::path& file) {
  ProjectStore store = ProjectStore::create(file, Date{800000000});
  store.commit(Transaction{"Build", ChangeOrigin::user,
                           {GraphOperation::insertNode(makeNode(1, "One")), GraphOperation::insertNode(makeNode(2, "Two"))}},
               store.currentVersionID(), Date{800000001});
  dropChangeStamps(store.database());
  ASSERT_FALSE(store.changeStampsKept());
  store.close();
  fs::remove(fs::path(file.string() + "-wal"));
  fs::remove(fs::path(file.string() + "-shm"));
}

}  // namespace

// A file saved before the change stamps gets them as it opens, when it can be written then. Where it
// cannot (a read-only medium, another connection holding the write lock past the wait) it opens all
// the same, without them, read-only where the medium is, and a later open that can write adds them.
TEST(ChangeStampsOnOpen, AFileSavedBeforeThemOpensWhetherOrNotTheyCanBeAddedThen) {
  using Hold = std::function<std::shared_ptr<void>(const fs::path& folder, const fs::path& file)>;
  struct Case {
    const char* name;
    Hold hold;  // what stands in the way while the file opens
    bool readOnly;
    bool stamped;
  };
  const Case cases[] = {
      {"nothing in the way", [](const fs::path&, const fs::path&) { return std::shared_ptr<void>(); }, false, true},
      {"a read-only mount",
       [](const fs::path& folder, const fs::path&) {
         return std::shared_ptr<void>(
             std::make_shared<ReadOnlyMedium>(folder, ReadOnlyMedium::Refusal::readOnlyMount));
       },
       true, false},
      {"a folder without write permission",
       [](const fs::path& folder, const fs::path&) {
         return std::shared_ptr<void>(
             std::make_shared<ReadOnlyMedium>(folder, ReadOnlyMedium::Refusal::folderWithoutWritePermission));
       },
       true, false},
      {"another connection holding the write lock",
       [](const fs::path&, const fs::path& file) {
         auto writer = std::make_shared<Database>(file, false);
         writer->execute("BEGIN IMMEDIATE");
         return std::shared_ptr<void>(writer);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    const fs::path folder = directory / "archive";
    fs::create_directories(folder);
    const fs::path file = folder / "plan.qmere";
    saveBeforeTheStamps(file);
    const std::string bytes = bytesOf(file);

    std::shared_ptr<void> held = c.hold(folder, file);
    try {
      ProjectStore store = ProjectStore::open(file);
      EXPECT_EQ(store.isReadOnly(), c.readOnly);
      EXPECT_EQ(store.changeStampsKept(), c.stamped);
      EXPECT_EQ(labelsOf(store.loadGraph(store.currentVersionID())), (std::set<std::string>{"One", "Two"}));
      if (!c.readOnly) {
        held.reset();
        // Without the stamps too, edits are written.
        store.commit(Transaction{"Add", ChangeOrigin::user, {GraphOperation::insertNode(makeNode(3, "Three"))}},
                     store.currentVersionID(), Date{800000002});
      }
      store.close();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "refused: " << error.what();
    }
    held.reset();
    if (c.readOnly) {
      EXPECT_EQ(bytesOf(file), bytes) << "the file was changed";
      EXPECT_FALSE(fs::exists(file.string() + "-wal"));
      EXPECT_FALSE(fs::exists(file.string() + "-shm"));
    }

    // Where it can be written, the file gets its stamps.
    ProjectStore later = ProjectStore::open(file);
    EXPECT_TRUE(later.changeStampsKept());
    EXPECT_EQ(labelsOf(later.loadGraph(later.currentVersionID())).size(), c.readOnly ? 2u : 3u);
    later.close();
  }
}
