// Styling checks with their working legend, the all-or-nothing refusal and the agent label suffix
// shared by add_nodes, update_nodes and delete.
#include "Agent/Tools/RequestValidation.hpp"

#include <utility>

#include "Agent/Assistants/AgentNames.hpp"
#include "Agent/Tools/NewNode.hpp"
#include "Model/Graph.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::AgentTools {

// The text is built on the first call and kept for the life of the program, so the returned
// reference stays valid. Initialization of a local static is thread-safe by the language.
const std::string& Styling::colourList() {
  static const std::string list = [] {
    std::string text;
    for (PaletteColour colour : allPaletteColours) {
      if (!text.empty()) text += ", ";
      text += rawValue(colour);
    }
    return text;
  }();
  return list;
}

// The legend is this object's own copy. Categories created during the checks stay in it until the
// caller applies legendChange.
Styling::Styling(std::vector<NodeCategory> legend) : legend_(std::move(legend)) {}

std::optional<PaletteColour> Styling::colour(std::string_view text, std::string_view path) {
  if (auto colour = paletteColourFromName(text)) return colour;
  problems_.push_back(std::string(path) + ": `colour` \"" + std::string(text) + "\" isn't in the palette: " +
                      colourList() + ".");
  return std::nullopt;
}

std::optional<NodeFormat> Styling::format(std::string_view text, std::string_view path) {
  if (auto format = nodeFormatFromName(text)) return format;
  problems_.push_back(std::string(path) + ": `format` must be \"outline\" or \"full\".");
  return std::nullopt;
}

bool Styling::admitsName(std::string_view name, std::string_view field, std::string_view path) {
  // A text within the limit in bytes cannot exceed it in clusters; counting is linear.
  if (name.size() <= maxTextLength) return true;
  // Reached when the bytes exceed the limit, which doesn't settle it: 1500 two-byte letters take
  // 3000 bytes but count as 1500 characters and pass.
  std::size_t count = unicode::graphemeCount(name);
  if (count <= maxTextLength) return true;
  problems_.push_back(std::string(path) + ": " + std::string(field) + " is " + std::to_string(count) +
                      " characters; the limit is " + std::to_string(maxTextLength) + ".");
  return false;
}

// Resolves against the working legend, so a category created for one item is found, not created
// again, when a later item names it.
std::optional<std::string> Styling::resolve(std::string_view name, std::optional<PaletteColour> colour,
                                            std::string_view meaning, std::string_view path) {
  try {
    Legend::Resolution resolution = Legend::resolve(name, colour, meaning, legend_);
    // A longer list is the sign of a new category. The sizes must be compared before the next line
    // replaces the old legend.
    bool created = resolution.categories.size() > legend_.size();
    legend_ = std::move(resolution.categories);
    // The name is copied here, before the return moves it out of the resolution.
    if (created) added_.push_back(resolution.name);
    return std::move(resolution.name);
  } catch (const Legend::Refusal& refusal) {
    // The exception leaves before `legend_` or `added_` is assigned, so a refused name changes
    // neither of them.
    problems_.push_back(std::string(path) + ": " + describe(refusal, name));
    return std::nullopt;
  }
}

// A refused value doesn't stop the checks after it, so one item can report its colour, format and
// category together.
Styling::Styled Styling::style(const std::optional<std::string>& category, const std::optional<std::string>& colour,
                               const std::optional<std::string>& format, std::string_view path) {
  Styled styled;
  if (colour) styled.colour = this->colour(*colour, path);
  if (format) styled.format = this->format(*format, path);
  // The length check guards the resolution through short-circuiting: an overlong name is recorded
  // as a problem and goes no further.
  if (category && admitsName(*category, "category", path)) styled.category = resolve(*category, std::nullopt, "", path);
  return styled;
}

// Takes the legend as it was before the pass, which also becomes the starting side of the
// operation.
std::optional<GraphOperation> Styling::legendChange(const std::vector<NodeCategory>& original) const {
  if (original == legend_) return std::nullopt;
  return GraphOperation::setCategories(original, legend_);
}

AgentError refusal(const std::vector<std::string>& problems, std::string_view closing) {
  std::string text;
  for (const std::string& problem : problems) {
    text += problem;
    text += '\n';
  }
  text += closing;
  return AgentError(std::move(text));
}

// Call it once the checks are complete and before the first write; throwing early would hide later
// problems, and throwing late would leave part of the request written.
void refuseIfAny(const std::vector<std::string>& problems, std::string_view closing) {
  if (!problems.empty()) throw refusal(problems, closing);
}

std::string agentLabel(std::string_view label, const AgentEnvironment& environment) {
  // People read the label as an undo title: the assistant by the name the application shows.
  return std::string(label) + " (" +
         (environment.agentName ? AgentNames::friendly(*environment.agentName) : std::string("agent")) + ")";
}

}  // namespace quillmere::AgentTools
