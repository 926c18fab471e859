// The scene outline: header, categories, the depth-first hierarchy with nodes written once,
// relates-to lines, and texts flattened to one line.
#include <gtest/gtest.h>

#include "Agent/Document/SceneOutline.hpp"

using namespace quillmere;

namespace {

using Entry = SceneDocument::NodeEntry;
using EdgeEntry = SceneDocument::EdgeEntry;

// Defaults describe a plain node: an outline line for "rectangle" carries no glyph, and createdBy
// "user" gives no agent mark, so entry("n1", "A") prints as just "n1 A". A test sets detail,
// category or another creator afterwards.
Entry entry(std::string handle, std::string title, std::vector<std::string> parents = {},
            std::vector<std::string> children = {}, std::string shape = "rectangle") {
  Entry e;
  e.handle = std::move(handle);
  e.title = std::move(title);
  e.parents = std::move(parents);
  e.children = std::move(children);
  e.shape = std::move(shape);
  e.createdBy = "user";
  return e;
}

SceneDocument document(std::vector<Entry> nodes, std::vector<EdgeEntry> edges, std::vector<std::string> roots) {
  SceneDocument d;
  d.project = "Plan";
  d.ref = "v1";
  // The counts have to be read before the vectors are moved from below; after the moves the sizes
  // would no longer be dependable. A test that wants a header at odds with its content overwrites
  // counts later.
  d.counts = {static_cast<std::int64_t>(nodes.size()), static_cast<std::int64_t>(edges.size())};
  d.nodes = std::move(nodes);
  d.edges = std::move(edges);
  d.roots = std::move(roots);
  return d;
}

// The number becomes the last 12 hex digits, zero-padded, so nodeID(10) ends in 00000000000a. The
// text is always 36 characters plus the terminator, which fits the buffer, and it parses as a
// UUID, so the result is dereferenced without a check.
NodeID nodeID(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "0000000a-0000-4000-8000-%012x", n);
  return NodeID(*UUID::parse(text));
}

// One number serves as both id and handle, which lets graphEdge name its ends by the same small
// numbers that show up as n1, n2 in the outline.
Node graphNode(int handle, NodeShape shape, std::string title, std::string detail = "") {
  return Node::make(nodeID(handle), NodeHandle(handle), shape, NodeGeometry{{0, 0}, 1}, std::move(title),
                    std::move(detail), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                    Date{0}, ChangeOrigin::user, std::nullopt);
}

// The prefix differs from that of nodeID, so edge 1 and node 1 have different UUIDs. For a childOf
// edge the source is the child and the target the parent.
Edge graphEdge(int id, int source, int target, EdgeKind kind, std::string label = "") {
  char text[40];
  std::snprintf(text, sizeof text, "0000000e-0000-4000-8000-%012x", id);
  Edge e;
  e.id = EdgeID(*UUID::parse(text));
  e.source = nodeID(source);
  e.target = nodeID(target);
  e.kind = kind;
  e.label = std::move(label);
  return e;
}

}  // namespace

// Covers the whole path from graph to text. Hiring has two parents, so it is written under n2,
// where the walk meets it first, with a note naming n3, and is left out below n3. Under n2 the
// relates-to line comes before the children.
TEST(SceneOutline, WorkedExampleFromAGraph) {
  Node budget = graphNode(2, NodeShape::roundedRect, "Budget");
  budget.category = "Risk";
  Node goNoGo = graphNode(3, NodeShape::diamond, "Go/no-go");
  goNoGo.createdBy = ChangeOrigin::agent;
  SceneGraph graph({graphNode(1, NodeShape::circle, "Launch", "Q3 target"), budget, goNoGo,
                    graphNode(4, NodeShape::roundedRect, "Hiring")},
                   {graphEdge(1, 2, 1, EdgeKind::childOf, "needs sign-off"), graphEdge(2, 3, 1, EdgeKind::childOf),
                    graphEdge(3, 4, 2, EdgeKind::childOf), graphEdge(4, 4, 3, EdgeKind::childOf),
                    graphEdge(5, 2, 3, EdgeKind::relatesTo, "depends")},
                   {NodeCategory{"Risk", PaletteColour::red, "things that could go wrong"}});
  EXPECT_EQ(SceneOutline::text(SceneDocument(graph, "Plan", "v2")),
            "Plan \u2014 v2 \u2014 4 nodes, 5 connections\n"
            "Categories: Risk (red) \u2014 things that could go wrong\n"
            "n1 \u25CB Launch \u2014 Q3 target\n"
            "  n2 Budget {Risk}  [needs sign-off]\n"
            "    \u2194 n3 Go/no-go  [depends]\n"
            "    n4 Hiring  (also under n3)\n"
            "  n3 \u25C7 Go/no-go \u00B7agent");
}

