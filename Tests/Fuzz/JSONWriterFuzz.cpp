// The compact writer against the JSON library's own writer: arbitrary bytes, as a text and (when
// they parse) as a value, must be written to the same bytes; adding members to a written object
// must give the text of the merged object. The byte scans that run before parsing must agree with
// the parser: the nesting depth, the "id" member as written, the compact echo and UTF-8 validity.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.hpp"
#include "Platform/JSON.hpp"

using namespace quillmere;

namespace {

std::string library(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

/// The nesting of a parsed value, walked with its own stack.
std::size_t depthOf(const Json& value) {
  std::vector<std::pair<const Json*, std::size_t>> stack{{&value, 0}};
  std::size_t deepest = 0;
  while (!stack.empty()) {
    auto [current, depth] = stack.back();
    stack.pop_back();
    if (!current->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const Json& element : *current) stack.emplace_back(&element, depth + 1);
  }
  return deepest;
}

/// The deepest nesting the parser walks through: with duplicate keys, the values it reads and then
/// drops for the last one count too, as they do for the scan.
std::size_t parsedDepth(const std::string& text) {
  std::size_t deepest = 0;
  (void)Json::parse(text, [&deepest](int depth, Json::parse_event_t event, Json&) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
      deepest = std::max(deepest, static_cast<std::size_t>(depth) + 1);
    return true;
  });
  return deepest;
}

void checkScans(const std::string& text, const Json& value) {
  const std::size_t depth = jsonNestingDepth(text);
  if (depth != parsedDepth(text) || depth < depthOf(value)) std::abort();
  if (!isJSON(text)) std::abort();
  if (value.is_object() && value.contains("id")) {
    std::optional<std::string_view> id = jsonMemberText(text, "id");
    if (!id || parseJSON(*id) != value["id"]) std::abort();
  }
  if (depth <= 256 && parseJSON(compactJSONText(text)) != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzzing::bytes(data, size));
  if (isValidUTF8(text) != (repairUTF8(text) == text)) std::abort();
  Json asText = {{"t", text}};
  if (writeJSONForAgents(asText) != library(asText)) std::abort();

  Json value;
  try {
    value = parseJSON(text);
  } catch (const DecodingError&) {
    if (isJSON(text)) std::abort();
    return 0;
  }
  checkScans(text, value);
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
