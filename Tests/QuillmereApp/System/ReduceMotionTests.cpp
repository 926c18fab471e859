/*
 * Checks when motion is reduced: a true preference or the environment value "1" is enough, and a
 * false preference does not override the variable. The second test goes through the stored
 * preference and the real environment.
 */
#include <gtest/gtest.h>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Support/TempDirectory.hpp"
#include "System/ReduceMotion.hpp"

namespace quillmere {
namespace {

TEST(ReduceMotion, ThePreferenceOrTheEnvironmentVariableAsksForIt) {
  struct Case {
    std::optional<bool> preference;
    const char* environment;
    bool reduce;
  } cases[] = {
      {std::nullopt, nullptr, false}, {true, nullptr, true},  {false, nullptr, false}, {std::nullopt, "1", true},
      {false, "1", true},             {std::nullopt, "0", false}, {std::nullopt, "", false}, {std::nullopt, "yes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.preference ? (*c.preference ? "true" : "false") : "unset") << " / "
                                      << (c.environment ? c.environment : "unset"));
    EXPECT_EQ(reduceMotion(c.preference, c.environment), c.reduce);
  }
}

TEST(ReduceMotion, ReadsThePreferenceAfresh) {
  auto preferences = ProjectDirectory::defaults();
  ASSERT_TRUE(preferences);
  // Unset first, so that a value inherited from the developer's shell cannot decide the result.
  testing::EnvironmentOverride environment({{"QUILLMERE_REDUCE_MOTION", std::nullopt}});
  EXPECT_FALSE(reduceMotion());
  preferences->set("reduceMotion", true);
  EXPECT_TRUE(reduceMotion());
  // Replaces the stored true, so falling back to false shows that the old value is not remembered.
  preferences->set("reduceMotion", std::string("true"));  // not a boolean: counts as absent
  EXPECT_FALSE(reduceMotion());
  preferences->remove("reduceMotion");
  // With the preference gone, the variable alone must decide.
  testing::EnvironmentOverride set({{"QUILLMERE_REDUCE_MOTION", std::string("1")}});
  EXPECT_TRUE(reduceMotion());
}

}  // namespace
}  // namespace quillmere
