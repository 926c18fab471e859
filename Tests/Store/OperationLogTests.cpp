// The operation log in a real project file: commits with their log rows and stored JSON, the row
// writes of every operation kind with undo and redo (also across reopening the file), the redo tail,
// the row-count rule that fails a whole commit, the node-handle counter and seeding.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "Model/GraphTestValues.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/Errors.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// Mirrors one row of the transactions table, read with plain SQL so that a check doesn't rest on
// the store's own readers. The defaulted equality compares all five fields, the time included;
// exact comparison of that double works because 2000.5 has an exact binary form.
struct LogRow {
  std::int64_t seq;
  std::string label, origin;
  bool undone;
  double createdAt;
  friend bool operator==(const LogRow&, const LogRow&) = default;
};

class OperationLogTest : public ::testing::Test {
 protected:
  // The order of these members matters: path needs directory, store needs path, and v1 needs an
  // open store. Destruction runs the other way, so the store goes before the directory that holds
  // its file.
  TempDirectory directory;
  std::filesystem::path path = directory / "log.qmere";
  ProjectStore store = ProjectStore::create(path, Date{1000});
  VersionID v1 = store.currentVersionID();
  // The half second shows whether created_at keeps fractions: a column or conversion that cut to
  // whole seconds would read back 2000.
  Date now{2000.5};

  // Fetched anew at each use, because reopen() assigns a new store and a reference kept from
  // before it may not belong to the new one.
  Database& db() { return store.database(); }

  // Closes first, so what is read afterwards comes from the file and not from state held by the
  // old connection. v1 stays usable, since the version's id is stored in the file.
  void reopen() {
    store.close();
    store = ProjectStore::open(path);
  }

  // Gives the first column of the first row, or -1 when the query finds no row, so a missing row
  // can't pass for a count of 0.
  std::int64_t integer(const std::string& sql, const SQLiteValues& values = {}) {
    return db().scalar(sql, values, [](const Row& row) { return row.integer(0); }).value_or(-1);
  }

  // Undone transactions are listed too, so a redo tail shows up here. Ordering by seq puts the
  // oldest commit at index 0, which the tests rely on when they index the result.
  std::vector<LogRow> logRows(const VersionID& version) {
    return db().query("SELECT seq, label, origin, undone, created_at FROM transactions WHERE version_id = ? ORDER BY seq",
                      {version.string()}, [](const Row& row) {
                        return LogRow{row.integer(0), row.text(1), row.text(2), row.boolean(3), row.real(4)};
                      });
  }

  // The raw JSON texts of one transaction, in the order its operations were committed. Nothing is
  // decoded, so the tests can compare the exact bytes.
  std::vector<std::string> storedOperations(std::int64_t seq) {
    return db().query("SELECT op FROM operations WHERE txn_seq = ? ORDER BY ordinal", {seq},
                      [](const Row& row) { return row.text(0); });
  }

  // A second version, made the way a blank version is: a row of its own.
  VersionID addVersion() {
    // The number is fixed at 2 and next_handle is not given, so the new version starts with
    // whatever default the schema has for its handle counter.
    VersionID id = VersionID::random();
    db().run("INSERT INTO versions (id, number, created_at) VALUES (?, 2, 0)", {id.string()});
    return id;
  }

  Transaction make(std::string label, std::vector<GraphOperation> operations,
                   ChangeOrigin origin = ChangeOrigin::user) {
    return Transaction{std::move(label), origin, std::move(operations)};
  }

  // Commits the transaction after applying it to `graph`, as a session does.
  void perform(SceneGraph& graph, const Transaction& transaction, const VersionID& version) {
    // The graph moves ahead before the commit is tried, so a commit that throws would leave it out
    // of step with the file. Tests that expect a failure therefore call store.commit directly.
    graph = graph.applying(transaction.operations);
    store.commit(transaction, version, now);
  }
};

// The tests count on makeNode(n) giving id nid(n), label "Node n", z n and handle n: the "from"
// values of later operations and the expected handle counters are written by hand from these.
Transaction insertNodes(std::initializer_list<int> numbers) {
  Transaction transaction{"Add Nodes", ChangeOrigin::user, {}};
  for (int n : numbers) transaction.operations.push_back(GraphOperation::insertNode(makeNode(n)));
  return transaction;
}

}  // namespace

TEST_F(OperationLogTest, EmptyLogHasNothingToUndoOrRedo) {
  EXPECT_FALSE(store.latestUndoable(v1));
  EXPECT_FALSE(store.earliestRedoable(v1));
  EXPECT_FALSE(store.undoLabel(v1));
  EXPECT_FALSE(store.redoLabel(v1));
  EXPECT_EQ(store.transactionCount(v1), 0);
  // The counter names the next free handle, not the last one used, so a version without nodes
  // stands at 1.
  EXPECT_EQ(store.nextHandle(v1), 1);
}

