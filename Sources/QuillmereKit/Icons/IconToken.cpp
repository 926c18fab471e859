// Icon tokens in titles. The text is walked by grapheme so that a colon is only ever a whole
// character; a closing colon that did not complete a known slug may open the next candidate.
#include "Icons/IconToken.hpp"

#include <vector>

#include "Icons/IconCatalog.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::IconToken {

Extraction extract(std::string_view text) {
  std::vector<std::string> characters = unicode::graphemes(text);
  Extraction result;

  std::size_t i = 0;
  while (i < characters.size()) {
    if (characters[i] != ":") {
      ++i;
      continue;
    }
    std::size_t k = i + 1;
    while (k < characters.size() && characters[k] != ":") ++k;
    if (k == characters.size()) break;
    std::string candidate;
    for (std::size_t j = i + 1; j < k; ++j) candidate += characters[j];
    if (IconCatalog::exists(candidate)) {
      characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(i),
                       characters.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      result.icon = std::move(candidate);
      break;
    }
    i = k;
  }

  std::string title;
  for (const std::string& character : characters) title += character;
  // Runs of spaces collapse to one, as repeated replacement of two spaces by one would.
  std::string collapsed;
  for (char c : title) {
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += c;
  }
  result.title = unicode::trimmingWide(collapsed);
  return result;
}

}  // namespace quillmere::IconToken
