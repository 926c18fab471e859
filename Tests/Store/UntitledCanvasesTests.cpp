/*
 * Checks the folder of unnamed canvases on real files in a temporary directory: how a new canvas
 * gets its name, which files are listed and in what order, how a copy is made, and when a canvas
 * is thrown away. The fixture makes canvases through the same create call the tests examine, then
 * rewrites the stored name, so file names stay UUIDs and the visible name lives in the project's
 * metadata. The last tests keep a second connection open on a canvas, to check that discarding
 * neither overlooks a commit in progress nor lets a later write vanish.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "Model/Graph.hpp"
#include "Operations/GraphOperation.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/UntitledCanvases.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;
namespace fs = std::filesystem;

namespace {

// Every call makes a new random id, so only the handle has to be unique within a version.
Node sampleNode(std::int64_t handle) {
  return Node::make(NodeID::random(), NodeHandle(handle), NodeShape::roundedRect, NodeGeometry{}, "Idea", "",
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, Date{0},
                    ChangeOrigin::user, std::nullopt);
}

// Keeps the order of the entries, so a comparison checks the sorting as well as the names.
std::vector<std::string> names(const std::vector<UntitledCanvases::Entry>& entries) {
  std::vector<std::string> result;
  for (const auto& entry : entries) result.push_back(entry.name);
  return result;
}

// Every name in the folder, hidden ones included.
std::set<std::string> folderListing(const fs::path& folder) {
  // A set, because the order in which a directory is iterated is unspecified.
  std::set<std::string> result;
  for (const auto& entry : fs::directory_iterator(folder)) result.insert(entry.path().filename().string());
  return result;
}

void setModified(const fs::path& file, int secondsAgo) {
  // Uses the file clock throughout, as its epoch need not be that of the system clock.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

class UntitledCanvasesTest : public ::testing::Test {
 protected:
  TempDirectory temp;
  // Two levels below the temporary directory and not created here, so create has to make the
  // missing parents itself.
  fs::path folder = temp / "Quillmere/Untitled";

  // A canvas whose stored name is `name`, or that has none.
  fs::path canvas(std::optional<std::string> name) {
    // The name that create picks is overwritten or removed below, so a test's list of existing
    // names is exactly what it asked for, whatever order they are made in.
    fs::path url = UntitledCanvases::create(folder);
    ProjectStore store = ProjectStore::open(url);
    if (name) {
      store.setMeta(UntitledCanvases::nameKey, *name);
    } else {
      store.removeMeta(UntitledCanvases::nameKey);
    }
    store.close();
    return url;
  }
};

}  // namespace

TEST(UntitledCanvasesFolder, DirectoryIsBesideTheCommentsDatabase) {
  TempDirectory temp;
  // With XDG_DATA_HOME unset the data folder falls back to .local/share under HOME. Both variables
  // are set for this test only, so the result doesn't depend on the machine.
  ScopedEnvironment home("HOME", (temp / "home").c_str());
  ScopedEnvironment data("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(UntitledCanvases::directory(), temp / "home/.local/share/Quillmere/Untitled");
}

TEST_F(UntitledCanvasesTest, CreateMakesTheFolderAndTheFirstName) {
  fs::path url = UntitledCanvases::create(folder);
  EXPECT_EQ(url.parent_path(), folder);
  EXPECT_EQ(url.extension(), ".qmere");
  EXPECT_TRUE(UUID::parse(url.stem().string()).has_value());
  // Printing a parsed UUID gives its lowercase form, so equality means the file name was lowercase
  // already.
  EXPECT_EQ(url.stem().string(), UUID::parse(url.stem().string())->string()) << "lowercased";
  EXPECT_EQ(UntitledCanvases::name(url), "Untitled");
  EXPECT_TRUE(UntitledCanvases::isUntitled(url, folder));
  EXPECT_TRUE(UntitledCanvases::isEmpty(url));
  // Only the canvas itself is left: no staging file or its companions.
  auto listing = folderListing(folder);
  // SQLite's write-ahead log and shared-memory files may lie beside the canvas. Erasing a name
  // that isn't in the set does nothing, so the check holds with or without them.
  listing.erase(url.filename().string() + "-wal");
  listing.erase(url.filename().string() + "-shm");
  EXPECT_EQ(listing, std::set<std::string>{url.filename().string()});
}

TEST_F(UntitledCanvasesTest, CreateTakesTheFirstNameNoOpeningCanvasCarries) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> existing;
    const char* expected;
  };
  // The names tried are "Untitled", "Untitled 2", "Untitled 3" and so on, and the first free one
  // is taken. With "Plan" and "Untitled 2" present the plain "Untitled" is still free; with
  // "Untitled" and "Untitled 1" the next one tried is 2, since 1 isn't part of the series.
  const Case cases[] = {
      {"a gap is filled", {"Untitled", "Untitled 3"}, "Untitled 2"},
      {"a run is extended", {"Untitled", "Untitled 2"}, "Untitled 3"},
      {"lower case reserves nothing", {"untitled"}, "Untitled"},
      {"a missing name counts as Untitled", {std::nullopt}, "Untitled 2"},
      {"other names reserve nothing", {"Plan", "Untitled 2"}, "Untitled"},
      {"the number 1 is never used", {"Untitled", "Untitled 1"}, "Untitled 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Canvases left from the previous case would reserve names in this one.
    fs::remove_all(folder);
    for (const auto& name : c.existing) canvas(name);
    EXPECT_EQ(UntitledCanvases::name(UntitledCanvases::create(folder)), c.expected);
  }
}

TEST_F(UntitledCanvasesTest, FilesThatDoNotOpenAreNotListedAndReserveNothing) {
  fs::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // folder is listed.
  std::ofstream(folder / "junk.qmere") << "not a database";
  // A directory with the right extension must be passed over too.
  fs::create_directories(folder / "folder.qmere");
  fs::path otherExtension = canvas("Untitled");
  // A real canvas named "Untitled", but the extension is matched by exact case. It is therefore
  // neither listed nor counted, and create below can still give out "Untitled".
  fs::rename(otherExtension, folder / "upper.QMERE");

  EXPECT_TRUE(UntitledCanvases::all(folder).empty());
  fs::path url = UntitledCanvases::create(folder);
  EXPECT_EQ(UntitledCanvases::name(url), "Untitled");
  EXPECT_EQ(UntitledCanvases::name(folder / "junk.qmere"), std::nullopt);
  EXPECT_EQ(UntitledCanvases::name(folder / "missing.qmere"), std::nullopt);
  // Files that don't open are passed over, not cleaned up.
  EXPECT_TRUE(fs::exists(folder / "junk.qmere"));
  // A folder that doesn't exist reads as an empty list and doesn't throw.
  EXPECT_EQ(UntitledCanvases::all(temp / "nowhere"), std::vector<UntitledCanvases::Entry>{});
}

TEST_F(UntitledCanvasesTest, ListingIsNewestFirstAndStableForEqualTimes) {
  fs::path old = canvas("Old");
  fs::path newest = canvas("Newest");
  fs::path tieA = canvas("Tie A");
  fs::path tieB = canvas("Tie B");
  // Times are set only after all the canvases are made, and differ from the order of creation, so
  // sorting by creation would not pass.
  setModified(old, 300);
  setModified(newest, 10);
  // One value used for both files; two readings of the clock would differ and there would be no
  // tie.
  auto tie = fs::file_time_type::clock::now() - std::chrono::seconds(100);
  fs::last_write_time(tieA, tie);
  fs::last_write_time(tieB, tie);

  // Equal times keep the order in which the folder lists them.
  std::vector<std::string> tiesInListingOrder;
  // Iteration order is up to the file system, so the expected order of the tie is read from the
  // folder itself. Nothing changes in the folder between this loop and the listing.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() == tieA) tiesInListingOrder.push_back("Tie A");
    if (entry.path() == tieB) tiesInListingOrder.push_back("Tie B");
  }
  auto entries = UntitledCanvases::all(folder);
  EXPECT_EQ(names(entries),
            (std::vector<std::string>{"Newest", tiesInListingOrder[0], tiesInListingOrder[1], "Old"}));
  EXPECT_EQ(entries[0].url, newest);
  EXPECT_GT(entries[0].modified, entries[1].modified);
  // Guards the conversion from the file clock to Unix time: the file was dated 10 seconds back,
  // and the tolerance of 5 seconds covers the time the test takes. A mistaken epoch would be off
  // by far more.
  EXPECT_NEAR(entries[0].modified.unixTime(),
              std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 10, 5);
}

TEST_F(UntitledCanvasesTest, DuplicateNamesTheCopyAndGivesItAProjectIDOfItsOwn) {
  fs::path source = canvas("Plan");
  ProjectStore store = ProjectStore::open(source);
  // Gives the source some content, so the count of 1 in the copy shows that nodes are carried
  // over.
  store.seed({GraphOperation::insertNode(sampleNode(1))}, store.currentVersionID());
  const std::string sourceID = store.projectID();

  // The source is still open while it is copied. The new name is made from the name passed in, and
  // the two checks that follow show that the source keeps its own id and name.
  fs::path copy = UntitledCanvases::duplicate(store, "Plan", folder);
  EXPECT_EQ(store.projectID(), sourceID);
  EXPECT_EQ(store.meta(UntitledCanvases::nameKey), "Plan");
  store.close();

  ASSERT_TRUE(UntitledCanvases::isUntitled(copy, folder));
  ProjectStore copied = ProjectStore::open(copy);
  EXPECT_NE(copied.projectID(), sourceID);
  EXPECT_EQ(copied.meta(UntitledCanvases::nameKey), "Plan copy");
  EXPECT_EQ(copied.totalNodeCount(), 1);

  // The suffix is simply added again, with no numbering: "Plan copy" becomes "Plan copy copy".
  fs::path copyOfCopy = UntitledCanvases::duplicate(copied, "Plan copy", folder);
  copied.close();
  EXPECT_EQ(UntitledCanvases::name(copyOfCopy), "Plan copy copy");
  // The source, its copy and the copy of the copy.
  EXPECT_EQ(names(UntitledCanvases::all(folder)).size(), 3u);
}

TEST_F(UntitledCanvasesTest, CreateFailsCleanlyWhereNoFolderCanBeMade) {
  // A regular file stands where a parent folder would be needed, so the directories can't be made.
  std::ofstream(temp / "file") << "x";
  EXPECT_ANY_THROW(UntitledCanvases::create(temp / "file/Untitled"));
  EXPECT_EQ(folderListing(temp.path()), std::set<std::string>{"file"});
}

TEST_F(UntitledCanvasesTest, OnlyCanvasesWithoutNodesOrSuggestionsAreDiscarded) {
  struct Case {
    const char* name;
    std::function<void(ProjectStore&)> fill;
    bool empty;
  };
  const Case cases[] = {
      {"fresh canvas", [](ProjectStore&) {}, true},
      {"node in the current version",
       [](ProjectStore& store) { store.seed({GraphOperation::insertNode(sampleNode(1))}, store.currentVersionID()); },
       false},
      {"node in an older version only",
       [](ProjectStore& store) {
         VersionID first = store.currentVersionID();
         // The node goes into the first version, then a bare row for version 2 is made current.
         // The current version has no nodes of its own, so a check of that version alone would
         // wrongly find the canvas empty.
         store.seed({GraphOperation::insertNode(sampleNode(1))}, first);
         std::string second = VersionID::random().string();
         store.database().run("INSERT INTO versions (id, number, parent_version_id, created_at) VALUES (?, 2, ?, 0)",
                              {second, first.string()});
         store.setMeta("current_version_id", second);
       },
       false},
      {"a dismissed suggestion and no node",
       [](ProjectStore& store) {
         // Any row in the table counts, whatever its status: a dismissed suggestion still keeps
         // the canvas.
         store.database().run(
             "INSERT INTO suggestions (id, seq, payload, status, created_at) VALUES (?, 1, '[]', 'dismissed', 0)",
             {UUID::random().string()});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path url = UntitledCanvases::create(folder);
    {
      ProjectStore store = ProjectStore::open(url);
      c.fill(store);
      // The store is closed before the canvas is judged, so that no connection of the test's own
      // is open during the discard.
      store.close();
    }
    EXPECT_EQ(UntitledCanvases::isEmpty(url), c.empty);
    UntitledCanvases::discardIfEmpty(url);
    EXPECT_EQ(fs::exists(url), !c.empty);
    // A kept canvas still has its companion files after closing, and a discarded one must lose
    // them along with the main file, or they would be left orphaned in the folder.
    EXPECT_EQ(fs::exists(url.string() + "-wal"), !c.empty);
    EXPECT_EQ(fs::exists(url.string() + "-shm"), !c.empty);
  }
}

TEST_F(UntitledCanvasesTest, FilesThatDoNotOpenAreNeverEmpty) {
  fs::create_directories(folder);
  std::ofstream(folder / "junk.qmere") << "not a database";
  for (const fs::path& file : {folder / "junk.qmere", folder / "missing.qmere"}) {
    SCOPED_TRACE(file.string());
    // A file that can't be read is reported as not empty, so discardIfEmpty leaves it alone and
    // never deletes something it couldn't look into.
    EXPECT_FALSE(UntitledCanvases::isEmpty(file));
    UntitledCanvases::discardIfEmpty(file);
  }
  EXPECT_TRUE(fs::exists(folder / "junk.qmere"));
  // Opening an SQLite database can create the file, so this checks that merely asking about a
  // missing canvas doesn't bring one into being.
  EXPECT_FALSE(fs::exists(folder / "missing.qmere"));

  fs::path url = UntitledCanvases::create(folder);
  UntitledCanvases::discard(url);
  EXPECT_FALSE(fs::exists(url));
  EXPECT_FALSE(fs::exists(url.string() + "-wal"));
}

TEST_F(UntitledCanvasesTest, DiscardWaitsForAServerCommitInProgress) {
  // The server holds the write lock and is adding the first node when the application closes
  // the canvas: the discard must see the node, not the empty canvas from before.
  fs::path url = UntitledCanvases::create(folder);
  ProjectStore server = ProjectStore::open(url);
  VersionID version = server.currentVersionID();
  // An immediate transaction takes the write lock at once, before the thread starts, so the
  // discard can't get in ahead of the seed.
  ImmediateTransaction writing(server.database());
  server.seed({GraphOperation::insertNode(sampleNode(1))}, version);

  std::thread application([&] { UntitledCanvases::discardIfEmpty(url); });
  // Gives the thread time to reach the lock. A discard that didn't wait would see the state before
  // the commit, find no nodes and delete the file. If the thread starts late the test still
  // passes, so a slow machine causes no false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  writing.commit();
  // Joined before the checks, so the discard has finished deciding.
  application.join();

  EXPECT_TRUE(fs::exists(url));
  server.close();
  EXPECT_FALSE(UntitledCanvases::isEmpty(url));
}

TEST_F(UntitledCanvasesTest, AServerWritingAfterTheDiscardFailsInsteadOfLosingItsWork) {
  fs::path url = UntitledCanvases::create(folder);
  ProjectStore server = ProjectStore::open(url);
  // Read while the canvas still exists, so that the failure expected below comes from the write
  // itself.
  VersionID version = server.currentVersionID();

  UntitledCanvases::discardIfEmpty(url);
  EXPECT_FALSE(fs::exists(url));
  // On POSIX systems a deleted file stays usable through handles already open, so a write could
  // seem to succeed and then disappear with the last handle. The server has to get an error
  // instead.
  EXPECT_ANY_THROW(server.seed({GraphOperation::insertNode(sampleNode(1))}, version));
  server.close();
  // Closing the leftover connection must not bring the file back.
  EXPECT_FALSE(fs::exists(url));
}
