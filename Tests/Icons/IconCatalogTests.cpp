// The icon catalogue: the table's layout and rows, lookups, outline decoding and placement.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Icons/IconCatalog.hpp"
#include "Icons/IconTable.hpp"

namespace quillmere {
namespace {

using Kind = Path::ElementKind;

// Each separator ends a piece and the last piece is pushed after the loop, so n separators give n
// + 1 pieces, empty ones included: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// piece. The grammar checks below count on this to notice doubled, leading and trailing
// separators.
std::vector<std::string> splitText(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == separator) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  pieces.push_back(piece);
  return pieces;
}

// Reduces a path to its sequence of commands, so that a test can compare the shape of an outline
// apart from its coordinates.
std::vector<Kind> kinds(const Path& path) {
  std::vector<Kind> out;
  for (const auto& element : path.elements()) out.push_back(element.kind);
  return out;
}

struct ExpectedCategory {
  const char* name;
  std::vector<std::string> slugs;
};

// Built once, on the first call, and handed out by reference. The order is part of the
// expectation, both of the categories and of the slugs within each: the table test compares by
// position and joins the lists into one catalogue-wide sequence.
const std::vector<ExpectedCategory>& expectedCategories() {
  static const std::vector<ExpectedCategory> categories = {
      {"Data & storage",
       {"database", "server", "hard-drive", "archive", "boxes", "container", "table", "layers",
        "disc", "save", "binary", "file-json", "file-text", "folder"}},
      {"Cloud & network",
       {"cloud", "cloud-upload", "globe", "network", "router", "wifi", "satellite", "link",
        "share-2", "rss", "radio-tower", "antenna"}},
      {"Compute & code",
       {"cpu", "terminal", "code", "braces", "git-branch", "git-commit-horizontal", "bug", "package",
        "settings", "sliders-horizontal", "workflow", "square-function"}},
      {"People & org",
       {"user", "users", "building", "building-2", "briefcase", "handshake", "id-card", "contact",
        "user-cog", "crown"}},
      {"Flow & logic",
       {"arrow-right", "arrow-left-right", "split", "merge", "repeat", "shuffle", "route",
        "milestone", "circle-check", "circle-x"}},
      {"Measure & money",
       {"chart-line", "chart-bar", "chart-pie", "gauge", "trending-up", "trending-down",
        "dollar-sign", "credit-card", "receipt", "calculator"}},
      {"Time & process",
       {"clock", "calendar", "timer", "hourglass", "play", "pause", "refresh-cw", "history"}},
      {"Security",
       {"lock", "lock-open", "key", "shield", "shield-check", "fingerprint", "eye", "eye-off"}},
      {"Comms & docs",
       {"mail", "message-square", "phone", "bell", "megaphone", "book-open", "clipboard-list",
        "pen-tool"}},
      {"Marks & misc",
       {"star", "heart", "flag", "bookmark", "lightbulb", "zap", "target", "pin"}},
      {"Thinking & logic",
       {"circle-help", "triangle-alert", "octagon-alert", "thumbs-up", "thumbs-down", "scale",
        "quote", "brain", "puzzle", "search", "filter", "sparkles", "wand-sparkles", "list-todo"}},
      {"Science",
       {"flask-conical", "test-tube", "microscope", "atom", "dna", "magnet", "telescope", "orbit",
        "radiation", "biohazard", "thermometer"}},
      {"Health",
       {"heart-pulse", "stethoscope", "pill", "syringe", "bandage", "activity", "hospital",
        "ambulance", "cross", "accessibility"}},
      {"Learning",
       {"book", "graduation-cap", "school", "pencil", "notebook", "library", "backpack",
        "presentation", "ruler"}},
      {"Nature",
       {"tree-pine", "leaf", "flower", "sprout", "sun", "moon", "droplet", "wind", "mountain",
        "bird", "cat", "dog", "fish", "waves"}},
      {"Home & everyday",
       {"house", "door-open", "bed", "lamp", "shopping-bag", "gift", "coffee", "utensils", "shirt",
        "trash-2", "recycle"}},
      {"Travel & places",
       {"map-pin", "map", "plane", "car", "train-front", "ship", "bike", "hotel", "luggage",
        "tent"}},
      {"Time", {"alarm-clock", "calendar-days", "check-check", "flag-triangle-right", "circle-dot"}},
      {"People & feeling",
       {"smile", "frown", "meh", "laugh", "angry", "hand", "baby", "users-round"}},
      {"Money", {"banknote", "piggy-bank", "wallet", "coins", "landmark", "percent", "gavel"}},
      {"Media",
       {"video", "mic", "camera", "image", "music", "headphones", "tv", "newspaper"}},
      {"Tools", {"hammer", "wrench", "scissors", "paintbrush", "palette", "drill", "axe"}},
  };
  return categories;
}

TEST(IconCatalogTable, CategoriesHoldTheirSlugsInOrder) {
  const auto& expected = expectedCategories();
  const auto& categories = IconCatalog::categories();
  // Has to stop the test on a mismatch, because the loop below uses the index of the expected list
  // to read this one.
  ASSERT_EQ(categories.size(), 22u);
  std::vector<std::string> allSlugs;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(categories[i].name, expected[i].name);
    std::vector<std::string> slugs;
    for (const auto& icon : categories[i].icons) {
      slugs.push_back(icon.slug);
      EXPECT_EQ(icon.category, expected[i].name);
    }
    EXPECT_EQ(slugs, expected[i].slugs);
    allSlugs.insert(allSlugs.end(), slugs.begin(), slugs.end());
  }
  // The same sequence is checked through three routes: the icons inside their categories, the flat
  // slug list and the flat icon list. A row added to the table therefore needs its slug in the
  // expected list and a new total here.
  EXPECT_EQ(allSlugs.size(), 214u);
  EXPECT_EQ(IconCatalog::slugs(), allSlugs);
  ASSERT_EQ(IconCatalog::all().size(), 214u);
  for (std::size_t i = 0; i < allSlugs.size(); ++i) EXPECT_EQ(IconCatalog::all()[i].slug, allSlugs[i]);
  // A set drops duplicates, so two rows sharing a slug, even in different categories, would bring
  // the size below 214.
  EXPECT_EQ(std::set<std::string>(allSlugs.begin(), allSlugs.end()).size(), 214u) << "slugs repeat";
}

