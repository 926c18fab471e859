// What the inspector's comments tab decides, as plain functions: which comments it lists for a
// scope and a search, how they group into cards (one per node of a version, one per canvas
// comment) and in which order, how many cards a page shows, the texts of the anchors, the card
// titles, the read status, the post button, the posted note and the empty text, and which ticks
// survive a rebuild. The tab's widgets only carry these answers out.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Model/Identifiers.hpp"
#include "Platform/Time.hpp"
#include "Store/CommentStore.hpp"

namespace quillmere {

/// The cards a page first shows, and how many each scroll near the end adds.
inline constexpr int commentPageSize = 30;
/// How close to the end of the list (in points) the user scrolls before the next page loads.
inline constexpr double commentPagingMargin = 200;

/// The search field's text without the spaces and tabs at either end.
QString trimmedCommentSearch(const QString& text);
/// The scope node's lowercase UUID, "|", the focused comment's id, "|" and the search text; the
/// page starts again whenever it changes.
QString commentScopeKey(const std::optional<NodeID>& scopeNode, const std::optional<QString>& focused,
                        const QString& search);

/// What narrows the list.
struct CommentFilter {
  bool showPosted = false;
  std::optional<NodeID> scopeNode;
  /// Used only without a scope node.
  std::optional<QString> focused;
  /// Already trimmed; empty matches everything.
  QString search;
};
/// The comments the tab lists, in the given order (newest first). A search matches the body, the
/// stored node title or the node's current label (`currentLabel`: none when the graph lacks it),
/// ignoring case.
std::vector<Comment> listedComments(const std::vector<Comment>& all, const CommentFilter& filter,
                                    const std::function<std::optional<QString>(const NodeID&)>& currentLabel);

/// The cards of the listed comments (newest first): the comments on one node of one version share
/// a card, each canvas comment has its own; a card's comments are oldest first; cards are ordered
/// by their newest comment, newest first, keeping the order of their oldest comments on a tie.
std::vector<std::vector<Comment>> commentCards(const std::vector<Comment>& listed);

/// How many cards a page builds and how many it leaves out.
struct CommentPage {
  int limit = commentPageSize;
  int remaining = 0;
  friend bool operator==(const CommentPage&, const CommentPage&) = default;
};
/// The page for `limit` cards, widened to reach the first card holding `selected`.
CommentPage commentPage(int limit, const std::vector<std::vector<Comment>>& cards,
                        const std::optional<QString>& selected);
/// Whether the visible part of the list ends within the paging margin of its end.
bool nearCommentsEnd(double visibleBottom, double documentHeight);

/// The anchor of a card from its first comment: "on the canvas"; "on " and `described` (the node as
/// the inspector names it, given only when the comment's version is on screen and its node still
/// there); else "on " and the stored handle ("a node" without one) and title. A comment of another
/// version (or with no version on screen), on a node or on the canvas, gets " · v2", or
/// " · a deleted version" when `versionNumber` is none.
QString commentAnchorText(const Comment& first, const std::optional<VersionID>& shownVersion,
                          const std::optional<QString>& described, std::optional<std::int64_t> versionNumber);
/// The anchor, and for two comments or more "  ·  3 comments".
QString commentCardTitle(const QString& anchor, std::size_t count);
/// The line under a posted or read comment: "Posted · waiting for your agent", or "Read by ", the
/// reader's friendly name ("your agent" when unknown), " · " and the read time relative to `now`.
QString commentStatusText(const Comment& comment, Date now);
/// The composer's anchor line: "on " and the node's title, or "on the whole canvas".
QString composerAnchorText(const std::optional<QString>& nodeTitle);

/// The "Post All" button.
struct PostButtonState {
  QString title;
  bool enabled = false;
  bool hidden = true;
  QString tooltip;
  friend bool operator==(const PostButtonState&, const PostButtonState&) = default;
};
PostButtonState postButtonState(std::size_t ticked, std::size_t listedDrafts, bool hasAssistant);

/// "Posted. Tell Claude to check your comments.": "Claude" when a connected name begins with it,
/// else the first name, else "your assistant".
QString postedNoteText(const std::vector<QString>& connectedAgents);
/// The text under an empty list, the first that applies.
QString commentsEmptyText(const QString& search, bool projectHasComments, bool hasScopeNode);

/// The ticks still listed.
std::set<std::string> prunedTicks(const std::set<std::string>& ticks, const std::vector<std::string>& shownDrafts);
/// What "Post" sends: the ticked drafts among those shown, in shown order; all shown without ticks.
std::vector<std::string> draftsToPost(const std::vector<std::string>& shownDrafts, const std::set<std::string>& ticks);

}  // namespace quillmere
