/*
 * Checks deletion of nodes and connections: what is refused, what a cascade takes along, how the
 * undo step is labelled and what the caller is told. Every test starts from the same seeded graph,
 * calls the tool through remove, and compares the result with the graph and the last transaction
 * read back from the file. The final test lets a second session commit while the deletion waits,
 * to show which state of the graph the report is built on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Tools/ConnectTool.hpp"
#include "EditingFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using AgentTools::ConnectRequest;

namespace {

// n1 Root ← n2 Branch ← n3 Leaf ← n4 (untitled); n5 Shared under n2 and n6 Other; n3 relates to n7.
class DeleteToolTest : public EditingTest {
 protected:
  // The random node ids are drawn once per test object, so seeding again within a test brings back
  // the same nodes under the same ids.
  std::vector<Node> nodes = {editingNode(1, "Root"),  editingNode(2, "Branch"), editingNode(3, "Leaf"),
                             editingNode(4, ""),      editingNode(5, "Shared"), editingNode(6, "Other"),
                             editingNode(7, "Idea")};
  // Looks a node up by its handle number; it works because the vector lists n1 to n7 in order
  // without gaps.
  const Node& n(int handle) const { return nodes[handle - 1]; }

  void SetUp() override {
    seed(nodes, {editingEdge(n(2), n(1), EdgeKind::childOf), editingEdge(n(3), n(2), EdgeKind::childOf),
                 editingEdge(n(4), n(3), EdgeKind::childOf), editingEdge(n(5), n(2), EdgeKind::childOf),
                 editingEdge(n(5), n(6), EdgeKind::childOf), editingEdge(n(3), n(7), EdgeKind::relatesTo)});
  }

  // Passes neither project nor version, so the call falls back on the environment's last project
  // and that project's current version. Cascade is off unless a test asks for it.
  AgentTools::Resolved<AgentTools::DeleteResult> remove(const std::vector<std::string>& handles,
                                                        const std::vector<ConnectRequest>& connections = {},
                                                        bool cascade = false) {
    return AgentTools::deleteItems(std::nullopt, std::nullopt, handles, connections, cascade, environment());
  }
};

// Leaves the fields it isn't given unset, so that half-filled and contradictory requests can be
// built. Type and text are never set here.
ConnectRequest request(std::optional<std::string> child, std::optional<std::string> parent,
                       std::optional<std::string> from, std::optional<std::string> to) {
  ConnectRequest r;
  r.child = std::move(child);
  r.parent = std::move(parent);
  r.from = std::move(from);
  r.to = std::move(to);
  return r;
}

const std::string none;

// Shortens each entry to "n3 under n2" or "n3 ~ n7". The type decides which pair of optional
// fields is read, so an entry whose type and filled fields disagree can't be passed in.
std::vector<std::string> connectionTexts(const std::vector<SceneDocument::EdgeEntry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) {
    texts.push_back(entry.type == "child-of" ? *entry.child + " under " + *entry.parent
                                             : *entry.from + " ~ " + *entry.to);
  }
  return texts;
}

}  // namespace

// A problem gets its "nodes[i]" or "connections[i]" prefix once the call names more than one item
// in total; a lone bad item gets the bare sentence. The sentence about orphans carries no prefix
// in either case.
TEST_F(DeleteToolTest, RefusalsListEveryProblemAndDeleteNothing) {
  // n3 hangs only under n2, and n4 only under n3, so both would go with n2. n5 is also under n2
  // but isn't named, because n6 still holds it.
  const std::string orphans =
      "deleting n2 also deletes n3 \"Leaf\", n4 \"(untitled)\", which have no other parent. "
      "Pass cascade: true to delete them too, or move them first with connect.";
  const std::string useEither = "use either `child`/`parent` or `from`/`to`, not both.";
  const std::string childOf = "a child-of connection needs both `child` and `parent`.";
  const std::string relatesTo = "a relates-to connection needs both `from` and `to`.";
  std::optional<std::string> _;
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    std::vector<ConnectRequest> connections;
    std::string expected;
  };
  // In the last case the bare "2" draws no complaint, since it is read as n2, and naming that node
  // a second time doesn't repeat the orphans. The indexes count every item given, so n99 is
  // nodes[1].
  const Case cases[] = {
      {"nothing named", {}, {}, "give `nodes` (handles) and/or `connections` to delete."},
      {"one unknown node: the lookup's sentence alone",
       {"n9"},
       {},
       "n9 doesn't exist; nearby: n5 \"Shared\", n6 \"Other\", n7 \"Idea\".\nNothing was deleted."},
      {"one node and one connection, both bad: both prefixed",
       {"x"},
       {ConnectRequest::childOf("n1", "n2")},
       "nodes[0]: \"x\" isn't a node handle; handles look like n7 (see get_scene).\n"
       "connections[0]: n1 isn't under n2.\nNothing was deleted."},
      {"orphans without cascade, with the untitled child", {"n2"}, {}, orphans + "\nNothing was deleted."},
      {"one orphan: has", {"n3"}, {}, "deleting n3 also deletes n4 \"(untitled)\", which has no other parent. "
                                      "Pass cascade: true to delete them too, or move them first with connect.\n"
                                      "Nothing was deleted."},
      {"child and from", {}, {request("n3", _, "n3", _)}, useEither + "\nNothing was deleted."},
      {"child and to", {}, {request("n3", "n2", _, "n7")}, useEither + "\nNothing was deleted."},
      {"from and parent", {}, {request(_, "n2", "n3", "n7")}, useEither + "\nNothing was deleted."},
      {"to and parent", {}, {request(_, "n2", _, "n7")}, useEither + "\nNothing was deleted."},
      {"child alone", {}, {request("n3", _, _, _)}, childOf + "\nNothing was deleted."},
      {"parent alone", {}, {request(_, "n2", _, _)}, childOf + "\nNothing was deleted."},
      {"from alone", {}, {request(_, _, "n3", _)}, relatesTo + "\nNothing was deleted."},
      {"to alone", {}, {request(_, _, _, "n3")}, relatesTo + "\nNothing was deleted."},
      {"no fields", {}, {ConnectRequest{}}, "give `child` and `parent`, or `from` and `to`.\nNothing was deleted."},
      {"child and parent swapped",
       {},
       {ConnectRequest::childOf("n2", "n3")},
       "n2 isn't under n3.\nNothing was deleted."},
      {"not related", {}, {ConnectRequest::relatesTo("n7", "n1")}, "n7 and n1 aren't related.\nNothing was deleted."},
      {"a child-of connection is no relates-to connection",
       {},
       {ConnectRequest::relatesTo("n3", "n2")},
       "n3 and n2 aren't related.\nNothing was deleted."},
      {"every problem together: nodes, then connections, then the orphans",
       {"n2", "n99", "2"},
       {request("n3", _, _, _), ConnectRequest::childOf("n8", "n1")},
       "nodes[1]: n99 doesn't exist; nearby: n5 \"Shared\", n6 \"Other\", n7 \"Idea\".\n"
       "connections[0]: " + childOf +
           "\nconnections[1]: n8 doesn't exist; nearby: n5 \"Shared\", n6 \"Other\", n7 \"Idea\".\n" + orphans +
           "\nNothing was deleted."},
  };
  // One snapshot serves all cases, because none of them may change the file. A case that did write
  // would also make the ones after it fail.
  const SceneGraph before = stored();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf([&] { remove(c.nodes, c.connections); }), c.expected);
    EXPECT_EQ(stored(), before);
  }
}

// Of the six seeded connections five touch n2, n3 or n4 and go; n5 under n6 is the one left. The
// updated nodes are the survivors that lost a connection: n1 its child, n5 one of two parents, n7
// its relation.
TEST_F(DeleteToolTest, CascadeDeletesTheOrphansAndReportsWhatWentAndWhatLostAConnection) {
  auto result = remove({"n2"}, {}, true);
  EXPECT_EQ(result.file, file);
  EXPECT_EQ(result.value.project, "plan");
  EXPECT_EQ(result.value.ref, "v1");
  EXPECT_EQ(result.value.deletedNodes, (std::vector<std::string>{"n2", "n3", "n4"}));
  EXPECT_EQ(connectionTexts(result.value.deletedConnections),
            (std::vector<std::string>{"n2 under n1", "n3 under n2", "n4 under n3", "n5 under n2", "n3 ~ n7"}));
  EXPECT_EQ(handlesOf(result.value.updated), (std::vector<std::string>{"n1", "n5", "n7"}));
  // The second updated entry is n5, shown as it stands after the deletion, with n6 as its only
  // parent.
  EXPECT_EQ(result.value.updated[1].parents, std::vector<std::string>{"n6"});
  // The label counts the orphans too: one node was named, three were deleted.
  EXPECT_EQ(lastTransaction()->label, "Delete 3 Nodes (test-client)");
  EXPECT_EQ(lastTransaction()->origin, ChangeOrigin::agent);
  SceneGraph after = stored();
  EXPECT_EQ(after.nodes().size(), 4u);
  EXPECT_EQ(after.edges().size(), 1u);
}

// As soon as a node is deleted the label speaks of nodes alone, and connections are counted only
// when they are all that was named. Deleting n4 together with its connection to n3 is therefore
// "Delete Node".
TEST_F(DeleteToolTest, SuccessfulDeletionsAndTheirLabels) {
  struct Case {
    const char* name;
    std::optional<std::string> agent;
    std::vector<std::string> nodes;
    std::vector<ConnectRequest> connections;
    std::string label;
    std::vector<std::string> deletedNodes;
    std::vector<std::string> deletedConnections;
    std::vector<std::string> updated;
  };
  const Case cases[] = {
      {"a child with a second parent stays", "test-client", {"n6"}, {}, "Delete Node (test-client)", {"n6"},
       {"n5 under n6"}, {"n5"}},
      {"a relates-to connection named from its other end", "test-client", {}, {ConnectRequest::relatesTo("n7", "n3")},
       "Delete Connection (test-client)", {}, {"n3 ~ n7"}, {"n3", "n7"}},
      {"connections only, without an agent name", std::nullopt, {},
       {ConnectRequest::childOf("n5", "n2"), ConnectRequest::childOf("n5", "n6")}, "Delete 2 Connections (agent)", {},
       {"n5 under n2", "n5 under n6"}, {"n2", "n5", "n6"}},
      {"a node named twice counts once; a connection of a deleted node goes with it", "test-client",
       {"n4", " N4 "}, {ConnectRequest::childOf("n4", "n3")}, "Delete Node (test-client)", {"n4"}, {"n4 under n3"},
       {"n3"}},
      {"a cascade that orphans nothing", "test-client", {"n7", "n5"}, {}, "Delete 2 Nodes (test-client)",
       {"n5", "n7"}, {"n5 under n2", "n5 under n6", "n3 ~ n7"}, {"n2", "n3", "n6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the full graph back: the third deletes n5 under n6, which the first has
    // already removed along with n6.
    SetUp();
    agentName = c.agent;
    // Cascade stays off, as no case leaves a child without a parent: n5 has two parents, and n4
    // and n7 have no children.
    auto result = remove(c.nodes, c.connections);
    EXPECT_EQ(lastTransaction()->label, c.label);
    EXPECT_EQ(result.value.deletedNodes, c.deletedNodes);
    EXPECT_EQ(connectionTexts(result.value.deletedConnections), c.deletedConnections);
    EXPECT_EQ(handlesOf(result.value.updated), c.updated);
  }
}

// The session opens on the graph as it is then; the deletion is built on the graph as it is when
// the write lock is held. The report must come from the latter.
TEST_F(DeleteToolTest, ReportsFromTheGraphTheDeletionWasBuiltOn) {
  // Opened before the deletion starts, so the two calls work through separate sessions on the same
  // file.
  ProjectSession other = ProjectSession::open(file);
  std::promise<void> locked;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Node late = editingNode(8, "Late");
  std::thread writer([&] {
    // The builder runs while this session holds the write lock, so blocking inside it keeps the
    // deletion from writing. A promise can be set only once, so this relies on the builder being
    // run a single time.
    other.perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
      locked.set_value();
      released.wait();
      const Node* branch = graph.node(NodeHandle(2));
      return Transaction{"Late", ChangeOrigin::user,
                         {GraphOperation::insertNode(late),
                          GraphOperation::insertEdge(editingEdge(late, *branch, EdgeKind::childOf))}};
    });
  });
  // Without this wait the deletion could take the lock first and never meet n8.
  locked.get_future().wait();
  // The async policy matters: a deferred call would start only at get, after the writer had
  // already committed.
  auto deletion = std::async(std::launch::async, [&] { return remove({"n2"}, {}, true); });
  // Give the call time to open its session on the graph without n8, then let the writer commit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  release.set_value();
  // The writer uses the other session until it ends, so the thread is joined before that session
  // is closed.
  writer.join();
  auto result = deletion.get();
  other.close();

  // n8 was committed with n2 as its only parent, so the cascade takes it too, and its connection
  // is reported in its place among the child-of entries.
  EXPECT_EQ(result.value.deletedNodes, (std::vector<std::string>{"n2", "n3", "n4", "n8"}));
  EXPECT_EQ(connectionTexts(result.value.deletedConnections),
            (std::vector<std::string>{"n2 under n1", "n3 under n2", "n4 under n3", "n5 under n2", "n8 under n2",
                                      "n3 ~ n7"}));
  EXPECT_EQ(stored().node(NodeHandle(8)), nullptr);
}
