// The eight palette colours and the two node formats, with their exact and lenient parses.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Platform/JSON.hpp"

namespace quillmere {

/// The palette, in the order in which new categories receive colours.
enum class PaletteColour { blue, green, orange, purple, pink, teal, red, yellow };

inline constexpr std::array<PaletteColour, 8> allPaletteColours = {
    PaletteColour::blue, PaletteColour::green, PaletteColour::orange, PaletteColour::purple,
    PaletteColour::pink, PaletteColour::teal,  PaletteColour::red,    PaletteColour::yellow};

/// How a coloured node is painted.
enum class NodeFormat { outline, full };

inline constexpr std::array<NodeFormat, 2> allNodeFormats = {NodeFormat::outline, NodeFormat::full};

/// The colour's name ("blue" …).
std::string_view rawValue(PaletteColour colour);
/// "outline" or "full".
std::string_view rawValue(NodeFormat format);

/// Exact, case-sensitive match of a colour name; nothing otherwise.
std::optional<PaletteColour> paletteColourFromRawValue(std::string_view text);
/// Lenient: trims narrow white space (not line breaks), lowercases, then matches exactly.
std::optional<PaletteColour> paletteColourFromName(std::string_view text);
std::optional<NodeFormat> nodeFormatFromRawValue(std::string_view text);
std::optional<NodeFormat> nodeFormatFromName(std::string_view text);

/// JSON forms: the raw value as a string, read strictly (another text is dataCorrupted).
Json toJSON(PaletteColour colour);
Json toJSON(NodeFormat format);
PaletteColour paletteColourFromJSON(const JSONReader& reader);
NodeFormat nodeFormatFromJSON(const JSONReader& reader);

}  // namespace quillmere
