// Versions in a real project file: listing and numbering, forks that copy a version's rows with
// fresh ids (and nothing else changed), blank versions, renaming, the current version,
// deleting with its refusals, texts and successor rule, and the lookups of version references.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "Store/VersionRef.hpp"
#include "Model/GraphTestValues.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/VersionRefusal.hpp"
#include "Support/Errors.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

// Each test starts from a fresh project file holding one version, v1, numbered 1 and dated 1000.
// The members are built in the order they stand: the store needs the directory's path, and v1 is
// read from the store. They are destroyed in reverse, so the store goes before the directory its
// file lies in.
class VersionsTest : public ::testing::Test {
 protected:
  TempDirectory directory;
  ProjectStore store = ProjectStore::create(directory / "versions.qmere", Date{1000});
  VersionID v1 = store.currentVersionID();

  Database& db() { return store.database(); }

  // Runs a count query whose one parameter is the version's id. A query may use that parameter
  // more than once, as ?1. The result is -1 if no row comes back, which can't be mistaken for a
  // real count.
  std::int64_t count(const std::string& sql, const VersionID& version) {
    return db().scalar(sql, {version.string()}, [](const Row& row) { return row.integer(0); }).value_or(-1);
  }

  /// Rows of every table that belongs to the version, for "untouched" checks.
  std::vector<std::int64_t> rowCounts(const VersionID& version) {
    // The order is fixed, since tests compare the result with literal lists: nodes, edges,
    // categories, view states, transactions, operations. Operations are counted through a join,
    // because the version is found on their transaction.
    std::vector<std::int64_t> counts;
    for (const char* sql : {"SELECT count(*) FROM nodes WHERE version_id = ?",
                            "SELECT count(*) FROM edges WHERE version_id = ?",
                            "SELECT count(*) FROM categories WHERE version_id = ?",
                            "SELECT count(*) FROM view_state WHERE version_id = ?",
                            "SELECT count(*) FROM transactions WHERE version_id = ?",
                            "SELECT count(*) FROM operations JOIN transactions ON seq = txn_seq WHERE version_id = ?"}) {
      counts.push_back(count(sql, version));
    }
    return counts;
  }

  // The version must exist, as the lookup's result is dereferenced without a check.
  std::int64_t number(const VersionID& version) { return store.version(version)->number; }

  /// v1 with three styled nodes, two connections, a legend, a camera and one logged step.
  void fillFirstVersion() {
    // The fork test compares whole nodes with ==, so a value set here that a copy lost would show
    // up there.
    Node styled = makeNode(3, "Risks");
    styled.icon = "flag";
    styled.category = "Risks";
    styled.colour = PaletteColour::orange;
    styled.format = NodeFormat::full;
    styled.createdBy = ChangeOrigin::agent;
    styled.agentName = "Claude";
    styled.userPlaced = true;
    styled.z = 7.5;
    styled.detail = "what may go wrong";
    // Nodes come before the edges that name them. makeEdge takes the edge's number, then source,
    // then target, so these edges run from 2 to 1 and from 3 to 2. The second also carries a kind
    // and a label, and one legend entry has an empty description, so that the copy is checked with
    // both forms.
    store.seed({GraphOperation::insertNode(makeNode(1)), GraphOperation::insertNode(makeNode(2)),
                GraphOperation::insertNode(styled), GraphOperation::insertEdge(makeEdge(1, 2, 1)),
                GraphOperation::insertEdge(makeEdge(2, 3, 1, EdgeKind::relatesTo, "see also")),
                GraphOperation::setCategories({}, {{"Risks", PaletteColour::red, "danger"},
                                                   {"Ideas", PaletteColour::yellow, ""}})},
               v1);
    // setLabel takes the old label before the new one; "Node 1" is what makeNode(1) gave the node.
    // This commit is the history that a fork must not inherit.
    store.commit(Transaction{"Rename", ChangeOrigin::user, {GraphOperation::setLabel(nid(1), "Node 1", "Plan")}}, v1,
                 Date{1500});
    // A handle counter above the largest handle, so that inheriting it is visible.
    db().run("UPDATE versions SET next_handle = 12 WHERE id = ?", {v1.string()});
    store.saveViewState(Camera(Point{40, -20}, 2.5), v1);
  }
};

}  // namespace

