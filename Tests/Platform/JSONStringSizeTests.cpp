// The size bound of a JSON string: a large reply reserves its buffer from it once, so the bound
// must never fall short of what appendJSONString writes for well-formed text.
#include <gtest/gtest.h>

#include <string>

#include "Platform/JSON.hpp"

using namespace quillmere;

TEST(JSONStringSizeBound, NeverFallsShortOfTheWrittenString) {
  struct Case {
    std::string text;
    bool exact;  // quotes and backslashes only: the bound is the written size itself
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {R"({"handle":"n7","title":"A \"quoted\" \\ title"})", true},
      {"tab\tnew line\ncarriage\rbell\x07nul" + std::string(1, '\0'), false},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x99\x82", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string written;
    appendJSONString(written, c.text);
    if (c.exact) EXPECT_EQ(jsonStringSizeBound(c.text), written.size());
    else EXPECT_GE(jsonStringSizeBound(c.text), written.size());
  }
}
