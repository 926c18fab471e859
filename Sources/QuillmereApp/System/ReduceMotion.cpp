/*
 * Either input alone is enough to stop animations: a stored true decides at once, and a stored
 * false does not override a variable set to exactly "1".
 */
#include "System/ReduceMotion.hpp"

#include <cstdlib>
#include <string_view>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/PreferencesFile.hpp"

namespace quillmere {

bool reduceMotion(std::optional<bool> preference, const char* environment) {
  if (preference.value_or(false)) return true;
  return environment && std::string_view(environment) == "1";
}

bool reduceMotion() {
  const auto preferences = ProjectDirectory::defaults();
  return reduceMotion(preferences ? preferences->boolean("reduceMotion") : std::nullopt,
                      std::getenv("QUILLMERE_REDUCE_MOTION"));
}

}  // namespace quillmere