// The next number is the highest in use plus one, not the count of versions plus one, and gaps are
// not filled. With versions 1, 2 and 5 the next is 6, although 3 and 4 are unused.
TEST_F(VersionsTest, NumbersFollowTheHighestVersion) {
  EXPECT_EQ(store.nextVersionNumber(), 2);
  VersionID v2 = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{1});
  VersionID v5 = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{2});
  // The second blank version was given number 3; writing 5 by hand makes the gap.
  db().run("UPDATE versions SET number = 5 WHERE id = ?", {v5.string()});
  EXPECT_EQ(store.nextVersionNumber(), 6);
  EXPECT_EQ(store.allReferences(), (std::vector<VersionRef>{VersionRef(1), VersionRef(2), VersionRef(5)}));
  EXPECT_EQ(number(v2), 2);

  // Foreign keys go off first so that rows referring to the version can't hold up the delete. With
  // no versions at all, numbering starts again at 1.
  db().execute("PRAGMA foreign_keys = OFF; DELETE FROM versions;");
  EXPECT_EQ(store.nextVersionNumber(), 1);
  EXPECT_TRUE(store.versions().empty());
}

// A fork's node count is that of its own copied rows, so v2 lists 3 like its parent, while the
// blank version lists 0. Parent, date, name, creator and agent name are compared too, because each
// entry is checked as a whole Version.
TEST_F(VersionsTest, ListingReadsEveryVersionWithItsNodeCountInNumberOrder) {
  fillFirstVersion();
  VersionID v2 = store.fork(v1, "Second", ChangeOrigin::agent, "Claude", Date{3000});
  VersionID v3 = store.blankVersion("Empty", ChangeOrigin::user, std::nullopt, Date{4000});
  // Written with SQL, since blankVersion takes a ChangeOrigin and can't store such a word.
  db().run("UPDATE versions SET created_by = 'robot' WHERE id = ?", {v3.string()});

  std::vector<Version> versions = store.versions();
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0], (Version{v1, 1, std::nullopt, Date{1000}, "", ChangeOrigin::user, std::nullopt, 3}));
  EXPECT_EQ(versions[1], (Version{v2, 2, v1, Date{3000}, "Second", ChangeOrigin::agent, "Claude", 3}));
  // A creator other than "agent" reads as the user.
  EXPECT_EQ(versions[2], (Version{v3, 3, std::nullopt, Date{4000}, "Empty", ChangeOrigin::user, std::nullopt, 0}));
}

// The list is kept between reads, but never past a change: another connection's commit, this
// connection's own, or a change rolled back.
TEST_F(VersionsTest, AKeptListFollowsEveryChange) {
  // Reads through store.versions() at each call, so every comparison below tests what the list
  // gives at that moment. The name shows whether a rename was noticed, the count whether a change
  // of nodes was.
  auto listed = [&] {
    std::vector<std::pair<std::string, std::int64_t>> names;
    for (const Version& version : store.versions()) names.emplace_back(version.name, version.nodeCount);
    return names;
  };
  using Names = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(listed(), (Names{{"", 0}}));
  // The second read, with no change between, must give the same answer as the first.
  EXPECT_EQ(listed(), (Names{{"", 0}}));

  // A second connection to the same file. Its commits don't pass through this store, which must
  // still notice them at its next read.
  ProjectStore other = ProjectStore::open(directory / "versions.qmere");
  other.commit(Transaction{"Add", ChangeOrigin::user, {GraphOperation::insertNode(makeNode(1))}}, v1, Date{1100});
  EXPECT_EQ(listed(), (Names{{"", 1}}));
  other.setName("Elsewhere", v1);
  EXPECT_EQ(listed(), (Names{{"Elsewhere", 1}}));
  other.close();

  store.setName("Here", v1);
  EXPECT_EQ(listed(), (Names{{"Here", 1}}));
  // The list is read while the write is still open, so it holds "Gone" when the exception undoes
  // the fork. That list must not outlive the rollback: the read after it has to show one version
  // again. The exception itself must reach the caller of writing.
  EXPECT_THROW(store.writing([&] {
    store.fork(v1, "Gone", ChangeOrigin::user, std::nullopt, Date{1200});
    EXPECT_EQ(listed(), (Names{{"Here", 1}, {"Gone", 1}}));
    throw std::runtime_error("rolled back");
  }),
               std::runtime_error);
  EXPECT_EQ(listed(), (Names{{"Here", 1}}));
}