TEST_F(OperationLogTest, CommitWritesTheLogRowsAndTheStoredJSONOfEachOperation) {
  SceneGraph graph;
  perform(graph, insertNodes({1, 2}), v1);
  Transaction rename = make("Rename a/b", {GraphOperation::setLabel(nid(1), "Node 1", "Plans / next steps"),
                                           GraphOperation::setIcon(nid(2), std::nullopt, "git-branch")},
                            ChangeOrigin::agent);
  perform(graph, rename, v1);

  auto rows = logRows(v1);
  ASSERT_EQ(rows.size(), 2u);
  // Two commits in a row take neighbouring seqs. The first seq is read from the file rather than
  // assumed to be 1.
  EXPECT_EQ(rows[1], (LogRow{rows[0].seq + 1, "Rename a/b", "agent", false, 2000.5}));
  EXPECT_EQ(rows[0].origin, "user");
  auto stored = storedOperations(rows[1].seq);
  ASSERT_EQ(stored.size(), 2u);
  // The stored form is compared as text: keys in alphabetical order (from, node, to) and the slash
  // escaped as \/. Another writer of equivalent JSON would still fail here.
  EXPECT_EQ(stored[0], R"({"setLabel":{"from":"Node 1","node":")" + nid(1).string() +
                           R"(","to":"Plans \/ next steps"}})");
  // An absent "from" value is left out of the object instead of being written as null, so a
  // missing key has to be read back as no icon.
  EXPECT_EQ(stored[1], R"({"setIcon":{"node":")" + nid(2).string() + R"(","to":"git-branch"}})");
  EXPECT_EQ(storedOperations(rows[0].seq)[1], insertNodes({2}).operations[0].storedJSON());
  // Two operations with a highest ordinal of 1 show that numbering starts at 0 within the
  // transaction.
  EXPECT_EQ(integer("SELECT max(ordinal) FROM operations WHERE txn_seq = ?", {rows[0].seq}), 1);

  reopen();
  EXPECT_EQ(store.loadGraph(v1), graph);
  auto logged = store.latestUndoable(v1);
  ASSERT_TRUE(logged);
  // The whole transaction, read back from JSON after the reopening, equals the one committed:
  // label, origin and operations.
  EXPECT_EQ(*logged, (LoggedTransaction{rows[1].seq, rename}));
  EXPECT_EQ(store.undoLabel(v1), "Rename a/b");
}

// Every operation kind, committed, undone and redone: the rows read back as the graph that
// applying the operations gives, after reopening the file each time.
TEST_F(OperationLogTest, EveryOperationKindWritesItsRowsAndUndoesAndRedoes) {
  // Nearly every optional field is filled in, because the deleteNode case must get all of them
  // back on undo. A column forgotten in the insert or in the stored JSON would show as a
  // difference there.
  Node styled = makeNode(3);
  styled.icon = "flag";
  styled.category = "Risks";
  styled.colour = PaletteColour::orange;
  styled.format = NodeFormat::outline;
  styled.agentName = "Claude";
  styled.createdBy = ChangeOrigin::agent;
  const std::vector<NodeCategory> legend = {{"Risks", PaletteColour::red, "what may go wrong"},
                                            {"Ideas", PaletteColour::yellow, ""},
                                            {"Done", PaletteColour::green, "shipped"}};
  SceneGraph graph;
  // Nodes come before the connection between them because of the foreign key. Node 3 is left
  // without connections, so the deleteNode case can remove it on its own.
  perform(graph, make("Start", {GraphOperation::insertNode(makeNode(1)), GraphOperation::insertNode(makeNode(2)),
                                GraphOperation::insertNode(styled),
                                GraphOperation::insertEdge(makeEdge(1, 2, 1, EdgeKind::childOf, "part of")),
                                GraphOperation::setCategories({}, legend)}),
          v1);

  // The "from" value in each operation must match the state that "Start" leaves, since undo writes
  // that value back. A wrong one, say another icon than "flag" for node 3, would make the
  // comparison with `before` fail.
  struct Case {
    const char* name;
    GraphOperation operation;
  } cases[] = {
      {"insertNode", GraphOperation::insertNode(makeNode(4))},
      {"deleteNode", GraphOperation::deleteNode(styled)},
      {"setGeometry", GraphOperation::setGeometry(nid(1), makeNode(1).geometry, NodeGeometry{{-5.5, 7.25}, 2})},
      {"setLabel", GraphOperation::setLabel(nid(1), "Node 1", "Renamed")},
      {"setDetail", GraphOperation::setDetail(nid(1), "", "Some detail")},
      {"setIcon", GraphOperation::setIcon(nid(3), "flag", std::nullopt)},
      {"setShape", GraphOperation::setShape(nid(1), NodeShape::roundedRect, NodeShape::circle)},
      {"setCategory", GraphOperation::setCategory(nid(3), "Risks", "Ideas")},
      {"setColour", GraphOperation::setColour(nid(3), PaletteColour::orange, std::nullopt)},
      {"setFormat", GraphOperation::setFormat(nid(1), std::nullopt, NodeFormat::full)},
      {"setCategories", GraphOperation::setCategories(legend, {legend[2], legend[0]})},
      {"setCategories to none", GraphOperation::setCategories(legend, {})},
      {"setZ", GraphOperation::setZ(nid(2), 2, -3.5)},
      {"setUserPlaced", GraphOperation::setUserPlaced(nid(2), false, true)},
      {"insertEdge", GraphOperation::insertEdge(makeEdge(2, 3, 2, EdgeKind::relatesTo))},
      {"deleteEdge", GraphOperation::deleteEdge(makeEdge(1, 2, 1, EdgeKind::childOf, "part of"))},
      {"setEdgeLabel", GraphOperation::setEdgeLabel(eid(1), "part of", "belongs to")},
  };
  // Each case runs commit, undo, redo, undo and so ends where it began. The last undo leaves a
  // redo tail, which the next case's commit drops; that is why the undo label under every case is
  // "Start".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneGraph before = graph;
    const SceneGraph after = before.applying({c.operation});
    store.commit(make(c.name, {c.operation}), v1, now);
    reopen();
    EXPECT_EQ(store.loadGraph(v1), after);

    // The file has just been reopened, so the inverse is made from the operations decoded from
    // stored JSON, not from the objects this test built.
    store.undo(*store.latestUndoable(v1), v1);
    reopen();
    EXPECT_EQ(store.loadGraph(v1), before);
    EXPECT_EQ(store.redoLabel(v1), c.name);
    EXPECT_EQ(store.undoLabel(v1), "Start");

    store.redo(*store.earliestRedoable(v1), v1);
    reopen();
    EXPECT_EQ(store.loadGraph(v1), after);
    EXPECT_EQ(store.undoLabel(v1), c.name);
    EXPECT_FALSE(store.redoLabel(v1));

    // Back to the start for the next case, and the case's log row with it.
    store.undo(*store.latestUndoable(v1), v1);
    graph = before;
  }
  EXPECT_EQ(store.loadGraph(v1), graph);
}

