#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Agent/Server/MCPServer.hpp"
#include "Agent/Tools/NewNode.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Platform/JSON.hpp"

using namespace quillmere;
using AgentTools::NewNode;

namespace {

NewNode read(std::string_view text) {
  Json value = parseJSON(text);
  return NewNode::fromJSON(JSONReader(value));
}

std::vector<NewNode> readList(std::string_view text) {
  Json value = parseJSON(text);
  return NewNode::listFromJSON(JSONReader(value));
}

// The text of whatever the call throws, marked by its kind.
std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const SceneDocument::Invalid& error) {
    return "invalid: " + error.description();
  } catch (const AgentError& error) {
    return "refused: " + error.description();
  } catch (const DecodingError& error) {
    return "decoding: " + codingPathText(error.codingPath);
  }
  return "<read>";
}

// A chain of `levels` nodes, each the only child of the one before: {"title":"1","children":[…]}.
std::string chain(std::size_t levels, std::size_t extraTopLevel = 0) {
  std::string text;
  text.reserve(levels * 40);
  for (std::size_t i = 0; i + 1 < levels; ++i) text += R"({"title":"t","children":[)";
  text += R"({"title":"leaf"})";
  for (std::size_t i = 0; i + 1 < levels; ++i) text += "]}";
  std::string list = "[" + text;
  for (std::size_t i = 0; i < extraTopLevel; ++i) list += R"(,{"title":"x"})";
  return list + "]";
}

}  // namespace

// MARK: - JSON form

