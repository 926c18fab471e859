// The shared engine: whichever one the application installed, else one fixed-pitch engine.
#include "Labels/TextEngine.hpp"

#include <mutex>

#include "Labels/FixedPitchTextEngine.hpp"

namespace quillmere {
namespace {

std::mutex sharedEngineMutex;
std::shared_ptr<const TextEngine>& installedEngine() {
  static std::shared_ptr<const TextEngine> engine;
  return engine;
}

}  // namespace

std::shared_ptr<const TextEngine> TextEngine::shared() {
  std::lock_guard lock(sharedEngineMutex);
  auto& engine = installedEngine();
  if (!engine) engine = std::make_shared<FixedPitchTextEngine>();
  return engine;
}

void TextEngine::install(std::shared_ptr<const TextEngine> engine) {
  std::lock_guard lock(sharedEngineMutex);
  installedEngine() = std::move(engine);
}

}  // namespace quillmere
