// The scene document: building it from a graph (entries, ranks, rounding, order), writing it,
// reading it back strictly, validating it check by check, and its JSON Schema.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "Agent/Document/SceneDocument.hpp"
#include "Model/Graph.hpp"
#include "NodeMetrics.hpp"

using namespace quillmere;

namespace {

// Puts the number in hex into the last group of a fixed UUID, so n = 10 ends in 00000000000a. The
// text is 36 characters plus the terminator and fits the 40-byte buffer for any int. The optional
// from parse is dereferenced unchecked, so a change to the format string must keep it a
// well-formed UUID.
NodeID nodeID(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "0000000a-0000-4000-8000-%012x", n);
  return NodeID(*UUID::parse(text));
}

// Works as nodeID does but with a different first group, so an edge and a node built from the same
// number still get different UUIDs.
EdgeID edgeID(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "0000000e-0000-4000-8000-%012x", n);
  return EdgeID(*UUID::parse(text));
}

// Named arguments for node(). Designated initializers must follow the declaration order here, so
// inserting or moving a field can break the calls below. The handle has no default, and because z
// defaults to 1, nodes made without a z tie in draw order and are ranked by handle number.
struct NodeFields {
  int handle;
  NodeShape shape = NodeShape::roundedRect;
  std::string title{};
  std::string detail{};
  double x = 0, y = 0, scale = 1, z = 1;
};

// One number supplies both the UUID and the handle, so nodeID(3) identifies the node written as
// n3. The edge helper depends on this, as it refers to nodes by that same number. The creator is
// fixed to the user; a test that needs an agent's node changes the fields afterwards.
Node node(const NodeFields& fields) {
  return Node::make(nodeID(fields.handle), NodeHandle(fields.handle), fields.shape,
                    NodeGeometry{{fields.x, fields.y}, fields.scale}, fields.title, fields.detail, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, fields.z, false, Date{100}, ChangeOrigin::user, std::nullopt);
}

// For child-of the source is the child and the target the parent: edge(1, 2, 1, childOf) is
// written as child n2, parent n1. The ends are not checked here, which lets a test build an edge
// to a node that isn't in its graph. The creator is left at the default, which the fixture shows
// written as "user".
Edge edge(int id, int source, int target, EdgeKind kind, std::string label = "") {
  Edge e;
  e.id = edgeID(id);
  e.source = nodeID(source);
  e.target = nodeID(target);
  e.kind = kind;
  e.label = std::move(label);
  return e;
}

// Four nodes whose draw order (n4, n1, n2, n3) differs from handle order; n2 and n3 share a z.
SceneGraph fixtureGraph() {
  // The x of -0.04 rounds to zero from below, so the fixture also covers a negative zero being
  // written as plain 0.
  Node n1 = node({.handle = 1, .shape = NodeShape::circle, .title = "Launch", .detail = "Q3 target", .x = -0.04,
                  .y = 100, .z = 5});
  n1.userPlaced = true;
  // The coordinates 12.25 and -12.25 are exact ties in binary, so they show which way halves go on
  // both sides of zero. The scale of 0.5 gives a size of 72 by 48, from 144 by 96 at scale 1.
  Node n2 = node({.handle = 2, .title = "Budget/Costs", .x = 12.25, .y = -12.25, .scale = 0.5, .z = 6});
  n2.category = "Risk";
  n2.format = NodeFormat::full;
  n2.icon = "database";
  n2.createdBy = ChangeOrigin::agent;
  n2.agentName = "Claude";
  // Carries a detail text although it is a diamond, so the document has something to leave out. It
  // also sets its own colour below, which is written on the node, unlike the colour n2 would get
  // through its category.
  Node n3 = node({.handle = 3, .shape = NodeShape::diamond, .title = "Go/no-go", .detail = "kept but hidden",
                  .scale = 1.5, .z = 6});
  n3.colour = PaletteColour::red;
  // The scale shows that size comes from the unrounded value: 144 × 0.666 = 95.904 is written as
  // 95.9, while the rounded scale 0.67 would give 96.5. With no edges this node is a root, and its
  // low z puts it first among the roots.
  Node n4 = node({.handle = 4, .title = "", .x = 0.05, .y = 2.5, .scale = 0.666, .z = 2});
  Edge related = edge(3, 2, 3, EdgeKind::relatesTo, "depends");
  related.createdBy = ChangeOrigin::agent;
  related.agentName = "Claude";
  // The edges are handed over in reverse of their expected order, so the document has to sort
  // them. Two relates-to edges join n2 and n3 in opposite directions: both stay in the edge list,
  // but each node names the other once under "related".
  return SceneGraph({n1, n2, n3, n4},
                    {edge(4, 3, 2, EdgeKind::relatesTo), related, edge(2, 3, 1, EdgeKind::childOf),
                     edge(1, 2, 1, EdgeKind::childOf, "needs sign-off")},
                    {NodeCategory{"Risk", PaletteColour::red, "things that could go wrong"}});
}