TEST(IconCatalogTable, GivenRowsAreReproducedExactly) {
  const char* rows[] = {
      "mountain|Nature|climb,hike,rock|M8 3L12 11L17 6L22 21L2 21L8 3Z",
      "flag-triangle-right|Time|milestone,report,timeline|M7 22L7 2L17 7L7 12",
      "terminal|Compute & code|code,command line,prompt,shell|M4 17L10 11L4 5M12 19L20 19",
      "arrow-right|Flow & logic|forward,next,direction,east,->|M5 12L19 12M12 5L19 12L12 19",
      "bookmark|Marks & misc|read,clip,marker,tag|M19 21L12 17L5 21L5 5C5 3.895 5.895 3 7 3L17 "
      "3C18.105 3 19 3.895 19 5L19 21Z",
  };
  // Whole lines are compared, so a row counts only if it matches from its slug to the end of its
  // outline. Where it stands in the table does not matter here.
  std::vector<std::string> lines = splitText(detail::iconTable(), '\n');
  std::set<std::string> present(lines.begin(), lines.end());
  for (const char* row : rows) EXPECT_TRUE(present.contains(row)) << row;
}

// Path language: commands M, L, C with 2, 2, 6 numbers and Z with none; unsigned decimals with at
// most three decimals, single spaces between numbers, no space before a letter.
std::string pathGrammarFault(const std::string& path) {
  // Returns an empty string for a path that obeys the grammar, and otherwise a description of the
  // first fault. The empty case is tested first because the path's first character is read
  // straight after.
  if (path.empty() || path[0] != 'M') return "does not start with M";
  std::size_t i = 0;
  // Each pass takes one command letter and then everything up to the next M, L, C or Z. A letter
  // outside those four does not end the run: in "M1 2H5" the numbers are "1 2H5", and the piece
  // "2H5" fails as a malformed number.
  while (i < path.size()) {
    char letter = path[i++];
    std::size_t expected = letter == 'M' || letter == 'L' ? 2 : letter == 'C' ? 6 : letter == 'Z' ? 0 : 99;
    if (expected == 99) return std::string("unknown command ") + letter;
    std::size_t end = i;
    while (end < path.size() && std::string("MLCZ").find(path[end]) == std::string::npos) ++end;
    std::string numbers = path.substr(i, end - i);
    i = end;
    // Z has to be settled before the split, since splitting an empty string gives one empty piece
    // and would count as one number instead of none.
    if (expected == 0) {
      if (!numbers.empty()) return "numbers after Z";
      continue;
    }
    // Spacing faults show up as a wrong count: "1  2" and "1 2 " both split into three pieces
    // where M and L want two.
    std::vector<std::string> values = splitText(numbers, ' ');
    if (values.size() != expected) return "wrong number count after " + std::string(1, letter);
    for (const std::string& value : values) {
      std::size_t point = value.find('.');
      // Without a point the position is npos, and substr then takes the whole value.
      std::string whole = value.substr(0, point);
      std::string fraction = point == std::string::npos ? "" : value.substr(point + 1);
      // An empty string passes this check, which is why the condition below tests for emptiness
      // separately. The parameter is an unsigned char because std::isdigit is undefined for
      // negative values.
      auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
      };
      // Only the first point splits the value, so "3.5.5" leaves "5.5" as its fraction and fails
      // on the second point. ".5" fails for its empty whole part, "5." for its empty fraction,
      // "1.2345" for its four decimals and "+3" for its sign. The decoder takes "+3" and ".5", so
      // the table is held to a stricter form than the decoder reads.
      if (whole.empty() || !digits(whole) || !digits(fraction) ||
          (point != std::string::npos && (fraction.empty() || fraction.size() > 3))) {
        return "malformed number \"" + value + "\"";
      }
      double v = std::stod(value);
      // Both limits lie 0.913 inside the 24-unit grid. Every number of a curve is tested, so its
      // control points have to stay within them as well as its end point.
      if (v < 0.913 || v > 23.087) return "coordinate " + value + " off the grid";
    }
  }
  return "";
}

