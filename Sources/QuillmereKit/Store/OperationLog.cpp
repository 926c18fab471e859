// The project store's operation log: committing a transaction (its log rows and its row changes),
// undoing and redoing logged transactions on the rows, the undo and redo titles, the per-version
// node-handle counter and unlogged seeding. Old values are never compared here: the session's graph
// refused stale operations before the store saw them, so the store only insists that every row it
// updates or deletes exists.
#include <algorithm>
#include <bit>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Platform/KeptThreads.hpp"
#include "Store/LargeWorkCache.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/Schema.hpp"

namespace quillmere {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

SQLiteValue optionalName(const auto& value) {
  return value ? SQLiteValue(rawValue(*value)) : SQLiteValue();
}

// An update or delete keyed by a primary key changes one row, or none when the row is missing.
void expectOneRow(std::int64_t count, const GraphOperation& operation) {
  if (count != 1) {
    throw ProjectError::corrupt(operation.description() + " changed " + std::to_string(count) + " rows");
  }
}

/// "(?, ?, ?), (?, ?, ?)": `rows` groups of `columns` parameters.
std::string parameterRows(std::size_t rows, std::size_t columns) {
  std::string group = "(";
  for (std::size_t c = 0; c < columns; ++c) group += c ? ", ?" : "?";
  group += ")";
  std::string text;
  for (std::size_t r = 0; r < rows; ++r) text += (r ? ", " : "") + group;
  return text;
}

// Rows inserted by one statement: a statement's cost beyond its rows (its journal of every page it
// changes, its savepoint) is paid once per run instead of once per row, and the random ids of a
// large step touch pages all over the indexes. Runs go in powers of two, so that few statements
// are prepared and kept; where the connection takes fewer parameters than the long runs need,
// the runs stay under SQLite's oldest limit (999).
struct InsertRuns {
  std::size_t nodes, edges, log;
  explicit InsertRuns(int parameterLimit) {
    const bool longRuns = parameterLimit >= 512 * 18;
    nodes = longRuns ? 512 : 32;  // 18 columns
    edges = longRuns ? 1024 : 64;  // 8 columns
    log = longRuns ? 2048 : 256;   // 3 columns
  }
};

// A step of this many operations or more writes with a larger page cache.
constexpr std::size_t largeStep = 1000;

/// How many of `left` rows the next statement writes, at most `most` (a power of two).
std::size_t nextRun(std::size_t left, std::size_t most) { return std::bit_floor(std::min(left, most)); }

/// The JSON array of the identifiers' texts (lowercased UUIDs, nothing to escape), for a deletion of
/// every row a run names by one statement. In ascending order: the rows are then found one index
/// page after another, instead of all over the index.
template <class Identify>
std::string identifierArray(const std::vector<GraphOperation>& operations, std::size_t first, std::size_t end,
                            Identify identify) {
  std::vector<std::string> ids;
  ids.reserve(end - first);
  for (std::size_t k = first; k < end; ++k) ids.push_back(identify(operations[k]));
  std::sort(ids.begin(), ids.end());
  std::string text;
  text.reserve((end - first) * 39 + 2);
  text += '[';
  for (const std::string& id : ids) {
    if (text.size() > 1) text += ',';
    text += '"';
    text += id;
    text += '"';
  }
  text += ']';
  return text;
}

/// Appends one row's values, each made in place (a list of them first copied every text twice).
template <class... Column>
void appendRow(SQLiteValues& values, Column&&... columns) {
  (values.emplace_back(std::forward<Column>(columns)), ...);
}

void appendNodeRow(SQLiteValues& values, const Node& n, const std::string& ver) {
  appendRow(values, n.id.string(), ver, n.handle.number, static_cast<int>(n.shape), n.geometry.position.x,
            n.geometry.position.y, n.geometry.scale, n.label, n.userPlaced, n.createdAt, n.detail, n.z,
            rawValue(n.createdBy), n.agentName, n.icon, n.category, optionalName(n.colour), optionalName(n.format));
}

void appendEdgeRow(SQLiteValues& values, const Edge& e, const std::string& ver) {
  appendRow(values, e.id.string(), ver, e.source.string(), e.target.string(), static_cast<int>(e.kind), e.label,
            rawValue(e.createdBy), e.agentName);
}

}  // namespace