// The exact compact text for fixtureGraph() with project "Plan" and ref "v2". The adjacent
// literals join without line breaks. Optional members such as icon, category and colour are left
// out when unset, while empty texts and empty lists are written. The decoding tests also parse and
// edit this text by index, where nodes[0] is n4, so a change in the fixture's order shifts what
// they touch.
const char* fixtureJSON =
    R"({"categories":[{"colour":"red","meaning":"things that could go wrong","name":"Risk"}],)"
    R"("coordinates":"points; origin at canvas centre; x right, y down; positions are node centres",)"
    R"("counts":{"edges":4,"nodes":4},)"
    R"("edges":[{"child":"n2","createdBy":"user","parent":"n1","text":"needs sign-off","type":"child-of"},)"
    R"({"child":"n3","createdBy":"user","parent":"n1","text":"","type":"child-of"},)"
    R"({"agentName":"Claude","createdBy":"agent","from":"n2","text":"depends","to":"n3","type":"relates-to"},)"
    R"({"createdBy":"user","from":"n3","text":"","to":"n2","type":"relates-to"}],)"
    R"("format":"quillmere.scene","formatVersion":1,)"
    R"("nodes":[{"children":[],"createdBy":"user","detail":"","handle":"n4","parents":[],"placedByUser":false,)"
    R"("position":{"x":0.1,"y":2.5},"related":[],"scale":0.67,"shape":"rectangle","size":{"height":63.9,"width":95.9},)"
    R"("stack":1,"title":""},)"
    R"({"children":["n2","n3"],"createdBy":"user","detail":"Q3 target","handle":"n1","parents":[],"placedByUser":true,)"
    R"("position":{"x":0,"y":100},"related":[],"scale":1,"shape":"circle","size":{"height":96,"width":96},)"
    R"("stack":2,"title":"Launch"},)"
    R"({"agentName":"Claude","category":"Risk","children":[],"createdBy":"agent","detail":"","format":"full",)"
    R"("handle":"n2","icon":"database","parents":["n1"],"placedByUser":false,"position":{"x":12.3,"y":-12.3},)"
    R"("related":["n3"],"scale":0.5,"shape":"rectangle","size":{"height":48,"width":72},"stack":3,"title":"Budget/Costs"},)"
    R"({"children":[],"colour":"red","createdBy":"user","detail":"","handle":"n3","parents":["n1"],"placedByUser":false,)"
    R"("position":{"x":0,"y":0},"related":["n2"],"scale":1.5,"shape":"diamond","size":{"height":192,"width":288},)"
    R"("stack":4,"title":"Go/no-go"}],)"
    R"("project":"Plan","ref":"v2","roots":["n4","n1"]})";

// Fills in what the validation checks look at first: handle, shape, rank and creator. Relations,
// texts and geometry stay at their defaults, and the caller has to add lists that agree with its
// edges.
SceneDocument::NodeEntry entry(std::string handle, std::string shape, std::int64_t stack) {
  SceneDocument::NodeEntry e;
  e.handle = std::move(handle);
  e.shape = std::move(shape);
  e.stack = stack;
  e.createdBy = "user";
  return e;
}

// A small valid document built by hand, for the validation checks: n1 parent of n2, n2 related to n3.
SceneDocument handMadeDocument() {
  // The format name and version are not set here: their defaults already pass validation, as the
  // unchanged "valid" case shows.
  SceneDocument d;
  d.project = "Plan";
  d.ref = "v1";
  d.nodes = {entry("n1", "circle", 1), entry("n2", "rectangle", 2), entry("n3", "diamond", 3)};
  // Each relation is stated twice, in these lists and in the edges below, and validation compares
  // the two. Whoever adds an edge here must also update the lists at both ends, the counts and,
  // for a new child, the roots.
  d.nodes[0].children = {"n2"};
  d.nodes[1].parents = {"n1"};
  d.nodes[1].related = {"n3"};
  d.nodes[2].related = {"n2"};
  d.edges = {SceneDocument::EdgeEntry::childOf("n2", "n1", "", "user"),
             SceneDocument::EdgeEntry::relatesTo("n2", "n3", "", "agent", "Claude")};
  // The node count comes first, then the edge count.
  d.counts = {3, 2};
  // n3 is a root although it is connected, because relates-to gives a node no parent.
  d.roots = {"n1", "n3"};
  return d;
}

// Turns the outcome into one comparable string, so a table can hold refusals and successes side by
// side. Only SceneDocument::Invalid is caught; a DecodingError or any other exception leaves this
// function and fails the test that called it.
std::string invalidDescription(const std::function<void()>& body) {
  try {
    body();
  } catch (const SceneDocument::Invalid& invalid) {
    return invalid.description();
  }
  return "(passed)";
}

}  // namespace

// ---- Building ----

TEST(SceneDocumentBuild, FixtureIsWrittenWithSortedKeysRoundedNumbersAndPlainSlashes) {
  // Title texts such as "Budget/Costs" and "Go/no-go" are what makes the slash check meaningful:
  // the comparison is byte for byte, so an escaped slash would differ.
  SceneDocument document(fixtureGraph(), "Plan", "v2");
  EXPECT_EQ(document.encoded(false), fixtureJSON);
}

// Checks the built fields before any writing takes place, so a failure here points to the
// construction from the graph and not to the encoder.
TEST(SceneDocumentBuild, FixtureEntriesByValue) {
  SceneDocument document(fixtureGraph(), "Plan", "v2");
  EXPECT_EQ(document.format, "quillmere.scene");
  EXPECT_EQ(document.formatVersion, 1);
  EXPECT_EQ(document.counts, (SceneDocument::Counts{4, 4}));
  EXPECT_EQ(document.roots, (std::vector<std::string>{"n4", "n1"}));  // draw order, not handle order
  // ASSERT rather than EXPECT, because the indexing below would read past the end of a shorter
  // vector.
  ASSERT_EQ(document.nodes.size(), 4u);

  const auto& n4 = document.nodes[0];
  EXPECT_EQ(n4.handle, "n4");
  EXPECT_EQ(n4.stack, 1);
  EXPECT_EQ(n4.position, (SceneDocument::Point{0.1, 2.5}));
  EXPECT_EQ(n4.size, (SceneDocument::Size{95.9, 63.9}));
  EXPECT_EQ(n4.scale, 0.67);

  const auto& n2 = document.nodes[2];
  EXPECT_EQ(n2.handle, "n2");  // before n3 at the same z
  EXPECT_EQ(n2.stack, 3);
  EXPECT_EQ(n2.category, "Risk");
  EXPECT_EQ(n2.colour, std::nullopt);  // its colour comes from the category only
  EXPECT_EQ(n2.position, (SceneDocument::Point{12.3, -12.3}));
  EXPECT_EQ(n2.size, (SceneDocument::Size{72, 48}));

  const auto& n3 = document.nodes[3];
  EXPECT_EQ(n3.detail, "");  // a diamond's stored detail is never shown
  EXPECT_EQ(n3.size, (SceneDocument::Size{288, 192}));
  EXPECT_EQ(n3.related, (std::vector<std::string>{"n2"}));  // two relates-to connections, listed once
  EXPECT_EQ(n3.parents, (std::vector<std::string>{"n1"}));

  EXPECT_EQ(document.nodes[1].children, (std::vector<std::string>{"n2", "n3"}));
  ASSERT_EQ(document.edges.size(), 4u);
  EXPECT_EQ(document.edges[2],
            SceneDocument::EdgeEntry::relatesTo("n2", "n3", "depends", "agent", std::string("Claude")));
  // A child-of entry leaves from and to unset, and a relates-to entry leaves child and parent
  // unset. Validation relies on that to tell whether an edge has exactly the ends its type needs.
  EXPECT_EQ(document.edges[0].from, std::nullopt);
  EXPECT_EQ(document.edges[2].child, std::nullopt);
}

