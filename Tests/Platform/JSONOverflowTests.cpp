// Numbers too large for a double in JSON text: the parser reports them as out of range rather than
// as a syntax error, and every reader must still see the one refusal that JSON text can give.
#include <gtest/gtest.h>

#include "Platform/JSON.hpp"

using namespace quillmere;

TEST(ParseJSON, NumbersBeyondTheRangeOfADoubleAreDataCorrupted) {
  for (const char* text : {"1e999", "[-4e45444444]", R"({"scale":33333333333333.3331333e3333})"}) {
    SCOPED_TRACE(text);
    try {
      parseJSON(text);
      ADD_FAILURE() << "parsed";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted);
    }
  }
  EXPECT_EQ(parseJSON("1e308"), Json(1e308));
}