void ProjectStore::write(const GraphOperation& operation, const std::string& ver) {
  auto updateNode = [&](const char* sql, SQLiteValue value, const NodeID& node) {
    expectOneRow(db_.run(sql, {std::move(value), node.string(), ver}), operation);
  };
  std::visit(
      Overloaded{
          [&](const GraphOperation::InsertNode& op) {
            SQLiteValues values;
            appendNodeRow(values, op.node, ver);
            db_.run(
                "INSERT INTO nodes (id, version_id, handle, shape, x, y, scale, label, user_placed, created_at, "
                "detail, z, created_by, agent_name, icon, category, colour, format) VALUES " + parameterRows(1, 18),
                values);
          },
          [&](const GraphOperation::DeleteNode& op) {
            expectOneRow(db_.run("DELETE FROM nodes WHERE id = ? AND version_id = ?", {op.node.id.string(), ver}),
                         operation);
          },
          [&](const GraphOperation::SetGeometry& op) {
            expectOneRow(db_.run("UPDATE nodes SET x = ?, y = ?, scale = ? WHERE id = ? AND version_id = ?",
                                 {op.to.position.x, op.to.position.y, op.to.scale, op.node.string(), ver}),
                         operation);
          },
          [&](const GraphOperation::SetLabel& op) {
            updateNode("UPDATE nodes SET label = ? WHERE id = ? AND version_id = ?", op.to, op.node);
          },
          [&](const GraphOperation::SetDetail& op) {
            updateNode("UPDATE nodes SET detail = ? WHERE id = ? AND version_id = ?", op.to, op.node);
          },
          [&](const GraphOperation::SetIcon& op) {
            updateNode("UPDATE nodes SET icon = ? WHERE id = ? AND version_id = ?", op.to, op.node);
          },
          [&](const GraphOperation::SetShape& op) {
            updateNode("UPDATE nodes SET shape = ? WHERE id = ? AND version_id = ?", static_cast<int>(op.to),
                       op.node);
          },
          [&](const GraphOperation::SetCategory& op) {
            updateNode("UPDATE nodes SET category = ? WHERE id = ? AND version_id = ?", op.to, op.node);
          },
          [&](const GraphOperation::SetColour& op) {
            updateNode("UPDATE nodes SET colour = ? WHERE id = ? AND version_id = ?", optionalName(op.to), op.node);
          },
          [&](const GraphOperation::SetFormat& op) {
            updateNode("UPDATE nodes SET format = ? WHERE id = ? AND version_id = ?", optionalName(op.to), op.node);
          },
          [&](const GraphOperation::SetCategories& op) {
            db_.run("DELETE FROM categories WHERE version_id = ?", {ver});
            std::int64_t position = 0;
            for (const NodeCategory& category : op.to) {
              db_.run("INSERT INTO categories (version_id, position, name, colour, meaning) VALUES (?, ?, ?, ?, ?)",
                      {ver, position++, category.name, rawValue(category.colour), category.meaning});
            }
          },
          [&](const GraphOperation::SetZ& op) {
            updateNode("UPDATE nodes SET z = ? WHERE id = ? AND version_id = ?", op.to, op.node);
          },
          [&](const GraphOperation::SetUserPlaced& op) {
            updateNode("UPDATE nodes SET user_placed = ? WHERE id = ? AND version_id = ?", op.to, op.node);
          },
          [&](const GraphOperation::InsertEdge& op) {
            SQLiteValues values;
            appendEdgeRow(values, op.edge, ver);
            db_.run("INSERT INTO edges (id, version_id, source_id, target_id, kind, label, created_by, agent_name) "
                    "VALUES " + parameterRows(1, 8),
                    values);
          },
          [&](const GraphOperation::DeleteEdge& op) {
            expectOneRow(db_.run("DELETE FROM edges WHERE id = ? AND version_id = ?", {op.edge.id.string(), ver}),
                         operation);
          },
          [&](const GraphOperation::SetEdgeLabel& op) {
            expectOneRow(db_.run("UPDATE edges SET label = ? WHERE id = ? AND version_id = ?",
                                 {op.to, op.edge.string(), ver}),
                         operation);
          },
      },
      operation.payload);
}