// Positions are rounded to one decimal and scales to two. The ties 12.25 and 0.125 are exact in
// binary and go away from zero, to 12.3 and 0.13. The results are compared with plain equality, so
// the rounded value must be the very double that the literal gives.
TEST(SceneDocumentBuild, RoundingTable) {
  struct Case {
    double x, scale;
    double expectedX, expectedScale;
  };
  const Case cases[] = {
      {-0.04, 1, 0, 1},          // negative zero is written as 0
      {12.25, 0.666, 12.3, 0.67},  // halves away from zero
      {-12.25, 0.125, -12.3, 0.13},
      {0.05, 0.004, 0.1, 0},
      {1e6 + 0.04, 3.999, 1e6, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    SceneGraph graph({node({.handle = 1, .x = c.x, .scale = c.scale})}, {});
    SceneDocument document(graph, "P", "v1");
    EXPECT_EQ(document.nodes[0].position.x, c.expectedX);
    // The equality above can't see the sign of a zero, since -0.0 == 0.0, so the sign bit is
    // looked at separately. The second condition lets real negatives such as -12.3 through.
    EXPECT_FALSE(std::signbit(document.nodes[0].position.x) && document.nodes[0].position.x == 0);
    EXPECT_EQ(document.nodes[0].scale, c.expectedScale);
    EXPECT_FALSE(std::signbit(document.nodes[0].scale) && document.nodes[0].scale == 0);
  }
}

// Without categories in the graph the optional stays unset and its key is missing altogether,
// while edges, nodes and roots are written as empty lists. The call without an argument also fixes
// compact writing as the default.
TEST(SceneDocumentBuild, EmptyGraphHasNoCategoriesKey) {
  SceneDocument document(SceneGraph(), "Plan", "v1");
  EXPECT_EQ(document.counts, (SceneDocument::Counts{0, 0}));
  EXPECT_TRUE(document.roots.empty());
  EXPECT_TRUE(document.nodes.empty());
  EXPECT_EQ(document.categories, std::nullopt);
  EXPECT_EQ(document.encoded(),
            R"({"coordinates":"points; origin at canvas centre; x right, y down; positions are node centres",)"
            R"("counts":{"edges":0,"nodes":0},"edges":[],"format":"quillmere.scene","formatVersion":1,"nodes":[],)"
            R"("project":"Plan","ref":"v1","roots":[]})");
}

TEST(SceneDocumentBuild, PrettyWritingIndentsWithTheSameKeyOrder) {
  SceneDocument document(fixtureGraph(), "Plan", "v2");
  std::string pretty = document.encoded(true);
  EXPECT_NE(pretty.find("\n  \"coordinates\""), std::string::npos);
  // The searched text is a backslash followed by a slash, so this makes sure indented writing
  // leaves slashes plain too.
  EXPECT_EQ(pretty.find("\\/"), std::string::npos);
  // Parsing both forms and dumping them again removes the whitespace, so what is left to compare
  // is the content.
  EXPECT_EQ(parseJSON(pretty).dump(), parseJSON(document.encoded(false)).dump());
  EXPECT_EQ(document.encoded(false).find('\n'), std::string::npos);
}

// JSON has no way to write infinity or NaN, so encoding has to fail with JSONWriteError and not
// produce some replacement. The graphs are built outside EXPECT_THROW, which means the graph
// itself must accept such numbers.
TEST(SceneDocumentBuild, NonFiniteNumbersFailToEncode) {
  for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    SceneGraph atX({node({.handle = 1, .x = bad})}, {});
    EXPECT_THROW(SceneDocument(atX, "P", "v1").encoded(), JSONWriteError);
    SceneGraph scaled({node({.handle = 1, .scale = bad})}, {});
    EXPECT_THROW(SceneDocument(scaled, "P", "v1").encoded(true), JSONWriteError);
  }
}

// The encoder has two routes to the same text: encoded() directly, and toJSON() followed by the
// general JSON writer. Both must agree in compact and indented form. Any change to escaping or
// number formatting in one of them has to be made in the other.
TEST(SceneDocumentBuild, EncodingWritesOddTextsExactlyAsTheJSONWriter) {
  // The length is given for the text with a NUL because a plain literal would end at it and lose
  // the x. The bytes ff and fe can't occur in UTF-8, and the last sequence stops after two of its
  // three bytes, so invalid input is covered as well.
  const std::string texts[] = {"plain", "quote \" and back\\slash", "tab\tline\nreturn\r", std::string("nul\0x", 5),
                               "\x01\x1f\x7f", "caf\u00E9 \U0001F600 \u2028", "bad \xff\xfe utf8 \xe2\x82",
                               "a/b </script>", ""};
  SceneDocument document = handMadeDocument();
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The same text goes into top-level, node, edge and category fields, since each of these could
    // be written by different code. The document need not be valid for this: nodes[1] gets an
    // agent name while its creator stays "user".
    document.project = text;
    document.nodes[0].title = text;
    document.nodes[1].agentName = text;
    document.edges[0].text = text;
    document.categories = std::vector<NodeCategory>{{text, PaletteColour::yellow, text}};
    for (bool pretty : {false, true}) EXPECT_EQ(document.encoded(pretty), writeJSONForAgents(document.toJSON(), pretty));
  }
  // A list that is present but empty is a different state from the unset optional, so it is
  // compared separately.
  document.categories = std::vector<NodeCategory>{};
  document.nodes[0].position = {1e300, -1.5e-7};
  document.nodes[0].scale = 9007199254740993.0;  // beyond 2^53: written as a real
  for (bool pretty : {false, true}) EXPECT_EQ(document.encoded(pretty), writeJSONForAgents(document.toJSON(), pretty));
}

