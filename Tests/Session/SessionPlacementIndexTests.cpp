// The placement index a session keeps: after each step a session takes (its own edits, undo and
// redo, another process's commits, a switch of version) it holds exactly what an index built
// afresh from the session's graph holds, and places new nodes where a fresh run places them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Placement/PlacementFixtures.hpp"
#include "SessionEdits.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// Compares the index the session keeps with one built from scratch, on a seed of fifteen nodes. A
// test changes the graph through one step at a time and calls expectLikeFresh after it, so an
// update that was missed shows up at the step that caused it.
class SessionPlacementIndexTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the path needs the directory, and
  // the session is gone before the directory that holds its file.
  TempDirectory directory;
  std::filesystem::path path = directory / "placed.qmere";
  ProjectSession session = ProjectSession::create(path);

  /// Three small trees: a root with four children each, the roots related in a chain.
  void SetUp() override {
    // The whole seed is one perform, thus one step. Handles run in allocation order: roots 1, 6
    // and 11, with leaves 2 to 5, 7 to 10 and 12 to 15.
    session.perform([](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
      Transaction seed{"Seed", ChangeOrigin::user, {}};
      std::optional<Node> previousRoot;
      for (int t = 0; t < 3; ++t) {
        Node root = node(allocate().number, {t * 800.0, 0});
        seed.operations.push_back(GraphOperation::insertNode(root));
        for (int k = 0; k < 4; ++k) {
          // Leaves stand 176 apart and centred under their root: for t = 1 the root is at x 800
          // and the leaves at 536, 712, 888 and 1064.
          Node leaf = node(allocate().number, {t * 800.0 - 264 + k * 176, 160});
          seed.operations.push_back(GraphOperation::insertNode(leaf));
          seed.operations.push_back(GraphOperation::insertEdge(childOf(leaf, root)));
        }
        // The first root has none before it, so three trees give two relations: 6 with 1, and 11
        // with 6.
        if (previousRoot) seed.operations.push_back(GraphOperation::insertEdge(relatesTo(root, *previousRoot)));
        previousRoot = root;
      }
      return seed;
    });
  }

  // Dereferences without a check, so the handle must exist in the graph passed in.
  const Node& byHandle(const SceneGraph& graph, int handle) { return *graph.node(NodeHandle(handle)); }

  /// Performs the operations that `build` makes from the graph as it is.
  void perform(ProjectSession& on, const std::function<std::vector<GraphOperation>(const SceneGraph&)>& build) {
    on.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
      return Transaction{"Step", ChangeOrigin::user, build(graph)};
    });
  }

  void expectLikeFresh() {
    const SceneGraph& graph = session.graph();
    const Placement::Index& kept = session.placementIndex();
    EXPECT_EQ(contents(kept), contents(Placement::Index(graph)));
    std::vector<NodeID> around;
    // Probes gather round a root that gets moved and a leaf that gets resized; a handle the
    // current graph lacks is skipped.
    for (int handle : {1, 7}) {
      if (const Node* n = graph.node(NodeHandle(handle))) around.push_back(n->id);
    }
    const std::vector<PlacementRequest> probes = probeRequests(around);
    // Equal contents could still be searched differently, so the placements themselves are
    // compared, with the kept index and without it.
    EXPECT_EQ(Placement::place(probes, graph, kept), Placement::place(probes, graph));
  }
};

}  // namespace

TEST_F(SessionPlacementIndexTest, FollowsEveryStepAsAFreshIndexWould) {
  // A second session on the same file, in this process, plays the other process.
  ProjectSession other = ProjectSession::open(path);
  const VersionID first = session.versionID();
  // Forked before the steps run, so the later switch has to replace a graph that has since been
  // edited.
  const VersionID second =
      session.store().fork(first, "Copy", ChangeOrigin::user, std::nullopt, Date::now());
  struct Step {
    const char* name;
    std::function<void()> take;
  };
  // The steps build on each other and their order matters: the two undos take back the delete and
  // then the resize, and the redo brings the resize back.
  const std::vector<Step> steps = {
      {"add a node with its connection",
       [&] {
         perform(session, [&](const SceneGraph& graph) {
           // Handle 100 is set by hand, clear of the fifteen the seed took.
           Node added = node(100, {0, 320});
           return std::vector{GraphOperation::insertNode(added),
                              GraphOperation::insertEdge(childOf(added, byHandle(graph, 2)))};
         });
       }},
      {"move a node with connections",
       [&] {
         perform(session, [&](const SceneGraph& graph) {
           const Node& n = byHandle(graph, 1);
           return std::vector{GraphOperation::setGeometry(n.id, n.geometry, NodeGeometry{{40, -200}, 1})};
         });
       }},
      {"resize a node",
       [&] {
         perform(session, [&](const SceneGraph& graph) {
           const Node& n = byHandle(graph, 7);
           return std::vector{GraphOperation::setGeometry(n.id, n.geometry, NodeGeometry{n.geometry.position, 3})};
         });
       }},
      {"delete a node with its connections",
       [&] {
         perform(session, [&](const SceneGraph& graph) {
           const Node& n = byHandle(graph, 6);
           std::vector<GraphOperation> operations;
           // Node 6 has six edges, to its four leaves and to roots 1 and 11; they go before the
           // node, so none is left without an end.
           for (const Edge& edge : graph.edgesTouching(n.id)) operations.push_back(GraphOperation::deleteEdge(edge));
           operations.push_back(GraphOperation::deleteNode(n));
           return operations;
         });
       }},
      {"undo", [&] { ASSERT_TRUE(session.undo()); }},
      {"undo again", [&] { ASSERT_TRUE(session.undo()); }},
      {"redo", [&] { ASSERT_TRUE(session.redo()); }},
      {"another process's move",
       [&] {
         perform(other, [&](const SceneGraph& graph) {
           const Node& n = byHandle(graph, 11);
           return std::vector{GraphOperation::setGeometry(n.id, n.geometry, NodeGeometry{{-900, 900}, 1})};
         });
         EXPECT_TRUE(session.refreshIfChangedElsewhere());
       }},
      {"another process's undo",
       [&] {
         ASSERT_TRUE(other.undo());
         EXPECT_TRUE(session.refreshIfChangedElsewhere());
       }},
      {"an edit right after another process's commit",
       [&] {
         // No refresh follows, so the session's own edit is the first call to meet this commit.
         performAddNode(other, "Theirs");
         perform(session, [&](const SceneGraph& graph) {
           const Node& n = byHandle(graph, 12);
           return std::vector{GraphOperation::setShape(n.id, n.shape, NodeShape::circle)};
         });
       }},
      {"switch to another version", [&] { session.switchVersion(second); }},
      {"and back", [&] { session.switchVersion(first); }},
  };
  // Checks the seed alone first, so that a mismatch already there isn't blamed on a step.
  expectLikeFresh();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A failed ASSERT inside a step returns from its lambda only; the comparison and the later
    // steps still run.
    step.take();
    expectLikeFresh();
  }
}