// The original is read before the fork and compared again after it, by graph and by row counts.
// The copy is then matched to the original piece by piece: nodes by handle, which a fork keeps,
// and edges by the nodes they join, since the ids of both are new.
TEST_F(VersionsTest, ForkCopiesTheContentsWithFreshIdsAndAnEmptyHistory) {
  fillFirstVersion();
  const SceneGraph original = store.loadGraph(v1);
  const auto originalRows = rowCounts(v1);

  VersionID v2 = store.fork(v1, "Copy", ChangeOrigin::user, std::nullopt, Date{3000});

  // Forking doesn't switch to the new version; that takes setCurrentVersion.
  EXPECT_EQ(store.currentVersionID(), v1);
  EXPECT_EQ(store.loadGraph(v1), original);
  EXPECT_EQ(rowCounts(v1), originalRows);
  EXPECT_EQ(store.version(v2)->parentID, v1);
  // The counter is copied, not worked out from the nodes: the largest handle is 3, which would
  // have given 4 instead of 12.
  EXPECT_EQ(store.nextHandle(v2), 12);
  EXPECT_EQ(store.transactionCount(v2), 0);
  EXPECT_FALSE(store.undoLabel(v2));
  EXPECT_EQ(store.viewState(v2)->center, (Point{40, -20}));
  EXPECT_EQ(store.viewState(v2)->zoom(), 2.5);

  const SceneGraph copy = store.loadGraph(v2);
  EXPECT_EQ(copy.categories(), original.categories());
  ASSERT_EQ(copy.nodes().size(), original.nodes().size());
  std::map<NodeID, NodeID> copied;  // original id → copy id, paired by handle
  for (const auto& [id, node] : original.nodes()) {
    SCOPED_TRACE(node.label);
    const Node* twin = copy.node(node.handle);
    ASSERT_TRUE(twin);
    EXPECT_NE(twin->id, node.id);
    // With the original's id put back, the two nodes must be equal, so the id is the only
    // difference allowed.
    Node same = *twin;
    same.id = node.id;
    EXPECT_EQ(same, node);
    copied[node.id] = twin->id;
  }
  ASSERT_EQ(copy.edges().size(), original.edges().size());
  std::set<EdgeID> originalEdgeIDs;
  for (const auto& [id, edge] : original.edges()) originalEdgeIDs.insert(id);
  for (const auto& [id, edge] : copy.edges()) {
    EXPECT_FALSE(originalEdgeIDs.count(id));
    // An edge's counterpart is the original whose ends, translated through the map, are this
    // edge's ends. No two edges in the fixture join the same pair, so the match is unique. Id,
    // source and target are then put back, and whatever remains must be equal.
    bool found = false;
    for (const auto& [oldID, old] : original.edges()) {
      if (copied[old.source] == edge.source && copied[old.target] == edge.target) {
        Edge same = edge;
        same.id = old.id;
        same.source = old.source;
        same.target = old.target;
        EXPECT_EQ(same, old);
        found = true;
      }
    }
    EXPECT_TRUE(found) << "a copied connection with no original";
  }
}

// v1 is seeded with a node only. The fork must not make up a view state or categories that its
// source lacks.
TEST_F(VersionsTest, ForkOfAVersionWithoutCameraOrLegendHasNone) {
  store.seed({GraphOperation::insertNode(makeNode(1))}, v1);
  VersionID v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{3000});
  EXPECT_FALSE(store.viewState(v2));
  EXPECT_TRUE(store.categories(v2).empty());
  EXPECT_EQ(store.loadGraph(v2).nodes().size(), 1u);
}