TEST_F(OperationLogTest, UndoAndRedoNameTheStepsOnEitherSide) {
  SceneGraph graph;
  perform(graph, make("First", insertNodes({1}).operations), v1);
  perform(graph, make("Second", {GraphOperation::setLabel(nid(1), "Node 1", "Two")}), v1);
  perform(graph, make("Third", {GraphOperation::setLabel(nid(1), "Two", "Three")}), v1);

  // Each undo needs a fresh latestUndoable: after "Third" is marked undone, the second call finds
  // "Second". The redoable one is then the undone transaction with the lowest seq.
  store.undo(*store.latestUndoable(v1), v1);
  store.undo(*store.latestUndoable(v1), v1);
  EXPECT_EQ(store.undoLabel(v1), "First");
  EXPECT_EQ(store.redoLabel(v1), "Second") << "the transaction undone last is redone first";
  EXPECT_EQ(store.earliestRedoable(v1)->transaction.label, "Second");
  EXPECT_EQ(store.loadGraph(v1).nodes().at(nid(1)).label, "Node 1");

  store.redo(*store.earliestRedoable(v1), v1);
  EXPECT_EQ(store.undoLabel(v1), "Second");
  EXPECT_EQ(store.redoLabel(v1), "Third");
  // The count includes undone transactions: "Third" is still undone here, yet the result is 3.
  EXPECT_EQ(store.transactionCount(v1), 3);
}

TEST_F(OperationLogTest, NewCommitDropsTheRedoTailWithItsOperations) {
  SceneGraph graph;
  perform(graph, make("First", insertNodes({1}).operations), v1);
  perform(graph, make("Second", {GraphOperation::setLabel(nid(1), "Node 1", "Two")}), v1);
  // Taken before the undo and the new commit, because afterwards the row is gone and its seq could
  // no longer be looked up.
  const std::int64_t dropped = logRows(v1)[1].seq;
  store.undo(*store.latestUndoable(v1), v1);
  // `graph` still holds the label "Two", which the undo took back in the file. That does no harm
  // here, as setDetail doesn't touch the label and the graph is not compared again.
  perform(graph, make("Third", {GraphOperation::setDetail(nid(1), "", "Detail")}), v1);

  auto rows = logRows(v1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "First");
  EXPECT_EQ(rows[1].label, "Third");
  EXPECT_GT(rows[1].seq, dropped) << "a dropped seq is never used again";
  EXPECT_TRUE(storedOperations(dropped).empty());
  EXPECT_FALSE(store.redoLabel(v1));
  // One operation of "First" and one of "Third". A third row would be an operation left behind by
  // the dropped "Second".
  EXPECT_EQ(integer("SELECT count(*) FROM operations"), 2);
}

