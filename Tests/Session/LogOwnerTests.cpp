// Which file a log belongs to: the marks our connections write into a log as they begin it or first
// write to it, the frames and rows read from a -wal file as a replay takes them in, and the
// judgement of a log against the file beside it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Session/SessionEdits.hpp"
#include "Store/Companions/LogFrames.hpp"
#include "Store/Companions/LogOwner.hpp"
#include "Store/Companions/SetAsideLog.hpp"
#include "Store/Companions/Companions.hpp"
#include "Store/ProjectStore.hpp"
#include "Support/HeldRead.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;
using namespace quillmere::testing;

namespace {

namespace fs = std::filesystem;

std::string mark(const std::string& content, const std::string& stamps, const std::string& own) {
  return content + " " + stamps + " " + own;
}

const std::string ownA(32, 'a');
const std::string ownB(32, 'b');
const std::string ownC(32, 'c');

TEST(LogOwner, TheJudgementOfALogAgainstTheFileBesideIt) {
  struct Case {
    const char* name;
    LogRecord log;
    FileRecord file;
    LogOrigin expected;
  };
  const Case cases[] = {
      {"no marks: left to SQLite", {{}, "p"}, {mark("-", "-", ownA), "s1", "p"}, LogOrigin::thisFile},
      {"no marks, no project in its frames", {{}, std::nullopt}, {std::nullopt, "s1", "p"}, LogOrigin::thisFile},
      {"no marks, another project's id", {{}, "q"}, {std::nullopt, "s1", "p"}, LogOrigin::anotherProject},
      {"begun on the file's content", {{mark(ownA, "s1", ownB)}, "p"}, {mark("-", "-", ownA), "s1", "p"},
       LogOrigin::thisFile},
      {"begun on the file's mark, but the stamps moved since (another program wrote it)",
       {{mark(ownA, "s1", ownB)}, "p"}, {mark("-", "-", ownA), "s2", "p"}, LogOrigin::anotherCopy},
      {"begun where the stamps were not known", {{mark(ownA, "-", ownB)}, "p"}, {mark("-", "-", ownA), "s9", "p"},
       LogOrigin::thisFile},
      {"the file reached through the log's first mark", {{mark(ownA, "s1", ownB), mark(ownB, "-", ownC)}, "p"},
       {mark(ownA, "s1", ownB), "s5", "p"}, LogOrigin::thisFile},
      {"the file reached through its last mark", {{mark(ownA, "s1", ownB), mark(ownB, "-", ownC)}, "p"},
       {mark(ownB, "-", ownC), "s7", "p"}, LogOrigin::thisFile},
      {"a later mark's content is no base of the log", {{mark(ownA, "s1", ownB), mark(ownB, "-", ownC)}, "p"},
       {mark("-", "-", ownB + "x"), "s1", "p"}, LogOrigin::anotherCopy},
      {"an older copy", {{mark(ownB, "s2", ownC)}, "p"}, {mark("-", "-", ownA), "s1", "p"}, LogOrigin::anotherCopy},
      {"a newer copy, gone on under marks of its own", {{mark(ownA, "s1", ownB)}, "p"},
       {mark(ownB, "-", ownC), "s3", "p"}, LogOrigin::anotherCopy},
      {"another project's marks", {{mark(ownA, "s1", ownB)}, "q"}, {mark("-", "-", ownC), "s1", "p"},
       LogOrigin::anotherProject},
      {"a copy whose log gave it a new project id (a duplicated canvas)", {{mark(ownA, "s1", ownB)}, "q"},
       {mark(ownA, "s1", ownB), "s1", "p"}, LogOrigin::thisFile},
      {"a file without a mark, the log begun on one without", {{mark("-", "-", ownA)}, "p"}, {std::nullopt, "s1", "p"},
       LogOrigin::thisFile},
      {"a file without a mark, the log begun on one with", {{mark(ownC, "s1", ownA)}, "p"},
       {std::nullopt, "s1", "p"}, LogOrigin::anotherCopy},
      {"marks that do not read are none", {{"x y", "a b c d"}, "p"}, {mark("-", "-", ownA), "s1", "p"},
       LogOrigin::thisFile},
      {"a file's mark that does not read is none", {{mark("-", "s1", ownA)}, "p"}, {"garbage", "s1", "p"},
       LogOrigin::thisFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeLog(c.log, c.file), c.expected);
  }
}

std::optional<std::string> storedMark(ProjectStore& store) { return store.meta(logStartKey); }

std::vector<std::string> markFields(const std::string& value) {
  std::vector<std::string> fields;
  std::istringstream words(value);
  for (std::string word; words >> word;) fields.push_back(word);
  return fields;
}

/// The values of the mark that the committed frames of the log at `log` hold, in frame order.
std::vector<std::string> marksInLog(const fs::path& log) {
  std::vector<std::string> marks;
  forEachLoggedRow(log, LoggedImages::every, [&](const LoggedRow& row) {
    if (row.columns.size() == 2 && row.columns[0].text() && *row.columns[0].text() == logStartKey &&
        row.columns[1].text() && (marks.empty() || marks.back() != *row.columns[1].text()))
      marks.push_back(*row.columns[1].text());
  });
  return marks;
}

// A new file carries no mark; a connection marks its first write to a log and each log it begins,
// in the commit that writes, and never a commit that changes nothing (nobody else sees a change).
TEST(LogOwner, ALogIsMarkedWhereItBeginsAndAtAConnectionsFirstWriteNeverPerCommit) {
  TempDirectory directory;
  const fs::path file = directory / "plan.qmere";
  ProjectSession session = ProjectSession::create(file);
  EXPECT_FALSE(storedMark(session.store())) << "a new file";

  // Another program's read keeps the frames in the log.
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  performAddNode(session, "First");
  const std::optional<std::string> first = storedMark(session.store());
  ASSERT_TRUE(first);
  std::vector<std::string> fields = markFields(*first);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "-") << "the file carried no mark";
  EXPECT_EQ(fields[1], "-") << "the log held the new file's first commits";
  EXPECT_EQ(fields[2].size(), 32u);
  performAddNode(session, "Second");
  performAddNode(session, "Third");
  EXPECT_EQ(storedMark(session.store()), first) << "not per commit";
  EXPECT_EQ(marksInLog(companionFile(file, "-wal")), std::vector<std::string>{*first});