void ProjectStore::writeAll(const std::vector<GraphOperation>& operations, const std::string& ver) {
  using Kind = GraphOperation::Kind;
  const InsertRuns runs(db_.parameterLimit());
  // A large step moves its version's stamp itself, once, as soon as its first statement changed
  // rows, instead of through the stamp triggers once per row (a fifth of a whole canvas's writes).
  // Only where the file holds no trigger but those: any other one runs as it would. Looked at
  // under the write lock of each such step (a few rows), as another program may add one any time.
  std::optional<Database::StoredTriggersOff> triggersOff;
  bool stampDue = false;
  std::int64_t changesBefore = 0;
  if (operations.size() >= largeStep && Schema::onlyChangeStampTriggers(db_)) {
    changesBefore = db_.totalChanges();
    triggersOff.emplace(db_);
    stampDue = true;
  }
  const auto stampOnce = [&] {
    if (!stampDue || db_.totalChanges() == changesBefore) return;
    stampDue = false;
    Schema::stampVersion(db_, ver);
  };
  std::size_t i = 0;
  while (i < operations.size()) {
    const Kind kind = operations[i].kind();
    const bool batched =
        kind == Kind::insertNode || kind == Kind::deleteNode || kind == Kind::insertEdge || kind == Kind::deleteEdge;
    if (!batched) {
      write(operations[i++], ver);
      stampOnce();
      continue;
    }
    // A run of operations of one kind: every deletion of the run in one statement, insertions as
    // many as one statement takes. A deletion finds its rows by their ids ("+" keeps SQLite from
    // walking the whole version instead, which a deletion of a few rows of a large canvas paid for).
    const bool deletion = kind == Kind::deleteNode || kind == Kind::deleteEdge;
    const std::size_t most = kind == Kind::insertNode ? runs.nodes
                             : kind == Kind::insertEdge ? runs.edges
                                                        : operations.size();
    std::size_t end = i + 1;
    while (end < operations.size() && end - i < most && operations[end].kind() == kind) ++end;
    if (!deletion) end = i + nextRun(end - i, most);
    const std::size_t count = end - i;
    if (count == 1) {
      write(operations[i++], ver);
      stampOnce();
      continue;
    }
    SQLiteValues values;
    values.reserve(count * (kind == Kind::insertNode ? 18 : 8));
    std::int64_t changed = 0;
    switch (kind) {
      case Kind::insertNode:
        for (std::size_t k = i; k < end; ++k)
          appendNodeRow(values, operations[k].as<GraphOperation::InsertNode>()->node, ver);
        changed = db_.run(
            "INSERT INTO nodes (id, version_id, handle, shape, x, y, scale, label, user_placed, created_at, detail, z, "
            "created_by, agent_name, icon, category, colour, format) VALUES " + parameterRows(count, 18),
            values);
        break;
      case Kind::insertEdge:
        for (std::size_t k = i; k < end; ++k)
          appendEdgeRow(values, operations[k].as<GraphOperation::InsertEdge>()->edge, ver);
        changed = db_.run(
            "INSERT INTO edges (id, version_id, source_id, target_id, kind, label, created_by, agent_name) VALUES " +
                parameterRows(count, 8),
            values);
        break;
      case Kind::deleteNode:
        changed = db_.run("DELETE FROM nodes WHERE +version_id = ? AND id IN (SELECT value FROM json_each(?))",
                          {ver, identifierArray(operations, i, end, [](const GraphOperation& operation) {
                             return operation.as<GraphOperation::DeleteNode>()->node.id.string();
                           })});
        break;
      default:
        changed = db_.run("DELETE FROM edges WHERE +version_id = ? AND id IN (SELECT value FROM json_each(?))",
                          {ver, identifierArray(operations, i, end, [](const GraphOperation& operation) {
                             return operation.as<GraphOperation::DeleteEdge>()->edge.id.string();
                           })});
        break;
    }
    // Each row exists (deleted) or is new (inserted) exactly once, as written one by one; a run
    // naming one row twice deletes it once and is refused as one by one.
    if (changed != static_cast<std::int64_t>(count))
      throw ProjectError::corrupt(operations[i].description() + " and " + std::to_string(count - 1) +
                                  " more changed " + std::to_string(changed) + " rows");
    stampOnce();
    i = end;
  }
}

