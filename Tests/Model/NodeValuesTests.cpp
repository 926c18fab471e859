/*
 * Checks how nodes and connections are read from JSON, written back and compared. The node tests
 * start from one small valid JSON object and add or replace a key, so that each case differs from
 * a readable node in little more than the point under test. Reading supplies defaults for absent
 * optional keys, and reading what was written must give an equal value.
 */
#include <gtest/gtest.h>

#include "Model/Graph.hpp"
#include "Model/ProjectMetadata.hpp"

using namespace quillmere;

namespace {
const char* kID = "00000000-0000-4000-8000-000000000001";

Node readNode(const std::string& json) {
  Json value = parseJSON(json);
  return Node::fromJSON(JSONReader(value));
}

// `extra` goes in just before the closing brace, so it must be empty or begin with a comma.
std::string nodeJSON(const std::string& extra) {
  return std::string(R"({"id":")") + kID +
         R"(","handle":12,"shape":1,"geometry":{"position":[1.5,-2],"scale":1},"label":"A",)"
         R"("userPlaced":false,"createdAt":10.25)" +
         extra + "}";
}
}  // namespace

TEST(Node, JSONDefaultsForAbsentKeys) {
  Node n = readNode(nodeJSON(""));
  EXPECT_EQ(n.detail, "");
  EXPECT_FALSE(n.icon || n.category || n.colour || n.format || n.agentName);
  EXPECT_EQ(n.createdBy, ChangeOrigin::user);
  // The JSON has no z, so the handle number 12 is used. Node::make does the same below, giving 3
  // for handle 3.
  EXPECT_EQ(n.z, 12);
  EXPECT_EQ(n.geometry.position, (Point{1.5, -2}));
  EXPECT_EQ(n.createdAt, Date{10.25});
  Node made = Node::make(n.id, NodeHandle(3), NodeShape::circle, {}, "", "", {}, {}, {}, {}, std::nullopt, false,
                         {}, ChangeOrigin::user, {});
  EXPECT_EQ(made.z, 3);
}

// A name that is not known reads as no value instead of making the whole node unreadable, and so
// does null. Case and leading spaces are ignored, but a trailing newline is not.
TEST(Node, LenientColourAndFormat) {
  struct Case {
    const char* extra;
    std::optional<PaletteColour> colour;
    std::optional<NodeFormat> format;
  } cases[] = {
      {R"(,"colour":" Teal")", PaletteColour::teal, std::nullopt},
      {R"(,"colour":"RED")", PaletteColour::red, std::nullopt},
      {R"(,"colour":"magenta")", std::nullopt, std::nullopt},
      {R"(,"colour":"teal\n")", std::nullopt, std::nullopt},
      {R"(,"format":"FULL")", std::nullopt, NodeFormat::full},
      {R"(,"format":" outline")", std::nullopt, NodeFormat::outline},
      {R"(,"format":"bold")", std::nullopt, std::nullopt},
      {R"(,"colour":null)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Node n = readNode(nodeJSON(c.extra));
    EXPECT_EQ(n.colour, c.colour);
    EXPECT_EQ(n.format, c.format);
  }
}

// The path names the key whose value could not be read. A colour of the wrong type is an error,
// unlike an unknown colour name. The rows that stop early show the reading order, since "handle"
// is reported although the shape is absent too. In the last row the path is empty: a required key
// is missing, and that is reported for the object that lacks it.
TEST(Node, DecodingErrors) {
  struct Case {
    std::string json;
    const char* path;
  } cases[] = {
      {nodeJSON("").replace(nodeJSON("").find(R"("shape":1)"), 9, R"("shape":3)"), "shape"},
      {nodeJSON(R"(,"colour":5)"), "colour"},
      {nodeJSON(R"(,"createdBy":"User")"), "createdBy"},
      {std::string(R"({"id":"x","handle":1})"), "id"},
      {std::string(R"({"id":")") + kID + R"(","handle":0})", "handle"},
      {std::string(R"({"id":")") + kID + R"(","handle":1,"shape":0,"geometry":{"position":[0,0],"scale":1}})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      readNode(c.json);
      FAIL();
    } catch (const DecodingError& e) {
      EXPECT_EQ(codingPathText(e.codingPath), c.path);
    }
  }
}

TEST(Node, WritesOnlyPresentOptionalsAndRoundTrips) {
  Node n = readNode(nodeJSON(""));
  Json written = n.toJSON();
  // Absent optionals are left out altogether, not written as null; the keys in the next line are
  // written even when they hold a default.
  for (const char* key : {"icon", "category", "colour", "format", "agentName"}) EXPECT_FALSE(written.contains(key));
  for (const char* key : {"detail", "z", "label", "createdBy"}) EXPECT_TRUE(written.contains(key));
  EXPECT_EQ(Node::fromJSON(JSONReader(written)), n);

  n.icon = "rocket";
  n.category = "Risk";
  n.colour = PaletteColour::pink;
  n.format = NodeFormat::full;
  n.agentName = "Claude";
  n.createdBy = ChangeOrigin::agent;
  written = n.toJSON();
  EXPECT_EQ(Node::fromJSON(JSONReader(written)), n);
}

TEST(Node, EqualityIsExactButCanonicalForTexts) {
  Node a = readNode(nodeJSON(""));
  Node b = a;
  // Times have no tolerance either: a nanosecond makes two nodes different.
  b.createdAt = a.createdAt.adding(1e-9);
  EXPECT_NE(a, b);
  b = a;
  b.z += 1;
  EXPECT_NE(a, b);
  a.label = "\xC3\xA9";
  b = a;
  // The same letter as in `a`, written as e with a combining accent: other bytes, equal text.
  b.label = "e\xCC\x81";
  EXPECT_EQ(a, b);
}

TEST(Edge, JSONAndReversal) {
  Json value = parseJSON(std::string(R"({"id":")") + kID + R"(","source":")" + kID + R"(","target":")" +
                         "00000000-0000-4000-8000-000000000002" + R"(","kind":0})");
  Edge e = Edge::fromJSON(JSONReader(value));
  EXPECT_EQ(e.label, "");
  EXPECT_EQ(e.createdBy, ChangeOrigin::user);
  EXPECT_EQ(Edge::fromJSON(JSONReader(e.toJSON())), e);
  EXPECT_FALSE(e.toJSON().contains("agentName"));
  // Swaps the two ends and keeps the id, so the result still stands for the same connection.
  Edge r = e.reversed();
  EXPECT_EQ(r.source, e.target);
  EXPECT_EQ(r.target, e.source);
  EXPECT_EQ(r.id, e.id);
  // A kind outside the known values fails the read; there is no fallback as there is for a node's
  // colour.
  value["kind"] = 2;
  EXPECT_THROW(Edge::fromJSON(JSONReader(value)), DecodingError);
}