TEST(IconCatalogTable, EveryRowObeysTheGrammar) {
  std::string_view table = detail::iconTable();
  ASSERT_FALSE(table.empty());
  // A newline at the end would split off an empty last line and make the count below 215.
  EXPECT_NE(table.back(), '\n');
  std::vector<std::string> lines = splitText(table, '\n');
  ASSERT_EQ(lines.size(), 214u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::vector<std::string> fields = splitText(line, '|');
    // Stops the test before fields[1] to fields[3] are read from a row that is too short. A fifth
    // field fails too, so no field can contain the '|' character.
    ASSERT_EQ(fields.size(), 4u);
    const std::string& slug = fields[0];
    EXPECT_FALSE(slug.empty());
    EXPECT_TRUE(std::all_of(slug.begin(), slug.end(), [](unsigned char c) {
      return std::islower(c) || std::isdigit(c) || c == '-';
    }));
    EXPECT_FALSE(fields[1].empty());
    EXPECT_FALSE(fields[2].empty());
    // A doubled, leading or trailing comma leaves an empty term, which this catches.
    for (const std::string& term : splitText(fields[2], ',')) EXPECT_FALSE(term.empty());
    // Comparing with the empty string, instead of asking for a bool, makes a failure print the
    // fault that was found.
    EXPECT_EQ(pathGrammarFault(fields[3]), "");
    // Every outline draws something inside the grid.
    auto path = IconCatalog::path(slug);
    ASSERT_TRUE(path.has_value());
    // The grammar makes the first element a move, so a path with one element would have nothing
    // after its starting point.
    EXPECT_GE(path->elements().size(), 2u);
  }
}