void ProjectStore::advanceNextHandle(const std::vector<GraphOperation>& operations, const std::string& ver) {
  std::optional<std::int64_t> largest;
  for (const GraphOperation& operation : operations) {
    if (const auto* insert = operation.as<GraphOperation::InsertNode>()) {
      largest = std::max(largest.value_or(insert->node.handle.number), insert->node.handle.number);
    }
  }
  if (!largest) return;
  // The counter cannot pass the largest 64-bit number; there it stays, and a node drawing that
  // handle again is refused by the graph as a duplicate.
  std::int64_t next = *largest == std::numeric_limits<std::int64_t>::max() ? *largest : *largest + 1;
  db_.run("UPDATE versions SET next_handle = max(next_handle, ?) WHERE id = ?", {next, ver});
}

namespace {

/// Writes the stored texts of the operations into `texts` in parts at once, on the threads kept
/// for that (each operation's text is its own: the order of the work changes nothing). The texts
/// are ready once the returned parts were waited for.
KeptThreadParts writeStoredTexts(const std::vector<GraphOperation>& operations, std::vector<std::string>& texts) {
  texts.assign(operations.size(), std::string());
  const std::size_t part = (operations.size() + KeptThreadParts::threads - 1) / KeptThreadParts::threads;
  return KeptThreadParts(KeptThreadParts::threads, [&operations, &texts, part](std::size_t index) {
    const std::size_t end = std::min((index + 1) * part, operations.size());
    for (std::size_t k = index * part; k < end; ++k) texts[k] = operations[k].storedJSON();
  });
}

}  // namespace

void ProjectStore::commit(const Transaction& transaction, const VersionID& version, Date now) {
  const std::string ver = version.string();
  std::int64_t seq = 0;
  const InsertRuns runs(db_.parameterLimit());
  const std::vector<GraphOperation>& operations = transaction.operations;
  std::optional<LargeWorkCache> cache;
  // A large step's texts are written on other threads while its rows are written here.
  std::vector<std::string> texts;
  std::optional<KeptThreadParts> writingTexts;
  if (operations.size() >= largeStep) {
    cache.emplace(db_, operations.size());
    writingTexts.emplace(writeStoredTexts(operations, texts));
  }
  const auto writeLog = [&](std::vector<std::string>* written) {
    for (std::size_t first = 0, count = 0; first < operations.size(); first += count) {
      count = nextRun(operations.size() - first, runs.log);
      SQLiteValues values;
      values.reserve(3 * count);
      for (std::size_t k = first; k < first + count; ++k) {
        values.emplace_back(seq);
        values.emplace_back(static_cast<std::int64_t>(k));
        if (written)
          values.push_back(std::move((*written)[k]));
        else
          values.push_back(operations[k].storedJSON());
      }
      db_.run("INSERT INTO operations (txn_seq, ordinal, op) VALUES " + parameterRows(count, 3), values);
    }
  };
  db_.transaction([&] {
    db_.run("DELETE FROM transactions WHERE version_id = ? AND undone = 1", {ver});
    db_.run("INSERT INTO transactions (version_id, label, origin, created_at) VALUES (?, ?, ?, ?)",
            {ver, transaction.label, rawValue(transaction.origin), now});
    seq = db_.lastInsertRowID();
    if (!writingTexts) {
      writeLog(nullptr);
      writeAll(operations, ver);
    } else {
      try {
        writeAll(operations, ver);
      } catch (...) {
        // An operation the encoder refuses fails the commit before any row, as when it is logged first.
        writingTexts->wait();
        throw;
      }
      writingTexts->wait();
      writeLog(&texts);
    }
    advanceNextHandle(operations, ver);
  });
}

