// The suggestions table of a real project file: numbering (withdrawn highest numbers given again,
// lower ones left as gaps), the columns each kind writes and how odd rows read, status changes,
// the refusals of withdrawing and accepting, and acceptance as a new version that rolls back whole.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Model/GraphTestValues.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/SuggestionStore.hpp"
#include "Store/VersionRefusal.hpp"
#include "Support/Errors.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

class SuggestionStoreTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the store needs the directory for
  // its file, the suggestions need the store, and v1 is read from the store once it exists.
  TempDirectory directory;
  ProjectStore store = ProjectStore::create(directory / "suggestions.qmere", Date{1000});
  SuggestionStore suggestions{store};
  VersionID v1 = store.currentVersionID();

  // Adds the whole batch in one call and returns the numbers it was given, in order. The rows have
  // an empty note and no parent, so tests that care about those columns call the store directly.
  std::vector<std::int64_t> addNodes(int count, std::optional<std::string> agentName = "Claude") {
    std::vector<NodeSuggestionRow> items;
    for (int i = 0; i < count; ++i) items.push_back({R"({"title":"Idea"})", "", std::nullopt});
    return suggestions.addNodeSuggestions(items, ChangeOrigin::agent, agentName, Date{2000});
  }

  // Without a base the suggestion builds on v1. The base has to exist at the time of this call, so
  // a test that wants a missing base deletes it afterwards.
  std::int64_t addVersion(std::string name = "Lean", std::optional<VersionID> base = std::nullopt) {
    return suggestions.addVersionSuggestion(R"([{"title":"Root"}])", name, "why", base.value_or(v1),
                                            ChangeOrigin::agent, "Claude", Date{3000});
  }

  std::vector<std::int64_t> numbers() {
    std::vector<std::int64_t> list;
    for (const SuggestionRow& row : suggestions.rows()) list.push_back(row.number);
    return list;
  }

  // Returns a copy read afresh from the table, so call it again after each change instead of
  // keeping the result. An unknown number throws, which fails the test instead of comparing
  // against an empty row.
  SuggestionRow row(std::int64_t number) {
    for (const SuggestionRow& row : suggestions.rows()) {
      if (row.number == number) return row;
    }
    throw std::logic_error("no such suggestion");
  }

  /// One node per call, so a test can see what acceptance wrote.
  static std::vector<GraphOperation> oneNode(const SuggestionRow&) {
    // The node id is random on each call, so accepting the same suggestion several times never
    // repeats an id. The handle is fixed at 1, which is why acceptance must leave the next handle
    // at 2.
    return {GraphOperation::insertNode(Node::make(NodeID::random(), NodeHandle(1), NodeShape::roundedRect,
                                                  NodeGeometry{{0, 0}, 1}, "Root", "", std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, false, Date{100},
                                                  ChangeOrigin::agent, std::nullopt))};
  }
};

TEST_F(SuggestionStoreTest, NumbersFollowTheHighestStoredNumber) {
  EXPECT_TRUE(suggestions.rows().empty());
  EXPECT_EQ(suggestions.nextNumber(), 1);
  EXPECT_EQ(addNodes(1), (std::vector<std::int64_t>{1}));
  // An empty batch returns no numbers and uses none up: the version added next gets 2.
  EXPECT_EQ(addNodes(0), (std::vector<std::int64_t>{}));
  // Node and version suggestions share one sequence, so this lands between the nodes numbered 1
  // and 3.
  EXPECT_EQ(addVersion(), 2);
  EXPECT_EQ(addNodes(3), (std::vector<std::int64_t>{3, 4, 5}));

  // Withdrawing the highest frees its number; a lower withdrawn number stays a gap.
  suggestions.withdraw({5});
  // With 5 gone the highest stored number is 4, so the next is 4 + 1 = 5.
  EXPECT_EQ(suggestions.nextNumber(), 5);
  suggestions.withdraw({2});
  // Rows 1, 3 and 4 are left after withdrawing 2. The next number still comes from the highest, 4,
  // so the new row is 5 and the gap at 2 stays open.
  EXPECT_EQ(addNodes(1), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 3, 4, 5}));
}

