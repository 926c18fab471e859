// Icon tokens typed into titles.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Icons/IconToken.hpp"

namespace quillmere {
namespace {

TEST(IconToken, Extract) {
  struct Case {
    const char* text;
    const char* title;
    std::optional<std::string> icon;
  } cases[] = {
      {"Ship :star: it", "Ship it", "star"},
      {":star: Launch", "Launch", "star"},
      {"Launch :star:", "Launch", "star"},
      {"a::star:", "a:", "star"},                  // the empty candidate fails; its colon reopens
      {"x:y:star:", "x:y", "star"},
      {":star: and :heart:", "and :heart:", "star"},  // only the first token is taken
      {"Meet at 10:30:15", "Meet at 10:30:15", std::nullopt},
      {"Deploy :rocket-ship: now", "Deploy :rocket-ship: now", std::nullopt},
      {"Ship :Star: it", "Ship :Star: it", std::nullopt},  // slugs match exactly
      {"Ship : star : it", "Ship : star : it", std::nullopt},
      {"no colons   here ", "no colons here", std::nullopt},
      {"\n :star:  Done\t\n", "Done", "star"},
      {"🚀 :rocket: :star: go", "🚀 :rocket: go", "star"},
      {"Go :star:\u0301 x", "Go :star:\u0301 x", std::nullopt},  // a colon with an accent is not a colon
      {":share-2:", "", "share-2"},
      {"", "", std::nullopt},
      {":", ":", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IconToken::Extraction extraction = IconToken::extract(c.text);
    EXPECT_EQ(extraction.title, c.title);
    EXPECT_EQ(extraction.icon, c.icon);
  }
}

}  // namespace
}  // namespace quillmere