void ProjectStore::seed(const std::vector<GraphOperation>& operations, const VersionID& version) {
  const std::string ver = version.string();
  db_.transaction([&] {
    for (const GraphOperation& operation : operations) write(operation, ver);
    advanceNextHandle(operations, ver);
  });
}

std::optional<LoggedHead> ProjectStore::loggedHead(std::string_view query, const VersionID& version) {
  return db_.scalar(query, {version.string()}, [](const Row& row) {
    return LoggedHead{row.integer(0), row.text(1), row.text(2) == "agent" ? ChangeOrigin::agent : ChangeOrigin::user,
                      row.real(3)};
  });
}

std::optional<LoggedTransaction> ProjectStore::loggedTransaction(std::string_view query, const VersionID& version) {
  std::optional<LoggedHead> head = loggedHead(query, version);
  if (!head) return std::nullopt;
  LoggedTransaction logged{head->seq, Transaction{std::move(head->label), head->origin, {}}};
  logged.transaction.operations = loggedOperations(head->seq);
  return logged;
}

std::int64_t ProjectStore::loggedOperationCount(std::int64_t seq) {
  return db_.scalar("SELECT count(*) FROM operations WHERE txn_seq = ?", {seq},
                    [](const Row& row) { return row.integer(0); })
      .value_or(0);
}

std::vector<GraphOperation> ProjectStore::loggedOperations(std::int64_t seq) {
  auto texts = db_.query("SELECT op FROM operations WHERE txn_seq = ? ORDER BY ordinal", {seq},
                         [](const Row& row) { return row.text(0); });
  std::vector<GraphOperation> operations;
  operations.reserve(texts.size());
  for (const std::string& text : texts) operations.push_back(GraphOperation::fromJSONText(text));
  return operations;
}

namespace {

LogEntry logEntry(const Row& row) { return LogEntry{row.integer(0), row.integer(1) != 0, row.real(2)}; }

}  // namespace

std::vector<LogEntry> ProjectStore::logEntries(const VersionID& version, std::int64_t fromSeq) {
  return db_.query(
      "SELECT seq, undone, created_at FROM transactions WHERE version_id = ? AND seq >= ? ORDER BY seq",
      {version.string(), fromSeq}, logEntry);
}

std::int64_t ProjectStore::highestLoggedSeq() {
  // Rows made again from the record of a connection's own commits (their log was deleted) carry
  // their numbers without the counter, which that record leaves out: the highest row counts too.
  return db_.scalar("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'transactions'), 0), "
                    "coalesce((SELECT max(seq) FROM transactions), 0))",
                    [](const Row& row) { return row.integer(0); })
      .value_or(0);
}

std::optional<LogEntry> ProjectStore::loggedEntry(std::int64_t seq) {
  return db_.scalar("SELECT seq, undone, created_at FROM transactions WHERE seq = ?", {seq}, logEntry);
}

std::vector<LogEntry> ProjectStore::appliedLogTail(const VersionID& version, std::int64_t limit) {
  std::vector<LogEntry> tail = db_.query(
      "SELECT seq, undone, created_at FROM transactions WHERE version_id = ? AND undone = 0 ORDER BY seq DESC "
      "LIMIT ?",
      {version.string(), limit}, logEntry);
  std::reverse(tail.begin(), tail.end());
  return tail;
}

std::int64_t ProjectStore::schemaVersion() {
  return db_.scalar("PRAGMA schema_version", [](const Row& row) { return row.integer(0); }).value_or(0);
}

bool ProjectStore::changeStampsKept() { return Schema::changeStampsKept(db_); }

std::optional<std::int64_t> ProjectStore::changeStamp(const VersionID& version) {
  return db_.scalar("SELECT stamp FROM version_changes WHERE version_id = ?", {version.string()},
                    [](const Row& row) { return row.integer(0); });
}