// Every id of a copy is a lowercase version-4 UUID, all distinct, with every variant digit turning
// up; a second copy of the same version gets ids of its own.
TEST_F(VersionsTest, ForkIdsAreDistinctLowercaseVersion4UUIDs) {
  // The nodes form a chain, each from the second on joined to the one before it: 200 nodes and 199
  // edges, so 399 ids for each copy. With that many random ids, the chance that one of the four
  // variant digits never appears is negligible.
  std::vector<GraphOperation> operations;
  for (int n = 1; n <= 200; ++n) {
    operations.push_back(GraphOperation::insertNode(makeNode(n)));
    if (n > 1) operations.push_back(GraphOperation::insertEdge(makeEdge(n, n, n - 1)));
  }
  store.seed(operations, v1);
  VersionID v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{3000});

  // The third group must start with 4, the version digit, and the fourth with 8, 9, a or b, the
  // variant digit. Only lowercase hex digits match.
  const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::vector<std::string> ids = db().query(
      "SELECT id FROM nodes WHERE version_id = ?1 UNION ALL SELECT id FROM edges WHERE version_id = ?1",
      {v2.string()}, [](const Row& row) { return row.text(0); });
  ASSERT_EQ(ids.size(), 399u);
  std::set<std::string> distinct;
  std::set<char> variants;
  for (const std::string& id : ids) {
    EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
    distinct.insert(id);
    // Index 19 is the first digit of the fourth group: 8 + 4 + 4 digits and three hyphens come
    // before it.
    variants.insert(id[19]);
  }
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
  EXPECT_EQ(store.loadGraph(v2).edges().size(), 199u);

  // The file now holds three sets of 399 ids: the seeded one and two copies. Comparing all 1197
  // shows that no id is shared between versions, not just within one.
  VersionID v3 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{3000});
  std::vector<std::string> all = db().query(
      "SELECT id FROM nodes UNION ALL SELECT id FROM edges", [](const Row& row) { return row.text(0); });
  ASSERT_EQ(all.size(), 3u * 399u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  EXPECT_EQ(store.loadGraph(v3).edges().size(), 199u);
}

// A copy skips the per-row foreign-key checks, so it must be consistent on its own: a connection
// reaching into another version (a damaged file) stays behind, and the checks are on again after
// copies that succeed and copies that fail.
TEST_F(VersionsTest, ForkCopiesOnlyConnectionsWithinTheVersionAndKeepsForeignKeysOn) {
  // Reads the setting from the connection itself: 1 when foreign keys are enforced, 0 when not.
  const auto enforced = [&] {
    return db().scalar("PRAGMA foreign_keys", [](const Row& row) { return row.integer(0); });
  };
  store.seed({GraphOperation::insertNode(makeNode(1)), GraphOperation::insertNode(makeNode(2)),
              GraphOperation::insertEdge(makeEdge(1, 1, 2))},
             v1);
  VersionID other = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{2000});
  Node stranger = makeNode(3);
  stranger.id = NodeID::random();
  store.seed({GraphOperation::insertNode(stranger)}, other);
  // Both ends exist in the nodes table, so the insert is accepted although the target belongs to
  // the other version. Foreign keys alone don't rule out such an edge.
  db().run("INSERT INTO edges (id, version_id, source_id, target_id, kind) VALUES (?, ?, ?, ?, 0)",
           {EdgeID::random().string(), v1.string(), nid(1).string(), stranger.id.string()});

  VersionID copy = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{3000});
  // v1 now has two edge rows but only one joins two of its own nodes, so the copy gets two nodes
  // and one edge.
  EXPECT_EQ(count("SELECT count(*) FROM nodes WHERE version_id = ?", copy), 2);
  EXPECT_EQ(count("SELECT count(*) FROM edges WHERE version_id = ?", copy), 1);
  EXPECT_TRUE(db().query("PRAGMA foreign_key_check", [](const Row&) { return true; }).empty());
  EXPECT_EQ(enforced(), 1);

  // An unknown source makes the fork throw. Enforcement has to be back on this path as well, not
  // only after a copy that succeeds.
  EXPECT_THROW(store.fork(VersionID::random(), "", ChangeOrigin::user, std::nullopt, Date{1}), ProjectError);
  EXPECT_EQ(enforced(), 1);
}