// Writing straight from the graph gives the bytes of the encoded document, whatever the texts and
// numbers, and places extra members at their sorted places.
TEST(SceneDocumentWrite, GivesTheEncodedBytesOfTheDocument) {
  const std::string texts[] = {"plain", "quote \" and back\\slash", "tab\tline\nreturn\r", std::string("nul\0x", 5),
                               "caf\u00E9 \U0001F600 \u2028", "bad \xff\xfe utf8 \xe2\x82", "a/b </script>", ""};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // A node reached through the graph is copied, changed and put into a new graph in place of the
    // old one; the other fixture nodes and edges are carried over as they are.
    SceneGraph fixture = fixtureGraph();
    Node n1 = fixture.nodes().at(nodeID(1));
    n1.label = text;
    n1.detail = text;
    n1.agentName = text;
    n1.icon = text;
    Edge e = edge(9, 4, 1, EdgeKind::relatesTo, text);
    e.agentName = text;
    std::vector<Node> nodes;
    for (const auto& [id, node] : fixture.nodes()) nodes.push_back(id == n1.id ? n1 : node);
    std::vector<Edge> edges{e};
    for (const auto& [id, existing] : fixture.edges()) edges.push_back(existing);
    // The only category is now named after the text, so n2 still names "Risk" without a matching
    // definition. Both writers must treat that alike.
    SceneGraph graph(nodes, edges, {NodeCategory{text, PaletteColour::yellow, text}});
    // The text already in the string shows that write() appends and keeps what was there. Without
    // extra members it returns no ranges.
    std::string written = "head";
    EXPECT_TRUE(SceneDocument::write(written, graph, text, "v3").empty());
    EXPECT_EQ(written, "head" + SceneDocument(graph, text, "v3").encoded());
  }
  std::string fixture;
  SceneDocument::write(fixture, fixtureGraph(), "Plan", "v2");
  EXPECT_EQ(fixture, fixtureJSON);
}

// Expected texts are not spelled out: write() is held to whatever encoded() gives. The list mixes
// ties, values that round to zero, whole numbers and magnitudes up to 1e300, where scaling up to
// round could lose digits or take another path. Each value serves as x, as negated y and as scale,
// which also feeds the size.
TEST(SceneDocumentWrite, NumbersAsTheJSONWriterWritesThem) {
  const double values[] = {-0.04, 0.05, -0.05, 12.25, -12.25, 0.666, 0.004, 0.125, 1e6 + 0.04, 3.999, 99999999999.94,
                           -123456789012.35, 1e13 + 0.3, 1e15 + 0.5, 3e17, 1e300, 7.0, -7.0};
  for (double value : values) {
    SCOPED_TRACE(value);
    SceneGraph graph({node({.handle = 1, .x = value, .y = -value, .scale = value})}, {});
    std::string written;
    SceneDocument::write(written, graph, "P", "v1");
    EXPECT_EQ(written, SceneDocument(graph, "P", "v1").encoded());
  }
  for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    std::string written;
    EXPECT_THROW(SceneDocument::write(written, SceneGraph({node({.handle = 1, .y = bad})}, {}), "P", "v1"),
                 JSONWriteError);
    EXPECT_THROW(SceneDocument::write(written, SceneGraph({node({.handle = 1, .scale = bad})}, {}), "P", "v1"),
                 JSONWriteError);
  }
}

// Member values are finished JSON text, which is why the strings carry their own quotes. The four
// keys cover the possible places: "aaa" comes before the first key, "file" between "edges" and
// "format", "note" between "nodes" and "project", and "zzz" after "roots".
TEST(SceneDocumentWrite, MembersLandAtTheirSortedPlaces) {
  const SceneDocument::Members members = {
      {"aaa", "1"}, {"file", "\"Plan.qmere\""}, {"note", "\"look\""}, {"zzz", "[true]"}};
  // The two graphs differ in their first key, "categories" or "coordinates", and in whether the
  // lists are empty, so members are placed next to different neighbours.
  for (const SceneGraph& graph : {fixtureGraph(), SceneGraph()}) {
    std::string document = SceneDocument(graph, "Plan", "v2").encoded();
    // The leading x shows that the ranges count from the start of the whole string and not from
    // where the document begins.
    std::string written = "x";
    auto ranges = SceneDocument::write(written, graph, "Plan", "v2", members);
    EXPECT_EQ(written, "x" + withMembers(document, members));
    // Without the ranges the members took (their commas included), the document is left.
    ASSERT_EQ(ranges.size(), members.size());
    std::string rest;
    std::size_t at = 0;
    // Copies the stretches between the ranges. This needs the ranges in ascending order without
    // overlap, as start - at would otherwise wrap round. The comma counts as part of a member's
    // range, whether it stands after it, as for "aaa", or before it, as for "zzz"; leaving it out
    // would spoil the rebuilt document.
    for (const auto& [start, end] : ranges) {
      rest += written.substr(at, start - at);
      at = end;
    }
    rest += written.substr(at);
    EXPECT_EQ(rest, "x" + document);
  }
}

