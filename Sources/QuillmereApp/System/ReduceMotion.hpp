// The one answer to "should this animate?": every animation of the application asks it, and runs
// instantly when the app preference "reduceMotion" is true or QUILLMERE_REDUCE_MOTION is 1.
#pragma once

#include <optional>

namespace quillmere {

/// The decision from its two inputs: the preference's value (absent when unset or not a boolean)
/// and the environment variable's text (null when unset).
bool reduceMotion(std::optional<bool> preference, const char* environment);

/// The decision now, from the app preferences (read afresh) and the environment.
bool reduceMotion();

}  // namespace quillmere
