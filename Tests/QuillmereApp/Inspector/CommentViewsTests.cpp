// The comments tab offscreen on a real project and a comments database in the test's own data
// folder: the composer adds a draft and empties itself only when the add succeeded, the cards and
// rows show the state of each comment, ticks and "Post Selected" post exactly the ticked drafts,
// and a double-click on a draft edits it through the window-modal dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "Inspector/CommentViews.hpp"
#include "InspectorFixture.hpp"
#include "NodeMetrics.hpp"
#include "Pasting.hpp"
#include "Shared/SymbolButton.hpp"
#include "Store/CommentStore.hpp"
#include "WidgetPixels.hpp"

namespace quillmere {
namespace {

// Drives the comments tab as a user would and checks both ends of the path: what the widgets show
// and what versions.comments holds. A test opens the tab with openTab, puts comments in through
// the composer or straight into the store, and reads the result back through cards() and
// listTexts(). Writing to the store alone does not refresh the tab, so such a write is followed by
// versions.reloadComments() and then versions.changed(), in that order. Nodes are added before
// openTab, and cards are looked up again after a change because the list is rebuilt.
class CommentTabTest : public testing::InspectorTest {
 protected:
  SuggestionsViewController& inspector() { return window->suggestions(); }

  /// The window with the inspector shown on the comments tab.
  void openTab(std::vector<QString> agents = {"Claude Code"}) {
    openWindow();
    // toggleSuggestions flips the state, so calling it on an inspector that is already open would
    // close it.
    if (window->isInspectorCollapsed()) window->toggleSuggestions();
    versions.setConnectedAgents(agents);
    // The tab is chosen through a static call, not on this window's inspector, so the changed()
    // below is what follows it to bring the shown tab up to date.
    SuggestionsViewController::setTab(LibraryTab::comments);
    versions.reloadComments();
    versions.changed();
  }

  std::string projectID() { return session->store().projectID(); }

  // Goes straight to the store, past the composer and its checks, so the body is kept apart from
  // any typed text or anchor. A null node makes a comment on the canvas. The reload has to come
  // before changed(), or the widgets would be told to redraw from the old list.
  Comment addDraft(const std::string& body, const Node* node = nullptr) {
    CommentStore* store = versions.commentStore();
    EXPECT_NE(store, nullptr);
    Comment made = store->add(projectID(), session->versionID(), node, body, std::nullopt, Date::now());
    versions.reloadComments();
    versions.changed();
    return made;
  }

  // Returns the cards in layout order, top-level items only. Notes and spacers are skipped, since
  // the cast gives null for both. The pointers hold only until the next rebuild of the list, so
  // ask again after each change.
  std::vector<CommentCard*> cards() {
    std::vector<CommentCard*> found;
    QLayout* layout = inspector().list()->layout();
    for (int i = 0; i < layout->count(); ++i)
      if (auto* card = qobject_cast<CommentCard*>(layout->itemAt(i)->widget())) found.push_back(card);
    return found;
  }

  // Collects the text of labels that are list items themselves and of labels at any depth inside
  // other items. findChildren leaves out the widget it is called on, so a top-level label is not
  // counted twice. Visibility is not checked: a hidden label's text is returned too.
  QStringList listTexts() {
    QStringList out;
    QLayout* layout = inspector().list()->layout();
    for (int i = 0; i < layout->count(); ++i) {
      QWidget* widget = layout->itemAt(i)->widget();
      if (!widget) continue;
      if (auto* label = qobject_cast<QLabel*>(widget)) out << label->text();
      for (QLabel* label : widget->findChildren<QLabel*>()) out << label->text();
    }
    return out;
  }

