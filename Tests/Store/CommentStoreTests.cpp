/*
 * Runs the comment store against real SQLite files in temporary folders. The free tests cover
 * where the folder lies, opening and reopening, and upgrading older tables; the fixture tests
 * start from an empty store and follow a comment from draft through posted to read and purged.
 * Times are passed in as small numbers, so ordering and expiry never depend on the clock. Where
 * the store's own calls cannot produce a state, such as a damaged row or an exact read time, the
 * test writes it through store.database() and then looks at what the listings make of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Model/Graph.hpp"
#include "Store/CommentStore.hpp"
#include "Store/ProjectError.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// Date counts in seconds here, so the ninety-day limit of the purge test is 90 * 86'400 =
// 7'776'000.
constexpr double day = 86'400;

// Only the handle and title are chosen by the caller; with the random id they are the node fields
// that a comment copies.
Node sampleNode(std::int64_t handle, std::string title) {
  return Node::make(NodeID::random(), NodeHandle(handle), NodeShape::roundedRect, NodeGeometry{}, std::move(title), "",
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date{0},
                    ChangeOrigin::user, std::nullopt);
}

// Keeps the listing's order, so comparing the result checks the sorting as well as which comments
// are present.
std::vector<std::string> ids(const std::vector<Comment>& comments) {
  std::vector<std::string> result;
  for (const Comment& comment : comments) result.push_back(comment.id);
  return result;
}

// Members are built in the order declared: folder needs temp, and store needs folder. They are
// destroyed in reverse, so the store is gone before the directory that holds its file. GoogleTest
// makes a new fixture for each test, so no rows carry over between tests.
class CommentStoreTest : public ::testing::Test {
 protected:
  TempDirectory temp;
  fs::path folder = temp / "data/Quillmere";
  CommentStore store = CommentStore::open(folder);
  VersionID version = VersionID::random();

  // Adds a comment on the version as a whole, with neither node nor point. The caller gives the
  // creation time because the listings sort by it.
  Comment draft(const std::string& project, const std::string& body, Date at) {
    return store.add(project, version, nullptr, body, std::nullopt, at);
  }
};

}  // namespace

TEST(CommentStoreFolders, DirectoryIsTheApplicationDataFolder) {
  TempDirectory temp;
  ScopedEnvironment home("HOME", (temp / "home").c_str());
  ScopedEnvironment data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(CommentStore::directory(), temp / "home/.local/share/Quillmere");
  // HOME is still set at this point, so the second expectation also shows that XDG_DATA_HOME takes
  // precedence over it.
  ScopedEnvironment xdg("XDG_DATA_HOME", (temp / "xdg").c_str());
  EXPECT_EQ(CommentStore::directory(), temp / "xdg/Quillmere");
}

TEST(CommentStoreFolders, OpeningCreatesTheFolderAndReopeningKeepsComments) {
  TempDirectory temp;
  fs::path folder = temp / "a/b/Quillmere";
  EXPECT_FALSE(CommentStore::exists(folder));
  EXPECT_FALSE(fs::exists(folder)) << "exists() must only look";

  VersionID version = VersionID::random();
  Comment added;
  {
    // The inner scope ends this store before the folder is opened again, so the values checked
    // below must have come from the file.
    CommentStore store = CommentStore::open(folder);
    EXPECT_TRUE(CommentStore::exists(folder));
    added = store.add("p", version, nullptr, "hello", Point{1, 2}, Date{10});
    // waiting() leaves out drafts, so without posting the reopened store would list nothing.
    store.post({added.id}, Date{11});
    store.close();
    // A closed store throws; it does not quietly open its file again.
    EXPECT_THROW(store.waiting("p"), SQLiteError);
  }
  CommentStore again = CommentStore::open(folder);
  ASSERT_EQ(again.waiting("p").size(), 1u);
  EXPECT_EQ(again.waiting("p")[0].body, "hello");
  EXPECT_EQ(again.waiting("p")[0].position, (Point{1, 2}));
  EXPECT_EQ(again.database().scalar("PRAGMA journal_mode", [](const Row& row) { return row.text(0); }), "wal");
}

TEST(CommentStoreFolders, WaitingCountOfAProjectWithoutADatabaseCreatesNothing) {
  // The server's "comments are waiting" check looks first whether the file exists at all.
  TempDirectory temp;
  fs::path folder = temp / "Quillmere";
  // Has to ask exists() before open(), because open() creates the folder and the database even if
  // the caller only wants a count.
  auto waitingCount = [&](const std::string& project) -> std::size_t {
    if (!CommentStore::exists(folder)) return 0;
    return CommentStore::open(folder).waiting(project).size();
  };
  EXPECT_EQ(waitingCount("p"), 0u);
  EXPECT_FALSE(fs::exists(folder));
}

TEST(CommentStoreFolders, OpeningUnderAFileFailsWithThePlatformError) {
  TempDirectory temp;
  { std::ofstream(temp / "plain") << "x"; }
  // The parent "plain" is a regular file, so no folder can be made below it. The filesystem error
  // reaches the caller as it is, not turned into an SQLiteError.
  EXPECT_THROW(CommentStore::open(temp / "plain/Quillmere"), fs::filesystem_error);
}

TEST(CommentStoreUpgrade, OlderTablesGainThePositionColumnsAndKeepTheirRows) {
  struct Case {
    const char* name;
    // Spliced in just before the closing parenthesis of CREATE TABLE, hence the leading comma.
    const char* extraColumns;
  };
  const Case cases[] = {{"no x, y", ""}, {"only x", ",\n x REAL"}, {"only y", ",\n y REAL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory temp;
    VersionID version = VersionID::random();
    {
      // The name must be the one the store uses inside its folder; otherwise open() would start a
      // new database and the old row would not turn up.
      Database old(temp / "comments.sqlite", true);
      old.execute(std::string("CREATE TABLE comments (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, version_id TEXT "
                              "NOT NULL, node_id TEXT, node_handle INTEGER, node_title TEXT NOT NULL DEFAULT '', body "
                              "TEXT NOT NULL, created_at REAL NOT NULL, posted_at REAL, read_at REAL, read_by TEXT") +
                  c.extraColumns + ")");
      // posted_at is filled in so that waiting() lists the row, while read_at stays NULL.
      old.run("INSERT INTO comments (id, project_id, version_id, body, created_at, posted_at)\n"
              "VALUES (?, ?, ?, ?, ?, ?)",
              {"c1", "p", version.string(), "old", 5.0, 6.0});
    }
    CommentStore store = CommentStore::open(temp.path());
    auto columns = store.database().query("PRAGMA table_info(comments)", [](const Row& row) { return row.text(1); });
    // Exactly one of each: in the "only x" case y has to be added and x left alone, since SQLite
    // refuses a second column of the same name.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "x"), 1);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "y"), 1);
    auto waiting = store.waiting("p");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].body, "old");
    // Columns added to an existing table are NULL in its old rows, which reads as no position.
    EXPECT_EQ(waiting[0].position, std::nullopt);
    Comment added = store.add("p", version, nullptr, "new", Point{3, 4}, Date{7});
    // Created at 7 against 5 for the old row, so the new comment comes first. Comparing it whole
    // shows that its point was written to the added columns.
    EXPECT_EQ(store.comments("p", true).front(), added);
  }
}

TEST(CommentStoreUpgrade, ATableThatCannotGainColumnsIsReportedDamaged) {
  // Columns named "X" and "Y" are not the ones looked for, yet block adding x and y (SQLite
  // compares column names without case).
  TempDirectory temp;
  {
    Database old(temp / "comments.sqlite", true);
    old.execute(
        "CREATE TABLE comments (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, posted_at REAL, X REAL, Y REAL)");
  }
  try {
    CommentStore::open(temp.path());
    FAIL() << "opened";
  } catch (const ProjectError& error) {
    // The caller gets the project error naming the missing columns, not SQLite's complaint about a
    // duplicate column.
    EXPECT_EQ(error, ProjectError::corrupt("comments table has no x, y"));
  }
}

TEST_F(CommentStoreTest, AddStoresNodeFieldsOrAPointNeverBoth) {
  Node node = sampleNode(7, "Plan the week");
  // Both a node and a point are given; the node wins and the point is dropped. The spaces around
  // the body are kept.
  Comment aboutNode = store.add("p", version, &node, "  spaced  ", Point{5, 6}, Date{100});
  EXPECT_EQ(aboutNode.nodeID, node.id);
  EXPECT_EQ(aboutNode.nodeHandle, NodeHandle(7));
  EXPECT_EQ(aboutNode.nodeTitle, "Plan the week");
  EXPECT_EQ(aboutNode.position, std::nullopt);
  EXPECT_EQ(aboutNode.body, "  spaced  ");
  EXPECT_EQ(aboutNode.status(), Comment::Status::draft);
  // Parsing and printing again gives the same text only if the id is already in the form that UUID
  // prints.
  EXPECT_EQ(aboutNode.id, UUID::parse(aboutNode.id)->string()) << "a lowercased UUID";

  Comment onCanvas = store.add("p", version, nullptr, "here", Point{-1.5, 2.25}, Date{101});
  Comment onVersion = store.add("p", version, nullptr, "overall", std::nullopt, Date{102});
  EXPECT_EQ(onCanvas.position, (Point{-1.5, 2.25}));
  EXPECT_EQ(onVersion.nodeID, std::nullopt);
  EXPECT_EQ(onVersion.nodeHandle, std::nullopt);
  EXPECT_EQ(onVersion.nodeTitle, "");
  EXPECT_EQ(onVersion.position, std::nullopt);

  // What is read back equals what add returned, newest first.
  EXPECT_EQ(store.comments("p", false), (std::vector<Comment>{onVersion, onCanvas, aboutNode}));
  // Looks at the columns themselves, because a row with only one coordinate also reads as no
  // position and the Comment would hide a stray value.
  auto raw = store.database().query("SELECT node_id IS NULL, x IS NULL, y IS NULL FROM comments WHERE id = ?",
                                    {aboutNode.id}, [](const Row& row) {
                                      return std::vector<bool>{row.boolean(0), row.boolean(1), row.boolean(2)};
                                    });
  EXPECT_EQ(raw.at(0), (std::vector<bool>{false, true, true}));
}

TEST_F(CommentStoreTest, DraftsAreEditableAndDeletablePostedCommentsAreNot) {
  Comment kept = draft("p", "before", Date{1});
  Comment posted = draft("p", "sent", Date{2});
  store.post({posted.id}, Date{3});

  // Of these five calls only the first changes anything. Edits and removals of posted or unknown
  // comments are ignored without an error.
  store.edit(kept.id, "after");
  store.edit(posted.id, "changed");
  store.remove(posted.id);
  store.edit("unknown", "x");
  store.remove("unknown");

  auto all = store.comments("p", true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].body, "sent");
  EXPECT_EQ(all[0].postedAt, Date{3});
  EXPECT_EQ(all[1].body, "after");

  store.remove(kept.id);
  EXPECT_EQ(ids(store.comments("p", true)), (std::vector<std::string>{posted.id}));
}

TEST_F(CommentStoreTest, PostKeepsTheFirstPostingTimeAndPostAllStaysInItsProject) {
  Comment a = draft("p", "a", Date{1});
  Comment b = draft("p", "b", Date{2});
  store.post({a.id}, Date{10});
  // A batch may repeat a posted id or name an unknown one: a keeps time 10, b gets 20 and
  // "unknown" is passed over.
  store.post({a.id, b.id, "unknown"}, Date{20});
  auto all = store.comments("p", true);
  // Listings run newest first, so index 1 is a and index 0 is b.
  EXPECT_EQ(all[1].postedAt, Date{10});
  EXPECT_EQ(all[0].postedAt, Date{20});

  Comment otherVersion = store.add("p", VersionID::random(), nullptr, "c", std::nullopt, Date{3});
  Comment sameVersion = draft("p", "d", Date{4});
  Comment otherProject = draft("q", "e", Date{5});
  // Posts the drafts of every version in "p", including the one under a random version, but leaves
  // "q" alone.
  store.postAll("p", Date{30});
  EXPECT_TRUE(store.comments("p", false).empty());
  EXPECT_EQ(ids(store.waiting("p")), (std::vector<std::string>{a.id, b.id, otherVersion.id, sameVersion.id}));
  EXPECT_EQ(store.waiting("p")[2].postedAt, Date{30});
  EXPECT_EQ(ids(store.comments("q", false)), (std::vector<std::string>{otherProject.id}));
}

TEST_F(CommentStoreTest, WaitingIsOrderedByCreationNotPosting) {
  Comment first = draft("p", "1", Date{1});
  Comment second = draft("p", "2", Date{2});
  Comment third = draft("p", "3", Date{3});
  Comment stillDraft = draft("p", "4", Date{4});
  // Posted in the order 3, 1, 2, so sorting by posting time would not give the 1, 2, 3 expected
  // below. waiting() runs oldest first, comments() newest first; passing false lists drafts alone.
  store.post({third.id}, Date{10});
  store.post({first.id}, Date{11});
  store.post({second.id}, Date{12});
  EXPECT_EQ(ids(store.waiting("p")), (std::vector<std::string>{first.id, second.id, third.id}));
  EXPECT_EQ(ids(store.comments("p", false)), (std::vector<std::string>{stillDraft.id}));
  EXPECT_EQ(ids(store.comments("p", true)), (std::vector<std::string>{stillDraft.id, third.id, second.id, first.id}));
}

TEST_F(CommentStoreTest, MarkReadKeepsTheFirstReaderAndTime) {
  Comment named = draft("p", "a", Date{1});
  Comment anonymous = draft("p", "b", Date{2});
  store.post({named.id, anonymous.id}, Date{5});
  store.markRead({named.id}, std::string("Claude Code"), Date{10});
  store.markRead({anonymous.id}, std::nullopt, Date{11});
  // Both are already read, so this changes neither. The anonymous one stays without a name, which
  // means that the read time, not the reader's name, decides whether a comment counts as read.
  store.markRead({named.id, anonymous.id}, std::string("Cursor"), Date{20});
  store.markRead({}, std::string("Cursor"), Date{21});

  EXPECT_TRUE(store.waiting("p").empty());
  auto all = store.comments("p", true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].readBy, "Claude Code");
  EXPECT_EQ(all[1].readAt, Date{10});
  EXPECT_EQ(all[1].status(), Comment::Status::read);
  EXPECT_EQ(all[0].readBy, std::nullopt);
  EXPECT_EQ(all[0].readAt, Date{11});
}

TEST_F(CommentStoreTest, AFailingBatchIsRolledBackAsAWhole) {
  Comment a = draft("p", "a", Date{1});
  Comment b = draft("p", "b", Date{2});
  store.post({a.id, b.id}, Date{3});
  // The second update of the batch fails; the first must not stay read.
  store.database().execute(
      "CREATE TRIGGER refuse BEFORE UPDATE OF read_at ON comments WHEN old.body = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // RAISE(ABORT) undoes only the statement that failed. Without a transaction around the batch, a
  // would stay read and one comment would be left waiting instead of two.
  EXPECT_THROW(store.markRead({a.id, b.id}, std::string("x"), Date{4}), SQLiteError);
  EXPECT_EQ(store.waiting("p").size(), 2u);
  EXPECT_EQ(store.database().transactionDepth(), 0);
}

TEST_F(CommentStoreTest, PurgeRemovesOnlyWhatWasReadMoreThanNinetyDaysAgo) {
  // Day 1'000 puts the limit at day 910. Read exactly then, a comment stays; read one second
  // earlier, it goes.
  const Date now{1'000 * day};
  struct Case {
    const char* name;
    bool posted;
    // Empty means never read, and such comments stay however old they are.
    std::optional<double> readDaysAgo;
    bool purged;
  };
  const Case cases[] = {
      {"read 90 days and one second ago", true, 90 + 1 / day, true},
      {"read exactly 90 days ago", true, 90, false},
      {"read yesterday", true, 1, false},
      {"read long ago", true, 500, true},
      {"posted long ago, never read", true, std::nullopt, false},
      {"ancient draft", false, std::nullopt, false},
  };
  std::vector<std::string> expectedKept;
  std::int64_t expectedPurged = 0;
  for (const Case& c : cases) {
    // The case name becomes the body, so a failure shows which case was wrongly kept or lost. Each
    // is created at time 0, which shows that age since creation does not count.
    Comment comment = draft("p", c.name, Date{0});
    if (c.posted) store.post({comment.id}, Date{1});
    // Times set directly so the boundary is exact to the bit.
    if (c.readDaysAgo) {
      store.database().run("UPDATE comments SET read_at = ? WHERE id = ?",
                           {now.adding(-*c.readDaysAgo * day), comment.id});
    }
    if (c.purged) {
      ++expectedPurged;
    } else {
      expectedKept.push_back(c.name);
    }
  }
  EXPECT_EQ(store.purgeExpired(now), expectedPurged);
  std::vector<std::string> kept;
  for (const Comment& comment : store.comments("p", true)) kept.push_back(comment.body);
  // All comments share one creation time, so both lists are sorted to compare content without
  // relying on an order among equals.
  std::sort(kept.begin(), kept.end());
  std::sort(expectedKept.begin(), expectedKept.end());
  EXPECT_EQ(kept, expectedKept);
  EXPECT_EQ(store.purgeExpired(now), 0);
}

TEST_F(CommentStoreTest, DamagedRowsFailTheListing) {
  struct Case {
    const char* name;
    const char* versionID;
    std::optional<std::int64_t> handle;
  };
  const Case cases[] = {
      {"version id is not a UUID", "v1", std::nullopt},
      {"node handle below 1", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One bad row fails the whole listing, so a row left from the previous case would hide what
    // the new one does.
    store.database().execute("DELETE FROM comments");
    Comment comment = draft("p", "x", Date{1});
    store.post({comment.id}, Date{2});
    // A null version id in a case means keeping the valid one, so that the node handle is the only
    // damage.
    std::string versionText = c.versionID ? c.versionID : version.string();
    store.database().run("UPDATE comments SET version_id = ?, node_handle = ? WHERE id = ?",
                         {versionText, c.handle, comment.id});
    try {
      store.waiting("p");
      // Does not leave the test as FAIL() would, so the remaining cases still run.
      ADD_FAILURE() << "listed";
    } catch (const ProjectError& error) {
      EXPECT_EQ(error.localizedDescription(), "The project file is damaged: bad comment row");
    }
    EXPECT_THROW(store.comments("p", true), ProjectError);
  }
}

TEST_F(CommentStoreTest, LenientColumnsReadAsAbsent) {
  Comment comment = draft("p", "x", Date{1});
  // Unlike a bad version id, an unreadable node id or a point with only one coordinate does not
  // fail the listing; the field just comes back empty.
  store.database().run("UPDATE comments SET node_id = 'not a uuid', x = 4, y = NULL WHERE id = ?", {comment.id});
  auto read = store.comments("p", false).at(0);
  EXPECT_EQ(read.nodeID, std::nullopt);
  EXPECT_EQ(read.position, std::nullopt);
}

TEST_F(CommentStoreTest, DataVersionChangesWhenAnotherConnectionCommits) {
  CommentStore other = CommentStore::open(folder);
  // Taken after the second connection is open, so that only the commits below can make a
  // difference.
  std::int64_t before = store.dataVersion();
  draft("p", "mine", Date{1});
  EXPECT_EQ(store.dataVersion(), before) << "own commits do not count";
  other.add("p", version, nullptr, "theirs", std::nullopt, Date{2});
  EXPECT_NE(store.dataVersion(), before);
}

TEST(CommentStatus, StatusIsDerivedAndHasRawValues) {
  struct Case {
    std::optional<Date> posted;
    std::optional<Date> read;
    Comment::Status status;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, Comment::Status::draft},
      {Date{1}, std::nullopt, Comment::Status::posted},
      {Date{1}, Date{2}, Comment::Status::read},
      {std::nullopt, Date{2}, Comment::Status::read},
  };
  // In the last case the comment was read but never posted and still counts as read, so the read
  // time takes precedence over the posting time.
  for (const Case& c : cases) {
    Comment comment;
    comment.postedAt = c.posted;
    comment.readAt = c.read;
    EXPECT_EQ(comment.status(), c.status);
    EXPECT_EQ(Comment::statusFromRawValue(Comment::rawValue(c.status)), c.status);
  }
  EXPECT_EQ(Comment::rawValue(Comment::Status::posted), "posted");
  // Raw values are matched with regard to case, and unknown text gives nothing instead of a
  // default status.
  EXPECT_EQ(Comment::statusFromRawValue("Read"), std::nullopt);
  EXPECT_EQ(Comment::statusFromRawValue(""), std::nullopt);
}