// Connections of a damaged file whose ends are not both nodes of the version stay behind, whichever
// end strays and wherever to; every copied connection joins two nodes of the copy, and the copy's
// connection settings are back as they were afterwards.
TEST_F(VersionsTest, ForkCopiesAConnectionOnlyBetweenCopiedNodes) {
  const auto setting = [&](const char* pragma) {
    return db().scalar(std::string("PRAGMA ") + pragma, [](const Row& row) { return row.integer(0); });
  };
  // Taken before any fork, to be compared at the end: a cache size changed for the copy must be
  // put back.
  const auto cacheBefore = setting("cache_size");
  store.seed({GraphOperation::insertNode(makeNode(1)), GraphOperation::insertNode(makeNode(2)),
              GraphOperation::insertNode(makeNode(3)), GraphOperation::insertEdge(makeEdge(1, 1, 2)),
              GraphOperation::insertEdge(makeEdge(2, 3, 2, EdgeKind::relatesTo))},
             v1);
  VersionID other = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{2000});
  // The strangers have the same handles as two nodes of v1 but ids of their own. An edge end must
  // therefore be judged by its id; going by the handle would take a stranger for a node of v1.
  Node strangerA = makeNode(1), strangerB = makeNode(2);
  strangerA.id = NodeID::random();
  strangerB.id = NodeID::random();
  store.seed({GraphOperation::insertNode(strangerA), GraphOperation::insertNode(strangerB)}, other);
  struct Stray {
    const char* name;
    std::string source, target;
  };
  const Stray strays[] = {
      {"its source in another version", strangerA.id.string(), nid(1).string()},
      {"its target in another version", nid(3).string(), strangerB.id.string()},
      {"both ends in another version", strangerA.id.string(), strangerB.id.string()},
      {"an end that is no node at all", nid(2).string(), NodeID::random().string()},
  };
  // The last stray names a node that exists nowhere, which enforced foreign keys would reject.
  // They are on again before the fork, so the copy starts from the usual settings.
  db().execute("PRAGMA foreign_keys = OFF");
  for (const Stray& stray : strays) {
    db().run("INSERT INTO edges (id, version_id, source_id, target_id, kind) VALUES (?, ?, ?, ?, 1)",
             {EdgeID::random().string(), v1.string(), stray.source, stray.target});
  }
  db().execute("PRAGMA foreign_keys = ON");

  VersionID copy = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{3000});
  // v1 holds six edge rows, two sound ones and four strays. Only the sound ones are copied.
  EXPECT_EQ(count("SELECT count(*) FROM edges WHERE version_id = ?", copy), 2);
  // Counts the copy's edges with at least one end that is not a node of the copy. Checking both id
  // and version also catches an edge that still points at the original's nodes.
  EXPECT_EQ(count("SELECT count(*) FROM edges e WHERE e.version_id = ?1 AND (\n"
                  "  NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = e.source_id AND n.version_id = ?1) OR\n"
                  "  NOT EXISTS (SELECT 1 FROM nodes n WHERE n.id = e.target_id AND n.version_id = ?1))",
                  copy),
            0);
  const SceneGraph copied = store.loadGraph(copy);
  EXPECT_EQ(copied.nodes().size(), 3u);
  EXPECT_EQ(copied.edges().size(), 2u);
  // The edge from node 1 to node 2 makes 2 the parent of 1. The copy must say the same in its own
  // ids.
  EXPECT_EQ(copied.parents(copied.node(NodeHandle(1))->id), (std::set<NodeID>{copied.node(NodeHandle(2))->id}));
  EXPECT_EQ(setting("cache_size"), cacheBefore);
}

// The failed fork leaves no half-made version: the list still has just v1.
TEST_F(VersionsTest, ForkOfAMissingVersionIsDamageAndWritesNothing) {
  VersionID ghost = VersionID::random();
  auto error = errorOf<ProjectError>([&] { store.fork(ghost, "", ChangeOrigin::user, std::nullopt, Date{1}); });
  EXPECT_EQ(error, ProjectError::corrupt("missing version " + ghost.string()));
  EXPECT_EQ(store.versions().size(), 1u);
}

