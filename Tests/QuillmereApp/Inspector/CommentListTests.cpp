// The comments tab's decisions as tables: which comments are listed, how they group into cards and
// in which order, paging, anchors and card titles, read statuses, the post button, the posted
// note's name, the empty text and the ticks kept.
#include <gtest/gtest.h>

#include "Inspector/CommentList.hpp"

namespace quillmere {
namespace {

// The literals are dereferenced without a check, so each must stay a parseable ID. `shown` is the
// version `draft` uses by default and stands for the one on screen in the anchor tests; `older` is
// there to make a comment belong elsewhere.
const VersionID shown = *VersionID::fromString("00000000-0000-4000-8000-000000000001");
const VersionID older = *VersionID::fromString("00000000-0000-4000-8000-000000000002");
// The scope key test spells this ID out in full, so changing the literal here breaks the string
// expected there.
const NodeID n7 = *NodeID::fromString("00000000-0000-4000-8000-000000000007");
const NodeID n8 = *NodeID::fromString("00000000-0000-4000-8000-000000000008");

/// 10:00 of some day, plus minutes.
Date at(int minutes) { return Date{800'000'000 + minutes * 60.0}; }

// Builds an unposted, unread comment whose place in time is set by `minutes`. Without a node it
// gets no handle or title, which makes it a canvas comment.
Comment draft(std::string id, std::optional<NodeID> node, int minutes, VersionID version = shown) {
  Comment comment;
  comment.id = std::move(id);
  comment.projectID = "p";
  comment.versionID = version;
  comment.nodeID = node;
  if (node) {
    // Any node other than `n7` is taken to be `n8`; a third node would silently get handle 8 and
    // the title "Budget".
    comment.nodeHandle = NodeHandle(node == n7 ? 7 : 8);
    comment.nodeTitle = node == n7 ? "Launch plan" : "Budget";
  }
  // `id` has been moved from by now, so the text is read back from the comment. Since the body
  // contains the ID, an ID that includes a search word would match that search.
  comment.body = "about " + comment.id;
  comment.createdAt = at(minutes);
  return comment;
}

// Works on its own copy, so the caller's draft stays unposted. Posting falls one minute after
// creation.
Comment posted(Comment comment) {
  comment.postedAt = comment.createdAt.adding(60);
  return comment;
}

// Goes through `posted` first, so a read comment is also a posted one: created at 0 s, posted at
// 60 s, read at 120 s. An empty `by` leaves the reader unnamed.
Comment read(Comment comment, std::optional<std::string> by) {
  comment = posted(std::move(comment));
  comment.readAt = comment.createdAt.adding(120);
  comment.readBy = std::move(by);
  return comment;
}

/// Newest first, as the store answers.
std::vector<Comment> newestFirst(std::vector<Comment> comments) {
  // Stability matters for equal times: comments made in the same minute keep the order in which
  // the case lists them, and the expected order of tied cards depends on that.
  std::stable_sort(comments.begin(), comments.end(),
                   [](const Comment& a, const Comment& b) { return a.createdAt > b.createdAt; });
  return comments;
}

// Reduces cards to their IDs, keeping both the order of the cards and the order inside each, so
// one comparison checks both.
std::vector<std::vector<std::string>> cardIDs(const std::vector<std::vector<Comment>>& cards) {
  std::vector<std::vector<std::string>> out;
  for (const auto& card : cards) {
    out.emplace_back();
    for (const Comment& comment : card) out.back().push_back(comment.id);
  }
  return out;
}

// Input runs newest first, but comments inside a card come out oldest first, while the cards
// themselves go by their newest comment. In the first case c(10), canvas(7), b(5), a(0) becomes a,
// b, c ahead of the canvas card, because 10 is later than 7.
TEST(CommentList, CardsGroupByVersionAndNodeAndSortByNewestComment) {
  struct Case {
    const char* name;
    std::vector<Comment> comments;
    std::vector<std::vector<std::string>> cards;
  };
  // Ties are settled by which card's oldest comment stands further down the newest-first list. x
  // and y share minute 1, so y, listed last, leads. In the n8 case the list is n8, n7b, n7a; both
  // cards have their newest at minute 1, and n7a at the end puts the n7 card first.
  const Case cases[] = {
      {"three drafts on n7 and a canvas draft between them",
       {draft("a", n7, 0), draft("b", n7, 5), draft("c", n7, 10), draft("canvas", std::nullopt, 7)},
       {{"a", "b", "c"}, {"canvas"}}},
      {"two canvas comments never share a card; on a tie the older listed stays first",
       {draft("x", std::nullopt, 1), draft("y", std::nullopt, 1)},
       {{"y"}, {"x"}}},
      {"the same node on two versions makes two cards",
       {draft("new", n7, 3), draft("old", n7, 2, older)},
       {{"new"}, {"old"}}},
      {"cards whose newest comments tie keep the order of their oldest",
       {draft("n8", n8, 1), draft("n7a", n7, 0), draft("n7b", n7, 1)},
       {{"n7a", "n7b"}, {"n8"}}},
      {"nothing listed", {}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(cardIDs(commentCards(newestFirst(test.comments))), test.cards);
  }
}

TEST(CommentList, ListingFollowsShowPostedScopeAndSearch) {
  Comment renamed = draft("renamed", n8, 4);
  // Neither this title nor the body contains "design", so the search can find this comment only
  // through the current label given below.
  renamed.nodeTitle = "Old name";
  Comment bodyMatch = draft("body", n7, 3);
  bodyMatch.body = "Rethink the design";
  // The minutes are all different, giving canvas(5), renamed(4), body(3), sent(2), plain(1). Every
  // expected list below is this sequence with entries left out.
  const std::vector<Comment> all = newestFirst({draft("plain", n7, 1), posted(draft("sent", n7, 2)), bodyMatch,
                                                renamed, draft("canvas", std::nullopt, 5)});
  // Only `n8` has a current label. For `n7` the lookup answers nothing, so a match on "launch" has
  // to come from the stored title "Launch plan".
  const auto label = [](const NodeID& node) -> std::optional<QString> {
    if (node == n8) return QString("Design review");
    return std::nullopt;
  };
  struct Case {
    const char* name;
    CommentFilter filter;
    std::vector<std::string> listed;
  };
  // The filter's values are, in order: show posted, scope node, focused comment, search text.
  // Conditions combine, so "launch" leaves out "sent", which has the same stored title but is
  // posted while posted comments are off.
  const Case cases[] = {
      {"drafts only by default", {false, std::nullopt, std::nullopt, ""}, {"canvas", "renamed", "body", "plain"}},
      {"show posted adds the posted", {true, std::nullopt, std::nullopt, ""},
       {"canvas", "renamed", "body", "sent", "plain"}},
      {"a scope node keeps its comments", {true, n7, std::nullopt, ""}, {"body", "sent", "plain"}},
      {"a focused comment alone", {false, std::nullopt, QString("canvas"), ""}, {"canvas"}},
      {"the scope node wins over a focused comment", {false, n7, QString("canvas"), ""}, {"body", "plain"}},
      {"search in bodies and current labels, any case", {false, std::nullopt, std::nullopt, "Design"},
       {"renamed", "body"}},
      {"search in stored titles", {false, std::nullopt, std::nullopt, "launch"}, {"body", "plain"}},
      {"no match", {false, std::nullopt, std::nullopt, "xyz"}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> ids;
    for (const Comment& comment : listedComments(all, test.filter, label)) ids.push_back(comment.id);
    EXPECT_EQ(ids, test.listed);
  }
  // Spaces and tabs go from both ends, but the capital stays; ignoring case is left to the
  // matching.
  EXPECT_EQ(trimmedCommentSearch("  \tDesign \t"), "Design");
}

TEST(CommentList, ScopeKeyAndPaging) {
  // Absent parts stay as empty fields, so both bars are there even when nothing is set.
  EXPECT_EQ(commentScopeKey(std::nullopt, std::nullopt, ""), "||");
  EXPECT_EQ(commentScopeKey(n7, QString("c1"), "plan"), "00000000-0000-4000-8000-000000000007|c1|plan");

  std::vector<std::vector<Comment>> cards;
  // Negative minutes make c0 the newest, so the cards are already in display order and card i
  // holds comment "c" + i.
  for (int i = 0; i < 50; ++i) cards.push_back({draft("c" + std::to_string(i), std::nullopt, -i)});
  struct Case {
    const char* name;
    int cards;
    int limit;
    std::optional<QString> selected;
    CommentPage page;
  };
  // A page is the limit in force and the number of cards left out. c44 is the 45th card, so the
  // limit of 30 grows to 45 and 50 − 45 = 5 remain. With 10 cards the limit stays 30 and the
  // remainder is 0, not negative.
  const Case cases[] = {
      {"fewer than a page", 10, 30, std::nullopt, {30, 0}},
      {"31 cards leave one out", 31, 30, std::nullopt, {30, 1}},
      {"a second page shows them all", 31, 60, std::nullopt, {60, 0}},
      {"the selected card 45 widens the page", 50, 30, QString("c44"), {45, 5}},
      {"a selected card on the page changes nothing", 50, 30, QString("c3"), {30, 20}},
      {"an unknown selection changes nothing", 50, 30, QString("gone"), {30, 20}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Copies the leading cards; a case may ask for at most the 50 built above, or the iterator
    // would run past the end.
    const std::vector<std::vector<Comment>> some(cards.begin(), cards.begin() + test.cards);
    EXPECT_EQ(commentPage(test.limit, some, test.selected), test.page);
  }
  // For an end of 1000, 850 counts as near and 800 does not, so a changed threshold must still
  // separate these two.
  EXPECT_TRUE(nearCommentsEnd(850, 1000));
  EXPECT_FALSE(nearCommentsEnd(800, 1000));
}

TEST(CommentList, AnchorsAndTitles) {
  Comment noHandle = draft("h", n7, 0);
  // The title is kept, so the anchor falls back to "a node" followed by "Launch plan".
  noHandle.nodeHandle.reset();
  Comment untitled = draft("u", n8, 0, older);
  untitled.nodeTitle.clear();
  struct Case {
    const char* name;
    Comment first;
    std::optional<VersionID> shownVersion;
    std::optional<QString> described;
    std::optional<std::int64_t> number;
    QString anchor;
  };
  // The version suffix appears when the comment's version differs from the shown one, and also
  // when no version is shown. A missing number then reads "a deleted version"; on the shown
  // version the number is ignored. A current description replaces both stored handle and stored
  // title.
  const Case cases[] = {
      {"a canvas comment", draft("c", std::nullopt, 0), shown, std::nullopt, 3, "on the canvas"},
      {"a canvas comment on another version", draft("c", std::nullopt, 0, older), shown, std::nullopt, 2,
       "on the canvas · v2"},
      {"a canvas comment on a deleted version", draft("c", std::nullopt, 0, older), shown, std::nullopt, std::nullopt,
       "on the canvas · a deleted version"},
      {"a canvas comment without a session", draft("c", std::nullopt, 0), std::nullopt, std::nullopt, 1,
       "on the canvas · v1"},
      {"a node on screen, by its current name", draft("a", n7, 0), shown, QString("n7 Launch"), 3, "on n7 Launch"},
      {"a deleted node, by its stored name", draft("a", n7, 0), shown, std::nullopt, 3, "on n7 Launch plan"},
      {"another version", draft("a", n7, 0, older), shown, std::nullopt, 2, "on n7 Launch plan · v2"},
      {"a deleted version", draft("a", n7, 0, older), shown, std::nullopt, std::nullopt,
       "on n7 Launch plan · a deleted version"},
      {"no session", draft("a", n7, 0), std::nullopt, std::nullopt, 1, "on n7 Launch plan · v1"},
      {"no stored handle", noHandle, shown, std::nullopt, 1, "on a node Launch plan"},
      {"no stored title", untitled, shown, std::nullopt, 2, "on n8 · v2"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(commentAnchorText(test.first, test.shownVersion, test.described, test.number), test.anchor);
  }
  // The count is added from two comments up, so a lone comment's card shows the bare anchor.
  EXPECT_EQ(commentCardTitle("on n7 Launch plan", 1), "on n7 Launch plan");
  EXPECT_EQ(commentCardTitle("on n7 Launch plan", 3), "on n7 Launch plan  ·  3 comments");
  EXPECT_EQ(composerAnchorText(QString("n7 Launch plan")), "on n7 Launch plan");
  EXPECT_EQ(composerAnchorText(std::nullopt), "on the whole canvas");
}

TEST(CommentList, StatusLines) {
  // Read comments are stamped 120 s after creation, so this moment is 300 s later, the 5 minutes
  // looked for below. The rest of the elapsed-time wording is left open.
  const Date now = at(0).adding(120 + 300);
  EXPECT_EQ(commentStatusText(posted(draft("p", n7, 0)), now), "Posted · waiting for your agent");
  const QString claude = commentStatusText(read(draft("r", n7, 0), "claude-code"), now);
  EXPECT_TRUE(claude.startsWith("Read by Claude Code · ")) << claude.toStdString();
  EXPECT_TRUE(claude.contains("5")) << claude.toStdString();
  // With no reader recorded the line falls back to "your agent".
  EXPECT_TRUE(commentStatusText(read(draft("r", n7, 0), std::nullopt), now).startsWith("Read by your agent · "));
}

TEST(CommentList, PostButton) {
  struct Case {
    const char* name;
    std::size_t ticked;
    std::size_t listed;
    bool assistant;
    PostButtonState state;
  };
  const QString all = "Send the drafts listed here to your assistant";
  const QString ticked = "Send the ticked drafts to your assistant";
  // Ticked drafts decide label and hint; with none ticked the listed count takes over, and at zero
  // the count is dropped and the button disabled. Hiding is separate: without an assistant the
  // button is hidden yet still enabled, with its label unchanged.
  const Case cases[] = {
      {"two of five ticked", 2, 5, true, {"Post Selected (2)", true, false, ticked}},
      {"nothing ticked", 0, 5, true, {"Post All (5)", true, false, all}},
      {"nothing listed", 0, 0, true, {"Post All", false, false, all}},
      {"no assistant hides it", 0, 5, false, {"Post All (5)", true, true, all}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(postButtonState(test.ticked, test.listed, test.assistant), test.state);
  }
}

TEST(CommentList, PostedNoteNamesTheAssistant) {
  struct Case {
    std::vector<QString> agents;
    QString text;
  };
  // Claude Code wins over an agent listed before it and is shortened to "Claude". Otherwise the
  // first agent is named as given: "claude-ish" merely resembles it and is not shortened. An empty
  // list gives "your assistant".
  const Case cases[] = {
      {{"Cursor", "Claude Code"}, "Posted. Tell Claude to check your comments."},
      {{"Cursor"}, "Posted. Tell Cursor to check your comments."},
      {{"claude-ish", "Zed"}, "Posted. Tell claude-ish to check your comments."},
      {{}, "Posted. Tell your assistant to check your comments."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text.toStdString());
    EXPECT_EQ(postedNoteText(test.agents), test.text);
  }
}

TEST(CommentList, EmptyTexts) {
  struct Case {
    QString search;
    bool hasComments;
    bool scoped;
    QString text;
  };
  const QString nothing =
      "Nothing to tell your assistant yet. Write something above, on the selected node or the whole canvas, and "
      "post it when you want your assistant to see it.";
  // A search text decides first, whatever the flags say. Without one, having no comments at all
  // comes before the scope, so the scoped wording needs both flags set.
  const Case cases[] = {
      {"xyz", true, false, "No comments match “xyz”."},
      {"xyz", false, true, "No comments match “xyz”."},
      {"", true, false, "Everything has been posted. Turn on Show posted to see it."},
      {"", true, true, "No comments on this node yet."},
      {"", false, true, nothing},
      {"", false, false, nothing},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text.toStdString());
    EXPECT_EQ(commentsEmptyText(test.search, test.hasComments, test.scoped), test.text);
  }
}

TEST(CommentList, TicksArePrunedToTheListedDrafts) {
  const std::vector<std::string> shownDrafts{"a", "b", "c", "d", "e"};
  // A tick whose draft is no longer listed is dropped, and an empty list clears them all.
  EXPECT_EQ(prunedTicks({"b", "gone", "d"}, shownDrafts), (std::set<std::string>{"b", "d"}));
  EXPECT_EQ(prunedTicks({"b"}, {}), std::set<std::string>{});
  EXPECT_EQ(draftsToPost(shownDrafts, {"d", "b"}), (std::vector<std::string>{"b", "d"}));
  // No ticks means every listed draft is posted, matching the "Post All" label shown when nothing
  // is ticked.
  EXPECT_EQ(draftsToPost(shownDrafts, {}), shownDrafts);
}

}  // namespace
}  // namespace quillmere