TEST(SceneOutline, HeaderCountsAndCategories) {
  EXPECT_EQ(SceneOutline::text(document({}, {}, {})), "Plan \u2014 v1 \u2014 0 nodes, 0 connections");

  // Two nodes are listed but the counts below say one, which brings out the singular "1 node, 1
  // connection" and shows that the header does not count the entries itself.
  SceneDocument one = document({entry("n1", "A"), entry("n2", "B")}, {EdgeEntry::relatesTo("n1", "n2", "", "user")},
                               {"n1", "n2"});
  one.counts = {1, 1};  // the header repeats the counts as given
  one.categories = std::vector<NodeCategory>{{"Risk", PaletteColour::red, ""},
                                             {"Idea", PaletteColour::teal, "first\n  second"}};
  // Risk has an empty meaning and so gets no dash. The line break in Idea's meaning, together with
  // the indentation after it, becomes " / ".
  EXPECT_EQ(SceneOutline::text(one),
            "Plan \u2014 v1 \u2014 1 node, 1 connection\n"
            "Categories: Risk (red); Idea (teal) \u2014 first / second\n"
            "n1 A\n"
            "  \u2194 n2 B\n"
            "n2 B");
}

TEST(SceneOutline, NodeLines) {
  struct Case {
    const char* name;
    Entry node;
    std::string expected;
  };
  Entry untitled = entry("n1", "", {}, {}, "circle");
  // Only a title that is empty as stored is replaced by "(untitled)". This one is not empty, so it
  // is flattened to nothing and the line ends in the space after the handle.
  Entry blankTitle = entry("n1", " \t ");
  Entry detailed = entry("n1", "Plan", {}, {}, "circle");
  // The CR LF pair counts as one break, the tab after it is trimmed, the three spaces shrink to
  // one, and U+2028 separates lines just as a newline does.
  detailed.detail = "first line\r\n\tsecond   line\u2028third";
  Entry categorised = entry("n1", "T");
  categorised.category = "Risk\nHigh";
  categorised.createdBy = "agent";
  Entry diamond = entry("n1", "Decide", {}, {}, "diamond");
  const Case cases[] = {
      {"untitled", untitled, "n1 \u25CB (untitled)"},
      {"whitespace-only title flattens to nothing", blankTitle, "n1 "},
      {"multi-line detail", detailed, "n1 \u25CB Plan \u2014 first line / second line / third"},
      {"category and agent mark", categorised, "n1 T {Risk / High} \u00B7agent"},
      {"diamond glyph", diamond, "n1 \u25C7 Decide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = SceneOutline::text(document({c.node}, {}, {"n1"}));
    // Drops the header up to the first newline, so a case states only its node line.
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.expected);
  }
}

TEST(SceneOutline, MultiParentNodeIsWrittenOnceWithItsSubtree) {
  // n1 has children n2 and n3; n4 is a child of both and has a child n5; the root list names n2
  // again and a handle without an entry.
  SceneDocument d = document(
      {entry("n1", "Root", {}, {"n2", "n3"}), entry("n2", "Left", {"n1"}, {"n4"}), entry("n3", "Right", {"n1"}, {"n4"}),
       entry("n4", "Shared", {"n3", "n2"}, {"n5"}), entry("n5", "Leaf", {"n4"})},
      {EdgeEntry::childOf("n2", "n1", "", "user"), EdgeEntry::childOf("n3", "n1", "", "user"),
       EdgeEntry::childOf("n4", "n2", "   ", "user"), EdgeEntry::childOf("n4", "n3", "via right", "user"),
       EdgeEntry::childOf("n5", "n4", "", "user")},
      {"n1", "n9", "n2"});
  // The label of n4's edge to n2 is three spaces: not empty, so brackets are printed, but
  // flattened to nothing inside them. "via right" does not appear, since only the label of the
  // parent a node is written under is shown.
  EXPECT_EQ(SceneOutline::text(d),
            "Plan \u2014 v1 \u2014 5 nodes, 5 connections\n"
            "n1 Root\n"
            "  n2 Left\n"
            "    n4 Shared  []  (also under n3)\n"
            "      n5 Leaf\n"
            "  n3 Right");
}

