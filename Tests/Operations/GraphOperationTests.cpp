/*
 * Holds graph operations to three promises: applying one and then its inverse gives back the same
 * graph, writing one to JSON and reading it returns an equal operation, and malformed JSON is
 * refused with a known error kind and path. The first two run over one list of samples built to
 * fit a small base graph, so that graph and that list have to change together. The stored form is
 * also compared character by character, and the reading rules come as a table of texts with either
 * the expected operation or the expected failure.
 */
#include <gtest/gtest.h>

#include "../Model/GraphTestValues.hpp"
#include "Operations/GraphOperation.hpp"

using namespace quillmere;
using namespace quillmere::testing;
using Op = GraphOperation;

namespace {

// The stored texts below spell out these same characters, so a new value has to be changed there
// too. The setEdgeLabel row also parses it as an EdgeID.
const char* kNodeText = "8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10";

// The result of fromString is dereferenced unchecked, so kNodeText must remain a text that parses.
NodeID exampleNode() { return *NodeID::fromString(kNodeText); }

// Node 1 has an icon and a colour so that the samples have something to clear and to replace. Node
// 3 has no connection, so deleting it alone leaves none pointing at a missing node.
SceneGraph baseGraph() {
  Node one = makeNode(1);
  one.icon = "database";
  one.colour = PaletteColour::green;
  return SceneGraph({one, makeNode(2), makeNode(3)}, {makeEdge(1, 2, 1, EdgeKind::childOf, "part")},
                    {{"Risk", PaletteColour::red, "may go wrong"}});
}

// One operation of every kind, each applicable to baseGraph() and changing it.
std::vector<GraphOperation> everyKind() {
  // Number 4 is not used in baseGraph(). The slash in the label and the agent fields take escaping
  // and optional values through the JSON round trip.
  Node fresh = makeNode(4, "Fresh / new");
  fresh.agentName = "Claude";
  fresh.createdBy = ChangeOrigin::agent;
  Edge relation = makeEdge(2, 3, 1, EdgeKind::relatesTo, "see also");
  // Keep the entries in the order of the Kind values, because the first test compares each
  // position with kind(). Every `from` has to be the value baseGraph() holds: setColour on node 1
  // starts at green, and its inverse must put green back.
  return {
      Op::insertNode(fresh),
      Op::deleteNode(makeNode(3)),
      Op::setGeometry(nid(2), makeNode(2).geometry, NodeGeometry{{-3.25, 1e6}, 1.5}),
      Op::setLabel(nid(2), "Node 2", "Renamed \"quoted\""),
      Op::setDetail(nid(2), "", "Line one\nline two"),
      Op::setIcon(nid(1), std::string("database"), std::nullopt),
      Op::setShape(nid(2), NodeShape::roundedRect, NodeShape::diamond),
      Op::setCategory(nid(2), std::nullopt, std::string("Risk")),
      Op::setColour(nid(1), PaletteColour::green, PaletteColour::yellow),
      Op::setFormat(nid(2), std::nullopt, NodeFormat::full),
      Op::setCategories({{"Risk", PaletteColour::red, "may go wrong"}},
                        {{"Risk", PaletteColour::red, "may go wrong"}, {"Goal", PaletteColour::teal, ""}}),
      Op::setZ(nid(2), 2, 0.125),
      Op::setUserPlaced(nid(2), false, true),
      Op::insertEdge(relation),
      Op::deleteEdge(makeEdge(1, 2, 1, EdgeKind::childOf, "part")),
      Op::setEdgeLabel(eid(1), "part", ""),
  };
}

GraphOperation read(const std::string& text) { return Op::fromJSONText(text); }

}  // namespace

TEST(GraphOperation, EveryKindAppliesAndItsInverseRestoresTheGraph) {
  const SceneGraph base = baseGraph();
  auto operations = everyKind();
  // A new kind without a sample stops the test here. Together with the position check in the loop,
  // this shows that each kind occurs exactly once.
  ASSERT_EQ(operations.size(), Op::kindCount);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const GraphOperation& op = operations[i];
    SCOPED_TRACE(op.description());
    EXPECT_EQ(static_cast<std::size_t>(op.kind()), i);
    // Every sample starts from its own copy of the base, so no operation depends on the one before
    // it.
    SceneGraph changed = base;
    changed.apply(op);
    // Without this check, a sample that changes nothing would pass the restore check below without
    // proving anything.
    EXPECT_NE(changed, base);
    EXPECT_TRUE(changed.checkInvariants());
    changed.apply(op.inverse());
    EXPECT_EQ(changed, base);
    EXPECT_TRUE(changed.checkInvariants());
    EXPECT_EQ(op.inverse().inverse(), op);
    // Holds because `from` and `to` differ in every sample, and because an insert turns into a
    // delete.
    EXPECT_NE(op.inverse(), op);
  }
}

