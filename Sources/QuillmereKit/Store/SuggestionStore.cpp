// The suggestions table: reading rows leniently, numbering from the highest number still stored
// (so withdrawing the highest suggestions frees their numbers again), storing node and version
// suggestions, accepting a version suggestion as a new version, and the status changes with the
// refusals of acceptance and withdrawal. Every write reads what it decides on inside its own
// immediate transaction, so two processes never hand out one number twice.
#include "Store/SuggestionStore.hpp"

#include <algorithm>

#include "Platform/UUID.hpp"
#include "Store/ProjectError.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/VersionRefusal.hpp"

namespace quillmere {

namespace {

// An absent identifier and a malformed one both come back empty, so callers cannot tell a NULL
// column from text that is no UUID.
std::optional<VersionID> versionIDColumn(const Row& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return VersionID::fromString(row.text(column));
}

// The column numbers follow the select list in rows(), so a column added, removed or moved there
// must be matched here.
SuggestionRow readRow(const Row& row) {
  SuggestionRow suggestion;
  suggestion.id = row.text(0);
  // Column 1 is always NULL.
  suggestion.number = row.integer(2);
  suggestion.payload = row.text(3);
  suggestion.note = row.text(4);  // NULL reads ""
  // A handle below 1 cannot name a node; such a row reads as having no parent.
  if (!row.isNull(5) && row.integer(5) >= 1) suggestion.parent = NodeHandle(row.integer(5));
  // Because unknown text falls back to fresh, a row with such a status does not count as used:
  // withdraw() will delete it and acceptVersionSuggestion() will take it.
  suggestion.status = suggestionStatusFromRawValue(row.text(6)).value_or(SuggestionStatus::fresh);
  suggestion.usedVersionID = versionIDColumn(row, 7);
  suggestion.createdBy = row.text(8) == "user" ? ChangeOrigin::user : ChangeOrigin::agent;
  if (!row.isNull(9)) suggestion.agentName = row.text(9);
  suggestion.createdAt = Date{row.real(10)};
  suggestion.kind = row.text(11) == "version" ? SuggestionKind::version : SuggestionKind::nodes;
  suggestion.name = row.text(12);
  suggestion.baseVersionID = versionIDColumn(row, 13);
  return suggestion;
}

std::string suggestionRef(std::int64_t number) {
  std::string text = "s";
  text += std::to_string(number);
  return text;
}

// Keeps the order and any repeats of its input: 4 and 9 give "s4, s9".
std::string joinedRefs(const std::vector<std::int64_t>& numbers) {
  std::string text;
  for (std::int64_t number : numbers) {
    if (!text.empty()) text += ", ";
    text += suggestionRef(number);
  }
  return text;
}

}  // namespace

std::string_view rawValue(SuggestionKind kind) { return kind == SuggestionKind::version ? "version" : "nodes"; }

std::string_view rawValue(SuggestionStatus status) {
  switch (status) {
    case SuggestionStatus::fresh: return "new";
    case SuggestionStatus::used: return "used";
    case SuggestionStatus::dismissed: return "dismissed";
  }
  // Reached only by a value outside the three enumerators. With no default case in the switch, a
  // compiler can warn when a new status is left unhandled.
  return "new";
}

std::optional<SuggestionKind> suggestionKindFromRawValue(std::string_view text) {
  if (text == "nodes") return SuggestionKind::nodes;
  if (text == "version") return SuggestionKind::version;
  return std::nullopt;
}

// Must stay the inverse of rawValue(SuggestionStatus). The fallback for unknown text is left to
// readRow().
std::optional<SuggestionStatus> suggestionStatusFromRawValue(std::string_view text) {
  if (text == "new") return SuggestionStatus::fresh;
  if (text == "used") return SuggestionStatus::used;
  if (text == "dismissed") return SuggestionStatus::dismissed;
  return std::nullopt;
}

// The order matters beyond display, since withdraw() relies on it to name used suggestions in
// ascending order.
std::vector<SuggestionRow> SuggestionStore::rows() {
  return store_.database().query(
      "SELECT id, NULL, seq, payload, note, parent_handle, status, used_version_id, created_by, agent_name, "
      "created_at, kind, name, base_version_id FROM suggestions ORDER BY seq",
      readRow);
}

// Call this inside the transaction that inserts the row, or another process could take the same
// number first. Gaps are not filled: with 1, 2 and 5 stored it gives 6, and once 5 is withdrawn it
// gives 3.
std::int64_t SuggestionStore::nextNumber() {
  // max() of an empty table is NULL, which reads as 0.
  return store_.database()
             .scalar("SELECT max(seq) FROM suggestions", [](const Row& row) { return row.integer(0); })
             .value_or(0) +
         1;
}

std::vector<std::int64_t> SuggestionStore::addNodeSuggestions(const std::vector<NodeSuggestionRow>& items,
                                                              ChangeOrigin createdBy,
                                                              const std::optional<std::string>& agentName, Date now) {
  // Returns before a transaction is opened, so an empty list never takes the write lock.
  if (items.empty()) return {};
  Database& db = store_.database();
  return db.transaction([&] {
    std::vector<std::int64_t> numbers;
    // The highest number is read once and then counted up locally, which holds because no other
    // connection can write during the immediate transaction. With 7 as the highest, three items
    // get 8, 9 and 10.
    std::int64_t number = nextNumber();
    for (const NodeSuggestionRow& item : items) {
      std::optional<std::int64_t> parent;
      if (item.parent) parent = item.parent->number;
      // Kind, name, status and base version are not named here, so they take the table's column
      // defaults.
      db.run(
          "INSERT INTO suggestions (id, seq, payload, note, parent_handle, created_by, agent_name, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {UUID::random().string(), number, item.payload, item.note, parent, rawValue(createdBy), agentName, now});
      numbers.push_back(number);
      ++number;
    }
    return numbers;
  });
}

std::int64_t SuggestionStore::addVersionSuggestion(std::string_view payload, std::string_view name,
                                                   std::string_view note, const VersionID& base,
                                                   ChangeOrigin createdBy,
                                                   const std::optional<std::string>& agentName, Date now) {
  Database& db = store_.database();
  return db.transaction([&] {
    // Checked inside the transaction, so another process cannot delete the base between this check
    // and the insert.
    if (!store_.version(base)) throw ProjectError::corrupt("missing version " + base.string());
    std::int64_t number = nextNumber();
    // The literal 'version' must match what readRow() compares against, otherwise the row would
    // read as a node suggestion and could not be accepted.
    db.run(
        "INSERT INTO suggestions (id, seq, payload, note, kind, name, base_version_id, created_by, agent_name, "
        "created_at) VALUES (?, ?, ?, ?, 'version', ?, ?, ?, ?, ?)",
        {UUID::random().string(), number, payload, note, name, base.string(), rawValue(createdBy), agentName, now});
    return number;
  });
}

VersionID SuggestionStore::acceptVersionSuggestion(std::string_view id, Date now, const OperationsBuilder& operations) {
  Database& db = store_.database();
  return db.transaction([&] {
    // Read again inside the transaction: the caller's list may be stale.
    std::vector<SuggestionRow> all = rows();
    auto found = std::find_if(all.begin(), all.end(), [&](const SuggestionRow& row) { return row.id == id; });
    if (found == all.end() || found->kind != SuggestionKind::version)
      throw VersionRefusal("That isn't a suggested version.");
    const SuggestionRow& suggestion = *found;
    // Only a used suggestion whose version still exists is refused. If that version was deleted,
    // the suggestion can be accepted again, and a dismissed one passes as well.
    if (suggestion.status == SuggestionStatus::used && suggestion.usedVersionID) {
      if (std::optional<Version> used = store_.version(*suggestion.usedVersionID)) {
        std::string message = "It was already accepted as v";
        message += std::to_string(used->number);
        message += ".";
        throw VersionRefusal(message);
      }
    }
    // Stays empty when the base has been deleted since the suggestion was stored, so the new
    // version never points to a missing parent.
    std::optional<std::string> parent;
    if (suggestion.baseVersionID && store_.version(*suggestion.baseVersionID))
      parent = suggestion.baseVersionID->string();

    const VersionID version = VersionID::random();
    std::int64_t number = store_.nextVersionNumber();
    // The version row goes in before seed() fills that version. The operations callback also runs
    // inside this transaction, so if it throws, the row is rolled back and the suggestion keeps
    // its status.
    db.run(
        "INSERT INTO versions (id, number, parent_version_id, created_at, name, created_by, agent_name) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {version.string(), number, parent, now, suggestion.name, rawValue(suggestion.createdBy),
         suggestion.agentName});
    store_.seed(operations(suggestion), version);
    db.run("UPDATE suggestions SET status = 'used', used_version_id = ? WHERE id = ?",
           {version.string(), suggestion.id});
    return version;
  });
}

void SuggestionStore::markUsed(std::string_view id, const VersionID& version) {
  Database& db = store_.database();
  db.transaction([&] {
    db.run("UPDATE suggestions SET status = 'used', used_version_id = ? WHERE id = ?", {version.string(), id});
  });
}

void SuggestionStore::dismiss(std::string_view id) {
  Database& db = store_.database();
  // Leaves used_version_id alone, but the status is no longer used, so the refusals in
  // acceptVersionSuggestion() and withdraw() stop applying.
  db.transaction([&] { db.run("UPDATE suggestions SET status = 'dismissed' WHERE id = ?", {id}); });
}

void SuggestionStore::withdraw(const std::vector<std::int64_t>& numbers) {
  Database& db = store_.database();
  db.transaction([&] {
    std::vector<SuggestionRow> all = rows();
    auto stored = [&](std::int64_t number) {
      return std::find_if(all.begin(), all.end(), [&](const SuggestionRow& row) { return row.number == number; });
    };
    // Follows the caller's order and repeats, unlike the used list below.
    std::vector<std::int64_t> missing;
    for (std::int64_t number : numbers) {
      if (stored(number) == all.end()) missing.push_back(number);
    }
    if (!missing.empty()) throw VersionRefusal("There is no " + joinedRefs(missing) + ".");

    std::vector<std::int64_t> used;
    // Walks the stored rows rather than the request, so asking for 5, 3, 5 reports "s3, s5".
    for (const SuggestionRow& row : all) {  // ascending by number, each once
      if (row.status == SuggestionStatus::used && std::find(numbers.begin(), numbers.end(), row.number) != numbers.end())
        used.push_back(row.number);
    }
    if (!used.empty()) {
      throw VersionRefusal(joinedRefs(used) + (used.size() == 1 ? " has" : " have") +
                           " already been used, so can't be withdrawn.");
    }
    // Reached only after both checks pass for the whole list, so a refusal deletes nothing. A
    // repeated number is harmless, as its second DELETE matches no row.
    for (std::int64_t number : numbers) db.run("DELETE FROM suggestions WHERE seq = ?", {number});
  });
}

}  // namespace quillmere
