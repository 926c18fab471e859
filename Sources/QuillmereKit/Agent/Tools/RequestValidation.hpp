// What the editing tools share when they check a request before writing anything: the styling of
// nodes (palette colour names, formats and categories admitted through a working copy of the
// legend), the refusal that carries every problem of a request at once, and the assistant's name
// at the end of undo labels. A request is all or nothing: problems are collected, never thrown one
// by one, and one refusal ends the call with nothing written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Workspace/AgentEnvironment.hpp"
#include "Model/Legend.hpp"
#include "Model/NodeColour.hpp"
#include "Operations/GraphOperation.hpp"

namespace quillmere::AgentTools {

/// One styling pass over a request: the working legend (starting as the graph's), the names of
/// the categories the request created, in creation order, and the styling problems, in the order
/// found. Lives for one builder run.
class Styling {
 public:
  /// What one item's styling came to; absent where nothing was given or the value was refused.
  struct Styled {
    std::optional<std::string> category;
    std::optional<PaletteColour> colour;
    std::optional<NodeFormat> format;
    friend bool operator==(const Styled&, const Styled&) = default;
  };

  /// "blue, green, orange, purple, pink, teal, red, yellow".
  static const std::string& colourList();

  explicit Styling(std::vector<NodeCategory> legend);

  /// Checks colour, then format, then category (its length, then resolved without a colour and
  /// with no meaning, so a category a node brings into being takes the next free colour, never the
  /// node's own).
  /// Refusals are recorded as problems at `path` and count as absent.
  Styled style(const std::optional<std::string>& category, const std::optional<std::string>& colour,
               const std::optional<std::string>& format, std::string_view path);
  /// Whether a category name is within `maxTextLength` characters, as titles and details are;
  /// otherwise records "<path>: <field> is <n> characters; the limit is 2000." and the name must
  /// not reach the legend.
  bool admitsName(std::string_view name, std::string_view field, std::string_view path);
  /// The legend's spelling of `name` (an existing category by key, else a new one with `colour` or
  /// the next free one), or absent after recording the legend's refusal at `path`.
  std::optional<std::string> resolve(std::string_view name, std::optional<PaletteColour> colour,
                                     std::string_view meaning, std::string_view path);
  /// A palette colour name (spaces and tabs around it and letter case ignored; line breaks are
  /// not), or absent after recording the palette problem with the text as given.
  std::optional<PaletteColour> colour(std::string_view text, std::string_view path);
  /// "outline" or "full" (trimmed, any case), or absent after recording the format problem.
  std::optional<NodeFormat> format(std::string_view text, std::string_view path);

  const std::vector<NodeCategory>& legend() const { return legend_; }
  const std::vector<std::string>& addedNames() const { return added_; }
  const std::vector<std::string>& problems() const { return problems_; }

  /// The legend change to put before every node operation: from `original` to the working
  /// legend; absent when they are equal.
  std::optional<GraphOperation> legendChange(const std::vector<NodeCategory>& original) const;

 private:
  std::vector<NodeCategory> legend_;
  std::vector<std::string> added_;
  std::vector<std::string> problems_;
};

/// The refusal of a whole request: the problems joined with line breaks, a line break, and the
/// tool's closing sentence ("Nothing was added.", "Nothing was changed.", "Nothing was deleted.").
AgentError refusal(const std::vector<std::string>& problems, std::string_view closing);
/// Throws `refusal` when there is any problem; returns otherwise.
void refuseIfAny(const std::vector<std::string>& problems, std::string_view closing);

/// An editing tool's undo label: `label`, " (", the assistant's name (or "agent" without one), ")".
std::string agentLabel(std::string_view label, const AgentEnvironment& environment);

}  // namespace quillmere::AgentTools