  // Every frame copied into the file: the next commit begins the log anew, on the file's content.
  reader.end();
  session.store().truncateLog();
  ProjectStore other = ProjectStore::open(file);
  const std::int64_t seen = other.dataVersion();
  session.store().writing([&] { session.store().meta("project_id"); });
  EXPECT_EQ(other.dataVersion(), seen) << "a transaction that changed nothing wrote something";
  EXPECT_EQ(storedMark(session.store()), first);
  performAddNode(session, "Fourth");
  const std::optional<std::string> second = storedMark(session.store());
  ASSERT_TRUE(second);
  fields = markFields(*second);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], markFields(*first)[2]) << "the content it was begun on";
  EXPECT_EQ(fields[1].size(), 16u) << "the stamps of that content";
  EXPECT_NE(fields[2], markFields(*first)[2]);

  // Another connection's first write to the same log marks it again, naming the mark it found.
  HeldRead again(file);
  ASSERT_TRUE(again.holding());
  other.setMeta("probe", "1");
  other.writing([&] { other.setMeta("probe", "2"); });
  const std::optional<std::string> third = storedMark(other);
  ASSERT_TRUE(third);
  fields = markFields(*third);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], markFields(*second)[2]);
  EXPECT_EQ(fields[1], "-") << "the log holds what the file lacks";
  EXPECT_EQ(marksInLog(companionFile(file, "-wal")), (std::vector<std::string>{*second, *third}));
  other.close();
  session.close();
}

/// The node titles that a replay of the log at `log` writes, read from its frames.
std::vector<std::string> titlesInLog(const fs::path& log) {
  const std::optional<SetAsideLog> described = describeLog(log, std::nullopt, {});
  return described && described->titles ? *described->titles : std::vector<std::string>{"(unreadable)"};
}

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The titles SQLite finds in a copy of the file and its log. The file it leaves, closing last
/// (every frame copied in), is the one replayOnto makes of the same two, byte for byte.
std::vector<std::string> titlesReplayed(const fs::path& file, const fs::path& folder) {
  std::string image = contentsOf(file);
  EXPECT_TRUE(replayOnto(companionFile(file, "-wal"), image));
  fs::create_directories(folder);
  fs::copy_file(file, folder / "copy.qmere", fs::copy_options::overwrite_existing);
  fs::copy_file(companionFile(file, "-wal"), folder / "copy.qmere-wal", fs::copy_options::overwrite_existing);
  std::vector<std::string> titles;
  sqlite3* handle = nullptr;
  sqlite3_open((folder / "copy.qmere").c_str(), &handle);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle, "SELECT label FROM nodes ORDER BY label", -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  EXPECT_TRUE(contentsOf(folder / "copy.qmere") == image) << "the replay's file differs";
  fs::remove_all(folder);
  return titles;
}

