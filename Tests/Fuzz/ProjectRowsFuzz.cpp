// Loads a project file whose rows another program damaged. A small project (two versions, a legend,
// a camera, an operation log) is made once; each input is read as a list of row changes made with
// plain SQL: a column set to text, an integer, an extreme or non-finite real, null, arbitrary bytes
// or another row's identifier; rows deleted or copied; a long child-of chain added. Then the file is
// opened, every version read, written as a scene document, and stepped back and forth through its
// log. Damage must come out as the store's errors, never as a crash or another exception.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "Agent/Document/SceneDocument.hpp"
#include "FuzzSupport.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/Database.hpp"
#include "Store/ProjectError.hpp"
#include "Store/VersionRefusal.hpp"

using namespace quillmere;
namespace fs = std::filesystem;

namespace {

// Both names are spliced straight into SQL text, since SQLite binds values but not identifiers.
// They therefore come only from the fixed list below, and the input merely picks an index into it.
struct Table {
  const char* name;
  std::vector<const char*> columns;
};

// The order of tables and columns is part of the input format: a byte modulo the list's size picks
// the entry, so 9 % 8 = 1 picks edges. Inserting or reordering entries changes what a saved input
// does.
const std::vector<Table>& tables() {
  static const std::vector<Table> list = {
      {"nodes", {"id", "version_id", "handle", "shape", "x", "y", "scale", "label", "user_placed", "created_at",
                 "detail", "z", "created_by", "agent_name", "icon", "category", "colour", "format"}},
      {"edges", {"id", "version_id", "source_id", "target_id", "kind", "label", "created_by", "agent_name"}},
      {"versions", {"id", "number", "parent_version_id", "next_handle", "created_at", "name", "created_by",
                    "agent_name"}},
      {"meta", {"key", "value"}},
      {"view_state", {"version_id", "center_x", "center_y", "zoom"}},
      {"categories", {"version_id", "position", "name", "colour", "meaning"}},
      {"transactions", {"version_id", "label", "origin", "undone", "created_at"}},
      {"operations", {"txn_seq", "ordinal", "op"}},
  };
  return list;
}

/// Reads the input front to back; past the end every read gives zeros.
struct Input {
  std::string_view bytes;
  std::uint8_t byte() {
    if (bytes.empty()) return 0;
    std::uint8_t value = static_cast<std::uint8_t>(bytes.front());
    bytes.remove_prefix(1);
    return value;
  }
  // Takes the bytes most significant first, so an input that runs out leaves the low bytes zero: a
  // single last byte 0x01 gives 2^56, not 1.
  std::uint64_t word() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | byte();
    return value;
  }
  std::string text() {
    std::size_t length = std::min<std::size_t>(byte(), bytes.size());
    std::string value(bytes.substr(0, length));
    bytes.remove_prefix(length);
    return value;
  }
};

// Picked by a byte modulo the array's size, so the order matters here as it does in tables().
// 9.2233720368547758e18 is 2^63, one more than a signed 64-bit integer holds, and 1e-308 is
// already subnormal.
const double extremeReals[] = {1e308,
                               -1e308,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min(),
                               -0.0,
                               0,
                               1e-308,
                               9.2233720368547758e18,
                               -1};

const char* const extremeTexts[] = {"NaN", "inf", "-Infinity", "1e999", "", "  teal ", "x", "n1", "agent", "robot"};

// The first byte picks the kind of value, and how many more bytes are read depends on that kind.
// For example 12 % 9 = 3 chooses an extreme real, and a following 13 % 10 = 3 makes it negative
// infinity. The value is not matched to the column's type.
SQLiteValue value(Input& input, Database& database, const Table& table) {
  switch (input.byte() % 9) {
    case 0: return SQLiteValue::null();
    case 1: return SQLiteValue::integer(static_cast<std::int64_t>(input.word()));
    // Sign extension keeps these near zero, from -128 to 127 (0xff gives -1), so they fall on or
    // just outside the small numbers a column may use as codes.
    case 2: return SQLiteValue::integer(static_cast<std::int8_t>(input.byte()));
    case 3: return SQLiteValue::real(extremeReals[input.byte() % std::size(extremeReals)]);
    // Any bit pattern may result, NaN included, which SQLite stores as null. The memcpy
    // reinterprets the bits without breaking the aliasing rules.
    case 4: {
      double real;
      std::uint64_t bits = input.word();
      std::memcpy(&real, &bits, sizeof real);
      return SQLiteValue::real(real);
    }
    case 5: return SQLiteValue::text(extremeTexts[input.byte() % std::size(extremeTexts)]);
    case 6: return SQLiteValue::text(input.text());
    case 7: return SQLiteValue::text(UUID::random().string());
    default: {
      // Another row's identifier: a reference that may dangle or point at the wrong kind of row.
      const char* source = input.byte() % 2 ? "nodes" : "versions";
      // The offset runs from 0 to 7 and may lie past the last row; the query then yields no value
      // and the fixed identifier below is used.
      auto id = database.scalar(std::string("SELECT id FROM ") + source + " LIMIT 1 OFFSET ?",
                                {static_cast<std::int64_t>(input.byte() % 8)},
                                [](const Row& row) { return row.text(0); });
      (void)table;
      return SQLiteValue::text(id.value_or("00000000-0000-0000-0000-000000000000"));
    }
  }
}

