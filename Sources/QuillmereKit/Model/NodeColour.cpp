/*
 * Converts palette colours and node formats to text and back. The two rawValue functions hold the
 * spellings, and the exact parsers search the enumerators for one whose spelling equals the input,
 * so reading and writing cannot drift apart. The lenient parsers clean the text and hand it to the
 * exact ones, while the JSON readers go straight to the exact ones and report a mismatch through
 * the reader.
 */
#include "Model/NodeColour.hpp"

#include <string>

#include "Platform/Unicode.hpp"

namespace quillmere {

std::string_view rawValue(PaletteColour colour) {
  switch (colour) {
    case PaletteColour::blue: return "blue";
    case PaletteColour::green: return "green";
    case PaletteColour::orange: return "orange";
    case PaletteColour::purple: return "purple";
    case PaletteColour::pink: return "pink";
    case PaletteColour::teal: return "teal";
    case PaletteColour::red: return "red";
    case PaletteColour::yellow: return "yellow";
  }
  // Reached only by a value that is no enumerator, such as one made by a cast.
  return "blue";
}

std::string_view rawValue(NodeFormat format) { return format == NodeFormat::full ? "full" : "outline"; }

std::optional<PaletteColour> paletteColourFromRawValue(std::string_view text) {
  for (PaletteColour c : allPaletteColours)
    if (rawValue(c) == text) return c;
  return std::nullopt;
}

std::optional<PaletteColour> paletteColourFromName(std::string_view text) {
  // " Teal " becomes "teal" and matches; inner spaces stay, so "te al" finds nothing.
  return paletteColourFromRawValue(unicode::lowercased(unicode::trimmingNarrow(text)));
}

std::optional<NodeFormat> nodeFormatFromRawValue(std::string_view text) {
  for (NodeFormat f : allNodeFormats)
    if (rawValue(f) == text) return f;
  return std::nullopt;
}

std::optional<NodeFormat> nodeFormatFromName(std::string_view text) {
  return nodeFormatFromRawValue(unicode::lowercased(unicode::trimmingNarrow(text)));
}

Json toJSON(PaletteColour colour) { return std::string(rawValue(colour)); }
Json toJSON(NodeFormat format) { return std::string(rawValue(format)); }

PaletteColour paletteColourFromJSON(const JSONReader& reader) {
  std::string text = reader.string();
  auto colour = paletteColourFromRawValue(text);
  // This call must not return, since the dereference below needs a value.
  if (!colour) reader.corrupted("Cannot initialize PaletteColour from invalid String value " + text);
  return *colour;
}

NodeFormat nodeFormatFromJSON(const JSONReader& reader) {
  std::string text = reader.string();
  auto format = nodeFormatFromRawValue(text);
  if (!format) reader.corrupted("Cannot initialize NodeFormat from invalid String value " + text);
  return *format;
}

}  // namespace quillmere