std::optional<std::string> ProjectStore::changeStamps() {
  const std::vector<std::string> stamps =
      db_.query("SELECT version_id || '=' || stamp FROM version_changes ORDER BY version_id",
                [](const Row& row) { return row.text(0); });
  if (stamps.empty()) return std::nullopt;
  std::string all = std::to_string(highestLoggedSeq());
  for (const std::string& stamp : stamps) all += ' ' + stamp;
  return all;
}

namespace {

constexpr const char* latestUndoableQuery =
    "SELECT seq, label, origin, created_at FROM transactions\nWHERE version_id = ? AND undone = 0 "
    "ORDER BY seq DESC LIMIT 1";
constexpr const char* earliestRedoableQuery =
    "SELECT seq, label, origin, created_at FROM transactions\nWHERE version_id = ? AND undone = 1 "
    "ORDER BY seq ASC LIMIT 1";

}  // namespace

std::optional<LoggedTransaction> ProjectStore::latestUndoable(const VersionID& version) {
  return loggedTransaction(latestUndoableQuery, version);
}

std::optional<LoggedTransaction> ProjectStore::earliestRedoable(const VersionID& version) {
  return loggedTransaction(earliestRedoableQuery, version);
}

std::optional<LoggedHead> ProjectStore::latestUndoableHead(const VersionID& version) {
  return loggedHead(latestUndoableQuery, version);
}

std::optional<LoggedHead> ProjectStore::earliestRedoableHead(const VersionID& version) {
  return loggedHead(earliestRedoableQuery, version);
}

void ProjectStore::undo(const LoggedTransaction& logged, const VersionID& version) {
  undo(logged, logged.transaction.inverse(), version);
}

void ProjectStore::undo(const LoggedTransaction& logged, const Transaction& inverse, const VersionID& version) {
  const std::string ver = version.string();
  std::optional<LargeWorkCache> cache;
  if (inverse.operations.size() >= largeStep) cache.emplace(db_, inverse.operations.size());
  db_.transaction([&] {
    writeAll(inverse.operations, ver);
    advanceNextHandle(inverse.operations, ver);
    db_.run("UPDATE transactions SET undone = 1 WHERE seq = ?", {logged.seq});
  });
}

void ProjectStore::redo(const LoggedTransaction& logged, const VersionID& version) {
  const std::string ver = version.string();
  std::optional<LargeWorkCache> cache;
  if (logged.transaction.operations.size() >= largeStep) cache.emplace(db_, logged.transaction.operations.size());
  db_.transaction([&] {
    writeAll(logged.transaction.operations, ver);
    advanceNextHandle(logged.transaction.operations, ver);
    db_.run("UPDATE transactions SET undone = 0 WHERE seq = ?", {logged.seq});
  });
}

std::optional<std::string> ProjectStore::undoLabel(const VersionID& version) {
  return db_.scalar("SELECT label FROM transactions WHERE version_id = ? AND undone = 0 ORDER BY seq DESC LIMIT 1",
                    {version.string()}, [](const Row& row) { return row.text(0); });
}

std::optional<std::string> ProjectStore::redoLabel(const VersionID& version) {
  return db_.scalar("SELECT label FROM transactions WHERE version_id = ? AND undone = 1 ORDER BY seq ASC LIMIT 1",
                    {version.string()}, [](const Row& row) { return row.text(0); });
}

std::int64_t ProjectStore::transactionCount(const VersionID& version) {
  return db_.scalar("SELECT count(*) FROM transactions WHERE version_id = ?", {version.string()},
                    [](const Row& row) { return row.integer(0); })
      .value_or(0);
}

std::int64_t ProjectStore::nextHandle(const VersionID& version) {
  auto next = db_.scalar("SELECT next_handle FROM versions WHERE id = ?", {version.string()},
                         [](const Row& row) { return row.integer(0); });
  if (!next) throw ProjectError::corrupt("missing version " + version.string());
  return *next;
}

}  // namespace quillmere
