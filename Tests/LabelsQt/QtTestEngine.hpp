// The Qt text engine on a fixed font file, shared by the tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "QtTextEngine.hpp"

namespace quillmere {

inline std::shared_ptr<QtTextEngine> testEngine() {
  static std::shared_ptr<QtTextEngine> loaded = QtTextEngine::fromFontFile(QUILLMERE_TEST_FONT);
  if (!loaded) throw std::runtime_error("cannot load the test font " QUILLMERE_TEST_FONT);
  return loaded;
}

inline std::string lineText(const TextLine& line) { return QtTextEngine::text(line).toStdString(); }

}  // namespace quillmere
