// Project files as builds before the change stamps left them. Header only: the test binaries that
// use it link the store.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "Store/Database.hpp"

namespace quillmere::testing {

/// Takes the change stamps (the table "version_changes" and its triggers) out of the file open in
/// `database`.
inline void dropChangeStamps(Database& database) {
  // Triggers first: the table cannot go while they name it.
  const auto objects = database.query(
      "SELECT type, name FROM sqlite_master WHERE name LIKE 'version\\_changes%' ESCAPE '\\' "
      "AND type IN ('trigger', 'table') ORDER BY type = 'table'",
      [](const Row& row) { return std::pair{row.text(0), row.text(1)}; });
  if (objects.empty()) throw std::logic_error("the file keeps no change stamps");
  for (const auto& [type, name] : objects) database.execute("DROP " + type + " " + name);
}

}  // namespace quillmere::testing