  std::vector<Comment::Status> statuses() {
    std::vector<Comment::Status> out;
    for (const Comment& comment : versions.comments) out.push_back(comment.status());
    return out;
  }
};

TEST_F(CommentTabTest, CtrlReturnAddsADraftOnTheAnchoredNodeAndEmptiesTheComposer) {
  const Node node = addNode("Launch plan", {0, 0});
  openTab();
  // Selecting a single node anchors the composer to it; the target line then carries the node's
  // short name and its title.
  inspector().selectionChanged({node.id});
  CommentComposer& composer = inspector().composer();
  EXPECT_EQ(composer.target()->text(), "on n1 Launch plan");
  EXPECT_FALSE(composer.detachButton()->isHidden());
  EXPECT_FALSE(composer.addButton()->isEnabled());

  // Two blanks are text to the editor but not to the composer: hasText() stays false and the add
  // button stays disabled, so a blank comment cannot be sent.
  composer.text()->setPlainText("  ");
  EXPECT_FALSE(composer.addButton()->isEnabled());
  EXPECT_FALSE(composer.hasText());
  composer.text()->setPlainText("Split this into two steps");
  EXPECT_TRUE(composer.addButton()->isEnabled());
  QTest::keyClick(composer.text(), Qt::Key_Return, Qt::ControlModifier);

  ASSERT_EQ(versions.comments.size(), 1u);
  EXPECT_EQ(versions.comments[0].body, "Split this into two steps");
  EXPECT_EQ(versions.comments[0].nodeID, node.id);
  EXPECT_EQ(composer.text()->toPlainText(), "");
  EXPECT_FALSE(composer.addButton()->isEnabled());
  EXPECT_EQ(composer.target()->text(), "on n1 Launch plan");  // the next comment is about the same node
  ASSERT_EQ(cards().size(), 1u);
  EXPECT_EQ(cards()[0]->title()->text(), "on n1 Launch plan");
  EXPECT_TRUE(errors.empty());

  // Detaching drops the node, so the anchor falls back to the whole canvas and the button has
  // nothing left to detach.
  composer.detachClicked();
  EXPECT_EQ(composer.target()->text(), "on the whole canvas");
  EXPECT_TRUE(composer.detachButton()->isHidden());
}

TEST_F(CommentTabTest, AnchoringToANodeMovesNothingBelowAndTheDetachButtonFollowsTheText) {
  const Node node = addNode("Launch plan", {0, 0});
  openTab();
  CommentComposer& composer = inspector().composer();
  // Layout changes are posted, not applied at once. Delivering the pending layout requests to
  // every object and then running the remaining events makes the geometry read afterwards current;
  // without this the test would compare old positions with old positions.
  const auto settled = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  };
  settled();
  ASSERT_TRUE(composer.detachButton()->isHidden());
  // Measured while the detach button is hidden. The same two values must hold once it shows, which
  // proves that its row keeps its height whether or not the button is there.
  const int height = composer.height();
  const int textTop = composer.text()->geometry().top();

  inspector().selectionChanged({node.id});
  settled();
  ASSERT_FALSE(composer.detachButton()->isHidden());
  EXPECT_EQ(composer.height(), height);
  EXPECT_EQ(composer.text()->geometry().top(), textTop);
  // Right after the text, on its line, never at the far edge.
  const QLabel& target = *composer.target();
  const QRect detach = composer.detachButton()->geometry();
  // The x where the drawn text stops, in the composer's coordinates. With the label at 10, a left
  // margin of 2 and text 120 wide it is 132, so the button may start anywhere from 132 to 140.
  const int textEnd = target.geometry().left() + target.contentsMargins().left() +
                      target.fontMetrics().horizontalAdvance(target.text());
  EXPECT_GE(detach.left(), textEnd);
  EXPECT_LE(detach.left(), textEnd + 8);
  // One pixel of play, because the centre of an even height is rounded to a whole pixel.
  EXPECT_NEAR(detach.center().y(), target.geometry().center().y(), 1);
  EXPECT_LT(detach.right(), composer.width() - 8);
}

// The composer may empty itself only after the add has succeeded. Here addClicked fails, so the
// typed text must survive and exactly one error must arrive through onError.
TEST_F(CommentTabTest, AFailedAddKeepsTheTextAndAlerts) {
  // Without an open project there is no project to keep the comment under.
  SuggestionsViewController view(versions);
  versions.onError = [this](const std::exception& error) { errors.push_back(error.what()); };
  CommentComposer& composer = view.composer();
  composer.text()->setPlainText("Keep me");
  composer.addClicked();
  EXPECT_EQ(composer.text()->toPlainText(), "Keep me");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("could not be added"), std::string::npos) << errors[0];
}

