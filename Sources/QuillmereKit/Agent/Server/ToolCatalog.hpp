// The fixed descriptions of the server's tools as assistants read them in tools/list: name, title,
// description, the JSON Schema of the arguments, behaviour hints and, for get_scene, the schema of
// its structured result. The descriptions are what assistants decide by, so they are exact texts.
// One function per tool; the tool table (ToolCalls) puts each beside its handler and fixes the order.
#pragma once

#include "Platform/JSON.hpp"

namespace quillmere::ToolCatalog {

/// The shared property schemas of the project and version arguments.
const Json& projectProperty();
const Json& refProperty();

Json listProjects();
Json getScene();
Json getOutline();
Json connect();
Json addNodes();
Json updateNodes();
Json deleteItems();
Json listIcons();
Json listVersions();
Json compareVersions();
Json newVersion();
Json suggestNodes();
Json suggestVersion();
Json listSuggestions();
Json getComments();
Json withdrawSuggestions();
Json createCanvas();
Json openCanvas();

/// get_scene's output schema: the scene document's schema admitting the two optional strings
/// "file" and "note" that every result about a project may carry; an empty object if the
/// document's schema text ever failed to parse.
Json sceneOutputSchema();

}  // namespace quillmere::ToolCatalog
