// Version references: reading them from text and writing them.
#include <gtest/gtest.h>

#include <unordered_set>

#include "Store/VersionRef.hpp"

using namespace quillmere;

TEST(VersionRefParse, Table) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"v3", 3},
      {"V3", 3},
      {"3", 3},
      {"@3", 3},
      {"@v3", 3},
      {"  v3\t", 3},
      {"\u00A0v3\u2003", 3},  // other space separators are trimmed too
      {"v+3", 3},
      {"v007", 7},
      {"v9223372036854775807", 9223372036854775807},
      {"v0", std::nullopt},
      {"v-2", std::nullopt},
      {"v", std::nullopt},
      {"@", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"vv3", std::nullopt},
      {"v@3", std::nullopt},
      {"@@3", std::nullopt},
      {"v 3", std::nullopt},
      {"v3a", std::nullopt},
      {"3.0", std::nullopt},
      {"v3\n", std::nullopt},  // a line break is not trimmed
      {"v+", std::nullopt},
      {"v+-3", std::nullopt},
      {"v9223372036854775808", std::nullopt},
      {"v-9223372036854775808", std::nullopt},
      {"v\uFF13", std::nullopt},  // a full-width digit is not an ASCII digit
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto ref = VersionRef::parse(text);
    EXPECT_EQ(ref ? std::optional(ref->number) : std::nullopt, expected);
  }
}

TEST(VersionRefParse, TextEqualityAndHash) {
  EXPECT_EQ(VersionRef(12).description(), "v12");
  EXPECT_EQ(VersionRef(-1).description(), "v-1");  // made from a number: unchecked
  EXPECT_EQ(VersionRef(12), *VersionRef::parse("@V012"));
  EXPECT_NE(VersionRef(12), VersionRef(13));
  std::unordered_set<VersionRef> set{VersionRef(1), VersionRef(1), VersionRef(2)};
  EXPECT_EQ(set.size(), 2u);
}
