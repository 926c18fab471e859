// The suggestion tools against a real project file: every refusal text of suggest_nodes,
// suggest_version and withdraw_suggestions (nothing stored or deleted then), what the library
// answers (ids, parents, notes, basedOn and usedIn as versions come and go), the strict reading of
// a suggest_nodes item with its top-level icon, and the four tools through the tool table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Agent/Tools/AgentTools.hpp"
#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Agent/Server/ToolCalls.hpp"
#include "Store/VersionRefusal.hpp"
#include "Support/TempDirectory.hpp"
#include "ToolFixtures.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using AgentTools::NewNode;
using AgentTools::SuggestRequest;

namespace {

/// The text a failing call shows the assistant (an AgentError's sentence or a localized
/// description), or "<no refusal>".
std::string refusalOf(const std::function<void()>& call) {
  // Every std::exception counts as a refusal, whatever its type, so an unexpected failure shows up
  // as the wrong text in the comparison and doesn't end the test.
  try {
    call();
  } catch (const std::exception& error) {
    return ToolCalls::errorText(error);
  }
  // Reached only when the call returns normally. The marker makes a missing refusal fail an
  // EXPECT_EQ with readable words.
  return "<no refusal>";
}

NewNode titled(std::string title) { return NewNode(std::move(title)); }

// Sets the optional `children` even for an empty list, so callers can reach a child with
// `(*node.children)[0]`.
NewNode withChildren(std::string title, std::vector<NewNode> children) {
  NewNode node(std::move(title));
  node.children = std::move(children);
  return node;
}

/// A chain of `levels` nested nodes.
NewNode chain(std::size_t levels) {
  // The innermost node is already level one, so the loop starts at 1: chain(13) wraps it 12 times
  // and is 13 levels deep. `{node}` copies the tree built so far before the assignment replaces
  // it.
  NewNode node("deepest");
  for (std::size_t level = 1; level < levels; ++level) node = withChildren("level", {node});
  return node;
}

/// A root with `count - 1` children.
NewNode wideTree(std::size_t count) {
  // `count` must be at least 1, because 0 would wrap to a huge unsigned number. wideTree(201) is
  // one root and 200 leaves, one node over the limit of 200.
  std::vector<NewNode> children(count - 1, titled("leaf"));
  return withChildren("root", std::move(children));
}

// The complete refusal for styling. It has no item path and no "Nothing was suggested." line, and
// both suggest_nodes and suggest_version are expected to give exactly this text.
const std::string styling =
    "Suggestions don't take `category`, `colour` or `format` yet; leave them out. Once the user places a "
    "suggestion, update_nodes can set them.";

// Each test gets a new fixture object, and so its own directory and project with an empty library.
// Tests act through the tools and look at the result through a fresh listing or straight in the
// store.
class SuggestionToolsTest : public ::testing::Test {
 protected:
  // Must stay the first member: the initializers below build their paths from it, and members are
  // destroyed in reverse order, so the directory outlives what depends on it.
  TempDirectory temp;
  ScopedEnvironment homeVariable{"HOME", (temp / "home").c_str()};
  std::filesystem::path projects = temp / "projects";
  std::filesystem::path file = projects / "plan.qmere";

  // The handles leave a gap on purpose of lookup: n1 and n7 can be found as parents, n99 can't.
  void SetUp() override { makeProject(file, {{1, "Root"}, {7, "Seven"}}); }

  // Built anew for each call. Most tests name no project and still reach plan.qmere, which stands
  // here as the last project used.
  AgentEnvironment environment() const {
    return AgentEnvironment{.projectsDirectory = projects,
                            .lastProjectPath = file.string(),
                            .agentName = std::string("test-client"),
                            .untitledDirectory = temp / "untitled"};
  }

  AgentTools::SuggestionList suggest(const std::vector<SuggestRequest>& items,
                                     std::optional<std::string> ref = std::nullopt) {
    return AgentTools::suggestNodes(std::nullopt, ref, items, environment()).value;
  }

  AgentTools::SuggestionList list() { return AgentTools::listSuggestions(std::nullopt, std::nullopt, environment()).value; }

  // Goes through list_suggestions, which reads the project again, so it shows what was really
  // stored and not what an earlier call returned.
  std::vector<std::string> ids() {
    std::vector<std::string> result;
    for (const auto& entry : list().suggestions) result.push_back(entry.id);
    return result;
  }