// Applies at most 16 changes and stops early once the input is used up. Each step reads a table, a
// row offset and an action, then whatever that action needs. The bytes 0, 2, 3, 7, 0 mean: nodes,
// third row, update, column 7 (label), null.
void damage(Database& database, Input input) {
  for (int step = 0; step < 16 && !input.bytes.empty(); ++step) {
    const Table& table = tables()[input.byte() % tables().size()];
    const std::int64_t row = input.byte() % 8;
    // Rows are addressed by position, so an input needs no knowledge of identifiers. When the
    // offset lies past the last row the subquery is null, the comparison matches nothing and the
    // change has no effect.
    const std::string rowid =
        std::string("rowid = (SELECT rowid FROM ") + table.name + " ORDER BY rowid LIMIT 1 OFFSET ?)";
    try {
      // Remainders 3 to 7 all reach the default, so five of the eight action values are column
      // updates.
      switch (input.byte() % 8) {
        case 0:
          database.run(std::string("DELETE FROM ") + table.name + " WHERE " + rowid, {row});
          break;
        case 1:
          // The same row again under a new rowid (unique columns may refuse it).
          database.run(std::string("INSERT INTO ") + table.name + " SELECT * FROM " + table.name + " WHERE " +
                           rowid,
                       {row});
          break;
        // One byte sets the length, from 1 to 1 + 255 * 8 = 2041 nodes.
        case 2: {
          // A child-of chain of fresh nodes below the first node of the current version.
          const std::int64_t length = 1 + input.byte() * 8;
          // The identifiers are kept in a temporary table because the node and the edge inserts
          // must both use the same random ones. It is emptied first, since a second chain in the
          // same input would collide on the primary key n.
          database.execute(
              "CREATE TEMP TABLE IF NOT EXISTS chain (n INTEGER PRIMARY KEY, id TEXT);"
              "DELETE FROM chain;");
          // Each identifier is put together in the 8-4-4-4-12 layout of a UUID. The substr calls
          // drop one of four hex digits to make room for the literal 4 or a before them.
          database.run(
              "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < ?) "
              "INSERT INTO chain SELECT n, lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "
              "substr(hex(randomblob(2)), 2) || '-a' || substr(hex(randomblob(2)), 2) || '-' || "
              "hex(randomblob(6))) FROM c",
              {length});
          // Each edge runs from node n to node n - 1, child to parent. Node 1 finds no partner in
          // the join and gets no parent edge, so a length of 9 gives nine nodes and eight edges.
          database.execute(
              "INSERT INTO nodes (id, version_id, handle, shape, x, y, scale, label, created_at, created_by) "
              "SELECT id, (SELECT value FROM meta WHERE key = 'current_version_id'), 1000 + n, 1, n, n, 1, "
              "'c', 0, 'user' FROM chain;"
              "INSERT INTO edges (id, version_id, source_id, target_id, kind, created_by) "
              "SELECT lower(hex(randomblob(4)) || '-0000-4000-8000-' || hex(randomblob(6))), "
              "(SELECT value FROM meta WHERE key = 'current_version_id'), a.id, b.id, 0, 'user' "
              "FROM chain a JOIN chain b ON b.n = a.n - 1;");
          break;
        }
        default: {
          const char* column = table.columns[input.byte() % table.columns.size()];
          // The new value is parameter 1 and the row offset parameter 2; the replacement numbers
          // the offset's placeholder on a copy of the condition.
          database.run(std::string("UPDATE ") + table.name + " SET " + column + " = ? WHERE " +
                           std::string(rowid).replace(rowid.find('?'), 1, "?2"),
                       {value(input, database, table), row});
          break;
        }
      }
    } catch (const SQLiteError&) {
      // A constraint refused the change; the next one may pass.
    }
  }
}

