// The order a file browser shows names in: letters compared without regard to case, runs of
// digits by their numeric value ("plan2" before "plan10"), on ICU's root collation.
#pragma once

#include <string_view>

namespace quillmere {

/// Negative, zero or positive as `a` sorts before, with or after `b`. Texts the collation finds
/// equal (such as "A" and "a") are ordered by their bytes, so the order is total. Thread-safe.
int naturalCompare(std::string_view a, std::string_view b);

/// Whether `a` sorts before `b` in natural order.
inline bool naturallyPrecedes(std::string_view a, std::string_view b) { return naturalCompare(a, b) < 0; }

}  // namespace quillmere
