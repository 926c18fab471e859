// Choosing the two grid levels for a zoom.
#include "GridLevels.hpp"

#include <algorithm>
#include <cmath>

namespace quillmere {

GridLevels::Levels GridLevels::levels(double zoom) {
  if (!std::isfinite(zoom) || !(zoom > 0)) zoom = 1;
  int k = static_cast<int>(std::ceil(std::log2(minScreenSpacing / (zoom * baseSpacing))));
  // The logarithm may round just below an exact power of two; a relative 1e-9 absorbs that.
  if (zoom * std::ldexp(1.0, k) * baseSpacing < minScreenSpacing * (1 - 1e-9)) k += 1;
  double coarseWorld = std::ldexp(1.0, k) * baseSpacing;
  double fineWorld = coarseWorld / 2;
  double fineScreen = zoom * fineWorld;
  return {{coarseWorld, zoom * coarseWorld, 1},
          {fineWorld, fineScreen, std::clamp((fineScreen - 12) / 12, 0.0, 1.0)}};
}

}  // namespace quillmere