TEST_F(CommentTabTest, EscapeInTheComposerLeavesCommentModeOnlyWhenItIsOn) {
  openTab();
  bool commenting = true;
  int asked = 0;
  inspector().onEscapeComment = [&] {
    ++asked;
    // The old value is saved before the flag is cleared, because the callback's answer tells the
    // composer whether comment mode was on when Escape came.
    const bool was = commenting;
    commenting = false;
    return was;
  };
  inspector().commentingChanged(true);
  CommentComposer& composer = inspector().composer();
  EXPECT_TRUE(composer.isHighlighted());
  EXPECT_EQ(composer.borderWidth(), 2);
  QTest::keyClick(composer.text(), Qt::Key_Escape);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(commenting);
  // Clearing the test's own flag does not reach the inspector; it has to be told, and only then
  // does the border go back from 2 to 1.
  inspector().commentingChanged(false);
  EXPECT_EQ(composer.borderWidth(), 1);
}

TEST_F(CommentTabTest, RowsShowTheirStateAndPostSelectedPostsTheTickedDrafts) {
  const Node node = addNode("Launch plan", {0, 0});
  openTab();
  std::vector<Comment> drafts;
  // Drafts 0 to 2 go on the node and 3 and 4 on the canvas. Comments on one node share a card
  // while each canvas comment has its own, which gives 1 + 2 = 3 cards.
  for (int i = 0; i < 5; ++i) drafts.push_back(addDraft("Draft " + std::to_string(i), i < 3 ? &node : nullptr));
  ASSERT_EQ(cards().size(), 3u);  // the three on n1 share a card
  CommentCard* nodeCard = nullptr;
  // The node's card is found by its three comments, so the search does not depend on the order of
  // the cards.
  for (CommentCard* card : cards())
    if (card->comments().size() == 3) nodeCard = card;
  ASSERT_NE(nodeCard, nullptr);
  EXPECT_EQ(nodeCard->title()->text(), "on n1 Launch plan  ·  3 comments");
  EXPECT_EQ(inspector().postAllButton()->text(), "Post All (5)");
  EXPECT_FALSE(inspector().postAllButton()->isHidden());
  for (CommentRow* row : nodeCard->rows()) {
    EXPECT_FALSE(row->tick()->isHidden());
    EXPECT_FALSE(row->postButton()->isHidden());
    EXPECT_DOUBLE_EQ(row->opacity(), 1.0);
  }

  nodeCard->rows()[0]->tick()->click();
  // This must be a row of another card: if the node's card came first, the second click would take
  // the first tick back and none would be left.
  cards()[0]->rows()[0]->tick()->click();
  EXPECT_EQ(inspector().checkedComments().size(), 2u);
  EXPECT_EQ(inspector().postAllButton()->text(), "Post Selected (2)");
  inspector().postAllButton()->click();

  int posted = 0;
  // The comparison adds 1 for a posted comment and 0 for any other. Two of five are posted, so the
  // button must then offer the remaining three.
  for (const Comment& comment : versions.comments) posted += comment.status() == Comment::Status::posted;
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(inspector().postAllButton()->text(), "Post All (3)");
  EXPECT_TRUE(inspector().checkedComments().empty());
  EXPECT_TRUE(listTexts().contains("Posted. Tell Claude to check your comments."));

  // Posted comments show with "Show posted", faded, with their status.
  inspector().showUsedBox()->click();
  EXPECT_EQ(inspector().showUsedBox()->text(), "Show posted");
  int faded = 0;
  for (CommentCard* card : cards())
    for (CommentRow* row : card->rows())
      if (!row->isDraft()) {
        // Counted so that the checks in this loop cannot pass merely because no posted row was
        // found.
        ++faded;
        EXPECT_DOUBLE_EQ(row->opacity(), 0.6);
        EXPECT_EQ(row->status()->text(), "Posted · waiting for your agent");
      }
  EXPECT_EQ(faded, 2);

  // An assistant reads one; its row names the reader.
  versions.commentStore()->markRead({versions.comments.back().id}, "claude-code", Date::now());
  // The read mark was written to the store directly, so the rows learn of it only through this
  // reload.
  versions.reloadComments();
  versions.changed();
  // The reader is stored as "claude-code" but shown by its display name. The filter matches part
  // of a text because the time follows the dot, and one match shows that the other posted comment
  // is unchanged.
  EXPECT_TRUE(listTexts().filter("Read by Claude Code · ").size() == 1) << listTexts().join("\n").toStdString();
}