// Entries for a few nodes still carry ranks from the full graph: n12 is fourth of twelve, not
// second of two. The result follows the order of the input, here n12 before n9, and isn't sorted
// by rank.
TEST(SceneDocumentEntries, NodeFormKeepsRanksOfTheWholeGraphAndTheGivenOrder) {
  std::vector<Node> nodes;
  for (int i = 1; i <= 12; ++i) nodes.push_back(node({.handle = i, .z = static_cast<double>(i % 3)}));
  SceneGraph graph(nodes, {});
  // Draw order: z 0 (n3, n6, n9, n12), z 1 (n1, n4, n7, n10), z 2 (n2, n5, n8, n11).
  auto entries = SceneDocument::entries(std::vector<Node>{*graph.node(NodeHandle(12)), *graph.node(NodeHandle(9))},
                                        graph);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].handle, "n12");
  EXPECT_EQ(entries[0].stack, 4);
  EXPECT_EQ(entries[1].handle, "n9");
  EXPECT_EQ(entries[1].stack, 3);  // n9 below n12 at the same z: handle number, not text

  // The transform yields nodes by value, so entries() must also work with a range whose elements
  // are temporaries, not just with a vector of nodes.
  const Node* list[] = {graph.node(NodeHandle(11))};
  auto viaRange = SceneDocument::entries(list | std::views::transform([](const Node* n) { return *n; }), graph);
  EXPECT_EQ(viaRange[0].stack, 12);
}

TEST(SceneDocumentEntries, ConnectionFormSortsByTypeThenNumbersAndDropsDanglingOnes) {
  std::vector<Node> nodes;
  for (int i = 1; i <= 10; ++i) nodes.push_back(node({.handle = i}));
  SceneGraph graph(nodes, {});
  // The relates-to edge is given first but must come out last, as type is compared before numbers.
  // Child n2 precedes n10, which plain text order would reverse. The edge to 99 has no node at its
  // other end and is dropped, leaving three entries.
  std::vector<Edge> edges = {edge(1, 1, 3, EdgeKind::relatesTo), edge(2, 10, 2, EdgeKind::childOf),
                             edge(3, 2, 1, EdgeKind::childOf), edge(4, 1, 99, EdgeKind::childOf)};
  auto entries = SceneDocument::entries(edges, graph);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], SceneDocument::EdgeEntry::childOf("n2", "n1", "", "user"));
  EXPECT_EQ(entries[1], SceneDocument::EdgeEntry::childOf("n10", "n2", "", "user"));
  EXPECT_EQ(entries[2], SceneDocument::EdgeEntry::relatesTo("n1", "n3", "", "user"));
}

TEST(SceneDocumentEntries, EdgeOrderPutsNonHandlesLastAndKeepsTies) {
  using E = SceneDocument::EdgeEntry;
  std::vector<E> entries = {E::relatesTo("n1", "n2", "first", "user"), E::childOf("x", "n1", "", "user"),
                            E::childOf("n5", "n1", "", "user"), E::relatesTo("n1", "n2", "second", "user")};
  // Two entries with the same type and ends are equal to edgeOrder whatever their texts, so it
  // takes a stable sort to keep "first" before "second".
  std::stable_sort(entries.begin(), entries.end(), SceneDocument::edgeOrder);
  EXPECT_EQ(*entries[0].child, "n5");
  EXPECT_EQ(*entries[1].child, "x");
  EXPECT_EQ(entries[2].text, "first");
  EXPECT_EQ(entries[3].text, "second");
  E unknownType = E::childOf("n1", "n2", "", "user");
  // If this type were treated like child-of, child 1 would sort before child 9 and the comparison
  // below would be true.
  unknownType.type = "parent-of";
  // Any type other than child-of sorts with the relates-to entries.
  EXPECT_FALSE(SceneDocument::edgeOrder(unknownType, E::childOf("n9", "n9", "", "user")));
}

// A handle is a small n and a positive decimal number without sign, blank or leading zero. The
// largest 64-bit value is still accepted, and one more gives no number instead of wrapping round.
TEST(SceneDocumentVocabulary, HandleNumbers) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"n7", 7},           {"n10", 10},         {"n07", std::nullopt},  {"n0", std::nullopt},
      {"n+7", std::nullopt}, {"n-7", std::nullopt}, {"N7", std::nullopt},   {"n", std::nullopt},
      {"7", std::nullopt},  {"", std::nullopt},    {" n7", std::nullopt},  {"n7 ", std::nullopt},
      {"n9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"n9223372036854775808", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(SceneDocument::handleNumber(text), expected);
  }
}

// The document's names differ from the enum's: roundedRect is written as "rectangle", and the
// enum's own spelling is refused. Matching is exact, with no trimming or change of case. The loop
// makes sure each listed shape survives the way to its name and back.
TEST(SceneDocumentVocabulary, ShapeNames) {
  EXPECT_EQ(SceneDocument::nodeShape("rectangle"), NodeShape::roundedRect);
  EXPECT_EQ(SceneDocument::nodeShape("circle"), NodeShape::circle);
  EXPECT_EQ(SceneDocument::nodeShape("diamond"), NodeShape::diamond);
  for (const char* bad : {"Rectangle", " circle", "roundedRect", ""}) EXPECT_EQ(SceneDocument::nodeShape(bad), std::nullopt);
  for (NodeShape shape : allNodeShapes) EXPECT_EQ(SceneDocument::nodeShape(SceneDocument::name(shape)), shape);
  EXPECT_EQ(SceneDocument::ShapeName::all[0], "rectangle");
}

// ---- Reading ----