// v1 is filled first, so anything that leaked from it would show. The handle counter starts at 1,
// not at v1's 12, and although the new version is numbered 2 it has no parent.
TEST_F(VersionsTest, BlankVersionHasNoParentNoContentsAndAFreshCounter) {
  fillFirstVersion();
  VersionID v2 = store.blankVersion("Blank", ChangeOrigin::agent, "Cursor", Date{5000});
  EXPECT_EQ(*store.version(v2), (Version{v2, 2, std::nullopt, Date{5000}, "Blank", ChangeOrigin::agent, "Cursor", 0}));
  EXPECT_EQ(store.nextHandle(v2), 1);
  EXPECT_FALSE(store.viewState(v2));
  EXPECT_EQ(rowCounts(v2), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(store.currentVersionID(), v1);
}

TEST_F(VersionsTest, RenameAndCurrentVersionStoreWhatTheyAreGivenAndIgnoreUnknownIds) {
  VersionID v2 = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{1});
  // The spaces at both ends must come back unchanged: the store does not trim names.
  store.setName("  Draft · two  ", v2);
  EXPECT_EQ(store.version(v2)->name, "  Draft · two  ");
  store.setCurrentVersion(v2);
  EXPECT_EQ(store.currentVersionID(), v2);

  // total_changes() counts the rows this connection has inserted, updated or deleted since it was
  // opened. If it stays the same, renaming an unknown id wrote nothing, and neither did listing
  // the versions.
  const std::int64_t before = db().scalar("SELECT total_changes()", [](const Row& row) { return row.integer(0); }).value();
  store.setName("Ghost", VersionID::random());
  EXPECT_EQ(store.versions().size(), 2u);
  EXPECT_EQ(db().scalar("SELECT total_changes()", [](const Row& row) { return row.integer(0); }).value(), before);
}

TEST_F(VersionsTest, DeleteRefusesTheOnlyVersionAndVersionsWithForks) {
  // v2 is forked from v1, v3 and v5 from v2; v4 is blank.
  VersionID v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{1});
  VersionID v3 = store.fork(v2, "", ChangeOrigin::user, std::nullopt, Date{2});
  VersionID v4 = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{3});
  VersionID v5 = store.fork(v2, "", ChangeOrigin::user, std::nullopt, Date{4});

  struct Case {
    const char* name;
    VersionID version;
    std::string message;
  } cases[] = {
      {"direct forks are named in number order", v2, "v2 has forks: v3, v5. Delete those first."},
      {"only direct forks, not forks of forks", v1, "v1 has forks: v2. Delete those first."},
  };
  // After each refusal all five versions must still be there. The text shown to the user is the
  // refusal's message, unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refusal = errorOf<VersionRefusal>([&] { store.deleteVersion(c.version); });
    EXPECT_EQ(refusal, VersionRefusal(c.message));
    EXPECT_EQ(localizedDescription(refusal), c.message);
    EXPECT_EQ(store.versions().size(), 5u);
  }

  // Forks go before the version they came from: v2 can be deleted only once v3 and v5 are gone.
  // That leaves v1 alone, which is then refused for being the last.
  for (VersionID doomed : {v5, v4, v3, v2}) store.deleteVersion(doomed);
  auto only = errorOf<VersionRefusal>([&] { store.deleteVersion(v1); });
  EXPECT_EQ(only.message(), "v1 is the only version.");
  EXPECT_EQ(store.versions().size(), 1u);
  EXPECT_EQ(store.currentVersionID(), v1);

  // Only one version is left here, yet an unknown id is reported as missing and not as the only
  // version.
  VersionID ghost = VersionID::random();
  EXPECT_EQ(errorOf<ProjectError>([&] { store.deleteVersion(ghost); }),
            ProjectError::corrupt("missing version " + ghost.string()));
}