// The undone "Second" is there on purpose: a commit drops the redo tail, so a failing one must
// bring that tail back along with the node rows and the counter.
TEST_F(OperationLogTest, StatementThatFindsNoRowFailsTheWholeCommit) {
  SceneGraph graph;
  perform(graph, make("First", insertNodes({1, 2}).operations), v1);
  perform(graph, make("Second", {GraphOperation::setLabel(nid(1), "Node 1", "Two")}), v1);
  store.undo(*store.latestUndoable(v1), v1);
  const auto rowsBefore = logRows(v1);
  const auto nextBefore = store.nextHandle(v1);

  struct Case {
    const char* name;
    GraphOperation missing;
  } cases[] = {
      {"setLabel", GraphOperation::setLabel(nid(9), "Gone", "Still gone")},
      {"deleteNode", GraphOperation::deleteNode(makeNode(9))},
      {"setGeometry", GraphOperation::setGeometry(nid(9), {}, {})},
      {"setUserPlaced", GraphOperation::setUserPlaced(nid(9), false, true)},
      {"deleteEdge", GraphOperation::deleteEdge(makeEdge(9, 1, 2))},
      {"setEdgeLabel", GraphOperation::setEdgeLabel(eid(9), "", "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two operations that would succeed come before the missing one, so there is something to roll
    // back: a changed label, and node 7, which would lift the handle counter from 3 to 8.
    Transaction failing = make("Failing", {GraphOperation::setLabel(nid(2), "Node 2", "Changed"),
                                           GraphOperation::insertNode(makeNode(7)), c.missing});
    auto error = errorOf<ProjectError>([&] { store.commit(failing, v1, now); });
    EXPECT_EQ(error, ProjectError::corrupt(c.missing.description() + " changed 0 rows"));
    EXPECT_TRUE(error.detail().starts_with(std::string(c.name) + "(")) << error.detail();

    EXPECT_EQ(logRows(v1), rowsBefore) << "the redo tail is still there and nothing was logged";
    // `graph` was not moved back when "Second" was undone, so the inverse rename is applied to it
    // here to get what the file should hold.
    EXPECT_EQ(store.loadGraph(v1), graph.applying({GraphOperation::setLabel(nid(1), "Two", "Node 1")}));
    EXPECT_EQ(store.nextHandle(v1), nextBefore);
    // A depth left above 0 would mean the failed commit still held its transaction open, and later
    // writes would join it instead of reaching the file.
    EXPECT_EQ(db().transactionDepth(), 0);
  }
  // A version that is not in the file cannot own a log row.
  auto error = errorOf<SQLiteError>(
      [&] { store.commit(make("Elsewhere", {GraphOperation::setZ(nid(1), 1, 2)}), VersionID::random(), now); });
  // SQLite's extended code for a foreign key failure: 19 for a constraint plus 3 * 256. The log
  // row refers to a version that has no row.
  EXPECT_EQ(error.code(), 787);
  EXPECT_EQ(logRows(v1), rowsBefore);
}

TEST_F(OperationLogTest, ConstraintFailuresAndUnwritableNumbersFailTheCommit) {
  SceneGraph graph;
  perform(graph, make("First", insertNodes({1, 2}).operations), v1);
  const auto before = logRows(v1);

  // A new id with a handle that node 1 already has, so the clash is over the handle alone.
  Node sameHandle = makeNode(3);
  sameHandle.handle = NodeHandle(1);
  auto constraint = errorOf<SQLiteError>(
      [&] { store.commit(make("Clash", {GraphOperation::insertNode(sameHandle)}), v1, now); });
  // The primary code 19 covers constraint failures of any kind; the test doesn't fix which one
  // SQLite names.
  EXPECT_EQ(constraint.primaryCode(), 19);

  auto foreignKey = errorOf<SQLiteError>([&] {
    store.commit(make("Bare", {GraphOperation::insertEdge(makeEdge(1, 1, 2)), GraphOperation::deleteNode(makeNode(1))}),
                 v1, now);
  });
  EXPECT_EQ(foreignKey.code(), 787) << "a node is deleted only after its connections";

  // JSON has no way to write infinity, so the operation can't be logged even though SQLite could
  // store the number in a column.
  Transaction infinite =
      make("Far", {GraphOperation::setZ(nid(2), 2, std::numeric_limits<double>::infinity())});
  EXPECT_THROW(store.commit(infinite, v1, now), JSONWriteError);
  // A large step's texts are written while its rows are: the unwritable number still fails the
  // commit first, before a row that is not there (node 50) does.
  Transaction large = make("Large", {GraphOperation::deleteNode(makeNode(50))});
  // Makes 1202 operations with the infinite one last and the missing node 50 first. Once the last
  // is taken off, 1201 remain and the missing row becomes the error that is reported.
  for (int n = 100; n < 1300; ++n) large.operations.push_back(GraphOperation::insertNode(makeNode(n)));
  large.operations.push_back(infinite.operations.front());
  EXPECT_THROW(store.commit(large, v1, now), JSONWriteError);
  large.operations.pop_back();
  EXPECT_THROW(store.commit(large, v1, now), ProjectError);

  EXPECT_EQ(logRows(v1), before);
  EXPECT_EQ(store.loadGraph(v1), graph);
}

TEST_F(OperationLogTest, NextHandleRisesPastInsertedNodesAndNeverFalls) {
  // Set by hand to tell "one past the highest handle" from "counter plus number of inserts": 7 and
  // 9 over a counter of 5 give 10, not 7.
  db().run("UPDATE versions SET next_handle = 5 WHERE id = ?", {v1.string()});
  SceneGraph graph;
  perform(graph, insertNodes({7, 9}), v1);
  EXPECT_EQ(store.nextHandle(v1), 10);

  // Handle 11 asks for 12, which the counter already has, so it stays. The move after it inserts
  // nothing and must leave the counter alone as well.
  db().run("UPDATE versions SET next_handle = 12 WHERE id = ?", {v1.string()});
  perform(graph, insertNodes({11}), v1);
  EXPECT_EQ(store.nextHandle(v1), 12);
  perform(graph, make("Move", {GraphOperation::setZ(nid(7), 7, 1)}), v1);
  EXPECT_EQ(store.nextHandle(v1), 12);

  auto error = errorOf<ProjectError>([&] { store.nextHandle(VersionID::random()); });
  EXPECT_TRUE(error.detail().starts_with("missing version ")) << error.detail();
}

TEST_F(OperationLogTest, HandleCounterStopsAtTheLargestNumber) {
  Node last = makeNode(1);
  // One past this handle would overflow a signed 64-bit integer, so the counter has to stay at the
  // maximum instead of wrapping to a negative number.
  last.handle = NodeHandle(std::numeric_limits<std::int64_t>::max());
  store.commit(make("Far", {GraphOperation::insertNode(last)}), v1, now);
  EXPECT_EQ(store.nextHandle(v1), std::numeric_limits<std::int64_t>::max());
}

TEST_F(OperationLogTest, UndoingAnInsertionDeletesTheRowAndRedoPutsItBackWithItsHandle) {
  SceneGraph graph;
  perform(graph, insertNodes({1}), v1);
  perform(graph, make("Add Child", {GraphOperation::insertNode(makeNode(2)),
                                    GraphOperation::insertEdge(makeEdge(1, 2, 1))}),
          v1);
  EXPECT_EQ(store.nextHandle(v1), 3);

  // The inverse deletes the connection before the node; the other order breaks the foreign key.
  store.undo(*store.latestUndoable(v1), v1);
  EXPECT_EQ(integer("SELECT count(*) FROM nodes"), 1);
  EXPECT_EQ(integer("SELECT count(*) FROM edges"), 0);
  // Undo leaves the counter at 3, though node 2 is gone. If it fell to 2, a new node could take
  // handle 2, and a redo would then clash with it.
  EXPECT_EQ(store.nextHandle(v1), 3);

  store.redo(*store.earliestRedoable(v1), v1);
  EXPECT_EQ(store.loadGraph(v1), graph);
  EXPECT_EQ(store.loadGraph(v1).node(NodeHandle(2))->id, nid(2));
}

TEST_F(OperationLogTest, UndoingADeletionRaisesTheCounterPastTheNodesItRestores) {
  SceneGraph graph;
  perform(graph, insertNodes({1, 4}), v1);
  perform(graph, make("Delete", {GraphOperation::deleteNode(makeNode(4))}), v1);
  // Pulled down by hand below the deleted node's handle. Undo inserts node 4 again, so the counter
  // must rise to 5, just as it does after an ordinary insertion.
  db().run("UPDATE versions SET next_handle = 2 WHERE id = ?", {v1.string()});
  store.undo(*store.latestUndoable(v1), v1);
  EXPECT_EQ(store.nextHandle(v1), 5);
}

TEST_F(OperationLogTest, SetCategoriesWritesPositionsInListOrder) {
  // The names are out of alphabetical order, so positions 0, 1, 2 can come from the list order
  // alone and not from a sort by name.
  const std::vector<NodeCategory> legend = {{"C", PaletteColour::pink, "third"},
                                            {"A", PaletteColour::blue, ""},
                                            {"B", PaletteColour::teal, "second"}};
  store.commit(make("Legend", {GraphOperation::setCategories({}, legend)}), v1, now);
  auto rows = db().query("SELECT position, name, colour FROM categories WHERE version_id = ? ORDER BY position",
                         {v1.string()}, [](const Row& row) {
                           return std::to_string(row.integer(0)) + " " + row.text(1) + " " + row.text(2);
                         });
  EXPECT_EQ(rows, (std::vector<std::string>{"0 C pink", "1 A blue", "2 B teal"}));
  store.commit(make("Clear", {GraphOperation::setCategories(legend, {})}), v1, now);
  EXPECT_EQ(integer("SELECT count(*) FROM categories"), 0);
}

TEST_F(OperationLogTest, UndoAndRedoLeaveOtherVersionsAlone) {
  VersionID v2 = addVersion();
  SceneGraph one, two;
  // The commits of the two versions interleave in one transactions table: v1, v2, v1. Undoing
  // twice in v1 must step over the row of v2 that lies between.
  perform(one, insertNodes({1}), v1);
  perform(two, make("Other", insertNodes({5}).operations), v2);
  perform(one, make("Rename", {GraphOperation::setLabel(nid(1), "Node 1", "One")}), v1);

  store.undo(*store.latestUndoable(v1), v1);
  store.undo(*store.latestUndoable(v1), v1);
  EXPECT_EQ(store.loadGraph(v1), SceneGraph());
  EXPECT_EQ(store.loadGraph(v2), two);
  EXPECT_EQ(store.undoLabel(v2), "Other");
  EXPECT_FALSE(store.redoLabel(v2));
  EXPECT_EQ(store.transactionCount(v2), 1);

  store.redo(*store.earliestRedoable(v1), v1);
  EXPECT_EQ(store.loadGraph(v2), two);
  // Each version has a counter of its own: 5 + 1 for v2 and 1 + 1 for v1, even though v1's node
  // was undone and redone.
  EXPECT_EQ(store.nextHandle(v2), 6);
  EXPECT_EQ(store.nextHandle(v1), 2);
}

TEST_F(OperationLogTest, StoredOriginOtherThanAgentReadsAsUser) {
  store.commit(insertNodes({1}), v1, now);
  // The match is exact and case-sensitive, so "Agent" counts as an unknown word. Unknown origins
  // fall back to user instead of making the log unreadable.
  for (const char* stored : {"robot", "Agent", ""}) {
    SCOPED_TRACE(stored);
    db().run("UPDATE transactions SET origin = ?", {stored});
    EXPECT_EQ(store.latestUndoable(v1)->transaction.origin, ChangeOrigin::user);
  }
  db().run("UPDATE transactions SET origin = 'agent'");
  EXPECT_EQ(store.latestUndoable(v1)->transaction.origin, ChangeOrigin::agent);
}

TEST_F(OperationLogTest, StoredOperationThatCannotBeReadFailsTheUndoEveryTime) {
  store.commit(insertNodes({1}), v1, now);
  // Valid JSON with an unknown operation name and text that isn't JSON at all end in the same
  // error type. The label is stored in its own column, so it can still be read.
  db().run("UPDATE operations SET op = ?", {R"({"teleportNode":{}})"});
  EXPECT_THROW(store.latestUndoable(v1), DecodingError);
  db().run("UPDATE operations SET op = 'not json'");
  EXPECT_THROW(store.latestUndoable(v1), DecodingError);
  EXPECT_EQ(store.undoLabel(v1), "Add Nodes") << "the label is still there to show";
}

TEST_F(OperationLogTest, SeedWritesRowsWithoutLogging) {
  SceneGraph graph;
  graph = graph.applying(insertNodes({1, 3}).operations);
  // Seeding writes the node rows and raises the handle counter to 4, as a commit would, but leaves
  // no log row, so the seeded content can't be undone.
  store.seed(insertNodes({1, 3}).operations, v1);
  EXPECT_EQ(store.loadGraph(v1), graph);
  EXPECT_EQ(store.transactionCount(v1), 0);
  EXPECT_EQ(store.nextHandle(v1), 4);
  EXPECT_FALSE(store.undoLabel(v1));
}

TEST_F(OperationLogTest, CommitsJoinTheCallersTransaction) {
  // Both commits succeed inside the outer transaction; the exception then rolls them back
  // together. Had either ended in a commit of its own, its node would still be counted below.
  EXPECT_THROW(store.writing([&] {
    store.commit(insertNodes({1}), v1, now);
    store.commit(insertNodes({2}), v1, now);
    throw std::runtime_error("the caller gives up");
  }),
               std::runtime_error);
  EXPECT_EQ(store.transactionCount(v1), 0);
  EXPECT_EQ(store.totalNodeCount(), 0);

  // `writing` passes on what the callback returns, and the callback already sees its own
  // uncommitted log row.
  auto count = store.writing([&] {
    store.commit(insertNodes({1}), v1, now);
    return store.transactionCount(v1);
  });
  EXPECT_EQ(count, 1);
}

// Two processes share one history per version: what one commits, the other undoes.
TEST_F(OperationLogTest, AnotherConnectionUndoesWhatThisOneCommitted) {
  SceneGraph graph;
  perform(graph, insertNodes({1}), v1);
  // Opened while `store` is still open on the same file. The checks then go through `store`, which
  // must read the other connection's undo from the file.
  ProjectStore other = ProjectStore::open(path);
  other.undo(*other.latestUndoable(v1), v1);
  EXPECT_EQ(store.loadGraph(v1), SceneGraph());
  EXPECT_EQ(store.redoLabel(v1), "Add Nodes");
  other.close();
}

namespace {

/// Every column of every row of the version in `table`, each value with its storage class and its
/// exact bits, sorted by row: what another program reading the file sees.
std::vector<std::string> storedRows(Database& db, const std::string& table, const VersionID& version) {
  // The column counts are fixed here and must follow the schema: a column added to either table is
  // left out of the comparison until its number is raised.
  const int columns = table == "nodes" ? 18 : 8;
  std::vector<std::string> rows = db.query(
      "SELECT * FROM " + table + " WHERE version_id = ?", {version.string()}, [columns](const Row& row) {
        std::string text;
        for (int column = 0; column < columns; ++column) {
          switch (row.kind(column)) {
            case SQLiteValue::Kind::integer: text += "i" + std::to_string(row.integer(column)); break;
            case SQLiteValue::Kind::real:
              // The bits are compared because std::to_string on a double keeps six decimals and
              // would hide a small change, such as the 1e-9 that largeCanvas adds.
              text += "r" + std::to_string(std::bit_cast<std::uint64_t>(row.real(column)));
              break;
            case SQLiteValue::Kind::null: text += "n"; break;
            default: text += "t" + row.text(column); break;
          }
          text += '\x1f';
        }
        return text;
      });
  // The query has no ORDER BY, and rows put back by an undo may come in another order, so sorting
  // makes two readings comparable.
  std::sort(rows.begin(), rows.end());
  return rows;
}

/// A canvas of `count` nodes with every field set in some of them, each node but the first joined to
/// an earlier one.
Transaction largeCanvas(int count) {
  Transaction added{"Add Nodes", ChangeOrigin::agent, {}};
  for (int n = 1; n <= count; ++n) {
    // Every seventh label has curly quotes, straight quotes and a backslash, which must survive
    // both the JSON escaping and the database. The coordinates below have no exact binary form, so
    // any rounding on the way would show.
    Node node = makeNode(n, n % 7 ? "Node " + std::to_string(n) : "\u201Cquoted\u201D \"title\" \\ " + std::to_string(n));
    node.geometry = NodeGeometry{{n * 10.37 + 1e-9, -n / 3.0}, 1 + n % 3 * 0.25};
    node.z = n * 0.1;
    node.detail = n % 5 ? "" : "detail of " + std::to_string(n);
    if (n % 4 == 0) node.icon = "database";
    if (n % 6 == 0) node.category = "Risk";
    if (n % 3 == 0) node.colour = PaletteColour::teal;
    if (n % 8 == 0) node.format = NodeFormat::full;
    if (n % 2 == 0) {
      node.createdBy = ChangeOrigin::agent;
      node.agentName = "Helper";
    }
    node.userPlaced = n % 9 == 0;
    added.operations.push_back(GraphOperation::insertNode(node));
  }
  // Connections follow all the nodes, as the foreign key needs. Node n is joined to n / 2, so node
  // 7 goes to node 3, and `count` nodes give count - 1 connections numbered from 2.
  for (int n = 2; n <= count; ++n)
    added.operations.push_back(GraphOperation::insertEdge(
        makeEdge(n, n, n / 2, n % 5 ? EdgeKind::childOf : EdgeKind::relatesTo, n % 4 ? "" : "why")));
  return added;
}

}  // namespace

// Steps over whole canvases of every size (a step of a few rows, runs longer than one statement
// takes, a step large enough for the larger cache): another connection sees each step as soon as it
// returns, the change stamp moves with each, undo gives back every row as it was, value for value,
// and a run that names a row that is not there fails the whole step.
TEST_F(OperationLogTest, WholeCanvasStepsOfEverySizeWriteEveryRowAndUndoGivesThemBackExactly) {
  for (const int count : {2, 3, 700, 1300}) {
    SCOPED_TRACE(count);
    const std::filesystem::path file = directory / ("whole-" + std::to_string(count) + ".qmere");
    ProjectStore writer = ProjectStore::create(file, Date{1000});
    const VersionID version = writer.currentVersionID();
    SceneGraph graph = SceneGraph().applying(largeCanvas(count).operations);
    writer.commit(largeCanvas(count), version, now);
    ProjectStore reader = ProjectStore::open(file);
    const auto nodeRows = storedRows(reader.database(), "nodes", version);
    const auto edgeRows = storedRows(reader.database(), "edges", version);
    ASSERT_EQ(nodeRows.size(), static_cast<std::size_t>(count));
    ASSERT_EQ(edgeRows.size(), static_cast<std::size_t>(count - 1));
    ASSERT_EQ(reader.loadGraph(version), graph);

    std::vector<NodeID> all;
    for (const auto& [id, node] : graph.nodes()) all.push_back(id);
    // deleteNodes takes the graph because the connections have to be deleted too: the result lists
    // those deletions ahead of the nodes', which the search for the first DeleteNode below relies
    // on.
    const Transaction deletion = Transaction::deleteNodes(all, graph, "Delete", ChangeOrigin::user);
    const auto stamp = reader.changeStamp(version);
    writer.commit(deletion, version, now);
    EXPECT_TRUE(storedRows(reader.database(), "nodes", version).empty());
    EXPECT_TRUE(storedRows(reader.database(), "edges", version).empty());
    EXPECT_NE(reader.changeStamp(version), stamp);
    const std::vector<std::string> logged =
        writer.database().query("SELECT op FROM operations WHERE txn_seq = ? ORDER BY ordinal",
                                {writer.latestUndoable(version)->seq}, [](const Row& row) { return row.text(0); });
    ASSERT_EQ(logged.size(), deletion.operations.size());
    // However the rows themselves are written in runs, the log must keep one text per operation,
    // in the original order.
    for (std::size_t i = 0; i < logged.size(); ++i) ASSERT_EQ(logged[i], deletion.operations[i].storedJSON()) << i;

    const auto deletedStamp = reader.changeStamp(version);
    writer.undo(*writer.latestUndoable(version), version);
    EXPECT_EQ(storedRows(reader.database(), "nodes", version), nodeRows);
    EXPECT_EQ(storedRows(reader.database(), "edges", version), edgeRows);
    EXPECT_EQ(reader.loadGraph(version), graph);
    EXPECT_NE(reader.changeStamp(version), deletedStamp);

    writer.redo(*writer.earliestRedoable(version), version);
    EXPECT_EQ(reader.loadGraph(version), SceneGraph());
    writer.undo(*writer.latestUndoable(version), version);
    EXPECT_EQ(storedRows(reader.database(), "nodes", version), nodeRows);

    // One connection in the middle of the run is not in the file.
    Transaction failing = deletion;
    const auto firstNode = std::find_if(failing.operations.begin(), failing.operations.end(),
                                        [](const GraphOperation& op) { return op.as<GraphOperation::DeleteNode>(); });
    // Kept as a number because the insertion below invalidates firstNode. It equals count - 1, the
    // connections in the file.
    const auto edges = firstNode - failing.operations.begin();
    // Connection numbers end at `count`, so count + 1 doesn't exist. With 700 nodes it goes in at
    // 349 among 699 deletions: the run then names 700 connections and changes 699 rows, and that
    // total is what the error reports.
    failing.operations.insert(failing.operations.begin() + edges / 2,
                              GraphOperation::deleteEdge(makeEdge(count + 1, 1, 2)));
    const std::int64_t steps = writer.transactionCount(version);
    const auto error = errorOf<ProjectError>([&] { writer.commit(failing, version, now); });
    EXPECT_TRUE(error.detail().starts_with("deleteEdge(")) << error.detail();
    EXPECT_TRUE(error.detail().ends_with(" changed " + std::to_string(edges) + " rows")) << error.detail();
    EXPECT_EQ(storedRows(reader.database(), "nodes", version), nodeRows);
    EXPECT_EQ(storedRows(reader.database(), "edges", version), edgeRows);
    EXPECT_EQ(writer.transactionCount(version), steps);
    EXPECT_EQ(writer.redoLabel(version), "Delete") << "the redo tail is still there";
    reader.close();
    writer.close();
  }
}

// A large step lets the page cache grow: inside the caller's transaction it stays grown until that
// transaction ends (its commit still reads what the step wrote), and then, committed or rolled
// back, the connection's cache is what it was before.
TEST_F(OperationLogTest, ALargeStepsCacheLastsUntilTheOutermostTransactionEnds) {
  Transaction many{"Add Nodes", ChangeOrigin::user, {}};
  for (int n = 1; n <= 1500; ++n) many.operations.push_back(GraphOperation::insertNode(makeNode(n)));
  // Whatever the connection starts with is the baseline, so the test doesn't depend on a
  // particular cache size.
  const std::int64_t before = integer("PRAGMA cache_size");
  // The cases build on each other: the undo needs the commit before it, and the redo needs that
  // undo. The one rolled back leaves the step in force, so the undo after the loop still has
  // something to take back.
  struct Case {
    const char* name;
    std::function<void()> step;
    bool rollsBack;
  };
  const Case cases[] = {
      {"a commit", [&] { store.commit(many, v1, now); }, false},
      {"its undo", [&] { store.undo(*store.latestUndoable(v1), v1); }, false},
      {"its redo", [&] { store.redo(*store.earliestRedoable(v1), v1); }, false},
      {"an undo rolled back", [&] { store.undo(*store.latestUndoable(v1), v1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inOuter = [&] {
      store.writing([&] {
        c.step();
        // SQLite reads a negative cache_size as an amount of memory in KiB, so a larger cache is a
        // lower number and "less than" means grown.
        EXPECT_LT(integer("PRAGMA cache_size"), before) << "given back before the commit";
        if (c.rollsBack) throw std::runtime_error("refused");
      });
    };
    if (c.rollsBack) {
      EXPECT_THROW(inOuter(), std::runtime_error);
    } else {
      inOuter();
    }
    EXPECT_EQ(integer("PRAGMA cache_size"), before);
  }
  // On its own, the step's own transaction keeps it as long.
  store.undo(*store.latestUndoable(v1), v1);
  EXPECT_EQ(integer("PRAGMA cache_size"), before);
  // Shows that the last undo really removed the 1500 nodes, so the cache check above it follows a
  // large step and not an empty one.
  EXPECT_EQ(integer("SELECT count(*) FROM nodes WHERE version_id = ?", {v1.string()}), 0);
}
