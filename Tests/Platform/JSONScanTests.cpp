// The byte scans that look at a request line before it is parsed, and the compact echo of a value
// as written: strings and escapes must never be mistaken for structure, and numbers must come
// back digit for digit.
#include <gtest/gtest.h>

#include "Platform/JSON.hpp"

using namespace quillmere;

TEST(JSONScan, ShapeIgnoresBracketsAndCommasInStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
    std::size_t values;  // an upper bound: containers, commas and one
  };
  const Case cases[] = {
      {"", 0, 1},
      {"5", 0, 1},
      {"{}", 1, 2},
      {R"({"a":[{"b":[]}]})", 4, 5},
      {R"({"a":"[[[{{{,,,"})", 1, 2},
      {R"({"a":"\"[[[","b":[1]})", 2, 4},
      {R"({"a":"\\","b":[[1]]})", 3, 5},  // an escaped backslash does not escape the quote after it
      {"[[[]]][[]]", 3, 6},
      {"[1,2,3]", 1, 4},
      {std::string(5000, '[') + std::string(5000, ']'), 5000, 5001},
      {"[[[", 3, 4},  // not JSON: still measured
      {"]]][", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const JSONShape shape = jsonShape(c.text);
    EXPECT_EQ(shape.depth, c.depth);
    EXPECT_EQ(shape.values, c.values);
    EXPECT_EQ(jsonNestingDepth(c.text), c.depth);
  }
}

TEST(JSONScan, MemberTextIsTheLastTopLevelMemberAsWritten) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "1"},
      {R"({ "id" : 123456789012345678901234567890 , "x":1})", "123456789012345678901234567890"},
      {R"({"params":{"id":5},"method":"ping"})", std::nullopt},  // not at the top level
      {R"({"x":"\"id\":3","id":"a,b}"})", R"("a,b}")"},
      {R"({"id":1,"id":[2, {"y":"]"}]})", R"([2, {"y":"]"}])"},  // the last one counts, as in parsing
      {R"({"\u0069d":-0})", "-0"},
      {R"({"id":null})", "null"},
      {R"([{"id":1}])", std::nullopt},
      {R"({"id":7,"method":"ping","params":{"x":[1,2,)", "7"},  // cut short: its complete members
      {R"({"method":"ping","params":{"x":[1,2,)", std::nullopt},
      {R"({"id":)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<std::string_view> found = jsonMemberText(c.text, "id");
    EXPECT_EQ(found ? std::optional<std::string>(std::string(*found)) : std::nullopt, c.id);
  }
}

TEST(JSONScan, CompactTextKeepsNumbersAsWrittenAndSortsKeys) {
  struct Case {
    std::string text;
    std::string compact;
  };
  const Case cases[] = {
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-0", "-0"},
      {"1.50", "1.50"},
      {"1E2", "1E2"},
      {"-9223372036854775809", "-9223372036854775809"},
      {R"( "a\/b\u0041" )", R"("a/bA")"},
      {R"({ "b" : 1 , "a" : [ 1.0 , -0, "x" ], "a": 2e0 })", R"({"a":2e0,"b":1})"},
      {R"({"z":{"y":[],"x":{}}})", R"({"z":{"x":{},"y":[]}})"},
      {"true", "true"},
      {"null", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compactJSONText(c.text), c.compact);
  }
  for (const char* invalid : {"", "01", "[1,]", "1e999", R"({"a":1)", "\"\xff\""}) {
    SCOPED_TRACE(invalid);
    EXPECT_THROW(compactJSONText(invalid), DecodingError);
  }
}

TEST(JSONScan, ValidationAndUTF8) {
  EXPECT_TRUE(isJSON(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_FALSE(isJSON(std::string(100000, '[') + std::string(99999, ']')));
  EXPECT_FALSE(isJSON("{} {}"));
  EXPECT_TRUE(isJSON(" {\"a\":[1,2]}\t"));

  EXPECT_TRUE(isValidUTF8("plain"));
  EXPECT_TRUE(isValidUTF8("\xc3\xa9\xf0\x9f\x98\x80"));
  for (const char* invalid : {"pi\xffng", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82"}) {
    SCOPED_TRACE(invalid);
    EXPECT_FALSE(isValidUTF8(invalid));
    EXPECT_TRUE(isValidUTF8(repairUTF8(invalid)));
  }
}

// The library reads a raw NUL as the end of the text, and skips a byte-order mark at its very
// start. The parser and the scans must read a text alike: a NUL makes any text no JSON (else a
// request followed by a NUL and anything at all was answered as valid); a leading byte-order mark
// is skipped by every scan (else the request ran but its id could not be echoed).
TEST(JSONScan, ParserAndScansAgreeOnNulAndByteOrderMark) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string text;
    bool json;
    std::optional<std::string> id;  // the "id" member as written, when the text is JSON
  };
  const Case cases[] = {
      {"NUL after an object", "{\"id\":1,\"method\":\"ping\"}\0garbage"s, false, {}},
      {"NUL between two objects", "{\"id\":1}\0{\"id\":2}"s, false, {}},
      {"NUL alone", "\0"s, false, {}},
      {"NUL before an object", "\0{\"id\":3}"s, false, {}},
      {"NUL inside a string", "{\"id\":4,\"x\":\"a\0b\"}"s, false, {}},
      {"NUL after white space", "[1] \0"s, false, {}},
      {"an escaped NUL", R"({"id":5,"x":"a\u0000b"})", true, "5"},
      {"a leading byte-order mark", "\xEF\xBB\xBF{\"id\":6}", true, "6"},
      {"a byte-order mark and white space", "\xEF\xBB\xBF { \"id\" : 7 } ", true, "7"},
      {"a byte-order mark after white space", " \xEF\xBB\xBF{\"id\":9}", false, {}},
      {"a byte-order mark inside", "{\"id\":10}\xEF\xBB\xBF", false, {}},
      {"half a byte-order mark", "\xEF\xBB{\"id\":11}", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isJSON(c.text), c.json);
    if (!c.json) {
      EXPECT_THROW(parseJSON(c.text), DecodingError);
      EXPECT_THROW(compactJSONText(c.text), DecodingError);
      continue;
    }
    const Json value = parseJSON(c.text);
    EXPECT_EQ(jsonNestingDepth(c.text), 1u);
    EXPECT_EQ(parseJSON(compactJSONText(c.text)), value);
    std::optional<std::string_view> id = jsonMemberText(c.text, "id");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(std::string(*id), *c.id);
    EXPECT_EQ(parseJSON(*id), value["id"]);
  }
}