  // Works on the store directly, for steps the four tools don't offer, such as forking, accepting
  // or marking as used. The body must return a value, since `result` can't be void; bodies with
  // nothing to say return 0. The store is closed before returning, so the next tool call opens the
  // file by itself.
  template <class Body>
  auto withLibrary(Body&& body) {
    ProjectStore store = ProjectStore::open(file);
    SuggestionLibrary library(store);
    auto result = body(library, store);
    store.close();
    return result;
  }
};

TEST_F(SuggestionToolsTest, SuggestNodesRefusalsListEveryItemAndStoreNothing) {
  // An empty colour still counts as styling, because the optional is set. It sits on a child to
  // show that the check goes below the top level.
  NewNode styledChild = withChildren("A", {titled("B")});
  (*styledChild.children)[0].colour = "";
  // Shape names are matched with their case: "circle" is in the allowed list, "Circle" is refused.
  NewNode badChild = withChildren("A", {titled("B")});
  (*badChild.children)[0].shape = "Circle";
  NewNode labelled = titled("A");
  labelled.text = "because";
  NewNode unknownIcon = titled("A");
  unknownIcon.icon = "no-such-icon-here";

  struct Case {
    const char* name;
    std::vector<SuggestRequest> items;
    std::string expected;
  };
  // Problems of all items are gathered into one message, one line each, with a closing line.
  // Styling is different: it refuses the whole call with one sentence and no path. Notes are
  // measured after trimming, so the last case passes 504 characters (two spaces, 501 letters, a
  // line break) and is told 501.
  const Case cases[] = {
      {"no items", {}, "`suggestions` is empty; nothing to suggest."},
      {"styling at any depth, even empty", {SuggestRequest(titled("ok")), SuggestRequest(styledChild)}, styling},
      {"the node limit counts per item",
       {SuggestRequest(wideTree(201)), SuggestRequest(titled("B"), std::string(600, 'x'))},
       "suggestions[0]: That's 201 nodes; add at most 200 per call. Nothing was added.\n"
       "suggestions[1]: note is 600 characters; the limit is 500.\nNothing was suggested."},
      {"a tree too deep for one item",
       {SuggestRequest(titled("ok")), SuggestRequest(chain(13))},
       "suggestions[1]: children nest 13 levels deep; the limit is 12. Nothing was added.\nNothing was suggested."},
      {"a child's problem names the item's child",
       {SuggestRequest(titled("ok")), SuggestRequest(badChild)},
       "suggestions[1].children[0]: shape \"Circle\" isn't one of rectangle, circle, diamond.\n"
       "Nothing was suggested."},
      {"text without parent",
       {SuggestRequest(labelled)},
       "suggestions[0]: `text` labels the connection to a parent, but there is no `parent`.\nNothing was suggested."},
      {"a parent that does not exist",
       {SuggestRequest(titled("A"), std::nullopt, "n99")},
       ""},  // filled below: the lookup's own words
      {"a note over the limit after trimming",
       {SuggestRequest(titled("A"), "  " + std::string(501, 'y') + "\n")},
       "suggestions[0]: note is 501 characters; the limit is 500.\nNothing was suggested."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.expected;
    // Only the case with the missing parent leaves its text empty. Its words are taken from the
    // node lookup itself, so this test doesn't depend on how the lookup phrases them.
    if (expected.empty()) {
      // The lookup's words for this graph, after "<path>.parent: ".
      ProjectSession session = ProjectSession::open(file);
      expected = "suggestions[0].parent: " + refusalOf([&] { AgentTools::node("n99", session.graph()); }) +
                 "\nNothing was suggested.";
      // Closed before the call under test opens the same file.
      session.close();
    }
    EXPECT_EQ(refusalOf([&] { suggest(c.items); }), expected);
    // Checked after each case: one bad item must keep the good ones beside it, such as "ok", out
    // of the library too.
    EXPECT_TRUE(ids().empty());
  }

  // The unknown icon (allowed at the top level) is checked as add_nodes checks it.
  std::string iconRefusal = refusalOf([&] { suggest({SuggestRequest(unknownIcon)}); });
  // `rfind(prefix, 0) == 0` asks whether the text starts with the prefix. The icon sentence
  // between prefix and closing line is left open.
  EXPECT_EQ(iconRefusal.rfind("suggestions[0]: ", 0), 0u) << iconRefusal;
  EXPECT_NE(iconRefusal.find("Nothing was suggested."), std::string::npos);

  // Empty: refused before the project is even looked for.
  EXPECT_EQ(refusalOf([&] { AgentTools::suggestNodes("no-such-project", std::nullopt, {}, environment()); }),
            "`suggestions` is empty; nothing to suggest.");
}

TEST_F(SuggestionToolsTest, SuggestNodesStoresTrimmedNotesAndFoundParents) {
  NewNode labelled = titled("Under seven");
  labelled.text = "because";
  NewNode unlabelled = titled("Free");
  // An empty text without a parent is accepted, unlike "because" in the refusals above: an empty
  // label labels nothing.
  unlabelled.text = "";
  NewNode iconic = titled("Iconic");
  iconic.icon = "star";

  // Parents are accepted with spaces and a capital letter (" N7 ") and as a bare number ("7"); the
  // listing gives the first back as n7. The note of 500 characters is exactly at the limit.
  auto library = suggest({SuggestRequest(labelled, "  why  ", " N7 "), SuggestRequest(unlabelled, "   "),
                          SuggestRequest(iconic, std::string(500, 'z'), "7")});
  EXPECT_EQ(library.project, "plan");
  ASSERT_EQ(library.suggestions.size(), 3u);

  const auto& first = library.suggestions[0];
  EXPECT_EQ(first.id, "s1");
  EXPECT_EQ(first.kind, "nodes");
  EXPECT_EQ(first.title, "Under seven");
  EXPECT_EQ(first.note, "why");
  EXPECT_EQ(first.parent, "n7");
  EXPECT_EQ(first.status, "new");
  EXPECT_EQ(first.nodeCount, 1);
  EXPECT_EQ(first.agentName, "test-client");
  EXPECT_EQ(first.basedOn, std::nullopt);
  EXPECT_EQ(first.usedIn, std::nullopt);

  // A note of spaces alone trims to nothing and is stored as empty, not refused.
  EXPECT_EQ(library.suggestions[1].note, "");
  EXPECT_EQ(library.suggestions[1].parent, std::nullopt);
  EXPECT_EQ(library.suggestions[2].note.size(), 500u);
  // The round trip shows that writing and reading the JSON agree, including on the values that are
  // absent here, such as basedOn and usedIn.
  EXPECT_EQ(AgentTools::SuggestionList::fromJSON(JSONReader(library.toJSON())), library);

  // The listing carries only a node count, so the node tree itself is read from the store. The
  // returned suggestions are used after the store has closed.
  std::vector<Suggestion> stored = withLibrary([](SuggestionLibrary& lib, ProjectStore&) { return lib.suggestions(); });
  EXPECT_EQ(stored[0].node(), labelled);
  EXPECT_EQ(stored[2].node().icon, "star");
  EXPECT_EQ(stored[0].createdBy, ChangeOrigin::agent);
}

// Every case names a project that doesn't exist. If the arguments were checked after opening, the
// lookup's failure would appear in place of the expected text.
TEST_F(SuggestionToolsTest, SuggestVersionRefusalsComeBeforeOpening) {
  // n1 is a real handle in the fixture's project, but `related` in a suggested version may only
  // name keys given in the same request.
  NewNode related = titled("A");
  related.related = std::vector<std::string>{"n1"};
  NewNode topText = titled("A");
  topText.text = "label";
  NewNode styled = titled("A");
  styled.category = "Risk";

  // `name` labels the case in a failure trace; `name_` is the argument passed to the tool.
  struct Case {
    const char* name;
    std::string name_;
    std::optional<std::string> note;
    std::vector<NewNode> nodes;
    std::string expected;
  };
  // Problems come in the order name, note, nodes. The last two cases also pass an empty name, yet
  // only the styling or node limit text is expected: those refusals stand alone and push the name
  // problem aside.
  const Case cases[] = {
      {"blank name, long note, no nodes",
       "   ",
       std::string(501, 'n'),
       {},
       "`name` is required: a few words for this direction.\nnote is 501 characters; the limit is 500.\n"
       "`nodes` is empty; a version needs at least one node.\nNothing was suggested."},
      {"long name", std::string(81, 'm'), std::nullopt, {titled("A")},
       "name is 81 characters; the limit is 80.\nNothing was suggested."},
      {"a handle in related",
       "Alt",
       std::nullopt,
       {related},
       "nodes[0].related[0]: \"n1\" isn't the key of another node here; give that node `key: \"n1\"`.\n"
       "Nothing was suggested."},
      {"text on a top-level node",
       "Alt",
       std::nullopt,
       {topText},
       "nodes[0]: `text` labels the connection to a parent, but a top-level node has none.\nNothing was suggested."},
      {"styling alone", "", std::nullopt, {styled}, styling},
      {"a planner refusal alone", "", std::nullopt, {wideTree(201)},
       "That's 201 nodes; add at most 200 per call. Nothing was added."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf([&] {
                AgentTools::suggestVersion("no-such-project", std::nullopt, c.name_, c.note, c.nodes, environment());
              }),
              c.expected);
  }
  EXPECT_TRUE(ids().empty());
}

TEST_F(SuggestionToolsTest, VersionSuggestionsShowTheirBaseAndTheVersionTheyBecame) {
  // Forks v1 so that the project has a v2 to base the suggestion on, which can be deleted later
  // without touching v1.
  VersionID v2 = withLibrary([](SuggestionLibrary&, ProjectStore& store) {
    return store.fork(store.currentVersionID(), "", ChangeOrigin::user, std::nullopt, Date{10});
  });
  // "b" is accepted in `related` because the second node carries that key.
  NewNode a = titled("A");
  a.related = std::vector<std::string>{"b"};
  NewNode b = titled("B");
  b.key = "b";
  // With the spaces added below the name is 83 characters, but it is trimmed to 80 before the
  // limit is applied.
  const std::string name80(80, 'x');
  auto library = AgentTools::suggestVersion(std::nullopt, "v2", "  " + name80 + " ", std::nullopt, {a, b},
                                            environment())
                     .value;
  ASSERT_EQ(library.suggestions.size(), 1u);
  AgentTools::SuggestionEntry entry = library.suggestions[0];
  EXPECT_EQ(entry.kind, "version");
  EXPECT_EQ(entry.title, name80);
  EXPECT_EQ(entry.basedOn, "v2");
  EXPECT_EQ(entry.status, "new");
  EXPECT_EQ(entry.note, "");
  EXPECT_EQ(entry.nodeCount, 2);
  EXPECT_EQ(entry.usedIn, std::nullopt);

  // Accepting makes a new version from the suggestion. It is the project's third, so the listing
  // shows it as v3.
  VersionID accepted = withLibrary([](SuggestionLibrary& lib, ProjectStore&) {
    return lib.acceptVersionSuggestion(lib.suggestions()[0].id, Date{20});
  });
  entry = list().suggestions[0];
  EXPECT_EQ(entry.status, "used");
  EXPECT_EQ(entry.usedIn, "v3");

  // Deletes both the version the suggestion became and the one it was based on, leaving v1.
  withLibrary([&](SuggestionLibrary&, ProjectStore& store) {
    store.deleteVersion(accepted);
    store.deleteVersion(v2);
    return 0;
  });
  // The suggestion stays "used" although neither version can be named any more: the status doesn't
  // depend on the version still existing.
  entry = list().suggestions[0];
  EXPECT_EQ(entry.status, "used");
  EXPECT_EQ(entry.usedIn, std::nullopt);
  EXPECT_EQ(entry.basedOn, std::nullopt);
}

TEST_F(SuggestionToolsTest, WithdrawReadsIdsAndPassesTheStoreRefusals) {
  // The library is empty here, so the well-formed "s1" names nothing either. The refusal is still
  // about the malformed id, which shows that all ids are read before any is looked up.
  const char* badIds[] = {"s0", "-3", "s", "ss3", "3.0", "x7", "s3\n", "", "+-3"};
  for (const char* id : badIds) {
    SCOPED_TRACE(id);
    EXPECT_EQ(refusalOf([&] { AgentTools::withdrawSuggestions(std::nullopt, std::nullopt, {"s1", id}, environment()); }),
              "\"" + std::string(id) + "\" isn't a suggestion id; ids look like s3 (see list_suggestions).");
  }
  EXPECT_EQ(refusalOf([&] { AgentTools::withdrawSuggestions(std::nullopt, std::nullopt, {}, environment()); }),
            "`ids` is empty; nothing to withdraw.");

  // Case, a missing "s", a plus sign and surrounding spaces or tabs are forgiven. A trailing line
  // break is not: "s3\n" is among the refused ids above.
  for (const char* id : {"s3", "S3", "3", " s3 ", "+3", "\ts3"}) {
    SCOPED_TRACE(id);
    suggest({SuggestRequest(titled("1")), SuggestRequest(titled("2")), SuggestRequest(titled("3"))});
    auto library = AgentTools::withdrawSuggestions(std::nullopt, std::nullopt, {id}, environment()).value;
    ASSERT_EQ(library.suggestions.size(), 2u);
    EXPECT_EQ(library.suggestions.back().id, "s2");
    // Empties the library so that the next pass gets s1 to s3 again. The loop relies on numbering
    // starting over once no suggestion is left.
    AgentTools::withdrawSuggestions(std::nullopt, std::nullopt, {"s1", "s2"}, environment());
  }

  suggest({SuggestRequest(titled("1")), SuggestRequest(titled("2")), SuggestRequest(titled("3"))});
  // s3 exists and s99 doesn't. The whole call is refused, so s3 must still be listed afterwards.
  EXPECT_EQ(refusalOf([&] { AgentTools::withdrawSuggestions(std::nullopt, std::nullopt, {"s3", "s99"}, environment()); }),
            "There is no s99.");
  EXPECT_EQ(ids(), (std::vector<std::string>{"s1", "s2", "s3"}));

  // Puts the first suggestion in the used state and the second in the dismissed state, leaving s3
  // new.
  withLibrary([](SuggestionLibrary& lib, ProjectStore& store) {
    std::vector<Suggestion> all = lib.suggestions();
    lib.markSuggestionUsed(all[0].id, store.currentVersionID());
    lib.dismissSuggestion(all[1].id);
    return 0;
  });
  EXPECT_EQ(refusalOf([&] { AgentTools::withdrawSuggestions(std::nullopt, std::nullopt, {"s1"}, environment()); }),
            "s1 has already been used, so can't be withdrawn.");
  // A dismissed suggestion can be withdrawn, a used one can't. The remaining ids keep their
  // numbers, so a gap is left at s2.
  auto library = AgentTools::withdrawSuggestions(std::nullopt, std::nullopt, {"s2"}, environment()).value;
  EXPECT_EQ(ids(), (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(library.suggestions[0].status, "used");
  EXPECT_EQ(library.suggestions[0].usedIn, "v1");
}

TEST_F(SuggestionToolsTest, ListingNeedsAVersionThatExists) {
  EXPECT_EQ(refusalOf([&] { AgentTools::listSuggestions(std::nullopt, "v9", environment()); }),
            "There is no version v9. This project has: v1.");
  // An empty library is an ordinary answer for a version that exists, not a refusal.
  EXPECT_TRUE(list().suggestions.empty());
}

TEST_F(SuggestionToolsTest, ItemsReadStrictlyWithATopLevelIcon) {
  struct Case {
    const char* name;
    const char* json;
    std::string expected;
  };
  // The top-level list has `note` and `parent` but no styling keys. The list for children, spelled
  // out in the second case, is the other way round.
  const std::string allowed = ". Allowed keys: title, detail, shape, icon, text, related, children, key, note, parent.";
  // A problem inside a child is reported by the new-node reader, so its path begins with nodes[0]
  // and not suggestions[0].
  const Case cases[] = {
      {"styling keys are unknown at the top", R"([{"title":"a"},{"title":"b"},{"title":"c","category":"x"}])",
       "suggestions[2]: unknown key \"category\"" + allowed},
      {"a child speaks the new-node reader's words", R"([{"title":"a","children":[{"title":"b","note":"x"}]}])",
       "nodes[0].children[0]: unknown key \"note\". Allowed keys: title, detail, shape, icon, category, colour, "
       "format, text, related, children, key."},
      {"missing title", R"([{"note":"x"}])", "suggestions[0]: missing `title`."},
      {"wrong type", R"([{"title":"a","parent":7}])", "suggestions[0].parent should be a string."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json value = parseJSON(c.json);
    EXPECT_EQ(refusalOf([&] {
                ToolCalls::decodeList<SuggestRequest>(&value, "suggestions",
                                                      "{title, detail, shape, children, note, parent} objects",
                                                      SuggestRequest::fromJSON);
              }),
              c.expected);
  }

  // Deeper than the reader descends: refused while reading, naming the item's own depth.
  Json deep = Json::array({chain(14).toJSON()});
  // This refusal has no item path, unlike the one for chain(13) passed as a finished request,
  // which starts with "suggestions[1]:".
  EXPECT_EQ(refusalOf([&] {
              ToolCalls::decodeList<SuggestRequest>(&deep, "suggestions", "objects", SuggestRequest::fromJSON);
            }),
            "children nest 14 levels deep; the limit is 12. Nothing was added.");

  // The child has an icon too, so comparing toJSON with the whole item also shows that nested
  // icons survive the round trip.
  Json item = parseJSON(R"({"title":"a","icon":"star","note":"n","parent":"n7","children":[{"title":"b","icon":"star"}]})");
  SuggestRequest request = SuggestRequest::fromJSON(JSONReader(item));
  EXPECT_EQ(request.node.icon, "star");
  EXPECT_EQ(request.note, "n");
  EXPECT_EQ(request.parent, "n7");
  EXPECT_EQ(request.toJSON(), item);
}

// The calls build on each other: s1 is suggested, then s2 as a version, then s1 is withdrawn and
// only s2 is left to list.
TEST_F(SuggestionToolsTest, ToolTableRunsTheFourTools) {
  AgentEnvironment env = environment();
  // Reads the first content block, which holds the refusal sentence when a call fails.
  auto text = [](const ToolOutcome& outcome) { return outcome.result["content"][0]["text"].get<std::string>(); };

  ToolOutcome nodes = ToolCalls::run(
      "suggest_nodes",
      parseJSON(R"({"suggestions":[{"title":"Idea","icon":"star","note":"why","parent":"n1"}]})"), env);
  // A successful outcome has no `isError` key at all, so its presence is tested and not its value.
  ASSERT_FALSE(nodes.result.contains("isError")) << text(nodes);
  // The exact comparison also shows that basedOn and usedIn are left out when they have no value.
  EXPECT_EQ(nodes.result["structuredContent"],
            parseJSON(R"({"project":"plan","suggestions":[{"agentName":"test-client","id":"s1","kind":"nodes",)"
                      R"("nodeCount":1,"note":"why","parent":"n1","status":"new","title":"Idea"}]})"));
  EXPECT_EQ(nodes.file, file);

  // Through the table a refusal doesn't throw; it comes back as the text of the outcome.
  ToolOutcome version = ToolCalls::run("suggest_version", parseJSON(R"({"nodes":[{"title":"Root"}]})"), env);
  EXPECT_EQ(text(version), "`name` is required: a few words for this direction.\nNothing was suggested.");
  version = ToolCalls::run("suggest_version", parseJSON(R"({"name":"Alt","note":"x","nodes":[{"title":"Root"}]})"), env);
  // The answer lists the whole library, so the new version suggestion is second, after s1. No ref
  // was given, and v1 is its base.
  EXPECT_EQ(version.result["structuredContent"]["suggestions"][1]["basedOn"], "v1");

  // One number in the array refuses the list as a whole, and s1 stays for the next call to
  // withdraw.
  ToolOutcome withdrawn = ToolCalls::run("withdraw_suggestions", parseJSON(R"({"ids":["s1", 2]})"), env);
  EXPECT_EQ(text(withdrawn), "`ids` must be an array of suggestion ids like s3.");
  withdrawn = ToolCalls::run("withdraw_suggestions", parseJSON(R"({"ids":["s1"]})"), env);
  EXPECT_EQ(withdrawn.result["structuredContent"]["suggestions"].size(), 1u);

  ToolOutcome listed = ToolCalls::run("list_suggestions", Json::object(), env);
  EXPECT_EQ(listed.result["structuredContent"]["suggestions"][0]["id"], "s2");
}

}  // namespace