TEST(SceneOutline, IndentationOfADeepChainStopsGrowing) {
  // A damaged file can hold a chain a million levels deep; its outline must stay linear in size.
  constexpr int depth = 20000;
  std::vector<Entry> nodes;
  std::vector<EdgeEntry> edges;
  for (int i = 1; i <= depth; ++i) {
    std::string handle = "n" + std::to_string(i);
    // Parent and child lists are filled to agree with the edges, so n2 names n1 as parent and n3
    // as child; the first node has no parent and the last no child.
    nodes.push_back(entry(handle, "T", i > 1 ? std::vector<std::string>{"n" + std::to_string(i - 1)}
                                             : std::vector<std::string>{},
                          i < depth ? std::vector<std::string>{"n" + std::to_string(i + 1)}
                                    : std::vector<std::string>{}));
    if (i > 1) edges.push_back(EdgeEntry::childOf(handle, "n" + std::to_string(i - 1), "", "user"));
  }
  std::string text = SceneOutline::text(document(std::move(nodes), std::move(edges), {"n1"}));
  // With indentation capped at 128 spaces the longest line is about 137 bytes, under the 160
  // allowed per node. Two spaces for every level without a cap would come to roughly 400 million
  // bytes here.
  EXPECT_LT(text.size(), static_cast<std::size_t>(depth) * 160);
  // n65 sits 64 levels down, which is exactly 128 spaces; n66 would need 130 but stays at 128. The
  // n4 check shows that shallow levels still grow by two.
  EXPECT_NE(text.find("\n" + std::string(128, ' ') + "n65 T\n" + std::string(128, ' ') + "n66 T"), std::string::npos);
  EXPECT_NE(text.find("\n" + std::string(6, ' ') + "n4 T\n"), std::string::npos);
}

TEST(SceneOutline, RelatesToLinesUnderTheirStart) {
  // A relation is listed only under the node it starts from, so n2 has no line pointing back to
  // n5. n9 has no entry: its handle is printed with an empty title, which leaves three spaces
  // before the label.
  SceneDocument d = document({entry("n2", "Target"), entry("n5", "Start"), entry("n6", "")},
                             {EdgeEntry::relatesTo("n5", "n2", "a\n\nb", "user"),
                              EdgeEntry::relatesTo("n5", "n6", "", "user"),
                              EdgeEntry::relatesTo("n5", "n9", "gone", "user")},
                             {"n2", "n5", "n6"});
  EXPECT_EQ(SceneOutline::text(d),
            "Plan \u2014 v1 \u2014 3 nodes, 3 connections\n"
            "n2 Target\n"
            "n5 Start\n"
            "  \u2194 n2 Target  [a / b]\n"
            "  \u2194 n6 (untitled)\n"
            "  \u2194 n9   [gone]\n"
            "n6 (untitled)");
}

TEST(SceneOutline, OneLineHandlesEveryLineBreakKind) {
  // Runs of breaks and blank lines give a single separator, and none at either end: "\n\n  a \t  b
  // \n\t\n c " has two lines with content, "a b" and "c", and becomes "a b / c".
  const std::pair<const char*, const char*> cases[] = {
      {"a\nb", "a / b"},
      {"a\rb", "a / b"},
      {"a\r\nb", "a / b"},
      {"a\vb", "a / b"},
      {"a\fb", "a / b"},
      {"a\u0085b", "a / b"},
      {"a\u2028b", "a / b"},
      {"a\u2029b", "a / b"},
      {"\n\n  a \t  b  \n\t\n c ", "a b / c"},
      {" \t ", ""},
      {"", ""},
      {"a\u00A0 b", "a\u00A0 b"},  // a no-break space stays
      {"caf\u00E9\u2014ok", "caf\u00E9\u2014ok"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(SceneOutline::oneLine(input), expected);
  }
}
