// The library inspector: its decisions as tables (tabs and kinds as stored, segment labels, which
// suggestions are listed and the text shown when none are, how it names nodes and makers), then
// the real inspector offscreen on a project with suggestions: the frame, the counts, the cards of
// each kind, "Show used", the reactions to the canvas and the deferred seen count.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QLayout>
#include <QPushButton>
#include <QLabel>
#include <QToolButton>

#include "Inspector/InspectorTexts.hpp"
#include "Inspector/SuggestionCard.hpp"
#include "InspectorFixture.hpp"
#include "Shared/SymbolButton.hpp"
#include "System/KeyTexts.hpp"

namespace quillmere {
namespace {

using testing::InspectorTest;
using testing::newNode;
using Status = Suggestion::Status;
using Kind = Suggestion::Kind;

// Each made suggestion takes its identifier from its number, so number 5 becomes "s5" and the
// tables below can name what they expect by identifier alone. It holds one node, and the fields
// not set here keep their defaults.
Suggestion made(Kind kind, Status status, std::int64_t number) {
  Suggestion suggestion;
  suggestion.id = "s" + std::to_string(number);
  suggestion.number = number;
  suggestion.kind = kind;
  suggestion.status = status;
  suggestion.nodes = {newNode("Idea " + std::to_string(number))};
  return suggestion;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which
// suggestions were let through.
std::vector<std::string> ids(const std::vector<Suggestion>& suggestions) {
  std::vector<std::string> out;
  for (const Suggestion& suggestion : suggestions) out.push_back(suggestion.id);
  return out;
}

// Both readers match case and spelling exactly but treat a miss differently: a tab name that does
// not match gives no tab, leaving the choice of a default to the caller, while a kind that does
// not match becomes nodes.
TEST(InspectorDecisions, TabsAndKindsReadOnlyTheirExactNames) {
  struct TabCase {
    std::string raw;
    std::optional<LibraryTab> tab;
  } tabs[] = {{"style", LibraryTab::style},
              {"suggestions", LibraryTab::suggestions},
              {"comments", LibraryTab::comments},
              {"icons", LibraryTab::icons},
              {"properties", LibraryTab::properties},
              {"Style", std::nullopt},
              {"nodes", std::nullopt},
              {"", std::nullopt}};
  for (const auto& c : tabs) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(libraryTabFromRaw(c.raw), c.tab);
    // The way back to the raw name is only checked for names that gave a tab; the others have no
    // value to dereference.
    if (c.tab) {
      EXPECT_EQ(rawValue(*c.tab), c.raw);
    }
  }
  EXPECT_EQ(tabTitle(LibraryTab::comments), "Tell Your Assistant");
  EXPECT_EQ(tabTitle(LibraryTab::properties), "Properties");

  // A missing preference and a near miss such as "versions" both land on nodes, so reading a kind
  // cannot fail.
  struct KindCase {
    std::optional<std::string> raw;
    Kind kind;
  } kinds[] = {{"version", Kind::version}, {"versions", Kind::nodes}, {"Version", Kind::nodes},
               {"nodes", Kind::nodes}, {std::nullopt, Kind::nodes}};
  for (const auto& c : kinds) {
    SCOPED_TRACE(c.raw.value_or("<none>"));
    EXPECT_EQ(suggestionKindFromRaw(c.raw), c.kind);
  }
}

// Only fresh suggestions are counted, each under its own kind, and a count of zero leaves the
// plain word or an empty text rather than a "0".
TEST(InspectorDecisions, SegmentLabelsCountOnlyNewSuggestions) {
  struct Case {
    const char* name;
    std::vector<Suggestion> suggestions;
    int drafts;
    SegmentLabels labels;
  } cases[] = {
      {"nothing", {}, 0, {"Nodes", "Versions", "", ""}},
      {"used and dismissed never count",
       {made(Kind::nodes, Status::used, 1), made(Kind::version, Status::dismissed, 2)},
       0,
       {"Nodes", "Versions", "", ""}},
      {"two new versions, one new node",
       {made(Kind::version, Status::fresh, 1), made(Kind::nodes, Status::fresh, 2),
        made(Kind::version, Status::fresh, 3), made(Kind::nodes, Status::used, 4)},
       3,
       {"Nodes 1", "Versions 2", "3", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(segmentLabels(c.suggestions, c.drafts), c.labels);
  }
}

// The input runs from number 1 up to 6, so a list that merely kept its order would fail. With Show
// used on, the nodes come out as s5, s2, s1: used ones are sorted in among the new by number, not
// put after them. The dismissed s3 appears in neither setting.
TEST(InspectorDecisions, ListedSuggestionsAreNewestFirstAndNeverDismissed) {
  const std::vector<Suggestion> all = {made(Kind::nodes, Status::fresh, 1), made(Kind::nodes, Status::used, 2),
                                       made(Kind::nodes, Status::dismissed, 3), made(Kind::version, Status::fresh, 4),
                                       made(Kind::nodes, Status::fresh, 5), made(Kind::version, Status::used, 6)};
  struct Case {
    Kind kind;
    bool showUsed;
    std::vector<std::string> listed;
  } cases[] = {
      {Kind::nodes, false, {"s5", "s1"}},
      {Kind::nodes, true, {"s5", "s2", "s1"}},
      {Kind::version, false, {"s4"}},
      {Kind::version, true, {"s6", "s4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << ", show used " << c.showUsed);
    EXPECT_EQ(ids(listedSuggestions(all, c.kind, c.showUsed)), c.listed);
  }
}

// Only suggestions of the kind being shown matter to the text. A fresh version does not stop the
// nodes list from saying that no nodes were suggested yet, as the first case shows.
TEST(InspectorDecisions, EmptyTextsHintAtShowUsedOnlyWhenItWouldShowSomething) {
  const QString noNodes = "No nodes suggested yet. When your agent suggests ideas, they wait here for you to place.";
  const QString noVersions =
      "No versions suggested yet. When your agent suggests a whole different direction, it waits here for you to "
      "accept.";
  const QString allNodes = "Every node suggestion has been used or dismissed.";
  const QString allVersions = "Every suggested version has been accepted or dismissed.";
  const QString hint = " Turn on Show used to see them.";
  struct Case {
    const char* name;
    std::vector<Suggestion> suggestions;
    Kind kind;
    bool showUsed;
    // No text means that at least one card is listed, so there is nothing to explain.
    std::optional<QString> text;
  } cases[] = {
      {"no nodes at all", {made(Kind::version, Status::fresh, 1)}, Kind::nodes, false, noNodes},
      {"no versions at all", {made(Kind::nodes, Status::fresh, 1)}, Kind::version, true, noVersions},
      {"a new one is listed", {made(Kind::nodes, Status::fresh, 1)}, Kind::nodes, false, std::nullopt},
      {"used, Show used off", {made(Kind::nodes, Status::used, 1)}, Kind::nodes, false, allNodes + hint},
      {"used, Show used on: listed", {made(Kind::nodes, Status::used, 1)}, Kind::nodes, true, std::nullopt},
      // The hint would not help: nothing used to show, or Show used already on.
      {"all dismissed, Show used off", {made(Kind::nodes, Status::dismissed, 1)}, Kind::nodes, false, allNodes},
      {"all dismissed, Show used on", {made(Kind::version, Status::dismissed, 1)}, Kind::version, true, allVersions},
      {"used and dismissed versions, off",
       {made(Kind::version, Status::used, 1), made(Kind::version, Status::dismissed, 2)},
       Kind::version,
       false,
       allVersions + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emptyText(c.suggestions, c.kind, c.showUsed), c.text);
  }
}

// A node without a label is named by its handle alone, with no space left behind. For makers the
// origin decides first: a user's change reads "You" even when an agent's name is passed along, and
// that name is only put into display form for changes by an agent.
TEST(InspectorDecisions, NodesAndMakersAreNamedShortly) {
  Node node;
  node.handle = NodeHandle(7);
  node.label = "Launch plan";
  EXPECT_EQ(describe(node), "n7 Launch plan");
  node.label.clear();
  EXPECT_EQ(describe(node), "n7");
  EXPECT_EQ(creator(ChangeOrigin::user, "claude-code"), "You");
  EXPECT_EQ(creator(ChangeOrigin::agent, std::nullopt), "AI");
  EXPECT_EQ(creator(ChangeOrigin::agent, "claude-code"), "AI · Claude Code");
}

// ---- The inspector offscreen ----

class InspectorViewTest : public InspectorTest {
 protected:
  // Only valid after openWindow(), which creates the window; before that the pointer is null.
  SuggestionsViewController& inspector() { return window->suggestions(); }

  // Walks the layout rather than the widget's children, because layout order is the order on
  // screen: the first result is the topmost card. Items that are not of the asked card class,
  // spacers included, fail the cast and are skipped. The pointers belong to the current build of
  // the list, so the tests fetch them again after anything that rebuilds it.
  template <class Card>
  std::vector<Card*> cards() {
    std::vector<Card*> found;
    QLayout* layout = inspector().list()->layout();
    for (int i = 0; i < layout->count(); ++i)
      if (auto* card = qobject_cast<Card*>(layout->itemAt(i)->widget())) found.push_back(card);
    return found;
  }
  // Gives each label's whole text, so contains() on the result looks for a label that says exactly
  // this, not for a part of one.
  static QStringList texts(QWidget* card) {
    QStringList out;
    for (QLabel* label : card->findChildren<QLabel*>()) out << label->text();
    return out;
  }
};

// The preferences and suggestions are stored before the window opens, so the first half checks
// what the inspector reads at start, and the second half what clicks write back.
TEST_F(InspectorViewTest, TheFrameShowsItsTabsAndCountsFromThePreferences) {
  preferences().set("suggestionsTab", std::string("Suggestions"));  // not exactly a tab's name
  // Also not an exact name; it goes unnoticed until the suggestions tab is opened further down,
  // where it must read as nodes.
  preferences().set("suggestionsKind", std::string("versions"));
  suggestVersion({newNode("A")}, "Bolder");
  suggestVersion({newNode("B")}, "Calmer");
  suggestNode(newNode("Idea"));
  openWindow();
  SuggestionsViewController& view = inspector();
  EXPECT_EQ(view.tabs()->currentIndex(), 0);
  EXPECT_EQ(view.heading()->text(), "Style");
  // isVisibleTo() asks whether the control would show if the view did, so the answer does not
  // depend on the inspector itself being on screen.
  EXPECT_FALSE(view.kinds()->isVisibleTo(&view));
  EXPECT_TRUE(view.showUsedBox()->isHidden());
  EXPECT_EQ(view.tabs()->count(), 5);
  EXPECT_EQ(view.tabs()->segment(2)->toolTip(), "Tell Your Assistant");
  // One node and two versions make three new suggestions. The comments segment next to it has no
  // drafts and so stays empty.
  EXPECT_EQ(view.tabs()->label(1), "3");
  EXPECT_EQ(view.tabs()->label(2), "");
  EXPECT_EQ(view.kinds()->label(0), "Nodes 1");
  EXPECT_EQ(view.kinds()->label(1), "Versions 2");
  EXPECT_EQ(view.collapseButton()->toolTip(), "Hide side bar (" + keyText("⌥⌘L") + ")");
  // The line above uses keyText() on both sides of the comparison and would pass if the Mac
  // symbols came through unchanged; this one makes sure that they were replaced.
  EXPECT_FALSE(view.collapseButton()->toolTip().contains(QStringLiteral("⌘")));
  int collapses = 0;
  view.onCollapse = [&] { ++collapses; };
  view.collapseButton()->click();
  EXPECT_EQ(collapses, 1);

  // A click on a segment stores the tab; the kind read is nodes (not exactly "version").
  view.tabs()->segment(1)->click();
  EXPECT_EQ(SuggestionsViewController::tab(), LibraryTab::suggestions);
  EXPECT_EQ(view.heading()->text(), "Suggestions");
  EXPECT_TRUE(view.kinds()->isVisibleTo(&view));
  EXPECT_EQ(view.kinds()->currentIndex(), 0);
  // On this tab the anchor is the row of kinds, the control directly tied to which list is shown.
  EXPECT_EQ(view.listAnchor(), view.kinds());
  ASSERT_EQ(cards<SuggestionCard>().size(), 1u);
  view.kinds()->segment(1)->click();
  // The click replaces the stored "versions" with the exact name, which the next read will
  // recognise.
  EXPECT_EQ(preferences().text("suggestionsKind"), "version");
  const auto versionCards = cards<VersionSuggestionCard>();
  ASSERT_EQ(versionCards.size(), 2u);
  EXPECT_TRUE(texts(versionCards[0]).contains("Calmer"));  // the newest on top
  EXPECT_TRUE(texts(versionCards[1]).contains("Bolder"));
}

// Follows one suggestion from new to used, then a second one from new to dismissed, and checks the
// cards and the empty text after each step.
TEST_F(InspectorViewTest, ShowUsedListsUsedCardsFadedAndTheEmptyTextFollows) {
  const Node root = addNode("Launch plan", {0, 0});
  // Three levels deep, so that the card's "+2 below" has to count the grandchild b as well as the
  // child a.
  const std::string first = suggestNode(newNode("First", {newNode("a", {newNode("b")})}), root.handle.number, "try it");
  preferences().set("suggestionsTab", std::string("suggestions"));
  openWindow();
  auto listed = cards<SuggestionCard>();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(texts(listed[0]).contains("+2 below · for n1 Launch plan · ✦ Claude"));
  EXPECT_TRUE(texts(listed[0]).contains("“try it”"));
  EXPECT_TRUE(inspector().emptyLabel()->isHidden());

  // Placing goes through the versions controller, which brings the inspector up to date by itself.
  // With Show used still off the only card disappears, and the hint appears because turning the
  // box on would now show something.
  versions.placeSuggestion(QString::fromStdString(first), std::nullopt, std::nullopt);
  EXPECT_TRUE(cards<SuggestionCard>().empty());
  EXPECT_FALSE(inspector().emptyLabel()->isHidden());
  EXPECT_EQ(inspector().emptyLabel()->text(),
            "Every node suggestion has been used or dismissed. Turn on Show used to see them.");

  inspector().showUsedBox()->click();
  EXPECT_EQ(preferences().boolean("suggestionsShowUsed"), true);
  listed = cards<SuggestionCard>();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(inspector().emptyLabel()->isHidden());
  EXPECT_EQ(listed[0]->addButton()->text(), "Add Again");
  // A used card is built without a Dismiss button, so the accessor gives null instead of a hidden
  // button. That is why the button is checked before the click further down.
  EXPECT_EQ(listed[0]->dismissButton(), nullptr);
  EXPECT_TRUE(texts(listed[0]).contains("✓ used in v1 · +2 below · for n1 Launch plan · ✦ Claude"));
  // Only the presence of the effect matters here; how strong the fade is belongs to the card's own
  // tests.
  ASSERT_NE(listed[0]->graphicsEffect(), nullptr);

  // Dismissed suggestions are never listed, whatever Show used says.
  const std::string second = suggestNode(newNode("Second"));
  // suggestNode() writes straight to the project's store without passing through the controller,
  // so the list only learns of the new suggestion by this reload.
  versions.reload();
  ASSERT_EQ(cards<SuggestionCard>().size(), 2u);
  // The newest card is on top, so index 0 is "Second" and the used "First" lies below it.
  ASSERT_NE(cards<SuggestionCard>()[0]->dismissButton(), nullptr);
  cards<SuggestionCard>()[0]->dismissButton()->click();
  // Read back from the store, to show that the click changed the project and not only the list.
  // The one card left is the used "First".
  EXPECT_EQ(stored(second).status, Status::dismissed);
  EXPECT_EQ(cards<SuggestionCard>().size(), 1u);
}

// Rebuilding is measured with reloadCount(), always as a difference from a value taken just
// before, so that the rebuilds made while opening or switching tabs do not count.
TEST_F(InspectorViewTest, CanvasReactionsSwitchOrRebuildOnlyWhereTheyMatter) {
  openWindow();
  SuggestionsViewController& view = inspector();
  view.select(Kind::nodes);
  const NodeID a = NodeID::random(), b = NodeID::random();
  int reloads = view.reloadCount();
  view.selectionChanged({a});
  // The anchor is an optional inside an optional: the outer one says whether there is an anchor,
  // the inner one which node it is. One selected node gives that node.
  EXPECT_EQ(view.commentAnchor(), std::optional<std::optional<NodeID>>(a));
  EXPECT_EQ(view.reloadCount(), reloads);  // the suggestions tab is not rebuilt
  view.selectionChanged({a, b});
  // With two nodes selected the outer optional is filled and the inner one empty. std::in_place is
  // needed to say so, since a plain std::nullopt would make the outer one empty instead.
  EXPECT_EQ(view.commentAnchor(), std::optional<std::optional<NodeID>>(std::in_place, std::nullopt));

  // Starting to comment moves the inspector to the comments tab. Ending it must not move it again
  // once another tab has been chosen, which is why Properties, the fifth segment, is clicked in
  // between.
  view.commentingChanged(true);
  EXPECT_EQ(SuggestionsViewController::tab(), LibraryTab::comments);
  EXPECT_EQ(view.heading()->text(), "Tell Your Assistant");
  view.tabs()->segment(4)->click();
  view.commentingChanged(false);
  EXPECT_EQ(SuggestionsViewController::tab(), LibraryTab::properties);
  EXPECT_TRUE(view.showUsedBox()->isHidden());
  // Taken again because the tab changes above may have rebuilt the content. On the properties tab
  // a selected edge costs exactly one rebuild, unlike the node selected earlier on the suggestions
  // tab.
  reloads = view.reloadCount();
  view.edgeSelectionChanged({EdgeID::random()});
  EXPECT_EQ(view.reloadCount(), reloads + 1);
}

// A card is as tall as its texts wrapped at the width it is shown at: capped at a hint measured
// wider, a long title was cut at top and bottom.
TEST_F(InspectorViewTest, CardsShowEveryLineOfTheirTextsAtTheInspectorsWidth) {
  // The trailing space keeps the words apart when the line is repeated, so the long texts can
  // wrap.
  const std::string line = "Weekly check-ins with the design team ";
  const auto repeated = [&](int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {{"short", "Idea"}, {"three lines", repeated(2)}, {"six lines", repeated(5)}};
  const Node root = addNode("Launch plan", {0, 0});
  std::vector<std::string> used;
  // Each text is suggested twice, once to stay new and once to be placed, and fills the title, the
  // detail and the note. The first call copies the node and the second may move it, so the order
  // matters.
  for (const Case& c : cases) {
    AgentTools::NewNode node = newNode(c.text, {newNode("a")});
    node.detail = c.text;
    suggestNode(node, root.handle.number, c.text);
    used.push_back(suggestNode(std::move(node), root.handle.number, c.text));
  }
  for (const Case& c : cases) suggestVersion({newNode(c.text, {newNode(c.text)})}, c.text);
  preferences().set("suggestionsTab", std::string("suggestions"));
  preferences().set("suggestionsShowUsed", true);
  openWindow();
  // The inspector has to be open for its widths to be the real ones; the assertion below stops the
  // test if this toggle closed it instead.
  window->toggleSuggestions();
  ASSERT_FALSE(window->isInspectorCollapsed());
  // Placing has to wait until the window is open, as openWindow() is what attaches the versions
  // controller to the session.
  for (const std::string& id : used) versions.placeSuggestion(QString::fromStdString(id), std::nullopt, std::nullopt);

  // The list shows its new cards a turn after it builds them, and placing rebuilds it a turn later.
  const auto shownCards = [&] {
    std::vector<QWidget*> shown;
    // The list is collected afresh at each poll, because a rebuild between two polls replaces the
    // cards and would leave old pointers dangling. An empty list also counts as ready; the
    // caller's check of the number of cards catches that.
    const bool ready = QTest::qWaitFor([&] {
      shown.clear();
      for (QWidget* card : cards<SuggestionCard>()) shown.push_back(card);
      for (QWidget* card : cards<VersionSuggestionCard>()) shown.push_back(card);
      return std::all_of(shown.begin(), shown.end(), [](QWidget* card) { return card->isVisible(); });
    });
    // An EXPECT and not an ASSERT, since a fatal assertion can only be used where nothing is
    // returned.
    EXPECT_TRUE(ready);
    // Delivers the waiting layout requests now, so that the heights measured next are final.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // the shown cards lay out
    return shown;
  };
  const auto check = [&](std::size_t count) {
    const std::vector<QWidget*> shown = shownCards();
    ASSERT_EQ(shown.size(), count);
    for (QWidget* card : shown) {
      const QList<QLabel*> labels = card->findChildren<QLabel*>();
      ASSERT_FALSE(labels.empty());
      SCOPED_TRACE(labels.front()->text().left(40).toStdString());
      EXPECT_EQ(card->width(), inspector().list()->width() - 24);  // less a scroll bar, when shown
      for (QLabel* label : labels) {
        SCOPED_TRACE(label->text().left(40).toStdString());
        // heightForWidth() is the height the wrapped text needs at the width the label really got.
        // A label lower than that would cut lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
      }
    }
  };
  inspector().kinds()->segment(0)->click();
  {
    SCOPED_TRACE("node cards, new and used");
    // Three texts, each with a new and a used suggestion, make six cards, as Show used is on.
    check(2 * std::size(cases));
  }
  inspector().kinds()->segment(1)->click();
  {
    SCOPED_TRACE("version cards");
    // Only node suggestions were placed, so there is one new card for each of the three texts.
    check(std::size(cases));
  }
}

// At every width the window allows, both side panes open, with and without the compare pane
// beside the canvas (which leaves the inspector least room): each card and every one of its buttons
// lie inside what the inspector's list shows, none cut at the window's edge.
TEST_F(InspectorViewTest, CardsAndTheirButtonsFitTheInspectorAtEveryWindowWidth) {
  // One suggestion of each kind, so that whichever kind is selected below, exactly one card is
  // shown.
  const std::string version = suggestVersion({newNode("Root", {newNode("Child")})}, "Lean structure for small teams");
  suggestNode(newNode("Weekly check-ins with the design team"));
  preferences().set("suggestionsTab", std::string("suggestions"));
  openWindow();
  // The panes are toggled only when collapsed, since toggling an open one would close it.
  if (window->isInspectorCollapsed()) window->toggleSuggestions();
  if (window->isSidebarCollapsed()) window->toggleSidebarPanel();
  QWidget* frame = window->window();
  // Leaves out hidden buttons and those that let the mouse through, because neither is something
  // the user can press.
  const auto buttonsOf = [](QWidget* card) {
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>())
      if (button->isVisibleTo(card) && !button->testAttribute(Qt::WA_TransparentForMouseEvents))
        buttons.push_back(button);  // not the version's symbol
    return buttons;
  };
  // The order matters: nothing here ends the comparison once it has begun, so the passes without
  // it must come first.
  for (const bool comparing : {false, true}) {
    if (comparing) versions.compareSuggestion(QString::fromStdString(version));
    for (const int width : {848, 1000, 1200}) {
      for (const Kind kind : {Kind::version, Kind::nodes}) {
        SCOPED_TRACE(std::string(comparing ? "comparing, " : "") + std::to_string(width) +
                     (kind == Kind::version ? ", a version card" : ", a node card"));
        inspector().select(kind);
        frame->resize(width, 800);
        // A resize may take effect only later, and a window will not go below its minimum size.
        // Waiting for the exact width covers both: if 848 were too narrow for the window, the test
        // would stop here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->width() == width; }, 10000));
        QTest::qWait(50);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<QWidget*> shown;
        for (QWidget* card : cards<VersionSuggestionCard>()) shown.push_back(card);
        for (QWidget* card : cards<SuggestionCard>()) shown.push_back(card);
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.front()->isVisible(); }, 10000));
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The list lies in a scroll area, so its parent is the part that shows. All rectangles
        // below are mapped into the window's coordinates to be comparable.
        QWidget* viewport = inspector().list()->parentWidget();
        ASSERT_GT(viewport->width(), 0);
        const QRect visible(viewport->mapTo(frame, QPoint()), viewport->size());
        // QRect::right() is the last column inside the rectangle, not the one after it: in a
        // window 848 wide the largest value allowed is 847.
        EXPECT_LE(visible.right(), frame->width() - 1);
        QWidget* card = shown.front();
        const QRect cardArea(card->mapTo(frame, QPoint()), card->size());
        EXPECT_TRUE(visible.contains(cardArea)) << "card " << cardArea.x() << "+" << cardArea.width()
                                                << " in " << visible.x() << "+" << visible.width();
        const std::vector<QAbstractButton*> buttons = buttonsOf(card);
        // A fixed number of buttons keeps the loop below from passing because it found none.
        EXPECT_EQ(buttons.size(), kind == Kind::version ? 3u : 2u);
        for (QAbstractButton* button : buttons) {
          const QRect area(button->mapTo(frame, QPoint()), button->size());
          EXPECT_TRUE(cardArea.contains(area)) << (button->text() + button->accessibleName()).toStdString() << " "
                                               << area.x() << "+" << area.width();
          EXPECT_GE(button->width(), button->minimumSizeHint().width()) << "the button's text is whole";
        }
      }
    }
  }
}

TEST_F(InspectorViewTest, SeenIsCountedOneTurnLater) {
  openWindow();
  // Without this, a reload still waiting from the opening could run in the second round of events
  // and be taken for the one being tested.
  QApplication::processEvents();  // whatever opening the window scheduled
  const int reloads = versions.reloadCount();
  inspector().versionsSeen();
  // Nothing may happen during the call itself; the single reload comes when the event loop next
  // runs.
  EXPECT_EQ(versions.reloadCount(), reloads);
  QApplication::processEvents();
  EXPECT_EQ(versions.reloadCount(), reloads + 1);
}

}  // namespace
}  // namespace quillmere
