// Decodes arbitrary bytes as a scene document: strict reading and validation either accept the
// document or refuse it with a DecodingError or SceneDocument::Invalid. An accepted document must
// write and read back as itself.
#include <cstdlib>

#include "Agent/Document/SceneDocument.hpp"
#include "FuzzSupport.hpp"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SceneDocument document;
  try {
    document = SceneDocument::decode(fuzzing::bytes(data, size));
  } catch (const DecodingError&) {
    return 0;
  } catch (const SceneDocument::Invalid&) {
    return 0;
  }
  std::string written = document.encoded();
  if (!(SceneDocument::decode(written) == document)) std::abort();
  return 0;
}
