// The tool descriptions of tools/list. Every object schema refuses keys it does not name
// ("additionalProperties": false), so a client that validates arguments catches a misspelt key
// before the call; the tools refuse unknown keys themselves as well.
#include "Agent/Server/ToolCatalog.hpp"

#include <string>
#include <vector>

#include "Agent/Tools/NewNode.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Model/Legend.hpp"
#include "Model/NodeColour.hpp"

namespace quillmere::ToolCatalog {
namespace {

// Maps a set name to the behaviour hints a client sees for a tool. The names are plain text
// matched one by one, and a name that matches none of the branches gets the last set, the one for
// "showing". A new set therefore needs its own branch before that return, or its tools would be
// announced as read-only.
Json annotations(std::string_view set) {
  if (set == "reading") return {{"readOnlyHint", true}, {"openWorldHint", false}};
  if (set == "adding")
    return {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}, {"openWorldHint", false}};
  // Differs from "adding" in idempotentHint alone: sending the same new field values twice leaves
  // the nodes as the first call did, while adding twice adds twice.
  if (set == "updating")
    return {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}};
  if (set == "deleting")
    return {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", false}, {"openWorldHint", false}};
  // Destructive like "deleting", but marked as repeatable: a second withdrawal of the same ids has
  // nothing further to remove.
  if (set == "withdrawing")
    return {{"readOnlyHint", false}, {"destructiveHint", true}, {"idempotentHint", true}, {"openWorldHint", false}};
  // Not read-only, although its tool returns data: get_comments marks what it returns as read, so
  // a second call gives a different answer. That is also why idempotentHint is false.
  if (set == "marking") return {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", false}};
  // showing
  return {{"readOnlyHint", true}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}};
}

/// An object schema that admits only the properties it names.
Json object(Json properties, std::vector<std::string> required = {}, Json defs = nullptr) {
  // The refusal of unnamed keys covers this one level of the schema. A nested object is just as
  // strict only when it is built through this helper too, as the connection, node and category
  // schemas are.
  Json schema = {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  // With nothing required the key is left out altogether, so a schema without "required" accepts
  // an empty object.
  if (!required.empty()) schema["required"] = required;
  // References such as #/$defs/node are resolved from the root of the whole schema. Pass `defs` to
  // the outermost object of a tool's input; definitions placed on a nested object would not be
  // found by nodeReference().
  if (!defs.is_null()) schema["$defs"] = std::move(defs);
  return schema;
}

// An empty description means no "description" key, not an empty one. The same holds for array()
// and enumeration().
Json string(std::string_view description = {}) {
  Json schema = {{"type", "string"}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// `items` is the schema that elements must match. Limits such as minItems have no parameter here;
// callers set them on the returned value before placing it in a larger schema.
Json array(Json items, std::string_view description = {}) {
  Json schema = {{"type", "array"}, {"items", std::move(items)}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// Has no "type" key: the listed values alone decide what is accepted, so an empty text is refused
// unless it is in the list.
Json enumeration(Json values, std::string_view description = {}) {
  Json schema = {{"enum", std::move(values)}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// Joins the parts of one catalogue entry. `annotationSet` must be one of the names that
// annotations() tests for, or "showing".
Json tool(std::string_view name, std::string_view title, std::string_view description, Json inputSchema,
          std::string_view annotationSet) {
  return {{"name", name},
          {"title", title},
          {"description", description},
          {"inputSchema", std::move(inputSchema)},
          {"annotations", annotations(annotationSet)}};
}

// The letter is optional and the number has no leading zero: "n7" and "7" match, while "n0", "n07"
// and "s7" do not. The pattern checks the form alone, so a handle that matches may still name no
// node.
Json handle() {
  return {{"type", "string"}, {"pattern", "^n?[1-9][0-9]*$"}, {"description", "Node handle, e.g. n7"}};
}

// A plain string rather than an enumeration, so a validating client lets an unknown slug through.
// The wording suits new nodes, where leaving the field out means no icon; updateNodes() needs its
// own text because there it means no change.
Json icon() {
  return string(
      "Outline icon on the node's left border, by slug, e.g. database. list_icons finds one for any word. Leave out "
      "for none.");
}

// Built from the model's palette, so a colour added there reaches the schemas without an edit
// here. Starting from an explicit array keeps the result a list whatever the palette holds.
Json colours() {
  Json list = Json::array();
  for (PaletteColour colour : allPaletteColours) list.push_back(rawValue(colour));
  return list;
}

// Follows the model's list of formats in the same way as colours() follows the palette.
Json formats() {
  Json list = Json::array();
  for (NodeFormat format : allNodeFormats) list.push_back(rawValue(format));
  return list;
}

// Written out by hand, unlike colours and formats, so a change to the accepted shapes has to be
// made here as well. Adding nodes and both kinds of suggestion share this list.
Json shapes() { return Json::array({"rectangle", "circle", "diamond"}); }

// Lets a node's `children` refer back to the node schema itself, which describes trees of any
// depth with one definition. It works only inside a tool schema whose root defines "node" under
// $defs.
Json nodeReference() { return {{"$ref", "#/$defs/node"}}; }

// The items carry no handle pattern, because an entry may be the `key` of another new node, which
// is free text.
Json relatedStrings(std::string_view description = {}) { return array({{"type", "string"}}, description); }

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Initialisation of a local static is safe when several threads arrive at once. Tool schemas take
// copies, so changing one of them does not touch this value.
const Json& projectProperty() {
  static const Json property =
      string("Project name or absolute path. Leave out to use the project the user last had open.");
  return property;
}

// For tools that work on an existing version. newVersion() and suggestVersion() describe `ref` in
// their own words, because there it names the version to copy or to offer an alternative to.
const Json& refProperty() {
  static const Json property = string("Version, e.g. v2. Leave out for the one the app shows.");
  return property;
}

// Derives the output schema from the one the document type publishes, so the two cannot drift
// apart. A fresh value is built on each call, and the additions below leave
// SceneDocument::jsonSchema as it is.
Json sceneOutputSchema() {
  Json schema;
  try {
    schema = parseJSON(SceneDocument::jsonSchema);
  } catch (const DecodingError&) {
    // An empty schema accepts any value, so if the text cannot be parsed get_scene stays in the
    // catalogue and merely promises nothing about its result.
    return Json::object();
  }
  // Text that parses to something other than an object gets the same fallback, and the key lookups
  // below can rely on having an object.
  if (!schema.is_object()) return Json::object();
  // The document forbids keys of its own it does not name, but every result about a project also
  // says which file it used and may carry a note; a validating client must accept both.
  if (schema.contains("properties") && schema["properties"].is_object()) {
    // Both keys are declared but not added to "required": a result may come without a note, and it
    // must still validate.
    schema["properties"]["file"] = {{"type", "string"}};
    schema["properties"]["note"] = {{"type", "string"}};
  }
  return schema;
}

// Like the tool definitions below, it takes no arguments and returns Json by value, the signature
// ToolEntry::definition needs to point at it. The tool's input is an object with no properties, so
// {} is the one value the schema accepts.
Json listProjects() {
  return tool("list_projects", "List projects",
              "Lists Quillmere projects (.qmere files), marking the one the user last had open, which the other tools "
              "use by default.",
              object(Json::object()), "reading");
}

// The one definition with an output schema. It is added after tool() returns, since tool() has no
// parameter for it.
Json getScene() {
  Json definition =
      tool("get_scene", "Get scene",
           "Returns a version's canvas as JSON: every node (handle, shape, title, detail, position, size, stack order, "
           "who created it, its parents/children/related) and every connection (child-of as child/parent, relates-to "
           "as from/to, with its text). Use handles like n7 to refer to nodes in other tools.",
           object({{"project", projectProperty()}, {"ref", refProperty()}}), "reading");
  definition["outputSchema"] = sceneOutputSchema();
  return definition;
}

// Takes the same arguments as get_scene, so a client can move between the two without changing the
// call. It declares no output schema.
Json getOutline() {
  return tool("get_outline", "Get scene outline",
              "Returns a scene as a compact indented tree of handles and titles, with relates-to links as \u2194 lines. "
              "Cheaper than get_scene for large scenes; positions are left out.",
              object({{"project", projectProperty()}, {"ref", refProperty()}}), "reading");
}

// No key of a connection is required, because two forms must both pass: {child, parent} and {from,
// to}. The schema therefore also lets {child} alone through. The six keys are the ones
// ToolCalls::connectRequests names in its refusal text, so a key added here must be added to its
// decoder and that sentence as well.
Json connect() {
  Json connection = object({
      {"type", enumeration(Json::array({"child-of", "relates-to"}), "Optional: implied by the fields used.")},
      {"child", handle()},
      {"parent", handle()},
      {"from", handle()},
      {"to", handle()},
      {"text", string("Short text shown on the connection, e.g. \"funds\".")},
  });
  Json connections = array(std::move(connection));
  // An empty list fails validation, so a call that would connect nothing is caught by a client
  // that checks arguments.
  connections["minItems"] = 1;
  return tool("connect", "Connect nodes",
              "Connects existing nodes by handle, as one step the user can undo. Child-of: {child, parent} puts child "
              "under parent (no loops allowed). Relates-to: {from, to} links two ideas without hierarchy. Optional "
              "text describes the relationship. All or nothing: if any connection is invalid, none are made and every "
              "problem is explained.",
              object({{"project", projectProperty()}, {"ref", refProperty()}, {"connections", connections}},
                     {"connections"}),
              "adding");
}

// `nodes` and each node's `children` both point to the single "node" definition passed as $defs.
// For example, {"title": "A", "children": [{"title": "B"}]} is checked by the same rules at both
// levels, and a child without a title is refused just as a root is.
Json addNodes() {
  Json node = object(
      {
          {"title", string("The idea, a few words.")},
          {"detail", string("Longer text under the title. Not on diamonds.")},
          {"shape", enumeration(shapes(), "Default rectangle.")},
          {"icon", icon()},
          {"category", string("e.g. Risk; reuse legend names.")},
          {"colour", enumeration(colours())},
          {"format", enumeration(formats())},
          {"text", string("Short text on the connection to this node's parent, e.g. \"funds\".")},
          {"key", string("A name other new nodes in this call can use in `related`.")},
          {"related", relatedStrings("Nodes to link with relates-to: existing handles (n7) or keys of new nodes in "
                                     "this call.")},
          {"children", array(nodeReference())},
      },
      {"title"});
  // `name` alone is required, so a category can be announced before its meaning or colour is
  // settled.
  Json category = object({{"name", string()}, {"meaning", string()}, {"colour", enumeration(colours())}}, {"name"});
  Json nodes = array(nodeReference());
  nodes["minItems"] = 1;
  Json categories = array(std::move(category), "First round only: the categories you plan, with meanings.");
  // Taken from the model's own limit, so the schema follows when that constant changes.
  categories["maxItems"] = NodeCategory::limit;
  Json parent = string("Existing node the top-level nodes go under, e.g. n4. Leave out for new roots.");
  // The same pattern as in handle(), repeated because this property has its own description.
  // Change the two together.
  parent["pattern"] = "^n?[1-9][0-9]*$";

  // Held in a string of its own, since the limit is appended to it before the entry is built.
  std::string description =
      "Adds idea nodes, including whole subtrees, as one step the user can undo. Quillmere places them: give no "
      "positions. Each node has a title, optional detail (not on diamonds), optional shape, optional icon, a "
      "category, optional text for the connection to its parent, optional related handles, and optional children in "
      "the same form. A new category joins the legend with the next free colour; reuse the legend the result "
      "returns. With `parent`, the top-level nodes go under that existing node; without it they become new roots "
      "beside the existing content. Existing nodes never move. For a big map, send it in rounds rather than all at "
      "once, so the user sees it grow: main branches first, then one call per branch. Returns the new nodes in the "
      "order given, so you can match handles to what you sent. All or nothing: every problem is explained and "
      "nothing is added. At most ";
  // The limit is told in words, taken from the constant. A maxItems on `nodes` would count
  // top-level entries only: one root with five children is one entry but six nodes.
  description += std::to_string(AgentTools::maxNewNodes) + " nodes per call.";

  return tool("add_nodes", "Add nodes", description,
              object({{"project", projectProperty()},
                      {"ref", refProperty()},
                      {"parent", parent},
                      {"nodes", nodes},
                      {"categories", categories}},
                     {"nodes"}, {{"node", node}}),
              "adding");
}

// A field left out and a field set to "" mean different things: {"node": "n7"} changes nothing,
// while {"node": "n7", "icon": ""} takes the icon off. The schema has to let both through, so
// `node` is the only required key, and a misspelt colour or format name passes it too.
Json updateNodes() {
  Json update = object(
      {
          {"node", handle()},
          {"title", string()},
          {"detail", string()},
          {"icon", string("A catalogue slug, as on add_nodes, or \"\" to take the icon off.")},
          {"category", string()},
          // Plain strings, not enumerations, so that "" can clear them.
          {"colour", string()},
          {"format", string()},
      },
      {"node"});
  Json updates = array(std::move(update));
  updates["minItems"] = 1;
  return tool("update_nodes", "Update nodes",
              "Changes the title, detail, icon, category, colour (palette name) or format (outline, full) of existing "
              "nodes (any node, not only yours), as one step the user can undo. Fields left out stay as they are; \"\" "
              "clears icon, category, colour or format. Diamonds have no detail. All or nothing.",
              object({{"project", projectProperty()}, {"ref", refProperty()}, {"updates", updates}}, {"updates"}),
              "updating");
}

// Named differently from its tool because `delete` is a C++ keyword. `nodes` and `connections` are
// both optional, so a call can give either or both.
Json deleteItems() {
  // A connection is identified by its two ends, so the `type` and `text` keys that connect accepts
  // are refused here.
  Json reference = object({{"child", handle()}, {"parent", handle()}, {"from", handle()}, {"to", handle()}});
  // Matters for children whose only parent is being deleted. If n2 hangs under n1 alone, deleting
  // n1 is refused unless this is true; if n2 is also under n3, it stays either way.
  Json cascade = {{"type", "boolean"}, {"description", "Also delete children left without a parent. Default false."}};
  return tool("delete", "Delete nodes or connections",
              "Deletes nodes (with their connections) and/or connections, as one step the user can undo. Deleting a "
              "node also deletes children that have no other parent; that is refused with the list unless cascade is "
              "true. Connections are named like in connect: {child, parent} or {from, to}. All or nothing.",
              object({{"project", projectProperty()},
                      {"ref", refProperty()},
                      {"nodes", array(handle())},
                      {"connections", array(std::move(reference))},
                      {"cascade", cascade}}),
              "deleting");
}

// Takes neither project nor ref. The arguments form two steps: a call with no query returns the
// categories, and one of those names can be sent back as `category`.
Json listIcons() {
  return tool("list_icons", "Find an icon",
              "Finds the slug for an outline icon to put on a node, by any word for it: \"customer\", \"risk\", "
              "\"database\", \"deadline\". Returns the best matches, never the whole set. With no query it lists the "
              "categories instead. The slug goes in `icon` on add_nodes or update_nodes.",
              object({{"query", string("What the node is about, in a word or two.")},
                      {"category", string("A category to list instead, as returned with no query.")}}),
              "reading");
}

// Has no `ref`, since the answer covers all versions of the project.
Json listVersions() {
  return tool("list_versions", "List versions",
              "Lists every version with lineage: ref, number, optional name, parent (the version it was copied from; "
              "none for one started blank), who made it, node count, and which one the app is showing (the default "
              "for the other tools).",
              object({{"project", projectProperty()}}), "reading");
}

// Uses `with` and `against` in place of `ref`, and only `with` is required. When the app shows v3,
// {"with": "v2"} compares from v3 to v2; adding "against": "v1" compares from v1 instead.
Json compareVersions() {
  return tool("compare_versions", "Compare versions",
              "What differs between two versions, as the user's side-by-side comparison shows it: nodes only in each, "
              "nodes whose text changed (before and after), and connections only in each. Nodes are matched as the "
              "same idea across copies, otherwise by title; positions and sizes never count. Compares the version the "
              "app shows unless `against` names another.",
              object({{"project", projectProperty()},
                      {"with", string("The version to compare with, e.g. v2.")},
                      {"against", string("Version to compare from. Leave out for the one the app shows.")}},
                     {"with"}),
              "reading");
}

// `blank` and `ref` exclude each other, but the schema does not express that; the property's
// description tells the assistant. With no arguments at all the call is valid and copies the
// version the app shows.
Json newVersion() {
  Json name = string("Optional short name for the direction, e.g. \"usage pricing\".");
  // The same length limit as the name in suggestVersion(), which also names a version. Keep the
  // two equal.
  name["maxLength"] = 80;
  return tool("new_version", "New version",
              "Makes a new version. By default it copies one (same nodes and handles, same connections, fresh "
              "history) so you can explore a different direction without changing the original. With `blank` it "
              "starts empty and copies nothing, for a related idea that shouldn't build on the existing map. The app "
              "keeps showing what the user was looking at. Returns the new ref: pass it as `ref` to add_nodes, "
              "update_nodes, delete and connect to work on it.",
              object({{"project", projectProperty()},
                      {"ref", string("Version to copy, e.g. v2. Leave out for the one the app shows.")},
                      {"blank",
                       {{"type", "boolean"}, {"description", "Start empty instead of copying. Don't pass `ref` with it."}}},
                      {"name", name}}),
              "adding");
}

// Uses two schemas. `suggestion` describes the top level and adds `note` and `parent`; `node`
// describes everything below it, where the place in the tree already gives the parent. A `note` or
// `parent` on a nested child is refused. Neither schema has the category, colour or format that
// add_nodes accepts.
Json suggestNodes() {
  Json node = object(
      {
          {"title", string()},
          {"detail", string()},
          {"shape", enumeration(shapes())},
          {"icon", icon()},
          {"key", string("A name other new nodes in this call can use in `related`.")},
          {"text", string()},
          {"related", relatedStrings()},
          {"children", array(nodeReference())},
      },
      {"title"});
  Json note = string("Why this is worth adding, in a sentence.");
  note["maxLength"] = 500;
  // Repeats the keys of `node` instead of referring to it, because a definition that refuses
  // unnamed keys cannot be extended by a reference. A key meant for both levels has to be added in
  // both places.
  Json suggestion = object(
      {
          {"title", string()},
          {"detail", string("Not on diamonds.")},
          {"shape", enumeration(shapes())},
          {"icon", icon()},
          {"text", string("Text on the connection to `parent`.")},
          {"key", string("A name other new nodes in this call can use in `related`.")},
          {"related", relatedStrings()},
          {"children", array(nodeReference())},
          {"note", note},
          {"parent", handle()},
      },
      {"title"});
  Json suggestions = array(std::move(suggestion));
  suggestions["minItems"] = 1;
  return tool("suggest_nodes", "Suggest nodes",
              "Offers nodes (each may have children) to the library, a panel beside the canvas, where the user "
              "chooses which to place. Nothing changes on the canvas. Give each a short `note` on why, and optionally "
              "the `parent` node it belongs under. Use this when the user should decide; use add_nodes when asked to "
              "draw directly.",
              object({{"project", projectProperty()}, {"ref", refProperty()}, {"suggestions", suggestions}},
                     {"suggestions"}, {{"node", node}}),
              "adding");
}

// Its "node" definition has the same name as those of add_nodes and suggest_nodes but its own
// wording. They do not clash, since $defs belongs to one tool's input schema. `related` speaks of
// keys only, as the nodes it links are the ones sent in this call.
Json suggestVersion() {
  Json node = object(
      {
          {"title", string()},
          {"detail", string()},
          {"shape", enumeration(shapes())},
          {"icon", icon()},
          {"text", string("Text on the connection to this node's parent.")},
          {"key", string("A name other nodes can use in `related`.")},
          {"related", relatedStrings("Keys of other nodes in this version to link with relates-to.")},
          {"children", array(nodeReference())},
      },
      {"title"});
  Json name = string("A few words for this direction, e.g. \"Lean launch\".");
  name["maxLength"] = 80;
  Json note = string("Why this direction, in a sentence or two.");
  note["maxLength"] = 500;
  // The top level is a list of the same nodes that `children` holds, and it must have at least one
  // entry, so an empty version fails validation.
  Json nodes = array(nodeReference());
  nodes["minItems"] = 1;
  return tool("suggest_version", "Suggest a version",
              "Offers a whole alternative version, a different direction, complete in one call: every node as trees "
              "(title, detail, shape, children; text on a child's connection to its parent; related to link nodes by "
              "their `key`). It waits in the library's Versions tab; nothing changes until the user accepts it, which "
              "makes it the next version, copied from the one it's based on. Use suggest_nodes to offer additions "
              "instead.",
              object({{"project", projectProperty()},
                      {"ref", string("The version this is an alternative to. Leave out for the one the app shows.")},
                      {"name", name},
                      {"note", note},
                      {"nodes", nodes}},
                     {"name", "nodes"}, {{"node", node}}),
              "adding");
}

// The ids it returns, such as s2, are what withdraw_suggestions takes. Unlike get_comments it is
// annotated as reading, because listing leaves a suggestion's status alone.
Json listSuggestions() {
  return tool("list_suggestions", "List suggestions",
              "Lists the library of suggestions (s1, s2\u2026): nodes and whole versions (kind), with their status: "
              "new, used (with the version it went into; for a version, the version it became) or dismissed by the "
              "user.",
              object({{"project", projectProperty()}, {"ref", refProperty()}}), "reading");
}

// Takes no `ref`: the comments are returned for the whole file, and each says which version it is
// on.
Json getComments() {
  return tool("get_comments", "Get the user's comments",
              "Returns the comments the user posted for you on a file, oldest first: each with the version (ref), the "
              "node it's on (or none, for the whole canvas) and its text. Reading them marks them read, so each comes "
              "once; respond to each, changing the canvas where it makes sense.",
              object({{"project", projectProperty()}}), "marking");
}

Json withdrawSuggestions() {
  // Like the handle pattern but with the letter s: "s2" and "2" match, while "s0" and the node
  // handle "n2" do not.
  Json ids = array({{"type", "string"}, {"pattern", "^s?[1-9][0-9]*$"}});
  ids["minItems"] = 1;
  return tool("withdraw_suggestions", "Withdraw suggestions",
              "Removes your suggestions from the library, by id (e.g. [\"s2\"]). Ones the user already used can't be "
              "withdrawn.",
              object({{"project", projectProperty()}, {"ref", refProperty()}, {"ids", ids}}, {"ids"}), "withdrawing");
}

// Has no `project` argument, because the file does not exist yet. Repeating a call is not harmless
// repetition but a refusal, since the name is then taken, which fits the non-idempotent "adding"
// set.
Json createCanvas() {
  return tool("create_canvas", "Create a canvas",
              "Starts a new Quillmere file and opens it in the app. Use it when the user asks you to map out or sketch "
              "something and no existing file fits (see list_projects). In a repo it goes in `folder` (default "
              "\"ideas\"); outside one, in the Quillmere folder. It never replaces a file: an existing name is "
              "refused. Pass the returned `project` to the other tools.",
              object({{"name", string("A short file name, e.g. \"launch plan\".")},
                      {"folder", string("A folder inside the repo. Leave out for \"ideas\".")}},
                     {"name"}),
              "adding");
}

// "showing" has no branch in annotations() and gets its final return. `project` is optional, so a
// call without arguments shows the project the user last had open.
Json openCanvas() {
  return tool("open_canvas", "Show a canvas",
              "Shows a Quillmere file in the app, launching it if needed. Use it when the user asks to see a file; "
              "don't switch them away from what they're viewing otherwise.",
              object({{"project", projectProperty()}}), "showing");
}

}  // namespace quillmere::ToolCatalog