/// Every text on the table leaves of every committed image of the log: each state it passed through.
std::set<std::string> textsInEveryImage(const fs::path& log) {
  std::set<std::string> texts;
  forEachLoggedRow(log, LoggedImages::every, [&](const LoggedRow& row) {
    for (const LoggedValue& value : row.columns)
      if (value.text()) texts.insert(*value.text());
  });
  return texts;
}

// Read from the -wal file as SQLite's recovery reads it: what follows the last good frame, a frame
// whose checksum fails and everything after it, and a commit's frames cut short, are not taken in.
// The log runs over several megabytes, as one a reader held does, so that what is cut off lies
// past the first of the blocks it is read in.
TEST(LogFrames, TheRowsReadAreThoseAReplayWrites) {
  TempDirectory directory;
  const fs::path file = directory / "plan.qmere";
  const fs::path log = companionFile(file, "-wal");
  const auto contents = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  {
    ProjectSession session = ProjectSession::create(file);
    session.close();
  }
  // The file as the log was begun on it, and the log as its writer left it (another program's read
  // keeps the frames there).
  const std::string base = contents(file);
  HeldRead reader(file);
  ASSERT_TRUE(reader.holding());
  ProjectSession session = ProjectSession::open(file);
  performAddNode(session, "Alpha");
  std::vector<std::string> fillers;
  while (fs::file_size(log) < (std::uintmax_t{3} << 20)) {
    fillers.push_back("Filler " + std::to_string(1000 + fillers.size()));
    performAddNode(session, fillers.back());
  }
  performAddNode(session, "Beta");
  const std::uintmax_t afterBeta = fs::file_size(log);
  performAddNode(session, "Gamma");
  const std::string bytes = contents(log);
  session.close();
  reader.end();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << base;
  fs::remove(companionFile(file, "-shm"));
  const auto restore = [&](const std::string& content) {
    std::ofstream(log, std::ios::binary | std::ios::trunc) << content;
  };

  // Sorted, as titlesInLog gives them.
  std::vector<std::string> throughBeta = {"Alpha", "Beta"};
  throughBeta.insert(throughBeta.end(), fillers.begin(), fillers.end());
  std::vector<std::string> throughGamma = throughBeta;
  throughGamma.push_back("Gamma");
  const auto everyImageHolds = [&](bool gamma) {
    const std::set<std::string> texts = textsInEveryImage(log);
    for (const std::string& title : throughBeta) EXPECT_TRUE(texts.contains(title)) << title;
    EXPECT_EQ(texts.contains("Gamma"), gamma);
  };

  restore(bytes);
  EXPECT_EQ(titlesInLog(log), throughGamma);
  EXPECT_EQ(titlesReplayed(file, directory / "replay"), titlesInLog(log));
  everyImageHolds(true);

  std::string tail = bytes + std::string(5000, '\x7f');
  restore(tail);
  EXPECT_EQ(titlesInLog(log), throughGamma) << "bytes after the last frame";

  std::string torn = bytes;
  torn[afterBeta + 24 + 100] ^= 0x5a;  // in the first page of Gamma's commit
  restore(torn);
  EXPECT_EQ(titlesInLog(log), throughBeta) << "a checksum that fails";
  EXPECT_EQ(titlesReplayed(file, directory / "replay"), titlesInLog(log));
  everyImageHolds(false);

  restore(bytes.substr(0, bytes.size() - 10));
  EXPECT_EQ(titlesInLog(log), throughBeta) << "the last commit cut short";
  EXPECT_EQ(titlesReplayed(file, directory / "replay"), titlesInLog(log));
  everyImageHolds(false);

  restore(bytes.substr(0, 20));
  EXPECT_EQ(forEachLoggedRow(log, LoggedImages::latest, [](const LoggedRow&) {}), 0) << "no header";
  fs::remove(log);
  EXPECT_EQ(forEachLoggedRow(log, LoggedImages::latest, [](const LoggedRow&) {}), std::nullopt) << "no file";
}

