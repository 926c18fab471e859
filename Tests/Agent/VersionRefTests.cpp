// Version references: reading them from text, writing them, and looking them up in a project file.
#include <gtest/gtest.h>

#include <unordered_set>

#include "Agent/VersionRef.hpp"
#include "Store/Database.hpp"
#include "Store/ProjectError.hpp"
#include "Store/Schema.hpp"
#include "Support/TempDirectory.hpp"

using namespace quillmere;

TEST(VersionRefParse, Table) {
  // Outer blanks go first, then at most one "@", then at most one "v" of either case; what remains
  // must be a whole number of at least 1, with an optional plus sign. So "  v3\t" becomes "v3" and
  // then 3, while "v@3" fails because the "@" comes too late. The largest 64-bit value is
  // accepted, and one more is refused instead of wrapping round.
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
    // Reduces the result to an optional number, so one comparison covers both a wrong number and a
    // wrong refusal.
    EXPECT_EQ(ref ? std::optional(ref->number) : std::nullopt, expected);
  }
}

TEST(VersionRefParse, TextEqualityAndHash) {
  EXPECT_EQ(VersionRef(12).description(), "v12");
  EXPECT_EQ(VersionRef(-1).description(), "v-1");  // made from a number: unchecked
  EXPECT_EQ(VersionRef(12), *VersionRef::parse("@V012"));
  EXPECT_NE(VersionRef(12), VersionRef(13));
  // The repeated VersionRef(1) collapses only if equal references also hash alike.
  std::unordered_set<VersionRef> set{VersionRef(1), VersionRef(1), VersionRef(2)};
  EXPECT_EQ(set.size(), 2u);
}

// Looks versions up in a database that holds nothing but the schema and three rows, without going
// through ProjectStore.
class VersionRefLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Schema::create(database);
    for (const auto& [id, number] : versions) {
      database.run("INSERT INTO versions (id, number, created_at) VALUES (?, ?, 0)", {id.string(), number});
    }
  }

  // Pads n to twelve digits for the last group, so id(5) ends in 000000000005. The text is 36
  // characters plus the terminator and fits the buffer. It uses no members, so it can be called
  // while the members are still being initialized.
  VersionID id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return VersionID(*UUID::parse(text));
  }

  // Declared before the database so that the folder exists first and is destroyed last.
  quillmere::testing::TempDirectory folder;
  Database database{folder / "lookup.qmere", true};
  // Inserted as 5, 1, 2, so an ascending result cannot simply be insertion order. The gap at 3 and
  // 4 tells a number from a position.
  std::vector<std::pair<VersionID, std::int64_t>> versions{{id(5), 5}, {id(1), 1}, {id(2), 2}};
};

TEST_F(VersionRefLookupTest, NumbersAndIdentifiers) {
  EXPECT_EQ(allVersionReferences(database), (std::vector<VersionRef>{VersionRef(1), VersionRef(2), VersionRef(5)}));
  EXPECT_EQ(referenceOfVersion(database, id(2)), VersionRef(2));
  EXPECT_EQ(versionForReference(database, VersionRef(5)), id(5));
  // Three versions exist but none has the number 3. An unknown number is an ordinary absence,
  // whereas an unknown identifier throws, as the next test shows.
  EXPECT_EQ(versionForReference(database, VersionRef(3)), std::nullopt);
}

TEST_F(VersionRefLookupTest, UnknownIdentifierIsReportedAsDamage) {
  try {
    referenceOfVersion(database, id(9));
    FAIL();
  } catch (const ProjectError& error) {
    EXPECT_EQ(error.kind(), ProjectError::Kind::corrupt);
    EXPECT_EQ(error.detail(), "missing version " + id(9).string());
    EXPECT_EQ(localizedDescription(error), "The project file is damaged: missing version " + id(9).string());
  }
}

TEST_F(VersionRefLookupTest, StoredIdentifierThatIsNotAUUIDReadsAsAbsent) {
  // The row with number 7 is found, but its identifier cannot be parsed, and the lookup answers
  // with no version instead of throwing.
  database.run("INSERT INTO versions (id, number, created_at) VALUES ('not-a-uuid', 7, 0)");
  EXPECT_EQ(versionForReference(database, VersionRef(7)), std::nullopt);
}
