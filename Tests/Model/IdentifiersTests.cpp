/*
 * Checks the text and JSON forms of the identifiers: the UUID-based ids of nodes, connections and
 * versions, and the numbered node handles. Most tests are tables of inputs with the expected value
 * or error, and what is accepted is usually written out and read again to show that nothing is
 * lost.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Model/Identifiers.hpp"

using namespace quillmere;

TEST(EntityID, TextFormIsLowerCaseAndOrdersByText) {
  auto upper = NodeID::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  auto lower = NodeID::fromString("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(*upper, *lower);
  EXPECT_EQ(upper->string(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(NodeID::fromString(upper->string()), upper);

  // Listed in descending order, so the sort has to move them. Digits come before letters, as in
  // the lower-case text.
  std::vector<EdgeID> ids = {*EdgeID::fromString("a0000000-0000-0000-0000-000000000000"),
                             *EdgeID::fromString("90000000-0000-0000-0000-000000000000"),
                             *EdgeID::fromString("0a000000-0000-0000-0000-000000000000")};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids[0].string()[0], '0');
  EXPECT_EQ(ids[1].string()[0], '9');
  EXPECT_EQ(ids[2].string()[0], 'a');
}

TEST(EntityID, JSONReadingFailures) {
  struct Case {
    const char* json;
    DecodingError::Kind kind;
    const char* description;
  } cases[] = {
      {R"("abc")", DecodingError::Kind::dataCorrupted, "Invalid UUID abc"},
      {"5", DecodingError::Kind::typeMismatch, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Json value = parseJSON(c.json);
    try {
      VersionID::fromJSON(JSONReader(value));
      FAIL() << "read";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind, c.kind);
      // A null description means that only the kind of error is fixed for this row, not its
      // wording.
      if (c.description) {
        EXPECT_EQ(e.description, c.description);
      }
    }
  }
  NodeID id = NodeID::random();
  Json written = id.toJSON();
  EXPECT_EQ(NodeID::fromJSON(JSONReader(written)), id);
}

// The prefix is a lower-case n and nothing may surround or split the text, but a plus sign and
// leading zeros are let through. The largest 64-bit number is accepted and the next one refused
// instead of wrapping round. In the last row the literal is split because a hex escape would
// otherwise take the digits 12 as part of itself.
TEST(NodeHandle, ParsesTheTextFormExactly) {
  struct Case {
    const char* text;
    std::int64_t number;  // 0: refused
  } cases[] = {
      {"n12", 12}, {"n007", 7}, {"n+5", 5}, {"n9223372036854775807", 9223372036854775807},
      {"N12", 0},  {" n12", 0}, {"n12 ", 0}, {"n 12", 0}, {"n", 0}, {"", 0}, {"n0", 0},
      {"n-3", 0},  {"n1.5", 0}, {"n+", 0},  {"n9223372036854775808", 0}, {"n\xCC\x81" "12", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto handle = NodeHandle::parse(c.text);
    // Zero can stand for a refusal because no valid handle has that number; "n0" is itself a
    // refused row.
    if (c.number == 0) {
      EXPECT_FALSE(handle);
    } else {
      ASSERT_TRUE(handle);
      EXPECT_EQ(handle->number, c.number);
      // Compares handles and not texts, since "n007" is not written back with its zeros.
      EXPECT_EQ(NodeHandle::parse(handle->description()), handle);
    }
  }
  EXPECT_EQ(NodeHandle(40).description(), "n40");
  // Ordered by number; as texts, "n10" would come before "n2".
  EXPECT_LT(NodeHandle(2), NodeHandle(10));
}

TEST(NodeHandle, JSONIsABareIntegerAtLeastOne) {
  struct Case {
    const char* json;
    std::int64_t number;  // 0: fails
    DecodingError::Kind kind;
  } cases[] = {
      {"1", 1, {}},
      {"0", 0, DecodingError::Kind::dataCorrupted},
      {"-4", 0, DecodingError::Kind::dataCorrupted},
      {R"("n1")", 0, DecodingError::Kind::typeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Json value = parseJSON(c.json);
    // The kind in the accepted row is only a filler, and the continue below keeps it from being
    // compared.
    if (c.number) {
      EXPECT_EQ(NodeHandle::fromJSON(JSONReader(value)).number, c.number);
      continue;
    }
    try {
      NodeHandle::fromJSON(JSONReader(value));
      FAIL();
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind, c.kind);
    }
  }
  EXPECT_EQ(NodeHandle(7).toJSON(), Json(7));
}
