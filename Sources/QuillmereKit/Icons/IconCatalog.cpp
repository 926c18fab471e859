// Parses the generated icon table into records once, indexes them by slug, decodes outlines in the
// path language and places the 24-unit grid in a rectangle.
#include "Icons/IconCatalog.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <map>
#include <system_error>

#include "Icons/IconTable.hpp"
#include "Platform/Unicode.hpp"

namespace quillmere::IconCatalog {
namespace {

// The generated text is split into lines and fields once, and the resulting records stay in the
// static vector behind all(). The slug list, the categories and the slug index are separate
// statics built from that vector on their own first use. Lookups go through find, whose pointer
// into the vector stays valid because nothing changes it after construction. An outline is kept as
// text in its record and becomes a Path only when path passes it to decode.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// A line with fewer than three bars gives nothing, and parseTable then leaves it out of the
// catalogue.
std::optional<Icon> parseLine(std::string_view line) {
  // The first three bars separate the fields; a fourth field keeps any later bar.
  std::string_view fields[4];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(start, bar - start);
    start = bar + 1;
  }
  fields[3] = line.substr(start);

  Icon icon;
  icon.slug = std::string(fields[0]);
  icon.category = std::string(fields[1]);
  for (std::string_view term : split(fields[2], ',')) {
    // split keeps empty pieces, so "a,,b" yields three; skipping the empty one here, before both
    // pushes, keeps terms and searchTerms matched index by index.
    if (term.empty()) continue;
    icon.terms.emplace_back(term);
    icon.searchTerms.push_back(folded(term));
  }
  icon.searchSlug = folded(icon.slug);
  icon.encoded = std::string(fields[3]);
  return icon;
}

std::vector<Icon> parseTable(std::string_view table) {
  std::vector<Icon> icons;
  for (std::string_view line : split(table, '\n')) {
    if (line.empty()) continue;
    if (auto icon = parseLine(line)) icons.push_back(std::move(*icon));
  }
  return icons;
}

// Maps each slug to its position in all(). The transparent std::less<> lets find look up a
// string_view without building a string.
const std::map<std::string, std::size_t, std::less<>>& slugIndex() {
  static const auto index = [] {
    std::map<std::string, std::size_t, std::less<>> map;
    const std::vector<Icon>& icons = all();
    for (std::size_t i = 0; i < icons.size(); ++i) {
      // The emplace stands outside the assert because a build with NDEBUG drops the assert's
      // expression. On a repeated slug, emplace keeps the first position.
      [[maybe_unused]] bool inserted = map.emplace(icons[i].slug, i).second;
      assert(inserted && "the icon table repeats a slug");
    }
    return map;
  }();
  return index;
}

const Icon* find(std::string_view slug) {
  const auto& index = slugIndex();
  auto found = index.find(slug);
  return found == index.end() ? nullptr : &all()[found->second];
}

// The whole token as one decimal number (an optional sign, digits, an optional point), or nothing.
std::optional<double> readNumber(std::string_view token) {
  if (token.empty()) return std::nullopt;
  // from_chars takes no leading "+", which is still a number's sign.
  if (token.front() == '+') {
    token.remove_prefix(1);
    // Once the plus is gone, from_chars would accept a minus, so "+-5" has to be rejected here.
    if (token.empty() || token.front() == '+' || token.front() == '-') return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars stops at the first character it cannot use; comparing end with the token's end
  // rejects a partly read token such as "1.2.3".
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

}  // namespace

const std::vector<Icon>& all() {
  static const std::vector<Icon> icons = parseTable(detail::iconTable());
  return icons;
}

const std::vector<std::string>& slugs() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const Icon& icon : all()) out.push_back(icon.slug);
    return out;
  }();
  return list;
}

const std::vector<Category>& categories() {
  static const std::vector<Category> list = [] {
    std::vector<Category> out;
    for (const Icon& icon : all()) {
      // Only the previous group is compared, so a category whose icons are not adjacent in the
      // table would appear as several groups.
      if (out.empty() || out.back().name != icon.category) out.push_back({icon.category, {}});
      out.back().icons.push_back(icon);
    }
    return out;
  }();
  return list;
}

std::optional<Icon> icon(std::string_view slug) {
  if (const Icon* found = find(slug)) return *found;
  return std::nullopt;
}

bool exists(std::string_view slug) { return find(slug) != nullptr; }

std::optional<Path> path(std::string_view slug) {
  const Icon* found = find(slug);
  if (!found) return std::nullopt;
  return decode(found->encoded);
}

// A letter starts a command, and its numbers collect until the next letter or the end of the text,
// when apply runs it. For "M4 5L6 7", the L stores 5 and applies the move to (4, 5); the end
// stores 7 and applies the line to (6, 7).
Path decode(std::string_view encoded) {
  Path path;
  // Lines, curves and closes need a current point, as in the drawing library the outlines are
  // made for; without one they draw nothing.
  bool hasCurrentPoint = false;
  char32_t command = 0;
  std::string token;
  std::vector<double> numbers;

  auto flushToken = [&] {
    // A dropped number also shortens the argument list, so its command usually fails the count
    // check in apply and draws nothing.
    if (auto number = readNumber(token)) numbers.push_back(*number);
    token.clear();
  };
  auto apply = [&] {
    if (command == U'M' && numbers.size() == 2) {
      path.move({numbers[0], numbers[1]});
      hasCurrentPoint = true;
    } else if (command == U'L' && numbers.size() == 2 && hasCurrentPoint) {
      path.line({numbers[0], numbers[1]});
    } else if (command == U'C' && numbers.size() == 6 && hasCurrentPoint) {
      path.cubic({numbers[0], numbers[1]}, {numbers[2], numbers[3]}, {numbers[4], numbers[5]});
    } else if (command == U'Z' && hasCurrentPoint) {
      path.close();
    }
    numbers.clear();
  };

  for (char32_t c : unicode::codePoints(encoded)) {
    if (u_isUAlphabetic(static_cast<UChar32>(c))) {
      flushToken();
      // Runs the previous command before the new letter replaces it. At the first letter command
      // is still 0, which matches no branch, so only stray numbers are cleared.
      apply();
      command = c;
    } else if (c == U' ') {
      flushToken();
    } else {
      token += unicode::fromCodePoints(std::u32string_view(&c, 1));
    }
  }
  // No letter follows the last command, so its final number and the command itself are handled
  // here.
  flushToken();
  apply();
  return path;
}

// The translation is the square's corner in the rectangle's own units, so it has to act after the
// scaling. A 48 by 24 rectangle at the origin gives side 24, scale 1 and a shift of (12, 0).
AffineTransform transform(const Rect& rect) {
  double side = std::min(rect.width(), rect.height());
  double scale = side / gridSize;
  return AffineTransform::scale(scale, scale)
      .concatenating(AffineTransform::translation(rect.midX() - side / 2, rect.midY() - side / 2));
}

double strokeWidth(const Rect& rect) {
  return std::min(rect.width(), rect.height()) * strokeWidth() / gridSize;
}

std::string folded(std::string_view text) {
  std::u32string lower = unicode::codePoints(unicode::lowercased(text));
  std::u32string out;
  bool pendingSpace = false;
  for (char32_t c : lower) {
    if (c == U'-' || c == U'_' || unicode::isWideWhitespace(c)) {
      // A separator is only remembered, and written once another character follows. Leading ones
      // are forgotten because out is still empty, and trailing ones are never written: "-Arrow_
      // Up-" becomes "arrow up".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(U' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return unicode::fromCodePoints(out);
}

}  // namespace quillmere::IconCatalog