// Three deletions of the current version, in an order that matters: v1 can go last because its
// fork v3 is already gone by then.
TEST_F(VersionsTest, DeletingTheCurrentVersionMakesItsParentOrTheLowestOtherCurrent) {
  VersionID v2 = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{1});
  VersionID v3 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{2});
  VersionID v4 = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{3});

  store.setCurrentVersion(v3);
  store.deleteVersion(v3);
  EXPECT_EQ(store.currentVersionID(), v1) << "the parent";

  store.setCurrentVersion(v2);
  store.deleteVersion(v2);
  EXPECT_EQ(store.currentVersionID(), v1) << "no parent: the lowest-numbered other version";

  // v1 became current through the deletion before. It has no parent and v4 is the only version
  // left to take over.
  store.deleteVersion(v1);
  EXPECT_EQ(store.currentVersionID(), v4);
}

// The fork gets a logged step of its own, so that each of the six tables holds rows to be removed.
// v1's rows and graph are recorded just before the delete and compared after it.
TEST_F(VersionsTest, DeletingRemovesTheVersionsRowsAndLeavesOthersAlone) {
  fillFirstVersion();
  VersionID v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{1});
  // The node's id is looked up by handle, since the fork gave it a new one; nid(2) would name the
  // node in v1.
  store.commit(Transaction{"Rename", ChangeOrigin::user,
                           {GraphOperation::setLabel(store.loadGraph(v2).node(NodeHandle(2))->id, "Node 2", "Two")}},
               v2, Date{2});
  const auto firstRows = rowCounts(v1);
  const SceneGraph first = store.loadGraph(v1);
  // Three nodes, two edges, two categories, one view state, and the rename as one transaction with
  // one operation. If any of these were already 0, the zeros after the delete would prove nothing,
  // so the test stops here.
  ASSERT_EQ(rowCounts(v2), (std::vector<std::int64_t>{3, 2, 2, 1, 1, 1}));

  store.deleteVersion(v2);
  EXPECT_FALSE(store.version(v2));
  EXPECT_EQ(rowCounts(v2), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rowCounts(v1), firstRows);
  EXPECT_EQ(store.loadGraph(v1), first);

  // The highest number is free again.
  VersionID again = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{3});
  // Numbers come from the highest one present, so once v2 is gone the next fork is 2 again. A
  // number alone therefore doesn't identify a version for good; the id does.
  EXPECT_EQ(number(again), 2);
}

// An unknown number is an ordinary miss and gives an empty result, while an unknown id counts as
// damage to the file and throws.
TEST_F(VersionsTest, ReferencesTranslateBetweenNumbersAndIds) {
  VersionID v2 = store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{1});
  EXPECT_EQ(store.reference(v2), VersionRef(2));
  EXPECT_EQ(store.reference(v2).description(), "v2");
  EXPECT_EQ(store.version(VersionRef(1)), v1);
  EXPECT_EQ(store.version(VersionRef(2)), v2);
  EXPECT_FALSE(store.version(VersionRef(3)));

  VersionID ghost = VersionID::random();
  auto error = errorOf<ProjectError>([&] { store.reference(ghost); });
  EXPECT_EQ(error.localizedDescription(), "The project file is damaged: missing version " + ghost.string());

  // An id that can't be read as a UUID makes the lookup by number come back empty instead of
  // throwing.
  db().execute("PRAGMA foreign_keys = OFF; UPDATE versions SET id = 'not-a-uuid' WHERE number = 2;");
  EXPECT_FALSE(store.version(VersionRef(2)));
}