TEST_F(SuggestionStoreTest, EachKindWritesItsOwnColumns) {
  suggestions.addNodeSuggestions({{R"({"title":"A"})", "note a", NodeHandle(7)}}, ChangeOrigin::user, std::nullopt,
                                 Date{2000});
  addVersion("Lean launch");

  SuggestionRow node = row(1);
  EXPECT_EQ(node.kind, SuggestionKind::nodes);
  EXPECT_EQ(node.payload, R"({"title":"A"})");
  EXPECT_EQ(node.note, "note a");
  EXPECT_EQ(node.parent, NodeHandle(7));
  EXPECT_EQ(node.status, SuggestionStatus::fresh);
  EXPECT_EQ(node.name, "");
  EXPECT_EQ(node.baseVersionID, std::nullopt);
  EXPECT_EQ(node.usedVersionID, std::nullopt);
  EXPECT_EQ(node.createdBy, ChangeOrigin::user);
  EXPECT_EQ(node.agentName, std::nullopt);
  EXPECT_EQ(node.createdAt, Date{2000});
  // An assertion, because the next line dereferences the parsed id.
  ASSERT_NE(UUID::parse(node.id), std::nullopt);
  EXPECT_EQ(UUID::parse(node.id)->string(), node.id) << "ids are lowercase";

  SuggestionRow version = row(2);
  EXPECT_EQ(version.kind, SuggestionKind::version);
  EXPECT_EQ(version.name, "Lean launch");
  EXPECT_EQ(version.baseVersionID, v1);
  EXPECT_EQ(version.parent, std::nullopt);
  EXPECT_EQ(version.agentName, "Claude");
  // Reads the column past the store's own reader, to pin the stored form as the id's text and not
  // just something that reads back equal.
  EXPECT_EQ(store.database().scalar("SELECT base_version_id FROM suggestions WHERE seq = 2",
                                    [](const Row& r) { return r.text(0); }),
            v1.string());
}

TEST_F(SuggestionStoreTest, OddRowsReadAsTheDefaults) {
  // Plain SQL puts in values that the enums and id types cannot express. Reading must not throw:
  // the unknown kind, status and origin fall back to nodes, fresh and agent, while the malformed
  // ids and the handle 0 become absent.
  store.database().execute(
      "INSERT INTO suggestions (id, seq, payload, parent_handle, status, used_version_id, created_by, created_at, "
      "kind, base_version_id) VALUES ('x', 1, '{}', 0, 'weird', 'not-a-uuid', 'robot', 5, 'album', 'nope')");
  SuggestionRow odd = row(1);
  EXPECT_EQ(odd.kind, SuggestionKind::nodes);
  EXPECT_EQ(odd.status, SuggestionStatus::fresh);
  EXPECT_EQ(odd.createdBy, ChangeOrigin::agent);
  EXPECT_EQ(odd.usedVersionID, std::nullopt);
  EXPECT_EQ(odd.baseVersionID, std::nullopt);
  EXPECT_EQ(odd.parent, std::nullopt) << "a handle below 1 names no node";
}

TEST_F(SuggestionStoreTest, RawValuesReadExactly) {
  // The fresh status is stored as "new", so the enumerator's name and the text in the file differ.
  // Matching is exact in case and length; an unknown text gives no value here, and the defaults
  // for odd rows are applied when a row is read.
  EXPECT_EQ(suggestionStatusFromRawValue("new"), SuggestionStatus::fresh);
  EXPECT_EQ(suggestionStatusFromRawValue("New"), std::nullopt);
  EXPECT_EQ(suggestionKindFromRawValue("version"), SuggestionKind::version);
  EXPECT_EQ(suggestionKindFromRawValue("versions"), std::nullopt);
  EXPECT_EQ(rawValue(SuggestionStatus::fresh), "new");
  EXPECT_EQ(rawValue(SuggestionKind::nodes), "nodes");
}

