// The icon catalogue's text table, generated into IconTable.cpp by tools/generate-icon-table.mjs.
// Only IconCatalog reads it.
#pragma once

#include <string_view>

namespace quillmere::detail {

/// The whole table: one line per icon, "slug|category|terms|path", lines separated by line feeds,
/// no line feed after the last. Static storage; valid for the life of the process.
std::string_view iconTable();

}  // namespace quillmere::detail