TEST(SceneDocumentDecode, DocumentsOfRandomValidGraphsRoundTrip) {
  // The fixed seed makes the engine give the same sequence on each run, so a failing round can be
  // repeated. Adding or removing a draw changes the graphs that follow it.
  std::mt19937 random(20261212);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    // Zero is possible, and then both loops below are skipped and an empty document makes the
    // round trip.
    int count = std::uniform_int_distribution<int>(0, 40)(random);
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    const NodeShape shapes[] = {NodeShape::circle, NodeShape::roundedRect, NodeShape::diamond};
    for (int i = 1; i <= count; ++i) {
      int handle = i * 3;  // gaps in the numbering
      Node n = node({.handle = handle,
                     .shape = shapes[random() % 3],
                     .title = random() % 5 == 0 ? "" : "Title/" + std::to_string(i),
                     .detail = random() % 2 ? "line one\nline two" : "",
                     .x = std::uniform_real_distribution<double>(-5000, 5000)(random),
                     .y = std::uniform_real_distribution<double>(-5000, 5000)(random),
                     .scale = std::uniform_real_distribution<double>(0.25, 4)(random),
                     .z = static_cast<double>(random() % 4)});
      if (random() % 3 == 0) n.colour = PaletteColour::teal;
      // Set whether or not the graph defines the category, which it does in about half the rounds.
      if (random() % 3 == 0) n.category = "Risk";
      if (random() % 4 == 0) {
        n.createdBy = ChangeOrigin::agent;
        n.agentName = "Claude";
      }
      nodes.push_back(n);
    }
    int edgeNumber = 0;
    for (int i = 2; i <= count; ++i) {
      // Child-of only towards lower numbers, so there is never a loop.
      int parents = static_cast<int>(random() % 3);
      // The set removes repeated draws of one parent; validation refuses two child-of edges
      // between the same child and parent.
      std::set<int> chosen;
      // i starts at 2, so i - 1 is at least 1 and the remainder is defined. The result lies
      // between 1 and i - 1, which also rules out an edge from a node to itself. These are
      // positions, multiplied by 3 to get handles: for i = 5 the child is n15 and the parents come
      // from n3 to n12.
      for (int p = 0; p < parents; ++p) chosen.insert(1 + static_cast<int>(random() % (i - 1)));
      for (int parent : chosen) edges.push_back(edge(++edgeNumber, i * 3, parent * 3, EdgeKind::childOf, "c"));
      if (random() % 3 == 0) {
        int other = 1 + static_cast<int>(random() % (i - 1));
        edges.push_back(edge(++edgeNumber, i * 3, other * 3, EdgeKind::relatesTo));
        // Sometimes adds the opposite direction, which is allowed as a second edge but must not
        // list a node twice under "related".
        if (random() % 2) edges.push_back(edge(++edgeNumber, other * 3, i * 3, EdgeKind::relatesTo));
      }
    }
    std::vector<NodeCategory> categories;
    if (random() % 2) categories.push_back({"Risk", PaletteColour::red, "bad/worse"});
    SceneGraph graph(nodes, edges, categories);
    // Counting starts at v1 because validation refuses v0 as a ref.
    SceneDocument document(graph, "Project", "v" + std::to_string(1 + round));

    // The whole document is built in one pass; the entry functions ask the graph node by node.
    EXPECT_EQ(document.nodes, SceneDocument::entries(nodesInDrawOrder(graph), graph));
    // The draw order can be worked out beforehand and passed in. It has to be updated from the
    // graph first, and the entries must equal those made without it.
    DrawOrder order;
    order.update(graph);
    EXPECT_EQ(document.nodes, SceneDocument::entries(nodesInDrawOrder(graph), graph, order));
    std::vector<Edge> all;
    for (const auto& [id, e] : graph.edges()) all.push_back(e);
    // Reverses the order in which the graph hands out its edges, so the match below depends on
    // entries() sorting them.
    std::reverse(all.begin(), all.end());
    EXPECT_EQ(document.edges, SceneDocument::entries(all, graph));

    std::string written;
    SceneDocument::write(written, graph, "Project", document.ref);
    EXPECT_EQ(written, document.encoded(false));
    for (bool pretty : {false, true}) {
      EXPECT_EQ(document.encoded(pretty), writeJSONForAgents(document.toJSON(), pretty));
      SceneDocument decoded;
      ASSERT_NO_THROW(decoded = SceneDocument::decode(document.encoded(pretty)));
      // Compares numbers exactly, so each rounded position, size and scale must be written with
      // enough digits to be read back as the same double.
      EXPECT_EQ(decoded, document);
    }
  }
}

// Strictness differs by level: the top level, node entries and edge entries refuse unknown keys,
// while position and counts ignore them. Names are case-sensitive, so "Title" is unknown even
// though "title" exists.
TEST(SceneDocumentDecode, UnknownKeysAreRefusedWhereTheRecordIsStrict) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"top level, before any field is read",
       [](Json& j) {
         j["version"] = 2;
         // With "format" gone as well there are two errors. The unknown key must be the one
         // reported; a complaint about the missing key would be a DecodingError, which
         // invalidDescription doesn't catch.
         j.erase("format");
       },
       "unknown key \"version\""},
      {"inside a node entry", [](Json& j) { j["nodes"][1]["Title"] = "x"; }, "unknown key \"Title\""},
      {"inside a connection entry", [](Json& j) { j["edges"][0]["label"] = "x"; }, "unknown key \"label\""},
      {"inside position: ignored", [](Json& j) { j["nodes"][0]["position"]["z"] = 1; }, "(passed)"},
      {"inside counts: ignored", [](Json& j) { j["counts"]["categories"] = 1; }, "(passed)"},
      {"null optional: absent", [](Json& j) { j["nodes"][0]["icon"] = nullptr; }, "(passed)"},
      {"unknown colour: taken as it stands", [](Json& j) { j["nodes"][0]["colour"] = "magenta"; }, "(passed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed anew for each case, so one case's edits don't reach the next.
    Json json = parseJSON(fixtureJSON);
    c.change(json);
    std::string text = json.dump();
    EXPECT_EQ(invalidDescription([&] { SceneDocument::decode(text); }), c.expected);
  }
}

// These failures come from the JSON reader and are of type DecodingError, apart from
// SceneDocument::Invalid, which reports unknown keys and broken rules. Callers that handle both
// have to catch both.
TEST(SceneDocumentDecode, ReaderErrorsForMissingKeysWrongTypesAndBadJSON) {
  Json missing = parseJSON(fixtureJSON);
  missing["nodes"][0].erase("stack");
  EXPECT_THROW(SceneDocument::decode(missing.dump()), DecodingError);
  Json wrongType = parseJSON(fixtureJSON);
  wrongType["nodes"][0]["placedByUser"] = "yes";
  try {
    SceneDocument::decode(wrongType.dump());
    // Reached only if decoding accepts the wrong type. The checks in the handler would otherwise
    // be skipped silently.
    FAIL();
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
    // The path names the array index and the key, so a message can point to one value within a
    // long document.
    EXPECT_EQ(codingPathText(error.codingPath), "nodes[0].placedByUser");
  }
  EXPECT_THROW(SceneDocument::decode("{\"format\":"), DecodingError);
  // An array has no keys to compare, so this is a reader error and not an Invalid.
  EXPECT_THROW(rejectUnknownKeys(JSONReader(Json::array()), {"a"}), DecodingError);
}