TEST_F(SuggestionStoreTest, StatusChangesAndUnknownIdsChangeNothing) {
  addNodes(1);
  // Status changes go by id, not by number, so the id is looked up once and the row is read again
  // after each change.
  const std::string id = row(1).id;
  suggestions.markUsed(id, v1);
  EXPECT_EQ(row(1).status, SuggestionStatus::used);
  EXPECT_EQ(row(1).usedVersionID, v1);
  suggestions.dismiss(id);
  EXPECT_EQ(row(1).status, SuggestionStatus::dismissed);
  EXPECT_EQ(row(1).usedVersionID, v1) << "dismissing keeps the used version";

  std::vector<SuggestionRow> before = suggestions.rows();
  // One id is a well-formed UUID that no row has, the other is no UUID at all. Neither call
  // throws, and comparing whole rows shows that no column of the existing suggestion moved.
  suggestions.markUsed("00000000-0000-4000-8000-000000000000", v1);
  suggestions.dismiss("gone");
  EXPECT_EQ(suggestions.rows(), before);
}

TEST_F(SuggestionStoreTest, BaseVersionThatIsGoneStoresNothing) {
  // A random id that was never stored as a version. The refusal comes before anything is written,
  // so the table stays empty.
  VersionID gone = VersionID::random();
  auto error = errorOf<ProjectError>([&] { addVersion("x", gone); });
  EXPECT_EQ(error.localizedDescription(), "The project file is damaged: missing version " + gone.string());
  EXPECT_TRUE(suggestions.rows().empty());
}

TEST_F(SuggestionStoreTest, WithdrawRefusalsDeleteNothing) {
  addNodes(5);  // s1…s5
  // Leaves 1, 2 and 4 fresh and 3 and 5 used, so the cases below can mix rows that may be
  // withdrawn with rows that may not.
  suggestions.markUsed(row(3).id, v1);
  suggestions.markUsed(row(5).id, v1);

  struct Case {
    const char* name;
    std::vector<std::int64_t> numbers;
    const char* refusal;
  };
  // Missing numbers keep the caller's order: in {9, 4, 7} only 4 exists, giving "s9, s7". Used
  // numbers are sorted instead: {5, 2, 3} drops the fresh 2 and reports "s3, s5". When both
  // problems occur, as in {3, 12}, only the missing s12 is named.
  const Case cases[] = {
      {"missing numbers in the given order", {9, 4, 7}, "There is no s9, s7."},
      {"a number given twice counts twice", {8, 8}, "There is no s8, s8."},
      {"missing is checked before used", {3, 12}, "There is no s12."},
      {"one used", {1, 3}, "s3 has already been used, so can't be withdrawn."},
      {"two used, ascending", {5, 2, 3}, "s3, s5 have already been used, so can't be withdrawn."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf<VersionRefusal>([&] { suggestions.withdraw(c.numbers); }).message(), c.refusal);
    // A refusal covers the whole request: 1 in {1, 3} and 2 in {5, 2, 3} are fresh, yet they stay
    // as well.
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  }

  // Used and then dismissed: withdrawn like any other.
  suggestions.dismiss(row(3).id);
  // The status decides, not the used version: row 3 still carries v1 after being dismissed, but is
  // no longer refused.
  suggestions.withdraw({3, 1});
  EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 4, 5}));
}

