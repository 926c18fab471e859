// Reads arbitrary bytes as a stored operation of the operation log. A text that reads must write
// back to a text that reads as the same operation, and its inverse must be one too; anything but a
// DecodingError escaping is a fault.
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "Operations/GraphOperation.hpp"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GraphOperation operation = GraphOperation::setLabel(NodeID::random(), "", "");
  try {
    operation = GraphOperation::fromJSONText(fuzzing::bytes(data, size));
  } catch (const DecodingError&) {
    return 0;
  }
  (void)operation.description();
  if (!(operation.inverse().inverse() == operation)) std::abort();
  std::string stored;
  try {
    stored = operation.storedJSON();
  } catch (const JSONWriteError&) {
    return 0;  // a number that cannot be written
  }
  if (!(GraphOperation::fromJSONText(stored) == operation)) std::abort();
  return 0;
}
