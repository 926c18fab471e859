// Icon tokens: a person sets a node's icon while typing its title by writing the slug between
// colons, as in "Ship :star: it".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::IconToken {

struct Extraction {
  /// The text without the accepted token, runs of spaces made single, trimmed of white space and
  /// line breaks at both ends.
  std::string title;
  /// The slug of the first token that names a catalogue icon exactly, if any.
  std::optional<std::string> icon;

  friend bool operator==(const Extraction&, const Extraction&) = default;
};

/// Finds the first ":slug:" (by characters as a person sees them) whose slug exists in the catalogue
/// and takes it out of the text; later tokens stay in the title.
Extraction extract(std::string_view text);

}  // namespace quillmere::IconToken
