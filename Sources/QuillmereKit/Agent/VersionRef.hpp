// Version references: how people and assistants name a version ("v" and its number, v1, v2, …)
// instead of its identifier. Reading a reference is forgiving about decoration (blanks, "@", the
// letter's case) and strict about the number; the lookups that translate between numbers and
// identifiers ask a project file's database and open no transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/Identifiers.hpp"

namespace quillmere {

class Database;

/// A version named by its number. A reference made from a number takes it unchecked; only one
/// read from text is guaranteed to be above 0. Holds no tie to a project.
struct VersionRef {
  std::int64_t number = 0;

  VersionRef() = default;
  explicit VersionRef(std::int64_t number) : number(number) {}

  /// Reads "v3", "V3", "3", "@3", "@v3", "v+3", "v007" (with spaces or tabs around them) as a
  /// reference; nothing for any other text: no number, a number of 0 or below or beyond 64 bits,
  /// inner blanks, other characters, line breaks, "v@3", "vv3", "@@3".
  static std::optional<VersionRef> parse(std::string_view text);

  /// "v" followed by the number in decimal.
  std::string description() const { return "v" + std::to_string(number); }

  friend bool operator==(const VersionRef&, const VersionRef&) = default;
  friend auto operator<=>(const VersionRef&, const VersionRef&) = default;
};

// ---- Lookups in a project file ----
// These are the project store's reference lookups, written against the store's database so that
// the store can forward to them. Each runs one query and opens no transaction; a failing query
// throws SQLiteError.

/// The reference of the version with this id; ProjectError::corrupt("missing version <id>") when
/// no version has it.
VersionRef referenceOfVersion(Database& database, const VersionID& id);
/// Every version's reference, ascending by number.
std::vector<VersionRef> allVersionReferences(Database& database);
/// The id of the version with the reference's number; nothing when there is none (or its stored
/// id is not a UUID). Callers word the refusal.
std::optional<VersionID> versionForReference(Database& database, VersionRef ref);

}  // namespace quillmere

template <>
struct std::hash<quillmere::VersionRef> {
  std::size_t operator()(const quillmere::VersionRef& ref) const noexcept {
    return std::hash<std::int64_t>()(ref.number);
  }
};