TEST_F(SuggestionStoreTest, AcceptingMakesTheNextVersionFromTheBase) {
  addNodes(1);
  addVersion("Lean launch");
  // Row 2 is the version suggestion, since the node suggestion took 1. Suggestions and versions
  // are numbered separately; that this one also becomes version 2 is a coincidence.
  const std::string id = row(2).id;

  VersionID accepted = suggestions.acceptVersionSuggestion(id, Date{5000}, oneNode);
  std::optional<Version> version = store.version(accepted);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->number, 2);
  EXPECT_EQ(version->parentID, v1);
  EXPECT_EQ(version->name, "Lean launch");
  EXPECT_EQ(version->createdBy, ChangeOrigin::agent);
  EXPECT_EQ(version->agentName, "Claude");
  EXPECT_EQ(version->createdAt, Date{5000});
  EXPECT_EQ(store.loadGraph(accepted).nodes().size(), 1u);
  EXPECT_EQ(store.nextHandle(accepted), 2) << "the handle counter passes the seeded nodes";
  EXPECT_EQ(store.transactionCount(accepted), 0) << "no undo history";
  // Accepting does not switch the project to the new version.
  EXPECT_EQ(store.currentVersionID(), v1);
  EXPECT_EQ(row(2).status, SuggestionStatus::used);
  EXPECT_EQ(row(2).usedVersionID, accepted);

  // The refusal names the version by its number, 2, and not by the suggestion's number or name.
  EXPECT_EQ(errorOf<VersionRefusal>([&] { suggestions.acceptVersionSuggestion(id, Date{6000}, oneNode); }).message(),
            "It was already accepted as v2.");

  // Dismissed after acceptance, the version still there: accepted again as another version.
  suggestions.dismiss(id);
  VersionID again = suggestions.acceptVersionSuggestion(id, Date{6000}, oneNode);
  // Version 2 from the first acceptance is still there, so this one is 3.
  EXPECT_EQ(store.version(again)->number, 3);

  // Its version deleted: accepted once more.
  store.deleteVersion(again);
  // No dismissal is needed this time: once the version it became is deleted, the suggestion can be
  // accepted again. Versions 1 and 2 remain, so 3 is given a second time.
  VersionID third = suggestions.acceptVersionSuggestion(id, Date{7000}, oneNode);
  EXPECT_EQ(store.version(third)->number, 3);
}

TEST_F(SuggestionStoreTest, AcceptingWithoutTheBaseMakesAVersionWithoutParent) {
  // The base must exist while the suggestion is added and be gone when it is accepted, so the fork
  // is deleted between the two. Acceptance then goes ahead without a parent, where adding would
  // have been refused.
  VersionID v2 = store.fork(v1, "v2", ChangeOrigin::user, std::nullopt, Date{1100});
  addVersion("Alt", v2);
  store.deleteVersion(v2);
  VersionID accepted = suggestions.acceptVersionSuggestion(row(1).id, Date{5000}, oneNode);
  EXPECT_EQ(store.version(accepted)->parentID, std::nullopt);
}

TEST_F(SuggestionStoreTest, AcceptanceRefusalsAndFailuresLeaveEverything) {
  addNodes(1);
  addVersion();
  // A node suggestion's id and an id that no row has get the same refusal.
  for (const std::string& id : {row(1).id, std::string("nothing")}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(errorOf<VersionRefusal>([&] { suggestions.acceptVersionSuggestion(id, Date{5000}, oneNode); }).message(),
              "That isn't a suggested version.");
  }
  // A builder failing after the version row was written: neither version nor status stays.
  auto failing = [](const SuggestionRow&) -> std::vector<GraphOperation> { throw std::runtime_error("bad payload"); };
  // The builder's own exception reaches the caller unchanged, after the transaction has been
  // rolled back.
  EXPECT_THROW(suggestions.acceptVersionSuggestion(row(2).id, Date{5000}, failing), std::runtime_error);
  // Only v1 is left, so the suggestion can be accepted later with a working builder.
  EXPECT_EQ(store.versions().size(), 1u);
  EXPECT_EQ(row(2).status, SuggestionStatus::fresh);
}

TEST_F(SuggestionStoreTest, ClosedDatabaseFailsWithCode21) {
  store.close();
  // The suggestions work through the store's database, so closing the store is enough to make them
  // fail. 21 is SQLite's misuse code.
  auto error = errorOf<SQLiteError>([&] { suggestions.rows(); });
  EXPECT_EQ(error.code(), 21);
  EXPECT_EQ(error.message(), "database is closed");
}

}  // namespace