TEST(IconCatalogRecords, FieldsAndFolding) {
  auto icon = IconCatalog::icon("arrow-right");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->category, "Flow & logic");
  EXPECT_EQ(icon->terms, (std::vector<std::string>{"forward", "next", "direction", "east", "->"}));
  // The record holds two forms side by side: slug and terms as the table spells them, and folded
  // copies for searching. The term "->" shows the difference, as its hyphen folds to a space that
  // is then trimmed, leaving ">".
  EXPECT_EQ(icon->searchSlug, "arrow right");
  EXPECT_EQ(icon->searchTerms, (std::vector<std::string>{"forward", "next", "direction", "east", ">"}));
  EXPECT_EQ(icon->encoded, "M5 12L19 12M12 5L19 12L12 19");

  auto terminal = IconCatalog::icon("terminal");
  ASSERT_TRUE(terminal.has_value());
  // Terms are separated by commas alone, so "command line" stays one term with a space in it.
  EXPECT_EQ(terminal->searchTerms[1], "command line");
  EXPECT_EQ(IconCatalog::icon("hard-drive")->searchSlug, "hard drive");
}

// Lookups do not fold their argument, unlike the search: "Database" and "share_2" are unknown here
// although they fold to the same text as real slugs. "circle" is unknown too, being only the
// beginning of several slugs.
TEST(IconCatalogRecords, ExistsIsExact) {
  struct Case {
    const char* slug;
    bool exists;
  } cases[] = {
      {"database", true},   {"share-2", true},    {"Database", false}, {" database", false},
      {"database ", false}, {"data base", false}, {"data-base", false}, {"", false},
      {"share_2", false},   {"circle", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    // The three lookups have to agree for every slug, so a caller may test with one and then use
    // another.
    EXPECT_EQ(IconCatalog::exists(c.slug), c.exists);
    EXPECT_EQ(IconCatalog::icon(c.slug).has_value(), c.exists);
    EXPECT_EQ(IconCatalog::path(c.slug).has_value(), c.exists);
  }
}

// Any run of hyphens, underscores and whitespace becomes a single space, and none is left at
// either end: "  HARD__drive \t\n" gives "hard drive", and a text of separators alone gives "".
// Lower-casing reaches beyond ASCII, and the no-break space counts as whitespace.
TEST(IconCatalogFolding, FoldsCaseSeparatorsAndWhitespace) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"hard-drive", "hard drive"},
      {"Hard Drive", "hard drive"},
      {"  HARD__drive \t\n", "hard drive"},
      {"hard - drive", "hard drive"},
      {"-_ -\t", ""},
      {"", ""},
      {"ÄRGER-Über", "ärger über"},
      {"->", ">"},
      {"a\u00A0b", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IconCatalog::folded(c.text), c.folded);
  }
}

TEST(IconCatalogPaths, GivenOutlinesDecode) {
  auto mountain = IconCatalog::path("mountain");
  ASSERT_TRUE(mountain.has_value());
  EXPECT_EQ(kinds(*mountain), (std::vector<Kind>{Kind::move, Kind::line, Kind::line, Kind::line,
                                                  Kind::line, Kind::line, Kind::close}));
  EXPECT_EQ(mountain->elements()[0].points[0], (Point{8, 3}));
  EXPECT_EQ(mountain->elements()[3].points[0], (Point{22, 21}));
  // The rectangle is given as origin and size: x runs from 2 to 22 and y from 3 to 21, hence 20 by
  // 18.
  EXPECT_EQ(mountain->boundingBox(), Rect(2, 3, 20, 18));

  auto flag = IconCatalog::path("flag-triangle-right");
  ASSERT_TRUE(flag.has_value());
  // This row has no Z, so the outline stays open and no close may be added.
  EXPECT_EQ(kinds(*flag), (std::vector<Kind>{Kind::move, Kind::line, Kind::line, Kind::line}));

  auto bookmark = IconCatalog::path("bookmark");
  ASSERT_TRUE(bookmark.has_value());
  // One move and three lines come before the first curve, which puts it at index 4.
  const auto& curve = bookmark->elements()[4];
  // Needed before the reads below, as it is the cubic that has three points: two control points
  // and then the end point.
  ASSERT_EQ(curve.kind, Kind::cubic);
  EXPECT_EQ(curve.points[0], (Point{5, 3.895}));
  EXPECT_EQ(curve.points[1], (Point{5.895, 3}));
  EXPECT_EQ(curve.points[2], (Point{7, 3}));

  // Paths are built afresh and equal on every call.
  EXPECT_EQ(IconCatalog::path("bookmark"), bookmark);
}

