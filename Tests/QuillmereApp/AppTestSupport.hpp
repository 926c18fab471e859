// What the application tests share: the text engine on the fixed test font.
#pragma once

#include <memory>
#include <stdexcept>

#include "QtTextEngine.hpp"

namespace quillmere::testing {

inline std::shared_ptr<QtTextEngine> appTestEngine() {
  static std::shared_ptr<QtTextEngine> loaded = QtTextEngine::fromFontFile(QUILLMERE_TEST_FONT);
  if (!loaded) throw std::runtime_error("cannot load the test font " QUILLMERE_TEST_FONT);
  return loaded;
}

}  // namespace quillmere::testing