TEST(NewNodeTest, ReadsAndWritesOnlyWhatIsPresent) {
  struct Case {
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      {R"({"title":"Goal"})", R"({"title":"Goal"})"},
      {R"({"title":"Goal","detail":null,"icon":null})", R"({"title":"Goal"})"},
      {R"({"title":"Goal","children":[],"related":[]})", R"({"children":[],"related":[],"title":"Goal"})"},
      {R"({"key":"k","title":"A/B","children":[{"title":"C","text":"funds","related":["k","n7"]}]})",
       R"({"children":[{"related":["k","n7"],"text":"funds","title":"C"}],"key":"k","title":"A\/B"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    NewNode node = read(c.input);
    EXPECT_EQ(writeJSONStored(node.toJSON()), c.written);
    // What the project store writes reads back as the same request.
    EXPECT_EQ(read(writeJSONStored(node.toJSON())), node);
  }
  NewNode titleOnly = read(R"({"title":"Goal"})");
  EXPECT_FALSE(titleOnly.detail || titleOnly.shape || titleOnly.icon || titleOnly.category || titleOnly.colour ||
               titleOnly.format || titleOnly.text || titleOnly.related || titleOnly.children || titleOnly.key);
}

TEST(NewNodeTest, EveryFieldRoundTrips) {
  NewNode node("Plan", "why", "circle", "rocket", "Risks", "blue", "full", "funds", std::vector<std::string>{"n2"},
               std::vector<NewNode>{NewNode("Child")}, "plan");
  EXPECT_EQ(read(writeJSONStored(node.toJSON())), node);
  EXPECT_EQ(writeJSONStored(node.toJSON()),
            R"({"category":"Risks","children":[{"title":"Child"}],"colour":"blue","detail":"why","format":"full",)"
            R"("icon":"rocket","key":"plan","related":["n2"],"shape":"circle","text":"funds","title":"Plan"})");
}

TEST(NewNodeTest, Equality) {
  NewNode plain("Caf\u00e9");
  EXPECT_EQ(plain, NewNode("Cafe\u0301"));  // canonically equivalent titles
  NewNode related = plain;
  related.related = std::vector<std::string>{};
  EXPECT_NE(plain, related);  // absent and empty lists differ
  NewNode withChildren = plain;
  withChildren.children = std::vector<NewNode>{NewNode("a")};
  NewNode otherChildren = plain;
  otherChildren.children = std::vector<NewNode>{NewNode("b")};
  EXPECT_NE(withChildren, otherChildren);
}

// MARK: - Strict reading

TEST(NewNodeTest, RefusalsNameTheirPlace) {
  const std::string allowed =
      ". Allowed keys: title, detail, shape, icon, category, colour, format, text, related, children, key.";
  struct Case {
    const char* input;
    bool list;
    std::string expected;
  };
  const Case cases[] = {
      {R"([{"title":"a","colour":"red","Title":"b"}])", true, "invalid: nodes[0]: unknown key \"Title\"" + allowed},
      {R"([{"title":"a"},{"title":"b","children":[{"title":"c"},{"title":"d","key ":"x"}]}])", true,
       "invalid: nodes[1].children[1]: unknown key \"key \"" + allowed},
      {R"({"title":"a","parent":"n1"})", false, "invalid: nodes: unknown key \"parent\"" + allowed},
      // The reader's own errors keep their position; the caller words them.
      {R"([{"detail":"no title"}])", true, "decoding: [0]"},
      {R"([{"title":null}])", true, "decoding: [0].title"},
      {R"([{"title":"a","related":["n1",7]}])", true, "decoding: [0].related[1]"},
      {R"([{"title":"a","children":["b"]}])", true, "decoding: [0].children[0]"},
      {R"([{"title":"a","children":{"title":"b"}}])", true, "decoding: [0].children"},
      {R"([{"title":"a","shape":3}])", true, "decoding: [0].shape"},
      {R"({"title":"a"})", true, "decoding: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(failure([&] { c.list ? (void)readList(c.input) : (void)read(c.input); }), c.expected);
  }
}

// MARK: - Nesting while reading

TEST(NewNodeTest, NestingIsBoundedWhileReading) {
  struct Case {
    std::size_t levels;
    std::size_t extraTopLevel;
    std::string expected;
  };
  const Case cases[] = {
      {12, 0, "<read>"},
      {13, 0, "refused: children nest 13 levels deep; the limit is 12. Nothing was added."},
      // Reading judges depth as it meets it; a request too large as well is refused for its size,
      // as planning it would be, with every node counted (13 in the chain and the others).
      {12, 188, "<read>"},
      {13, 187, "refused: children nest 13 levels deep; the limit is 12. Nothing was added."},
      {13, 188, "refused: That's 201 nodes; add at most 200 per call. Nothing was added."},
      {5000, 300, "refused: That's 5300 nodes; add at most 200 per call. Nothing was added."},
      {50000, 0, "refused: That's 50000 nodes; add at most 200 per call. Nothing was added."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    std::string text = chain(c.levels, c.extraTopLevel);
    EXPECT_EQ(failure([&] { readList(text); }), c.expected);
  }
  // One requested node read on its own (a stored node suggestion) is bounded the same way.
  std::string single = chain(50000);
  std::string_view inner(single);
  inner.remove_prefix(1);
  inner.remove_suffix(1);
  EXPECT_EQ(failure([&] { read(inner); }),
            "refused: That's 50000 nodes; add at most 200 per call. Nothing was added.");
}

TEST(NewNodeTest, ErrorsBeforeTheDeepBranchComeFirst) {
  std::string text = R"([{"title":"a","colour":"red","bad":1},)" + chain(40).substr(1);
  EXPECT_EQ(failure([&] { readList(text); }),
            "invalid: nodes[0]: unknown key \"bad\". Allowed keys: title, detail, shape, icon, category, colour, "
            "format, text, related, children, key.");
}

// Copying a parsed value recurses once per level, so the server refuses deep lines before parsing.
TEST(NewNodeTest, DeepRequestThroughTheServerDoesNotCrash) {
  // Whatever the tool layer answers, the server answers with one line.
  std::string nodes = chain(50000);
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_nodes","arguments":{"nodes":)" +
                     nodes + "}}}";
  MCPServer server([](std::optional<std::string>, const std::vector<std::filesystem::path>&) {
    return AgentEnvironment{};
  });
  std::optional<std::string> reply = server.handle(line);
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find("\"id\":1"), std::string::npos);
}

// add_nodes as the assistant meets it: a request both too large and too deep reports its size.
TEST(NewNodeTest, SizeBeforeDepthThroughTheServer) {
  MCPServer server([](std::optional<std::string>, const std::vector<std::filesystem::path>&) {
    return AgentEnvironment{};
  });
  auto call = [&](const std::string& nodes) {
    std::optional<std::string> reply = server.handle(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_nodes","arguments":{"nodes":)" + nodes +
        "}}}");
    return reply ? *reply : std::string("<no reply>");
  };
  EXPECT_NE(call(chain(13, 188)).find("That's 201 nodes; add at most 200 per call. Nothing was added."),
            std::string::npos);
  EXPECT_NE(call(chain(13, 187)).find("children nest 13 levels deep; the limit is 12. Nothing was added."),
            std::string::npos);
}