// What a log set aside holds, as the person and the assistant are told: the titles its latest
// frames give nodes the file lacks or titles otherwise, each once; a node whose row the log wrote
// with the title the file has (moved, restyled, renamed and back) is none of them.
TEST(SetAsideLog, TheTitlesToldAreThoseTheLogAddsOrRenames) {
  const std::string addNode =
      "INSERT INTO nodes (id, version_id, handle, shape, x, y, label, created_at) VALUES "
      "('6f1c2a4e-0000-4000-8000-000000000001', (SELECT value FROM meta WHERE key = 'current_version_id'), 900, 0, "
      "0, 0, 'Added', 0)";
  struct Case {
    const char* name;
    std::string sql;  // run by another program while a reader keeps its frames in the log
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"a node added", addNode, {"Added"}},
      {"a node renamed", "UPDATE nodes SET label = 'Renamed' WHERE label = 'Second'", {"Renamed"}},
      {"a node moved, its title kept", "UPDATE nodes SET x = x + 40 WHERE label = 'Second'", {}},
      {"a node renamed and back", "UPDATE nodes SET label = 'Other' WHERE label = 'Second'; "
                                  "UPDATE nodes SET label = 'Second' WHERE label = 'Other'", {}},
      {"one added, one renamed, one moved",
       addNode + "; UPDATE nodes SET label = 'Renamed' WHERE label = 'Start'; UPDATE nodes SET y = 5 WHERE label = 'Second'",
       {"Added", "Renamed"}},
      {"two nodes given one title", "UPDATE nodes SET label = 'Same'", {"Same"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    const fs::path file = directory / "plan.qmere";
    std::map<std::string, std::string> shown;
    std::optional<std::string> projectID;
    {
      ProjectSession session = ProjectSession::create(file);
      performAddNode(session, "Start");
      performAddNode(session, "Second");
      for (const auto& [id, node] : session.graph().nodes()) shown[id.string()] = node.label;
      projectID = session.store().meta("project_id");
      session.close();
    }
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    ASSERT_TRUE(HeldRead::run(file, c.sql));
    const std::optional<SetAsideLog> described = describeLog(companionFile(file, "-wal"), projectID, shown);
    ASSERT_TRUE(described);
    EXPECT_FALSE(described->anotherProject);
    EXPECT_EQ(described->titles, c.titles);
  }
}

// A log our programs wrote, set aside beside another copy of the project (a branch whose titles
// differ from the copy the log was begun on): the titles told are those its own steps added or
// renamed, never those in which the two copies differ anyway.
TEST(SetAsideLog, TheTitlesToldOfOurLogBesideAnotherCopyAreItsOwnChanges) {
  using Edit = std::function<void(ProjectSession&)>;
  struct Case {
    const char* name;
    Edit edit;  // made while a reader keeps its frames in the log
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"a node added, one renamed",
       [](ProjectSession& session) {
         performAddNode(session, "W-U1");
         performRelabel(session, NodeHandle(2), "Renamed");
       },
       {"Renamed", "W-U1"}},
      {"a node renamed in the first step",
       [](ProjectSession& session) { performRelabel(session, NodeHandle(1), "First"); }, {"First"}},
      {"a node moved, its title kept",
       [](ProjectSession& session) {
         session.perform([](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
           const Node* node = graph.node(NodeHandle(2));
           NodeGeometry moved = node->geometry;
           moved.position.x += 40;
           return Transaction{"Move", ChangeOrigin::user, {GraphOperation::setGeometry(node->id, node->geometry, moved)}};
         });
       },
       {}},
      {"a node renamed and back",
       [](ProjectSession& session) {
         performRelabel(session, NodeHandle(2), "Other");
         performRelabel(session, NodeHandle(2), "Second");
       },
       {}},
      {"a node added, then renamed",
       [](ProjectSession& session) { performRelabel(session, performAddNode(session, "Draft"), "Final"); },
       {"Final"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    const fs::path file = directory / "plan.qmere";
    // The other copy: the same nodes, four of them titled otherwise.
    std::map<std::string, std::string> otherCopy;
    std::optional<std::string> projectID;
    {
      ProjectSession session = ProjectSession::create(file);
      for (const char* title : {"Start", "Second", "Third", "Fourth", "Fifth", "Sixth"}) performAddNode(session, title);
      for (const auto& [id, node] : session.graph().nodes())
        otherCopy[id.string()] = node.handle.number > 2 ? node.label + " (other branch)" : node.label;
      projectID = session.store().meta("project_id");
      session.close();
    }
    HeldRead reader(file);
    ASSERT_TRUE(reader.holding());
    {
      ProjectSession session = ProjectSession::open(file);
      c.edit(session);
      session.close();
    }
    const std::optional<SetAsideLog> described = describeLog(companionFile(file, "-wal"), projectID, otherCopy);
    ASSERT_TRUE(described);
    EXPECT_FALSE(described->anotherProject);
    EXPECT_EQ(described->titles, c.titles);
  }
}

}  // namespace
