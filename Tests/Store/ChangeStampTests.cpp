// A version's change stamp moves with every write of the rows a session holds of it (its nodes,
// connections, legend, log rows and handle counter), whoever writes them, and with nothing else:
// cameras, settings, other versions, suggestions, names and the current version leave it where it
// was.
#include <gtest/gtest.h>

#include <functional>

#include "Model/GraphTestValues.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/SuggestionStore.hpp"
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