// The list keeps node counts between changes; after every kind of change, made here or by another
// connection, through the log or by hand beside it, they are what counting the rows gives.
TEST_F(VersionsTest, ListedNodeCountsFollowEveryChange) {
  // Both connections stay open throughout and take turns changing the file, so this store's list
  // must follow changes it did not make.
  ProjectStore other = ProjectStore::open(directory / "versions.qmere");
  // Counts the rows themselves, as the yardstick. A version without nodes has no group, so it
  // yields no number here.
  const auto counted = [&] {
    return db().query("SELECT count(*) FROM nodes GROUP BY version_id ORDER BY version_id",
                      [](const Row& row) { return row.integer(0); });
  };
  // Brings the store's list into the same form: versions with no nodes are left out and the rest
  // are sorted by id, as in the query.
  const auto listed = [&] {
    std::vector<std::pair<std::string, std::int64_t>> byID;
    for (const Version& version : store.versions()) {
      if (version.nodeCount > 0) byID.emplace_back(version.id.string(), version.nodeCount);
    }
    std::sort(byID.begin(), byID.end());
    std::vector<std::int64_t> counts;
    for (const auto& [id, nodes] : byID) counts.push_back(nodes);
    return counts;
  };
  // Each step below that adds a node uses a number of its own, so no two of them clash.
  const auto add = [&](ProjectStore& on, const VersionID& version, int n) {
    on.commit(Transaction{"Add", ChangeOrigin::agent, {GraphOperation::insertNode(makeNode(n))}}, version, Date{2000});
  };
  // There must be a step to undo, and likewise to redo in the next helper: the optional is
  // dereferenced unchecked. The loops below ask first.
  const auto undo = [](ProjectStore& on, const VersionID& version) { on.undo(*on.latestUndoable(version), version); };
  const auto redo = [](ProjectStore& on, const VersionID& version) { on.redo(*on.earliestRedoable(version), version); };
  // Filled in by the step "a copy"; the steps after it use it through the reference they capture.
  // The steps must run in the order listed, each building on the state the last one left.
  VersionID v2;
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"a node added here", [&] { add(store, v1, 1); }},
      {"another added by the other connection", [&] { add(other, v1, 2); }},
      {"undone here", [&] { undo(store, v1); }},
      {"redone by the other connection", [&] { redo(other, v1); }},
      {"undone twice, then a new step", [&] { undo(store, v1); undo(store, v1); add(store, v1, 3); }},
      {"a node deleted by the other connection", [&] {
         // The operation carries the whole node, so it is read before the delete. The next step
         // undoes the delete, which has to bring the node back.
         const Node gone = *other.loadGraph(v1).node(NodeHandle(3));
         other.commit(Transaction{"Delete", ChangeOrigin::agent, {GraphOperation::deleteNode(gone)}}, v1, Date{2500});
       }},
      {"undone and redone here, then undone", [&] { undo(store, v1); redo(store, v1); undo(store, v1); }},
      {"undone by the other connection down to nothing", [&] { while (other.latestUndoable(v1)) undo(other, v1); }},
      {"all redone here", [&] { while (store.earliestRedoable(v1)) redo(store, v1); }},
      {"two more added here", [&] { add(store, v1, 7); add(store, v1, 8); }},
      // Beside the log: a hand edit of the file, by the other connection and by this one.
      {"a node deleted by hand through the other connection", [&] {
         // No logged step records this delete. Of the nodes 7 and 8 just added, only 8 stays, and
         // a count kept by following the log alone would be one too high.
         other.database().run("DELETE FROM nodes WHERE version_id = ? AND handle = 7", {v1.string()});
       }},
      {"a step after the hand edit", [&] { add(other, v1, 9); }},
      {"that step undone here", [&] { undo(store, v1); }},
      {"a node deleted by hand here", [&] {
         // The same kind of edit through this store's own connection, past its methods.
         db().run("DELETE FROM nodes WHERE version_id = ? AND handle = 8", {v1.string()});
       }},
      {"a copy", [&] { v2 = store.fork(v1, "", ChangeOrigin::user, std::nullopt, Date{3000}); }},
      {"the copy grown by the other connection", [&] { add(other, v2, 4); add(other, v2, 5); }},
      {"the copy's step undone by the other connection", [&] { undo(other, v2); }},
      {"a blank version", [&] { store.blankVersion("", ChangeOrigin::user, std::nullopt, Date{4000}); }},
      {"the copy deleted", [&] { store.deleteVersion(v2); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The list is read after every step, so each step but the first starts with a list that may
    // have been kept from the one before. A change that went unnoticed fails under the name of its
    // step.
    step.act();
    EXPECT_EQ(listed(), counted());
  }
  other.close();
}