TEST(SceneDocumentDecode, RejectUnknownKeysAcceptsExactlyTheAllowedKeys) {
  Json object = {{"a", 1}, {"b", 2}};
  // The allowed list is an upper bound: "c" is permitted but absent, and that is fine. Missing
  // keys have to be noticed elsewhere.
  EXPECT_NO_THROW(rejectUnknownKeys(JSONReader(object), {"a", "b", "c"}));
  EXPECT_EQ(invalidDescription([&] { rejectUnknownKeys(JSONReader(object), {"a", "B"}); }), "unknown key \"b\"");
  SceneDocument::Invalid invalid("unknown key \"b\"");
  EXPECT_EQ(localizedDescription(invalid), "unknown key \"b\"");
}

// ---- Validation ----

TEST(SceneDocumentValidate, ChecksInOrderWithTheirTexts) {
  using E = SceneDocument::EdgeEntry;
  // The number at the start of a case name is the position of its check. Validation stops at the
  // first failure, so the expected text shows which check ran first, and a change that breaks a
  // rule with a lower number would hide the one under test.
  struct Case {
    const char* name;
    std::function<void(SceneDocument&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"valid", [](SceneDocument&) {}, "(passed)"},
      {"1 format with a trailing blank", [](SceneDocument& d) { d.format = "quillmere.scene "; },
       "format is quillmere.scene , expected quillmere.scene"},
      {"1 before 2", [](SceneDocument& d) { d.format = "x", d.formatVersion = 2; }, "format is x, expected quillmere.scene"},
      {"2 version", [](SceneDocument& d) { d.formatVersion = 2; }, "unsupported formatVersion 2"},
      {"3 v0", [](SceneDocument& d) { d.ref = "v0"; }, "ref v0 is not like v1"},
      {"3 capital V", [](SceneDocument& d) { d.ref = "V3"; }, "ref V3 is not like v1"},
      {"3 bare number", [](SceneDocument& d) { d.ref = "3"; }, "ref 3 is not like v1"},
      {"3 leading zero passes", [](SceneDocument& d) { d.ref = "v07"; }, "(passed)"},
      {"3 v12 passes", [](SceneDocument& d) { d.ref = "v12"; }, "(passed)"},
      {"4 leading zero handle", [](SceneDocument& d) { d.nodes[1].handle = "n03"; }, "n03 is not a handle like n7"},
      {"5 repeated handle on the second", [](SceneDocument& d) { d.nodes[1].handle = "n1"; }, "n1 appears twice"},
      {"6 shape as written", [](SceneDocument& d) { d.nodes[0].shape = "Circle"; }, "n1 has unknown shape Circle"},
      {"7 node creator", [](SceneDocument& d) { d.nodes[2].createdBy = "Agent"; }, "n3 has unknown createdBy Agent"},
      {"8 diamond detail", [](SceneDocument& d) { d.nodes[2].detail = "x"; }, "n3 is a diamond but has detail text"},
      {"4-8 entry by entry", [](SceneDocument& d) {
         // The first node breaks check 7 and the second check 4. The first node's message wins, so
         // checks 4 to 8 are completed for one node before the next is looked at.
         d.nodes[0].createdBy = "x";
         d.nodes[1].handle = "7";
       },
       "n1 has unknown createdBy x"},
      {"9 node count", [](SceneDocument& d) { d.counts.nodes = 4; }, "counts don't match"},
      {"9 edge count", [](SceneDocument& d) { d.counts.edges = 1; }, "counts don't match"},
      {"10 repeated stack", [](SceneDocument& d) { d.nodes[2].stack = 2; }, "stack ranks must be 1\u20263, each once"},
      {"10 stack beyond n", [](SceneDocument& d) { d.nodes[2].stack = 4; }, "stack ranks must be 1\u20263, each once"},
      {"10 stack zero", [](SceneDocument& d) { d.nodes[0].stack = 0; }, "stack ranks must be 1\u20263, each once"},
      {"11 edge creator", [](SceneDocument& d) { d.edges[1].createdBy = ""; }, "edge has unknown createdBy "},
      {"12 child-of with from", [](SceneDocument& d) { d.edges[0].from = "n1"; },
       "a child-of edge needs exactly child and parent"},
      {"12 child-of without parent", [](SceneDocument& d) { d.edges[0].parent.reset(); },
       "a child-of edge needs exactly child and parent"},
      {"13 relates-to with child", [](SceneDocument& d) { d.edges[1].child = "n1"; },
       "a relates-to edge needs exactly from and to"},
      {"14 unknown type", [](SceneDocument& d) { d.edges[0].type = "parent-of"; }, "unknown edge type parent-of"},
      {"15 missing end", [](SceneDocument& d) { d.edges[1].to = "n9"; }, "edge refers to missing node n9"},
      {"15 first missing end", [](SceneDocument& d) {
         // Both ends are missing, and the message names n8: from is looked up before to.
         d.edges[1].from = "n8";
         d.edges[1].to = "n9";
       },
       "edge refers to missing node n8"},
      {"16 self loop", [](SceneDocument& d) { d.edges[1].to = "n2"; }, "n2 is connected to itself"},
      {"17 repeated child-of", [](SceneDocument& d) {
         // The text differs from the first edge's, yet it counts as a repeat, because the ends
         // decide and not the text.
         d.edges.push_back(E::childOf("n2", "n1", "again", "user"));
         // Keeps check 9 satisfied; otherwise the count mismatch would be reported before the
         // repeated edge is reached.
         d.counts.edges = 3;
       },
       "edge n2\u2013n1 appears twice"},
      {"17 both directions of relates-to pass", [](SceneDocument& d) {
         // The related lists need no change, since n2 and n3 already name each other and a second
         // edge between them adds nothing.
         d.edges.push_back(E::relatesTo("n3", "n2", "", "user"));
         d.counts.edges = 3;
       },
       "(passed)"},
      {"18 parent listed twice", [](SceneDocument& d) { d.nodes[1].parents = {"n1", "n1"}; },
       "n2's parents, children or related don't match the edges"},
      {"18 missing child", [](SceneDocument& d) { d.nodes[0].children.clear(); },
       "n1's parents, children or related don't match the edges"},
      {"18 one-sided related", [](SceneDocument& d) { d.nodes[2].related.clear(); },
       "n3's parents, children or related don't match the edges"},
      {"19 root missing", [](SceneDocument& d) { d.roots = {"n1"}; }, "roots must be exactly the nodes without parents"},
      {"19 root repeated", [](SceneDocument& d) { d.roots = {"n1", "n3", "n3"}; },
       "roots must be exactly the nodes without parents"},
      {"19 roots in any order", [](SceneDocument& d) { d.roots = {"n3", "n1"}; }, "(passed)"},
      {"no nodes: stack check skipped", [](SceneDocument& d) {
         // Everything that refers to nodes has to go as well, or a later check would fail. With no
         // nodes there is no range of ranks to require, and the document is valid.
         d.nodes.clear();
         d.edges.clear();
         d.roots.clear();
         d.counts = {0, 0};
       },
       "(passed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case, since the change is made in place.
    SceneDocument document = handMadeDocument();
    c.change(document);
    EXPECT_EQ(invalidDescription([&] { document.validate(); }), c.expected);
  }
}

// ---- Schema ----

TEST(SceneDocumentSchema, StructureAndKeyOrder) {
  using Ordered = nlohmann::ordered_json;
  // ordered_json keeps the keys as they stand in the text, while the library's default type sorts
  // them and would make the order checks below meaningless.
  Ordered schema = Ordered::parse(SceneDocument::jsonSchema);
  // Parsing and writing again must give the same bytes, which also rules out a trailing line break
  // in the schema text.
  EXPECT_EQ(schema.dump(2), SceneDocument::jsonSchema);  // two-space indentation, nothing else

  auto keys = [](const Ordered& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys(schema), (Keys{"$schema", "title", "description", "type", "additionalProperties", "required",
                               "properties", "$defs"}));
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["title"], "Quillmere scene");
  EXPECT_EQ(schema["additionalProperties"], false);
  EXPECT_EQ(schema["required"], Ordered({"format", "formatVersion", "project", "ref", "coordinates", "counts",
                                         "roots", "nodes", "edges"}));
  // "categories" is a known property but missing from the required list above, in keeping with a
  // graph without categories writing no such key.
  EXPECT_EQ(keys(schema["properties"]), (Keys{"format", "formatVersion", "project", "ref", "coordinates", "counts",
                                              "roots", "nodes", "edges", "categories"}));
  EXPECT_EQ(schema["properties"]["formatVersion"]["const"], 1);
  EXPECT_EQ(schema["properties"]["ref"]["pattern"], "^v[1-9][0-9]*$");
  EXPECT_EQ(keys(schema["properties"]["counts"]), (Keys{"type", "additionalProperties", "required", "properties"}));
  EXPECT_EQ(keys(schema["properties"]["roots"]), (Keys{"type", "items", "description"}));
  EXPECT_EQ(schema["properties"]["categories"]["items"]["properties"]["colour"]["$ref"], "#/$defs/colour");

  EXPECT_EQ(keys(schema["$defs"]), (Keys{"handle", "creator", "colour", "node", "edge"}));
  // Follows the spelling handleNumber accepts: n0 and n07 are excluded, n10 is allowed.
  EXPECT_EQ(schema["$defs"]["handle"]["pattern"], "^n[1-9][0-9]*$");
  EXPECT_EQ(schema["$defs"]["colour"]["enum"],
            Ordered({"blue", "green", "orange", "purple", "pink", "teal", "red", "yellow"}));
  const Ordered& node = schema["$defs"]["node"];
  EXPECT_EQ(keys(node), (Keys{"type", "additionalProperties", "required", "properties"}));
  // Of the 18 properties listed below, five may be missing: icon, category, colour, format and
  // agentName. The fixture's n4 has exactly the 13 others. A new optional member therefore changes
  // the property list but not this number.
  EXPECT_EQ(node["required"].size(), 13u);
  EXPECT_EQ(keys(node["properties"]),
            (Keys{"handle", "shape", "title", "detail", "icon", "category", "colour", "format", "position", "size",
                  "scale", "stack", "placedByUser", "createdBy", "agentName", "parents", "children", "related"}));
  EXPECT_EQ(keys(node["properties"]["position"]),
            (Keys{"type", "additionalProperties", "required", "properties", "description"}));
  EXPECT_EQ(node["properties"]["shape"]["enum"], Ordered({"rectangle", "circle", "diamond"}));
  EXPECT_EQ(node["properties"]["scale"]["exclusiveMinimum"], 0);
  EXPECT_EQ(node["properties"]["stack"]["description"], "Draw order, 1 = bottom.");

  // The two branches demand different constants for "type", which the child-of branch also lists
  // as required, so an edge can't match both.
  const Ordered& branches = schema["$defs"]["edge"]["oneOf"];
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_EQ(branches[0]["properties"]["type"]["const"], "child-of");
  EXPECT_EQ(branches[1]["properties"]["type"]["const"], "relates-to");
  EXPECT_EQ(keys(branches[1]), (Keys{"type", "additionalProperties", "required", "properties"}));
  EXPECT_EQ(keys(branches[1]["properties"]), (Keys{"type", "from", "to", "text", "createdBy", "agentName"}));
  // agentName is left out here although it is a known property, because edges made by the user
  // don't have one.
  EXPECT_EQ(branches[0]["required"], Ordered({"type", "child", "parent", "text", "createdBy"}));
}