TEST_F(CommentTabTest, WithoutAnAssistantDraftsOnlyDeleteAndTheNoticeShows) {
  // An empty list means no assistant is connected: drafts can still be written and deleted, but
  // everything that posts is hidden.
  openTab({});
  const Comment made = addDraft("Only mine");
  EXPECT_TRUE(inspector().postAllButton()->isHidden());
  ASSERT_EQ(cards().size(), 1u);
  CommentRow* row = cards()[0]->rows()[0];
  EXPECT_TRUE(row->tick()->isHidden());
  EXPECT_TRUE(row->postButton()->isHidden());
  EXPECT_FALSE(row->deleteButton()->isHidden());
  EXPECT_TRUE(listTexts().contains("No assistant connected. Connect one from Help ▸ Connect AI Assistants to post "
                                   "these; they're kept as drafts until then."));
  EXPECT_EQ(cards()[0]->title()->text(), "on the canvas");

  // Deleting rebuilds the list, so row must not be used after this click.
  row->deleteButton()->click();
  EXPECT_TRUE(versions.comments.empty());
  EXPECT_TRUE(listTexts().contains(
      "Nothing to tell your assistant yet. Write something above, on the selected node or the whole canvas, and "
      "post it when you want your assistant to see it."));
}

TEST_F(CommentTabTest, ADoubleClickOnADraftEditsItThroughTheDialog) {
  openTab();
  addDraft("First words");
  ASSERT_EQ(cards().size(), 1u);
  CommentRow* row = cards()[0]->rows()[0];
  QTest::mouseDClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  // The double-click returns while the dialog is still open, so the dialog does not block its
  // caller and can be picked up here as the active modal widget.
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Edit Message");
  EXPECT_TRUE(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
  auto* field = dialog->findChild<QPlainTextEdit*>("editMessageText");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->toPlainText(), "First words");
  // Blanks and line breaks around the message are trimmed on saving; the stored body is "Better
  // words".
  field->setPlainText("  Better words \n");
  QPushButton* save = nullptr;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == "Save") save = button;
  ASSERT_NE(save, nullptr);
  save->click();
  QCoreApplication::sendPostedEvents();  // the edit is handed on from the event loop
  ASSERT_EQ(versions.comments.size(), 1u);
  EXPECT_EQ(versions.comments[0].body, "Better words");
}

