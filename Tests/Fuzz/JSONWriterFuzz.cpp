// The compact writer against the JSON library's own writer: arbitrary bytes, as a text and (when
// they parse) as a value, must be written to the same bytes; adding members to a written object
// must give the text of the merged object.
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "Platform/JSON.hpp"

using namespace quillmere;

namespace {

std::string library(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzzing::bytes(data, size));
  Json asText = {{"t", text}};
  if (writeJSONForAgents(asText) != library(asText)) std::abort();

  Json value;
  try {
    value = parseJSON(text);
  } catch (const DecodingError&) {
    return 0;
  }
  std::string written;
  try {
    written = writeJSONForAgents(value);
  } catch (const JSONWriteError&) {
    return 0;
  }
  if (written != library(value)) std::abort();
  if (value.is_object()) {
    // The member's key is the input's first bytes, so it lands anywhere among the object's keys.
    std::string key = text.substr(0, 3);
    Json merged = value;
    merged[key] = text;
    std::string expected = writeJSONForAgents(merged);
    if (withMembers(written, {{key, writeJSONForAgents(text)}}) != expected) std::abort();
  }
  return 0;
}
