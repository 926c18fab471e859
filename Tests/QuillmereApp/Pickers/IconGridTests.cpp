// The icon grid: query normalisation, headers and rows, the hint and button states as tables; the
// widget offscreen: its sections as typed, Escape with a query then without, picks reported once,
// and the buttons' pictures drawn in the theme's colours.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "Icons/IconImage.hpp"
#include "Icons/IconSearch.hpp"
#include "Pickers/IconGrid.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

using testing::PaletteScope;

// A hyphen counts as a space, the ends are trimmed and capitals are lowered. "  Hard-Drive " loses
// its outer spaces and becomes "hard drive"; text made only of hyphens and spaces, such as " - -
// ", comes out empty, which means no search at all.
TEST(IconGridDecisions, QueryNormalisation) {
  struct Case {
    const char* text;
    const char* query;
  };
  const Case cases[] = {
      {"", ""},         {"   ", ""},     {"--", ""},         {" - - ", ""},
      {"Cloud", "cloud"}, {"hard-drive", "hard drive"}, {"  Hard-Drive ", "hard drive"}, {"-db-", "db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalisedIconQuery(c.text), c.query);
  }
}

// Rows are filled from the front, so only the last may be short, and no icons give no rows rather
// than one empty row.
TEST(IconGridDecisions, RowsOfFive) {
  // Numbered slugs, i0, i1 and so on, so that the check below can tell which icon landed first.
  const auto slugs = [](int count) {
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back("i" + std::to_string(i));
    return result;
  };
  struct Case {
    int count;
    std::vector<std::size_t> rows;
  };
  // 12 icons split as 5 + 5 + 2, while 60 make exactly twelve full rows with no empty thirteenth.
  const Case cases[] = {{0, {}}, {1, {1}}, {5, {5}}, {6, {5, 1}}, {12, {5, 5, 2}}, {60, std::vector<std::size_t>(12, 5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const auto rows = iconRows(slugs(c.count));
    std::vector<std::size_t> sizes;
    for (const auto& row : rows) sizes.push_back(row.size());
    EXPECT_EQ(sizes, c.rows);
    // Calling front() on an empty vector is undefined, and the case of 0 icons has no first row.
    if (!rows.empty()) {
      EXPECT_EQ(rows.front().front(), "i0");
    }
  }
}

// The wording depends on both counts: 60 shown of 75 reads "Best 60 of 75", but 60 of 60 reads "60
// matches", since nothing was left out. One match takes the singular, and a total of 0 quotes the
// query.
TEST(IconGridDecisions, Headers) {
  struct Case {
    const char* query;
    std::size_t shown;
    int total;
    const char* header;
    const char* shownAs;
  };
  const Case cases[] = {
      {"xyz", 0, 0, "Nothing matches \u201Cxyz\u201D", "NOTHING MATCHES \u201CXYZ\u201D"},
      {"a", 60, 75, "Best 60 of 75", "BEST 60 OF 75"},
      {"db", 1, 1, "1 match", "1 MATCH"},
      {"cloud", 2, 2, "2 matches", "2 MATCHES"},
      {"cloud", 60, 60, "60 matches", "60 MATCHES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(iconSearchHeader(c.query, c.shown, c.total), c.header);
    EXPECT_EQ(iconGridHeaderText(c.header).toStdString(), c.shownAs);
  }
  EXPECT_EQ(iconGridHeaderText("On this node").toStdString(), "ON THIS NODE");
}

TEST(IconGridDecisions, Sections) {
  // A category of the catalogue's first twelve icons, enough for two full rows and a short one
  // whatever the slugs are.
  IconCatalog::Category dozen{"Dozen", {}};
  std::vector<IconCatalog::Icon> icons;
  for (const IconCatalog::Icon& icon : IconCatalog::all()) {
    if (dozen.icons.size() == 12) break;
    dozen.icons.push_back(icon);
  }
  // The expected rows index d[0] to d[11], so a catalogue with fewer icons must stop the test
  // here.
  ASSERT_EQ(dozen.icons.size(), 12u);
  const auto& d = dozen.icons;
  const std::vector<IconGridSection> browsing = iconGridSections("", {dozen}, dozen.icons);
  // The empty slug stands for "None", the button that takes an icon off; it has a section of its
  // own ahead of the categories.
  const std::vector<IconGridSection> expected = {
      {"On this node", {{""}}},
      {"Dozen",
       {{d[0].slug, d[1].slug, d[2].slug, d[3].slug, d[4].slug},
        {d[5].slug, d[6].slug, d[7].slug, d[8].slug, d[9].slug},
        {d[10].slug, d[11].slug}}}};
  EXPECT_EQ(browsing, expected);
  // With the last argument false the "On this node" section is dropped, which leaves the category
  // first.
  EXPECT_EQ(iconGridSections("", {dozen}, dozen.icons, false).front().header, "Dozen");

  // A search without matches still gives one section, because its header carries the message.
  const auto nothing = iconGridSections("zzqqxx", IconCatalog::categories(), IconCatalog::all());
  ASSERT_EQ(nothing.size(), 1u);
  EXPECT_EQ(nothing[0].header, "Nothing matches \u201Czzqqxx\u201D");
  EXPECT_TRUE(nothing[0].rows.empty());

  // A broad query is cut at 60 results in 12 rows, best first.
  const std::string broad = "data";
  // Searched with a far higher limit than the grid's 60, to learn the total and the best slug
  // independently. The checks run only when more than 60 icons match, as otherwise nothing is cut.
  const IconSearch::Results results = IconSearch::search(broad, IconCatalog::all(), 1000);
  if (results.total > 60) {
    const auto best = iconGridSections(broad, IconCatalog::categories(), IconCatalog::all());
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].header, "Best 60 of " + std::to_string(results.total));
    EXPECT_EQ(best[0].rows.size(), 12u);
    EXPECT_EQ(best[0].rows[0][0], results.slugs[0]);
  }
}

TEST(IconGridDecisions, HintAndButtonStates) {
  EXPECT_EQ(iconGridHint(0), "Select a node to give it an icon.");
  EXPECT_EQ(iconGridHint(1), "Click an icon to put it on the selected node.");
  EXPECT_EQ(iconGridHint(3), "Click an icon to put it on all 3 selected nodes.");

  struct Case {
    const char* key;
    int count;
    // The icon that all the selected nodes have in common, or nullopt when there is none to name.
    std::optional<std::string> shared;
    IconButtonState state;
  };
  // Each state is enabled, then checked. A count of 0 turns both off even where the key equals the
  // shared icon; otherwise a button is checked when its key is the shared icon, with "" matching
  // nullopt.
  const Case cases[] = {
      {"", 0, std::nullopt, {false, false}},          {"cloud", 0, "cloud", {false, false}},
      {"", 1, std::nullopt, {true, true}},            {"cloud", 1, std::nullopt, {true, false}},
      {"", 3, "cloud", {true, false}},                {"cloud", 3, "cloud", {true, true}},
      {"globe", 2, "cloud", {true, false}},
  };
  for (const Case& c : cases) {
    // The leading colons are needed: inside quillmere, plain testing would name
    // quillmere::testing, not GoogleTest's namespace.
    SCOPED_TRACE(::testing::Message() << "'" << c.key << "' of " << c.count);
    EXPECT_EQ(iconButtonState(c.key, c.count, c.shared), c.state);
  }
}

// Picks the section headers out of the grid's items, in the grid's order, skipping whatever is not
// a label. The texts are as displayed, so in capitals.
std::vector<std::string> headerTexts(const IconGridView& grid) {
  std::vector<std::string> texts;
  for (QWidget* item : grid.gridItems())
    if (auto* label = qobject_cast<QLabel*>(item)) texts.push_back(label->text().toStdString());
  return texts;
}

TEST(IconGridWidget, BrowsingAndSearching) {
  IconGridView grid;
  grid.resize(240, 600);
  grid.show();
  // One button per icon, plus "None" under the empty key.
  EXPECT_EQ(grid.buttons().size(), IconCatalog::all().size() + 1);
  EXPECT_EQ(grid.searchField()->placeholderText(), "Search icons");
  EXPECT_TRUE(grid.searchField()->isClearButtonEnabled());
  // The hint stays empty until the first update() tells the grid about a selection.
  EXPECT_EQ(grid.hint()->text(), "");
  auto headers = headerTexts(grid);
  ASSERT_EQ(headers.size(), IconCatalog::categories().size() + 1);
  EXPECT_EQ(headers[0], "ON THIS NODE");
  EXPECT_EQ(headers[1], iconGridHeaderText(IconCatalog::categories()[0].name).toStdString());
  EXPECT_TRUE(grid.buttons().at("")->isVisible());
  const QToolButton& cloud = *grid.buttons().at("cloud");
  EXPECT_EQ(cloud.size(), QSize(38, 38));
  EXPECT_EQ(cloud.iconSize(), QSize(20, 20));
  EXPECT_EQ(cloud.toolTip(), "cloud");
  EXPECT_EQ(cloud.objectName(), "cloud");
  EXPECT_TRUE(cloud.isCheckable());

  QTest::keyClicks(grid.searchField(), "Hard-Drive");
  EXPECT_EQ(grid.query(), "hard drive");
  headers = headerTexts(grid);
  ASSERT_EQ(headers.size(), 1u);
  // The same limit of 60 as the grid uses, so that the shown count in the expected header agrees.
  const IconSearch::Results results = IconSearch::search("hard drive", IconCatalog::all(), 60);
  EXPECT_EQ(headers[0], iconGridHeaderText(iconSearchHeader("hard drive", results.slugs.size(), results.total)).toStdString());
  EXPECT_TRUE(grid.buttons().at("hard-drive")->isVisible());
  EXPECT_FALSE(grid.buttons().at("")->isVisible());  // no "None" while searching

  grid.searchField()->setText("zzqqxx");
  EXPECT_EQ(headerTexts(grid), std::vector<std::string>{"NOTHING MATCHES \u201CZZQQXX\u201D"});
  EXPECT_EQ(grid.gridItems().size(), 1u);

  grid.searchField()->setText(" -- ");  // only hyphens and spaces: the full grid again
  EXPECT_EQ(grid.query(), "");
  EXPECT_EQ(headerTexts(grid).size(), IconCatalog::categories().size() + 1);
}

// The first Escape does both things at once: it empties the field, bringing the full grid back,
// and reports the dismissal. It does not take a second press to leave the search.
TEST(IconGridWidget, EscapeClearsTheQueryThenDismisses) {
  IconGridView grid;
  grid.resize(240, 600);
  grid.show();
  int dismissed = 0;
  grid.onDismissSearch = [&] { ++dismissed; };
  QTest::keyClicks(grid.searchField(), "cloud");
  ASSERT_EQ(grid.query(), "cloud");

  QTest::keyClick(grid.searchField(), Qt::Key_Escape);
  EXPECT_EQ(grid.searchField()->text(), "");
  EXPECT_EQ(grid.query(), "");
  EXPECT_EQ(headerTexts(grid).front(), "ON THIS NODE");
  EXPECT_EQ(dismissed, 1);

  QTest::keyClick(grid.searchField(), Qt::Key_Escape);  // nothing to clear: only dismisses
  EXPECT_EQ(grid.query(), "");
  EXPECT_EQ(dismissed, 2);
}

TEST(IconGridWidget, SelectionStatesAndPicks) {
  IconGridView grid;
  grid.resize(240, 600);
  grid.show();
  std::vector<std::optional<std::string>> picked;
  grid.onPick = [&](std::optional<std::string> slug) { picked.push_back(std::move(slug)); };

  grid.update(0, std::nullopt);
  EXPECT_EQ(grid.hint()->text(), "Select a node to give it an icon.");
  for (const auto& [key, button] : grid.buttons()) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->isChecked());
  }
  // Searching stays possible with nothing selected; only the icon buttons are turned off.
  EXPECT_TRUE(grid.searchField()->isEnabled());

  grid.update(3, std::nullopt);  // icons differ: "None" is on
  EXPECT_EQ(grid.hint()->text(), "Click an icon to put it on all 3 selected nodes.");
  EXPECT_TRUE(grid.buttons().at("")->isChecked());
  EXPECT_FALSE(grid.buttons().at("cloud")->isChecked());

  grid.update(1, "cloud");
  EXPECT_EQ(grid.hint()->text(), "Click an icon to put it on the selected node.");
  EXPECT_FALSE(grid.buttons().at("")->isChecked());
  EXPECT_TRUE(grid.buttons().at("cloud")->isChecked());
  EXPECT_TRUE(grid.buttons().at("globe")->isEnabled());

  QTest::mouseClick(grid.buttons().at("globe"), Qt::LeftButton);
  QTest::mouseClick(grid.buttons().at(""), Qt::LeftButton);
  // "None" is reported as nullopt, not as an empty slug, and comparing the whole list also shows
  // that each click reported once.
  EXPECT_EQ(picked, (std::vector<std::optional<std::string>>{"globe", std::nullopt}));

  grid.update(0, std::nullopt);
  QTest::mouseClick(grid.buttons().at("globe"), Qt::LeftButton);  // disabled: nothing
  EXPECT_EQ(picked.size(), 2u);
}