TEST(IconCatalogPaths, DecodingDropsWhatItCannotRead) {
  Path expected;
  expected.move({1, 2});
  expected.line({5, 6});
  struct Case {
    const char* text;
    std::vector<Kind> kinds;
  } cases[] = {
      {"M1 2L3 4", {Kind::move, Kind::line}},
      {"M1,2", {}},                                   // a token with a comma is dropped
      {"M1,2 3 4", {Kind::move}},                     // ... leaving the two numbers after it
      {"M1 2 3 4", {}},                               // a command does not repeat
      {"3 4M1 2", {Kind::move}},                      // numbers before the first letter are dropped
      {"m1 2l3 4", {}},                               // relative commands draw nothing
      {"M1 2C1 2 3 4 5 6", {Kind::move, Kind::cubic}},
      {"M1 2C1 2 3 4", {Kind::move}},                 // a curve needs six numbers
      {"M1 2Z7", {Kind::move, Kind::close}},          // Z closes whatever the numbers
      {"M1 2H5", {Kind::move}},                       // unsupported letters draw nothing
      {"M1 2L3.5.5 4", {Kind::move}},
      {"M1 2L+3 .5", {Kind::move, Kind::line}},
      {"M1 2L3 4 ", {Kind::move, Kind::line}},
      {"M1  2", {Kind::move}},
      {"L3 4M1 2", {Kind::move}},                     // nothing to draw from yet
      {"", {}},
  };
  // A command draws only when exactly the right number of readable numbers follows it. In "M1
  // 2L3.5.5 4" the first token is dropped, one number is left, and the line disappears while the
  // move before it stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kinds(IconCatalog::decode(c.text)), c.kinds);
  }
  // Checks the values and not only the kinds: "3,4" is dropped as one token, so the line goes to
  // the remaining 5 and 6.
  EXPECT_EQ(IconCatalog::decode("M1 2L3,4 5 6"), expected);
  EXPECT_EQ(IconCatalog::decode("M1 2L+3 .5").currentPoint(), (Point{3, 0.5}));
}

// The scale is the shorter side divided by 24, and the spare length is shared equally between both
// ends. For the 100 by 50 rectangle at (10, 20) the side is 50 and the spare width 50, so the
// origin moves 25 to the right, to (35, 20). A rectangle without width gives scale 0 and stroke 0,
// at the middle of its height.
TEST(IconCatalogPlacement, GridFillsTheLargestCentredSquare) {
  struct Case {
    Rect rect;
    double scale;
    Point origin;
    double stroke;
  } cases[] = {
      {Rect(0, 0, 48, 24), 1, {12, 0}, 2},
      {Rect(10, 20, 100, 50), 50.0 / 24, {35, 20}, 50.0 * 2 / 24},
      {Rect(-12, -12, 12, 36), 0.5, {-12, 0}, 1},
      {Rect(0, 0, 0, 10), 0, {0, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.width() << "x" << c.rect.height());
    AffineTransform t = IconCatalog::transform(c.rect);
    EXPECT_DOUBLE_EQ(t.a, c.scale);
    EXPECT_DOUBLE_EQ(t.d, c.scale);
    // With b and c at zero the placement neither turns nor skews the outline.
    EXPECT_EQ(t.b, 0);
    EXPECT_EQ(t.c, 0);
    Point origin = t.apply(Point{0, 0});
    EXPECT_DOUBLE_EQ(origin.x, c.origin.x);
    EXPECT_DOUBLE_EQ(origin.y, c.origin.y);
    Point far = t.apply(Point{24, 24});
    EXPECT_DOUBLE_EQ(far.x, c.origin.x + 24 * c.scale);
    EXPECT_DOUBLE_EQ(far.y, c.origin.y + 24 * c.scale);  // not flipped
    // The stroke grows with the grid: 2 units times the scale, so 1 for the rectangle whose scale
    // is 0.5.
    EXPECT_DOUBLE_EQ(IconCatalog::strokeWidth(c.rect), c.stroke);
  }
  EXPECT_EQ(IconCatalog::gridSize, 24);
  EXPECT_EQ(IconCatalog::strokeWidth(), 2);
}

}  // namespace
}  // namespace quillmere
