/*
 * Plugs Qt's text engine into the kit's interface.
 */
#include "Start/TextEngineSetup.hpp"

#include <memory>

#include "Labels/TextEngine.hpp"
#include "QtTextEngine.hpp"

namespace quillmere {

// Keeps no reference to the engine here.
void installTextEngine() { TextEngine::install(std::make_shared<QtTextEngine>()); }

}  // namespace quillmere