TEST(IconImage, PicturesAreStrokedInTheThemeTint) {
  EXPECT_FALSE(iconImage("no-such-icon"));
  EXPECT_FALSE(iconPixmap("no-such-icon", 20, Qt::black, 1));
  const auto pixmap = iconPixmap("cloud", 20, Qt::red, 2);
  ASSERT_TRUE(pixmap);
  // 20 points at a ratio of 2 make 40 pixels a side.
  EXPECT_EQ(pixmap->size(), QSize(40, 40));
  EXPECT_EQ(pixmap->devicePixelRatio(), 2);
  const QImage image = pixmap->toImage();
  EXPECT_GT(testing::maxAlpha(image, image.rect()), 200);
  EXPECT_EQ(testing::maxAlpha(image, QRect(0, 0, 40, 1)), 0);  // inset by a point: the top row is clear

  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    PaletteScope scope(appearance);
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    const QImage drawn = iconImage("cloud")->pixmap(QSize(20, 20)).toImage();
    // Despite its name this holds the most opaque pixel. Smoothed edges are partly transparent,
    // and the more opaque a pixel is, the more exactly it keeps the tint's colour.
    QColor darkest;
    int alpha = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        if (drawn.pixelColor(x, y).alpha() > alpha) alpha = (darkest = drawn.pixelColor(x, y)).alpha();
    // A blank picture would leave alpha at 0 and no colour worth comparing.
    ASSERT_GT(alpha, 100);
    // Only the tint is of interest, so the transparency left over from smoothing is dropped before
    // the colours are compared.
    darkest.setAlpha(255);
    EXPECT_TRUE(testing::near(darkest, Theme::current().label, 12));
  }
}

}  // namespace
}  // namespace quillmere
