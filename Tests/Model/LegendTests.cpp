/*
 * Checks the colours, formats and categories of a legend, from reading single names up to
 * Legend::resolve. Resolve matches a requested name against the legend by its key; if nothing
 * matches, it adds a category in the colour that is next in turn, or throws a Refusal. It hands
 * back the resulting list and leaves the one passed in as it was.
 */
#include <gtest/gtest.h>

#include "Model/Legend.hpp"

using namespace quillmere;

// The raw-value functions and the JSON reader want the exact lower-case word. The name functions
// ignore case and drop spaces and tabs around the word, but not a newline, so "blue\n" is refused.
TEST(PaletteColour, ExactAndLenientParses) {
  EXPECT_FALSE(paletteColourFromRawValue("Blue"));
  EXPECT_EQ(paletteColourFromRawValue("blue"), PaletteColour::blue);
  EXPECT_EQ(paletteColourFromName(" \tBlue "), PaletteColour::blue);
  EXPECT_EQ(paletteColourFromName(" Teal"), PaletteColour::teal);
  EXPECT_EQ(paletteColourFromName("RED"), PaletteColour::red);
  EXPECT_FALSE(paletteColourFromName("blue\n"));
  EXPECT_FALSE(paletteColourFromName("magenta"));
  EXPECT_EQ(nodeFormatFromName(" FULL"), NodeFormat::full);
  EXPECT_FALSE(nodeFormatFromName("filled"));
  EXPECT_FALSE(nodeFormatFromRawValue("Full"));
  Json pink = "Pink";
  EXPECT_THROW(paletteColourFromJSON(JSONReader(pink)), DecodingError);
}

// Keys are trimmed, here including a newline, put in lower case and lose one final s. The rows
// mark the limits: "Class" keeps its double s and the three-letter "Bus" stays whole, while "News"
// and "Clas" are shortened even though they are not plurals.
TEST(NodeCategory, Keys) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"Risks", "risk"}, {" IDEAS\n", "idea"}, {"Class", "class"}, {"Bus", "bus"},
      {"News", "new"},   {"Idea", "idea"},     {"Clas", "cla"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NodeCategory::key(c.name), c.key);
  }
  EXPECT_NE(NodeCategory::key("Class"), NodeCategory::key("Clas"));
  EXPECT_EQ(NodeCategory::key("Idea"), NodeCategory::key("Ideas"));
}

// The meaning may be empty but its key has to be there, and the colour must be spelled exactly.
TEST(NodeCategory, JSONRequiresAllThreeKeys) {
  Json missing = parseJSON(R"({"name":"Risk","colour":"red"})");
  EXPECT_THROW(NodeCategory::fromJSON(JSONReader(missing)), DecodingError);
  Json empty = parseJSON(R"({"name":"Risk","colour":"red","meaning":""})");
  EXPECT_EQ(NodeCategory::fromJSON(JSONReader(empty)), (NodeCategory{"Risk", PaletteColour::red, ""}));
  Json badColour = parseJSON(R"({"name":"Risk","colour":"Red","meaning":""})");
  EXPECT_THROW(NodeCategory::fromJSON(JSONReader(badColour)), DecodingError);
  EXPECT_EQ(writeJSONStored(ColourSettings{true, NodeFormat::outline}.toJSON()),
            R"({"format":"outline","showsColours":true})");
}

namespace {
// Names the entries C0, C1 and so on, so they differ even where a colour repeats.
std::vector<NodeCategory> legendOf(std::initializer_list<PaletteColour> colours) {
  std::vector<NodeCategory> legend;
  int i = 0;
  for (PaletteColour c : colours) legend.push_back({"C" + std::to_string(i++), c, ""});
  return legend;
}
}  // namespace

TEST(Legend, NextColour) {
  using enum PaletteColour;
  EXPECT_EQ(Legend::nextColour({}), blue);
  EXPECT_EQ(Legend::nextColour(legendOf({blue, green})), orange);
  EXPECT_EQ(Legend::nextColour(legendOf({green})), blue);
  // With all eight colours used once, the choice starts again at blue. With blue used twice, as in
  // the next check, green is the first of those used least.
  EXPECT_EQ(Legend::nextColour(legendOf({blue, green, orange, purple, pink, teal, red, yellow})), blue);
  EXPECT_EQ(Legend::nextColour(legendOf({blue, green, orange, purple, pink, teal, red, yellow, blue})), green);
}

TEST(Legend, ResolveMatchesBeforeTheLimit) {
  std::vector<NodeCategory> legend = {{"Risk", PaletteColour::red, ""}};
  // "Risks" and "Risk" share the key "risk", so the stored spelling is returned and nothing is
  // added.
  auto r = Legend::resolve("Risks", std::nullopt, "", legend);
  EXPECT_EQ(r.name, "Risk");
  EXPECT_EQ(r.categories, legend);

  // A match keeps its red although blue is asked for, but its empty meaning is filled in. The call
  // after this shows that a meaning already present is not replaced.
  r = Legend::resolve("risk", PaletteColour::blue, "What could go wrong", legend);
  EXPECT_EQ(r.name, "Risk");
  ASSERT_EQ(r.categories.size(), 1u);
  EXPECT_EQ(r.categories[0], (NodeCategory{"Risk", PaletteColour::red, "What could go wrong"}));
  r = Legend::resolve("risk", std::nullopt, "Another", r.categories);
  EXPECT_EQ(r.categories[0].meaning, "What could go wrong");

  std::vector<NodeCategory> two = {{"A", PaletteColour::blue, ""}, {"B", PaletteColour::green, ""}};
  r = Legend::resolve(" New idea\n", std::nullopt, "", two);
  EXPECT_EQ(r.name, "New idea");
  ASSERT_EQ(r.categories.size(), 3u);
  // The new name is trimmed and keeps its capital; blue and green are taken, so it gets orange.
  EXPECT_EQ(r.categories[2], (NodeCategory{"New idea", PaletteColour::orange, ""}));
  EXPECT_EQ(two.size(), 2u);
}

TEST(Legend, Refusals) {
  for (const char* name : {"   ", "\n", ""}) {
    SCOPED_TRACE(name);
    try {
      Legend::resolve(name, std::nullopt, "", {});
      FAIL();
    } catch (const Legend::Refusal& refusal) {
      EXPECT_EQ(refusal.kind, Legend::Refusal::Kind::emptyName);
    }
  }
  std::vector<NodeCategory> full;
  std::vector<std::string> names;
  // Eight categories fill the legend.
  for (int i = 0; i < 8; ++i) {
    full.push_back({"Cat" + std::to_string(i), allPaletteColours[i], ""});
    names.push_back("Cat" + std::to_string(i));
  }
  try {
    Legend::resolve("Ninth", std::nullopt, "", full);
    FAIL();
  } catch (const Legend::Refusal& refusal) {
    // The refusal carries the names of the existing categories in legend order.
    EXPECT_EQ(refusal, (Legend::Refusal{Legend::Refusal::Kind::full, names}));
  }
  // A full legend still resolves a name it already holds, because matching comes before the limit.
  EXPECT_EQ(Legend::resolve("CAT3", std::nullopt, "", full).name, "Cat3");
}