// The message is a field of a dialog: Tab goes on to the buttons (a comment holds no tab
// characters), and typing goes after the text, not before it.
TEST_F(CommentTabTest, TabInTheEditDialogReachesItsButtonsAndTypingFollowsTheText) {
  openTab();
  addDraft("First words");
  QTest::mouseDClick(cards()[0]->rows()[0], Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  // A QPointer turns null when the dialog is deleted, so it can still be tested after the dialog
  // has closed.
  const QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QPlainTextEdit*>("editMessageText");
  ASSERT_NE(field, nullptr);
  // The dialog's focusWidget() names the child that has or would get the focus, so this holds even
  // if the window is not active.
  EXPECT_EQ(dialog->focusWidget(), field);
  // Typed without moving the cursor first: had it stood at the start, the text would read " and
  // moreFirst words".
  QTest::keyClicks(field, " and more");
  EXPECT_EQ(field->toPlainText(), "First words and more");

  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_EQ(field->toPlainText(), "First words and more");
  EXPECT_NE(qobject_cast<QPushButton*>(dialog->focusWidget()), nullptr);
  QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(dialog->focusWidget(), field);
  // Closes the dialog without saving, so that no modal window is left open when the fixture is
  // torn down.
  dialog->reject();
}

TEST_F(CommentTabTest, ReturnSavesTheEditedMessageAndShiftReturnAddsALine) {
  openTab();
  addDraft("First words");
  QTest::mouseDClick(cards()[0]->rows()[0], Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  const QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QPlainTextEdit*>("editMessageText");
  ASSERT_NE(field, nullptr);
  // With everything selected, the first typed letter replaces the old message.
  field->selectAll();
  QTest::keyClicks(field, "Better");
  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(field, "words");
  EXPECT_EQ(field->toPlainText(), "Better\nwords");
  EXPECT_TRUE(dialog->isVisible());
  // Typing changes only the field; the stored comment stays as it was until the dialog is saved.
  EXPECT_EQ(versions.comments[0].body, "First words");

  QTest::keyClick(field, Qt::Key_Return);
  // Saving may have deleted the dialog already, so a null pointer counts as closed just as a
  // hidden dialog does.
  EXPECT_TRUE(!dialog || !dialog->isVisible());
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(versions.comments.size(), 1u);
  EXPECT_EQ(versions.comments[0].body, "Better\nwords");
}

TEST_F(CommentTabTest, PastingAnEmptyClipboardIntoTheComposerOrTheEditDialogKeepsTheirText) {
  openTab();
  addDraft("First words");
  QPlainTextEdit* composer = inspector().composer().text();
  composer->setPlainText("Half a thought ");
  // setPlainText leaves the cursor at the start, and the pasted word is expected after the text.
  composer->moveCursor(QTextCursor::End);
  testing::expectPasteSurvivesAnEmptyClipboard(composer, [&] { return composer->toPlainText(); });
  EXPECT_EQ(composer->toPlainText(), "Half a thought pasted");

  QTest::mouseDClick(cards()[0]->rows()[0], Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  const QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QPlainTextEdit*>("editMessageText");
  ASSERT_NE(field, nullptr);
  field->moveCursor(QTextCursor::End);
  testing::expectPasteSurvivesAnEmptyClipboard(field, [&] { return field->toPlainText(); });
  EXPECT_EQ(field->toPlainText(), "First wordspasted");
  dialog->reject();
}

TEST_F(CommentTabTest, CtrlReturnAddsTheCommentWhereverTheFocusIsInTheTab) {
  openTab();
  window->window()->activateWindow();
  // hasFocus() is true only inside the active window, and activation arrives later as an event, so
  // it has to be waited for.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
  CommentComposer& composer = inspector().composer();
  composer.text()->setPlainText("Typed, then searched");
  inspector().commentSearch()->setFocus();
  ASSERT_TRUE(inspector().commentSearch()->hasFocus());
  QTest::keyClick(inspector().commentSearch(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(versions.comments.size(), 1u);
  EXPECT_EQ(versions.comments[0].body, "Typed, then searched");
  EXPECT_EQ(composer.text()->toPlainText(), "");

  // In the composer itself it adds once.
  composer.text()->setPlainText("Second");
  composer.text()->setFocus();
  QTest::keyClick(composer.text(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(versions.comments.size(), 2u);
  // With nothing to add it adds nothing.
  QTest::keyClick(inspector().commentSearch(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(versions.comments.size(), 2u);
}

TEST_F(CommentTabTest, EveryCardOfAnotherVersionNamesThatVersion) {
  const Node node = addNode("Pricing", {0, 0});
  const VersionID v1 = session->versionID();
  // The fork only creates v2; the session stays on v1, which is checked below before the titles
  // are compared.
  const VersionID v2 = session->store().fork(v1, "", ChangeOrigin::user, std::nullopt, Date::now());
  openTab();
  CommentStore* store = versions.commentStore();
  ASSERT_NE(store, nullptr);
  store->add(projectID(), v2, nullptr, "About the whole of v2", std::nullopt, Date::now());
  store->add(projectID(), v2, &node, "About pricing in v2", std::nullopt, Date::now());
  store->add(projectID(), v1, nullptr, "About the canvas shown", std::nullopt, Date::now());
  versions.reloadComments();
  versions.changed();
  ASSERT_EQ(session->versionID(), v1);
  QStringList titles;
  for (CommentCard* card : cards()) titles << card->title()->text();
  // Sorted so that the comparison rests on the titles alone, not on the order of the cards. Only
  // the two comments of v2 carry a version suffix.
  titles.sort();
  EXPECT_EQ(titles, (QStringList{"on n1 Pricing · v2", "on the canvas", "on the canvas · v2"}));
}

// A card of a comment on a node off screen brings the node into view, draft or posted.
TEST_F(CommentTabTest, AClickOnTheCardOfANodesCommentBringsTheNodeIntoView) {
  // Set before the tab opens, because posted comments are otherwise left out of the list and the
  // third case would find no card.
  preferences().set("commentsShowPosted", true);
  const Node draftNode = addNode("Far east", {2400, 300});
  const Node titledNode = addNode("Far south", {-200, 1900});
  const Node postedNode = addNode("Far west", {-2600, -900});
  openTab();
  const Comment posted = addDraft("posted already", &postedNode);
  versions.commentStore()->post({posted.id}, Date::now());
  addDraft("a draft", &draftNode);
  addDraft("another draft", &titledNode);
  versions.reloadComments();
  versions.changed();
  CanvasView& canvas = window->canvas();
  // Finds a card by the node's label in its title. It is called anew in each round, since the
  // click before may have rebuilt the list.
  const auto cardOf = [&](const Node& node) -> CommentCard* {
    for (CommentCard* card : cards())
      if (card->title()->text().contains(QString::fromStdString(node.label))) return card;
    return nullptr;
  };
  struct Case {
    const char* name;
    const Node* node;
    bool onTitle;  // else a press on the card's body
  } cases[] = {
      {"a press on a draft's card", &draftNode, false},
      {"a click on a draft card's title", &titledNode, true},
      {"a click on a posted comment's title", &postedNode, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the camera back on the origin at scale 1, or the move made by the previous case could
    // decide whether this node starts off screen.
    canvas.setCamera(Camera(Point{0, 0}, 1));
    const Rect shown(0, 0, canvas.width(), canvas.height());
    // Reads the camera afresh at each call, so the same check gives false before the click and
    // true after it. The node's world bounds are mapped to view coordinates and must lie within
    // the canvas.
    const auto onScreen = [&] {
      return shown.contains(canvas.camera().worldToView(shown).apply(bounds(*session->graph().nodes().get(c.node->id))));
    };
    ASSERT_FALSE(onScreen());
    CommentCard* card = cardOf(*c.node);
    ASSERT_NE(card, nullptr);
    if (c.onTitle) QTest::mouseClick(card->title(), Qt::LeftButton);
    else QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, card->height() - 4));
    EXPECT_TRUE(onScreen());
    // Drops the selected comment, so that the next case starts from none selected.
    versions.selectedCommentID.reset();
    versions.changed();
  }
}

TEST_F(CommentTabTest, TheTickBoxStandsOutFromItsCardInLightAndDark) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    testing::PaletteScope palette(appearance);
    openTab();
    addDraft("Tick me");
    QApplication::processEvents();  // the new palette's rebuild, and the cards' showing
    ASSERT_FALSE(cards().empty());
    CommentCard* card = cards()[0];
    QCheckBox* tick = card->rows()[0]->tick();
    ASSERT_FALSE(tick->isHidden());
    for (const bool ticked : {false, true}) {
      SCOPED_TRACE(ticked ? "ticked" : "unticked");
      tick->setChecked(ticked);
      const QImage image = card->grab().toImage();
      // The tick box's rectangle in the card's coordinates, which are those of the grabbed image.
      const QRect box(tick->mapTo(card, QPoint(0, 0)), tick->size());
      // The reference colour is taken 20 pixels to the right of the box, at its middle height.
      const QColor background = image.pixelColor(box.right() + 20, box.center().y());
      int strongest = 0;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
          const QColor c = image.pixelColor(x, y);
          // Keeps the largest difference in a single colour channel over all pixels of the box.
          // Against a background of 250, 250, 250 a pixel of 180, 200, 240 differs by 70, 50 and
          // 10; it counts as 70 and passes the limit of 60.
          strongest = std::max({strongest, std::abs(c.red() - background.red()),
                                std::abs(c.green() - background.green()), std::abs(c.blue() - background.blue())});
        }
      EXPECT_GE(strongest, 60);
    }
    // The window is destroyed at the end of each round, while its palette is still in force, so
    // that the next openTab builds a new one under the other palette. versions is detached before
    // the window goes.
    versions.detach();
    window.reset();
  }
}

TEST_F(CommentTabTest, SearchNarrowsScopesAndShowAllWidens) {
  const Node node = addNode("Launch plan", {0, 0});
  openTab();
  addDraft("Rethink the design", &node);
  addDraft("Somewhere on the canvas");
  ASSERT_EQ(cards().size(), 2u);

  // The blanks around the search text are dropped, as the quoted text in the message shows.
  inspector().commentSearch()->setText(" xyz ");
  EXPECT_TRUE(cards().empty());
  EXPECT_TRUE(listTexts().contains("No comments match “xyz”."));
  // Matching ignores case: "DESIGN" finds "Rethink the design".
  inspector().commentSearch()->setText("DESIGN");
  ASSERT_EQ(cards().size(), 1u);
  // Emptied so that the next narrowing, from two cards to one, comes from the selected node alone.
  inspector().commentSearch()->clear();

  bool showAll = false;
  inspector().onShowAllComments = [&] { showAll = true; };
  inspector().selectionChanged({node.id});
  ASSERT_EQ(cards().size(), 1u);
  EXPECT_TRUE(listTexts().contains("Comments on n1 Launch plan"));
  ScopeNote* note = inspector().list()->findChild<ScopeNote*>();
  ASSERT_NE(note, nullptr);
  // The button passes the wish on through onShowAllComments. The callback here only sets a flag,
  // so what is checked is the handing over, not a longer list.
  note->showAllButton()->click();
  EXPECT_TRUE(showAll);
}

// In the window at its first size, a scope note longer than the inspector's width once stopped
// mid-letter: its tail is cut with "…", and so is the composer's anchor line.
TEST_F(CommentTabTest, ALongScopeNoteCutsItsTailWithAnEllipsis) {
  const Node node = addNode("Quarterly hiring plan for the platform team", {0, 0});
  openTab();
  addDraft("Rethink the design", &node);
  inspector().selectionChanged({node.id});
  // The note of the last rebuild, once shown: those of earlier ones wait hidden for their deletion.
  ScopeNote* note = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (ScopeNote* each : inspector().list()->findChildren<ScopeNote*>())
      if (each->isVisible()) note = each;
    return note != nullptr;
  }, 5000));
  // A label can be visible before its final width is set, and the cut depends on that width, so
  // pending layouts are finished first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  const TailCutLabel* labels[] = {note->label(), inspector().composer().target()};
  for (const TailCutLabel* label : labels) {
    SCOPED_TRACE(label->text().toStdString());
    ASSERT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().endsWith("Quarterly hiring plan for the platform team"));
    // Makes sure the full text really is wider than the room it has; otherwise there would be no
    // cut to check.
    EXPECT_GT(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    const QString shown = label->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the ellipsis, the shown text must be an unchanged beginning of
    // the full one: "on n1 Quarterly hir…" leaves "on n1 Quarterly hir".
    EXPECT_TRUE(label->text().startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  }
  // "Show all" stays whole beside the note.
  EXPECT_GE(note->showAllButton()->width(), note->showAllButton()->sizeHint().width());
}

}  // namespace
}  // namespace quillmere
