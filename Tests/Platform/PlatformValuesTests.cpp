/*
 * Pins down the small value types and text helpers that the rest of the program builds on:
 * rectangles and transforms, UUIDs, dates, JSON writing and reading, and Unicode text. Most tests
 * compare a call with a literal result, while the two compact JSON tests also compare hand-built
 * text with what a second, independent route gives for the same value. Nothing is shared between
 * the tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"
#include "Platform/JSON.hpp"
#include "Platform/Time.hpp"
#include "Platform/UUID.hpp"
#include "Platform/Unicode.hpp"

using namespace quillmere;

TEST(Rect, NullIntersectsAndContainsNothing) {
  Rect null = Rect::null();
  Rect r(0, 0, 10, 10);
  EXPECT_TRUE(null.isNull());
  EXPECT_FALSE(null.intersects(r));
  EXPECT_FALSE(r.intersects(null));
  EXPECT_FALSE(null.contains(Point{0, 0}));
  // Null is the neutral element of a union, so a bounding box can be grown from it without pulling
  // in the origin.
  EXPECT_EQ(null.united(r), r);
  EXPECT_TRUE(r.intersection(Rect(20, 20, 1, 1)).isNull());
}

// The two questions treat edges differently: intersects() counts a shared edge or corner, while
// contains() includes the minimum edges and excludes the maximum ones.
TEST(Rect, TouchingRectanglesIntersectAndPointsUseHalfOpenBounds) {
  Rect r(0, 0, 10, 10);
  EXPECT_TRUE(r.intersects(Rect(10, 0, 5, 5)));   // shares an edge
  EXPECT_TRUE(r.intersects(Rect(10, 10, 1, 1)));  // shares a corner
  EXPECT_TRUE(r.intersects(Rect(5, 5, 0, 0)));    // zero size inside
  EXPECT_FALSE(r.intersects(Rect(10.0001, 0, 5, 5)));
  EXPECT_TRUE(r.contains(Point{0, 0}));
  EXPECT_FALSE(r.contains(Point{10, 5}));
  EXPECT_FALSE(r.contains(Point{5, 10}));
  // Origin 10 with size -10 covers 0 to 10 on both axes, so (0, 0) is the minimum corner and
  // counts as inside.
  EXPECT_TRUE(Rect(10, 10, -10, -10).contains(Point{0, 0}));
}

TEST(AffineTransform, InverseUndoesTheTransform) {
  // The receiver is applied first: (1, 1) scales to (2, 3) and then moves to (7, -4). The opposite
  // order would give (12, -18).
  AffineTransform t = AffineTransform::scale(2, 3).concatenating(AffineTransform::translation(5, -7));
  Point p = t.apply(Point{1, 1});
  EXPECT_EQ(p, (Point{7, -4}));
  Point back = t.inverted().apply(p);
  // A scale of 3 has no exact binary inverse, so the way back is compared with a tolerance.
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
}

TEST(UUID, ParsesOnlyTheHyphenatedFormAndWritesLowerCase) {
  // Several refused texts are still 36 bytes long (a hyphen moved, a "g", a hyphen in a digit's
  // place, a two-byte letter), so a check of the length alone would let them through.
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"00000000-0000-0000-0000-000000000000", true},
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
      {"6ba7b8109-dad-11d1-80b4-00c04fd430c8", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},
      {"6ba7b8109dad11d180b400c04fd430c8", false},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", false},
      {" 6ba7b810-9dad-11d1-80b4-00c04fd430c8", false},
      {"6ba7b810-9dad-11d1-80b4--0c04fd430c8", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UUID::parse(c.text).has_value(), c.accepted);
  }
  EXPECT_EQ(UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")->string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  UUID r = UUID::random();
  // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), where a UUID carries its
  // version; 4 is the random kind.
  EXPECT_EQ(r.string()[14], '4');
  EXPECT_EQ(UUID::parse(r.string()), r);
  EXPECT_NE(UUID::random(), r);
}

TEST(Date, ISO8601RoundTripsAndCountsFrom2001) {
  EXPECT_EQ(Date{0}.iso8601(), "2001-01-01T00:00:00Z");
  EXPECT_EQ(Date{-1}.iso8601(), "2000-12-31T23:59:59Z");
  // 86400 seconds is one day and .25 becomes 250 milliseconds; the flag asks for the fraction.
  EXPECT_EQ(Date{86400.25}.iso8601(true), "2001-01-02T00:00:00.250Z");
  EXPECT_EQ(Date::parseISO8601("2001-01-02T00:00:00Z"), Date{86400});
  // An offset is subtracted to reach UTC: 01:00 at +01:00 is midnight, second 0.
  EXPECT_EQ(Date::parseISO8601("2001-01-01T01:00:00+01:00"), Date{0});
  EXPECT_FALSE(Date::parseISO8601("2001-01-01 00:00:00Z"));
  EXPECT_FALSE(Date::parseISO8601("2001-13-01T00:00:00Z"));
}

TEST(JSON, WritingConventions) {
  Json value = {{"b", "a/b"}, {"a", 1}};
  EXPECT_EQ(writeJSONForAgents(value), R"({"a":1,"b":"a/b"})");
  // The stored form escapes the slash and the form for agents does not; both put the keys in
  // order, whatever order they were given in.
  EXPECT_EQ(writeJSONStored(value), R"({"a":1,"b":"a\/b"})");
  // A byte that is not UTF-8 is replaced by U+FFFD instead of failing the write.
  EXPECT_EQ(writeJSONForAgents(Json{{"t", std::string("a\xFF")}}), "{\"t\":\"a\xEF\xBF\xBD\"}");
  // JSON has no form for NaN or infinity. The library's own dump would write null, so the writers
  // must look for these values and throw.
  EXPECT_THROW(writeJSONForAgents(Json{{"x", std::nan("")}}), JSONWriteError);
  EXPECT_THROW(writeJSONStored(Json::array({std::numeric_limits<double>::infinity()})), JSONWriteError);
}

// The compact writer must give the JSON library's own bytes for every kind of text: escapes,
// controls, other scripts, and each way UTF-8 can be ill-formed.
TEST(JSON, CompactWriterMatchesTheLibraryByteForByte) {
  const std::vector<std::string> texts = {
      "", "plain", "quote \" and \\ backslash", "a/b", std::string("nul \0 inside", 12), "\b\f\n\r\t\x01\x1f\x7f",
      "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "\xEF\xBF\xBE noncharacter", "lone \xFF byte", "cut \xE2\x80",
      "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "beyond \xF4\x90\x80\x80", "\xC3", "\x80\x80 tail\xE2"};
  for (const std::string& text : texts) {
    // Each text serves as key and as value, because both must be escaped alike. The numbers add a
    // negative, a fraction, a large exponent and the largest unsigned 64-bit integer.
    Json value = {{"key " + text, text}, {"list", Json::array({text, 1, -2, 2.5, 1e300, true, nullptr})},
                  {"nested", {{"n", 18446744073709551615ULL}}}};
    EXPECT_EQ(writeJSONForAgents(value), value.dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
  }
}

TEST(JSON, MembersLandAtTheirSortedPlaces) {
  struct Case {
    std::string object;
    std::vector<std::pair<std::string, std::string>> members;
    std::string expected;
  };
  // Braces, brackets and escaped quotes inside the existing values must not be taken for the end
  // of a member. An existing key gets its value replaced in place.
  const std::vector<Case> cases = {
      {"{}", {{"a", "1"}}, R"({"a":1})"},
      {R"({"b":2})", {{"a", "1"}, {"c", "3"}}, R"({"a":1,"b":2,"c":3})"},
      {R"({"a":{"x":[1,{"y":"}"}]},"c":"q\"\\","e":[]})", {{"b", "true"}, {"d", R"("t")"}},
       R"({"a":{"x":[1,{"y":"}"}]},"b":true,"c":"q\"\\","d":"t","e":[]})"},
      {R"({"file":"old","z":null})", {{"file", R"("new")"}}, R"({"file":"new","z":null})"},
      {R"({"a":"\\"})", {{"b", "0"}}, R"({"a":"\\","b":0})"},
      // "\u0001" sorts before "[" as a text, though its escape's backslash sorts after it.
      {R"({"a\u0001":1})", {{"a[", "2"}}, R"({"a\u0001":1,"a[":2})"},
  };
  for (const Case& c : cases) {
    std::string merged = withMembers(c.object, c.members);
    EXPECT_EQ(merged, c.expected) << c.object;
    // The text is the one the merged value would have been written as.
    Json value = parseJSON(c.object);
    // The second route parses everything, assigns the members and writes the result, which proves
    // that splicing the text gives the same bytes.
    for (const auto& [key, text] : c.members) value[key] = parseJSON(text);
    EXPECT_EQ(merged, writeJSONForAgents(value)) << c.object;
  }
  EXPECT_THROW(withMembers("[1]", {{"a", "1"}}), JSONWriteError);
}

TEST(JSON, ReaderReportsKindAndPath) {
  Json doc = parseJSON(R"({"nodes":[{"id":5,"n":null,"f":1.5}]})");
  JSONReader reader(doc);
  // The reader carries its path along, so the failure below can name the index as well as the
  // keys.
  auto node = reader["nodes"].elements()[0];
  try {
    node["id"].string();
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind, DecodingError::Kind::typeMismatch);
    EXPECT_EQ(codingPathText(e.codingPath), "nodes[0].id");
  }
  try {
    node["missing"];
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind, DecodingError::Kind::keyNotFound);
  }
  try {
    // A null that is present is told apart from an absent key here, while optional() below reads
    // the null as nothing.
    node["n"];
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind, DecodingError::Kind::valueNotFound);
  }
  EXPECT_FALSE(node.optional("n"));
  EXPECT_THROW(node["f"].integer(), DecodingError);
  EXPECT_THROW(parseJSON("{"), DecodingError);
}

TEST(Unicode, GraphemesCaseAndWhitespace) {
  EXPECT_EQ(unicode::graphemeCount("e\xCC\x81tude"), 5u);  // e + combining acute is one character
  // Two emoji joined by a zero-width joiner form one character, and so does CR LF on the next
  // line.
  EXPECT_EQ(unicode::graphemeCount("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"), 1u);
  EXPECT_EQ(unicode::graphemeCount("a\r\nb"), 3u);
  EXPECT_EQ(unicode::lowercased("\xC3\x89TUDE"), "\xC3\xA9tude");
  EXPECT_TRUE(unicode::canonicallyEqual("\xC3\xA9", "e\xCC\x81"));
  EXPECT_FALSE(unicode::canonicallyEqual("a", "b"));
  // The narrow set takes spaces, tabs and the em space but no line breaks, so the final newline
  // shields the space before it. The wide set also removes newlines and the line separator.
  EXPECT_EQ(unicode::trimmingNarrow(" \t\xE2\x80\x83x \n"), "x \n");
  EXPECT_EQ(unicode::trimmingWide(" \t\xE2\x80\xA8x \n"), "x");
  // Characters beyond U+FFFF take two UTF-16 units, a surrogate pair.
  EXPECT_EQ(unicode::utf16Length("\xF0\x9F\x98\x80"), 2u);
}