// Builds the undamaged project through the ordinary session and store calls. The nodes differ on
// purpose in their optional fields, so that those columns hold both set and null values before
// anything is damaged.
void makeTemplate(const fs::path& file) {
  ProjectSession session = ProjectSession::create(file);
  std::vector<NodeID> ids;
  session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator& allocate) {
    Transaction transaction{"Add Nodes", ChangeOrigin::agent, {}};
    for (int i = 0; i < 4; ++i) {
      Node node = Node::make(NodeID::random(), allocate(), static_cast<NodeShape>(i % 3),
                             NodeGeometry{{i * 100.0, i * 10.0}, 1 + i * 0.5}, "Node " + std::to_string(i),
                             i == 1 ? "detail" : "", i == 2 ? std::optional<std::string>("star") : std::nullopt,
                             i == 3 ? std::optional<std::string>("Risk") : std::nullopt,
                             i == 0 ? std::optional<PaletteColour>(PaletteColour::teal) : std::nullopt,
                             i == 1 ? std::optional<NodeFormat>(NodeFormat::full) : std::nullopt, std::nullopt,
                             i == 0, Date{100}, i % 2 ? ChangeOrigin::agent : ChangeOrigin::user,
                             i % 2 ? std::optional<std::string>("Claude") : std::nullopt);
      ids.push_back(node.id);
      transaction.operations.push_back(GraphOperation::insertNode(node));
    }
    transaction.operations.push_back(GraphOperation::insertEdge(
        Edge{EdgeID::random(), ids[1], ids[0], EdgeKind::childOf, "part", ChangeOrigin::user, std::nullopt}));
    transaction.operations.push_back(GraphOperation::insertEdge(
        Edge{EdgeID::random(), ids[2], ids[1], EdgeKind::childOf, "", ChangeOrigin::agent, "Claude"}));
    transaction.operations.push_back(GraphOperation::insertEdge(
        Edge{EdgeID::random(), ids[3], ids[0], EdgeKind::relatesTo, "see", ChangeOrigin::user, std::nullopt}));
    // The name matches the category given to node 3, so the reference resolves until a change
    // breaks it.
    transaction.operations.push_back(
        GraphOperation::setCategories({}, {NodeCategory{"Risk", PaletteColour::red, "things that may go wrong"}}));
    return transaction;
  });
  session.perform(Transaction{"Rename", ChangeOrigin::user, {GraphOperation::setLabel(ids[0], "Node 0", "Root")}});
  // The first geometry is the old value and repeats what node 2 was inserted with: x = 2 * 100, y
  // = 2 * 10, scale = 1 + 2 * 0.5.
  session.perform(Transaction{"Move", ChangeOrigin::user,
                              {GraphOperation::setGeometry(ids[2], NodeGeometry{{200, 20}, 2},
                                                           NodeGeometry{{5, 5}, 2})}});
  // Leaves Move undone while Rename and Add Nodes stand, so the log holds something to undo and
  // something to redo.
  session.undo();
  session.saveViewState(Camera(Point{10, 20}, 2));
  session.close();
  ProjectStore store = ProjectStore::open(file);
  store.fork(store.currentVersionID(), "Copy", ChangeOrigin::agent, "Claude", Date{200});
  store.savePanelLayout(PanelLayout::fresh());
  store.close();
}

std::string fileContents(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Built on the first call and kept for the life of the process, so each input pays only for
// writing the bytes out.
const std::string& templateBytes() {
  static const std::string bytes = [] {
    fs::path file = fuzzing::throwawayHome() / "template.qmere";
    makeTemplate(file);
    // Only the main database file is read, so makeTemplate must have closed its session and store
    // before this point.
    std::string contents = fileContents(file);
    ProjectStore::removeFiles(file);
    return contents;
  }();
  return bytes;
}

// An expected error ends only the body it came from, and the caller goes on with its next read.
// Any other exception passes through and ends the run as a finding.
template <class Body>
void expectingDamage(Body&& body) {
  try {
    body();
  } catch (const LocalizedError&) {  // ProjectError, SQLiteError, VersionRefusal
  } catch (const DecodingError&) {
  } catch (const GraphError&) {
  } catch (const JSONWriteError&) {
  }
}

// The preview stands outside expectingDamage, so it must not throw whatever the file holds. The
// guards after it are nested to let one damaged version or one failed read leave the others still
// to be tried.
void readEverything(const fs::path& file) {
  (void)ProjectStore::previewGraph(file);
  expectingDamage([&] {
    ProjectStore store = ProjectStore::open(file);
    for (const Version& version : store.versions()) {
      expectingDamage([&] {
        SceneGraph graph = store.loadGraph(version.id);
        SceneDocument document(graph, "project", "v1");
        expectingDamage([&] { (void)document.encoded(); });
      });
      expectingDamage([&] { (void)store.viewState(version.id); });
      expectingDamage([&] { (void)store.latestUndoable(version.id); });
      expectingDamage([&] { (void)store.earliestRedoable(version.id); });
    }
    (void)store.panelLayout();
    store.close();
  });
  // Opens the file a second time, as a session, under a guard of its own, so this part runs even
  // when reading through the store failed.
  expectingDamage([&] {
    ProjectSession session = ProjectSession::open(file);
    // On a log like the template's, with Move undone, the undo takes back Rename and the two redos
    // bring back Rename and then Move.
    expectingDamage([&] { session.undo(); });
    expectingDamage([&] { session.redo(); });
    expectingDamage([&] { session.redo(); });
    session.close();
  });
}

}  // namespace

// Builds the template before the first input, so its cost and any failure in it are not charged to
// an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  templateBytes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = fuzzing::throwawayHome() / "damaged.qmere";
  // Clears what an earlier run may have left, so that no old companion file is read together with
  // the fresh copy.
  ProjectStore::removeFiles(file);
  {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << templateBytes();
  }
  {
    // The block closes this connection before readEverything opens the file, so the damage is
    // found as another program left it.
    Database database(file, false);
    damage(database, Input{fuzzing::bytes(data, size)});
  }
  readEverything(file);
  ProjectStore::removeFiles(file);
  return 0;
}