TEST(GraphOperation, EveryKindSurvivesTheOperationLog) {
  for (const GraphOperation& op : everyKind()) {
    SCOPED_TRACE(op.description());
    std::string stored = op.storedJSON();
    EXPECT_EQ(read(stored), op);
    EXPECT_EQ(Op::fromJSON(JSONReader(op.toJSON())), op);
    // The inverse moves an absent value to the other side: the setIcon sample has no `to`, its
    // inverse no `from`, so both gaps get written and read.
    EXPECT_EQ(read(op.inverse().storedJSON()), op.inverse());
  }
}

TEST(GraphOperation, StoredTexts) {
  NodeID node = exampleNode();
  // The texts pin the stored form: keys in alphabetical order, whole numbers without a fraction
  // (120, not 120.0), a slash written as \/, an absent optional left out instead of written as
  // null, shapes as numbers and colours as names.
  struct Case {
    GraphOperation op;
    std::string text;
  } cases[] = {
      {Op::setGeometry(node, {{120, 80}, 1}, {{320, 80}, 1.5}),
       R"({"setGeometry":{"from":{"position":[120,80],"scale":1},"node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10","to":{"position":[320,80],"scale":1.5}}})"},
      {Op::setGeometry(node, {{320, 80}, 1.5}, {{120, 80}, 1}),
       R"({"setGeometry":{"from":{"position":[320,80],"scale":1.5},"node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10","to":{"position":[120,80],"scale":1}}})"},
      {Op::setIcon(node, std::string("database"), std::nullopt),
       R"({"setIcon":{"from":"database","node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10"}})"},
      {Op::setIcon(node, std::nullopt, std::nullopt), R"({"setIcon":{"node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10"}})"},
      {Op::setCategories({}, {}), R"({"setCategories":{"from":[],"to":[]}})"},
      {Op::setLabel(node, "a/b", ""), R"({"setLabel":{"from":"a\/b","node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10","to":""}})"},
      {Op::setShape(node, NodeShape::circle, NodeShape::diamond),
       R"({"setShape":{"from":0,"node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10","to":2}})"},
      {Op::setColour(node, std::nullopt, PaletteColour::blue),
       R"({"setColour":{"node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10","to":"blue"}})"},
      {Op::setZ(node, 1, 2.5), R"({"setZ":{"from":1,"node":"8f14e45f-ceea-467f-a0e6-1c3b9c2d7e10","to":2.5}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.op.storedJSON(), c.text);
    // Reading the literal text, not the output just produced, keeps a matching change in writer
    // and reader from going unnoticed.
    EXPECT_EQ(read(c.text), c.op);
  }
  // The inverse of a whole-value operation carries the identical value.
  Node n = makeNode(5);
  n.icon = "x";
  EXPECT_EQ(Op::insertNode(n).inverse(), Op::deleteNode(n));
  // The inverse exchanges `from` and `to`, so the list that was replaced by an empty one becomes
  // the target.
  EXPECT_EQ(Op::setCategories({{"A", PaletteColour::red, ""}}, {}).inverse(),
            Op::setCategories({}, {{"A", PaletteColour::red, ""}}));
}

TEST(GraphOperation, ReadingIsStrictWhereItMatters) {
  // The quotes are part of the string, so it can be spliced into the texts as a complete JSON
  // value.
  const std::string node = std::string("\"") + kNodeText + "\"";
  // Carries no icon, colour or z, so reading a node has to manage without them.
  const std::string nodeObject =
      std::string(R"({"id":)") + node +
      R"(,"handle":3,"shape":1,"geometry":{"position":[0,0],"scale":1},"label":"A","userPlaced":false,"createdAt":0})";
  // The rows show where reading is lenient: unknown keys are skipped, and a missing optional
  // equals null. Names must match exactly, so "Blue" and " full" fail. For a required value the
  // path tells two failures apart: a missing `from` is reported at setLabel, a null one at
  // setLabel.from.
  struct Case {
    std::string text;
    std::optional<GraphOperation> expected;  // absent: reading fails
    std::optional<DecodingError::Kind> failure = std::nullopt;
    std::string path = "";
  } cases[] = {
      {R"({"setIcon":{"node":)" + node + R"(,"from":null,"to":"database"}})",
       Op::setIcon(exampleNode(), std::nullopt, std::string("database"))},
      {R"({"setIcon":{"node":)" + node + R"(,"to":"database"}})",
       Op::setIcon(exampleNode(), std::nullopt, std::string("database"))},
      {R"({"note":"moved","setZ":{"node":)" + node + R"(,"from":1,"to":2,"extra":true}})",
       Op::setZ(exampleNode(), 1, 2)},
      {"{}", std::nullopt, DecodingError::Kind::typeMismatch},
      {R"({"setZ":{},"setLabel":{}})", std::nullopt, DecodingError::Kind::typeMismatch},
      {R"({"SetZ":{"node":)" + node + R"(,"from":1,"to":2}})", std::nullopt, DecodingError::Kind::typeMismatch},
      {R"([{"setZ":{}}])", std::nullopt, DecodingError::Kind::typeMismatch},
      {R"({"setZ":null})", std::nullopt, DecodingError::Kind::typeMismatch, "setZ"},
      {R"({"setLabel":{"node":)" + node + R"(,"to":"New"}})", std::nullopt, DecodingError::Kind::keyNotFound,
       "setLabel"},
      {R"({"setLabel":{"node":)" + node + R"(,"from":null,"to":"New"}})", std::nullopt,
       DecodingError::Kind::valueNotFound, "setLabel.from"},
      {R"({"setColour":{"node":)" + node + R"(,"to":"Blue"}})", std::nullopt, DecodingError::Kind::dataCorrupted,
       "setColour.to"},
      {R"({"setColour":{"node":)" + node + R"(,"to":"blue"}})",
       Op::setColour(exampleNode(), std::nullopt, PaletteColour::blue)},
      {R"({"setFormat":{"node":)" + node + R"(,"from":" full"}})", std::nullopt, DecodingError::Kind::dataCorrupted,
       "setFormat.from"},
      {R"({"setShape":{"node":)" + node + R"(,"from":0,"to":3}})", std::nullopt, DecodingError::Kind::dataCorrupted,
       "setShape.to"},
      {R"({"setShape":{"node":)" + node + R"(,"from":0,"to":2}})",
       Op::setShape(exampleNode(), NodeShape::circle, NodeShape::diamond)},
      {R"({"setZ":{"node":)" + node + R"(,"from":"1","to":2}})", std::nullopt, DecodingError::Kind::typeMismatch,
       "setZ.from"},
      {R"({"setZ":{"node":"n3","from":1,"to":2}})", std::nullopt, DecodingError::Kind::dataCorrupted, "setZ.node"},
      {R"({"insertNode":{}})", std::nullopt, DecodingError::Kind::keyNotFound, "insertNode"},
      {R"({"insertNode":{"_0":)" + nodeObject + R"(,"extra":1}})", std::nullopt},  // filled below
      {R"({"setCategories":{"from":[],"to":[]}})", Op::setCategories({}, {})},
      {R"({"setCategories":{"from":[],"to":[{"name":"A","colour":"Red","meaning":""}]}})", std::nullopt,
       DecodingError::Kind::dataCorrupted, "setCategories.to[0].colour"},
      {R"({"setEdgeLabel":{"edge":)" + node + R"(,"from":"","to":"x"}})",
       Op::setEdgeLabel(*EdgeID::fromString(kNodeText), "", "x")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Matches only the insertNode row, since the setZ row has "extra":true. Another row containing
    // this exact text would have its expected value overwritten.
    if (c.text.find("\"extra\":1") != std::string::npos) {
      // The node is read on its own first, so the row checks that wrapping it under _0 beside an
      // unknown key yields the same node.
      Json value = parseJSON(nodeObject);
      c.expected = Op::insertNode(Node::fromJSON(JSONReader(value)));
    }
    if (c.expected) {
      EXPECT_EQ(read(c.text), *c.expected);
      continue;
    }
    try {
      read(c.text);
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "read";
    } catch (const DecodingError& e) {
      // `failure` is an optional, and an empty one equals no kind, so a row that expects an error
      // must name it.
      EXPECT_EQ(e.kind, c.failure);
      EXPECT_EQ(codingPathText(e.codingPath), c.path);
    }
  }
}

TEST(GraphOperation, CaseKeyCountMessage) {
  // The third text has exactly one key and still gets this message, because only keys that name an
  // operation kind count. That is also why "note" beside setZ is accepted above.
  for (const char* text : {"{}", R"({"setZ":{},"setLabel":{}})", R"({"note":1})"}) {
    SCOPED_TRACE(text);
    try {
      read(text);
      FAIL();
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind, DecodingError::Kind::typeMismatch);
      EXPECT_EQ(e.description, "Invalid number of keys found, expected one.");
    }
  }
  // The path is that of the operation object, wherever it sits.
  Json nested = parseJSON(R"({"ops":[{"a":1}]})");
  try {
    Op::fromJSON(JSONReader(nested)["ops"].elements()[0]);
    FAIL();
  } catch (const DecodingError& e) {
    // The path ends at the array element and leaves out the unknown key "a".
    EXPECT_EQ(codingPathText(e.codingPath), "ops[0]");
  }
}
