/*
 * Decides which comments a list shows, how they form cards and what the texts around them say, as
 * free functions that keep no state: labels, version numbers and the current time are passed in.
 * `listedComments` filters, `commentCards` groups its result and `commentPage` settles how many
 * cards are shown. For posting, `prunedTicks` drops ticks whose drafts are not shown, and
 * `draftsToPost` and `postButtonState` both treat no ticks as meaning every listed draft, so the
 * button's wording and the drafts sent agree when they get the same lists.
 */
#include "Inspector/CommentList.hpp"

#include <algorithm>
#include <map>

#include "Agent/Assistants/AgentNames.hpp"
#include "System/RelativeTime.hpp"

namespace quillmere {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

bool isDraft(const Comment& comment) { return comment.status() == Comment::Status::draft; }

}  // namespace

QString trimmedCommentSearch(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  // Only spaces and tabs are cut, so a line break at either end stays. Text of nothing but blanks
  // comes out empty, which `listedComments` takes as no search.
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

QString commentScopeKey(const std::optional<NodeID>& scopeNode, const std::optional<QString>& focused,
                        const QString& search) {
  // Both bars stay when a part is absent, which keeps a scope node X ("X||") apart from a focused
  // comment X ("|X|").
  return (scopeNode ? qtext(scopeNode->string()) : QString()) + "|" + focused.value_or(QString()) + "|" + search;
}

std::vector<Comment> listedComments(const std::vector<Comment>& all, const CommentFilter& filter,
                                    const std::function<std::optional<QString>(const NodeID&)>& currentLabel) {
  std::vector<Comment> listed;
  // A scope node outranks the focused comment, whose id is then ignored.
  const std::optional<QString> focused = filter.scopeNode ? std::nullopt : filter.focused;
  for (const Comment& comment : all) {
    if (!filter.showPosted && !isDraft(comment)) continue;
    // A comment on the whole canvas has no node id and so never equals a set scope.
    if (filter.scopeNode && comment.nodeID != filter.scopeNode) continue;
    if (focused && qtext(comment.id) != *focused) continue;
    if (!filter.search.isEmpty()) {
      const auto has = [&](const QString& text) { return text.contains(filter.search, Qt::CaseInsensitive); };
      bool found = has(qtext(comment.body)) || has(qtext(comment.nodeTitle));
      // The current label is looked up only when the body and the stored title miss, so a renamed
      // node can be found by its old or its new name. A missing lookup or label counts as no
      // match.
      if (!found && comment.nodeID && currentLabel) {
        const std::optional<QString> label = currentLabel(*comment.nodeID);
        found = label && has(*label);
      }
      if (!found) continue;
    }
    listed.push_back(comment);
  }
  return listed;
}

// Walks the list from its end, so a newest-first list gives cards that run from oldest to newest.
// For A3, canvas 2, A1, with A a node and the numbers times, the cards are {A1, A3} and {canvas
// 2}; their last comments have times 3 and 2, so A's card leads.
std::vector<std::vector<Comment>> commentCards(const std::vector<Comment>& listed) {
  std::vector<std::vector<Comment>> cards;
  std::map<std::string, std::size_t> byNode;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    if (it->nodeID) {
      // The version is part of the key, so comments on one node in two versions get separate
      // cards. Canvas comments skip the map and each get a card of their own.
      const std::string key = it->versionID.string() + it->nodeID->string();
      if (const auto found = byNode.find(key); found != byNode.end()) {
        cards[found->second].push_back(*it);
        continue;
      }
      // The size before the push is the index the new card will have. Indices stay valid while the
      // vector grows, where pointers to cards would not.
      byNode.emplace(key, cards.size());
    }
    cards.push_back({*it});
  }
  // Sorting waits until grouping is done because it invalidates the indices in `byNode`. Being
  // stable, it leaves cards of equal time in the order they were made.
  std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) {
    return a.back().createdAt > b.back().createdAt;
  });
  return cards;
}

// Raises the limit just far enough to include the card holding the selected comment, and never
// lowers it. With limit 10, 20 cards and the selection at index 14 the answer is 15 shown and 5
// left; a selection found in no card changes nothing.
CommentPage commentPage(int limit, const std::vector<std::vector<Comment>>& cards,
                        const std::optional<QString>& selected) {
  if (selected) {
    for (std::size_t index = 0; index < cards.size(); ++index) {
      const bool holds = std::any_of(cards[index].begin(), cards[index].end(),
                                     [&](const Comment& comment) { return qtext(comment.id) == *selected; });
      if (holds) {
        limit = std::max(limit, static_cast<int>(index) + 1);
        break;
      }
    }
  }
  // The count is made signed before subtracting, so 3 cards under a limit of 10 give 0 left over
  // and not a huge unsigned number.
  return {limit, std::max(0, static_cast<int>(cards.size()) - limit)};
}

bool nearCommentsEnd(double visibleBottom, double documentHeight) {
  return visibleBottom > documentHeight - commentPagingMargin;
}

QString commentAnchorText(const Comment& first, const std::optional<VersionID>& shownVersion,
                          const std::optional<QString>& described, std::optional<std::int64_t> versionNumber) {
  const bool onScreen = shownVersion && *shownVersion == first.versionID;
  QString text;
  if (!first.nodeID) {
    text = "on the canvas";
  } else if (onScreen && described) {
    text = "on " + *described;
  } else {
    // Used when the version is not on screen or no description was given: the handle and title
    // recorded with the comment stand in. Title "Login" without a handle, from version 3 off
    // screen, reads "on a node Login · v3".
    text = "on " + (first.nodeHandle ? qtext(first.nodeHandle->description()) : QString("a node"));
    if (!first.nodeTitle.empty()) text += " " + qtext(first.nodeTitle);
  }
  // Canvas comments get this suffix too; a missing number is worded as a deleted version.
  if (!onScreen)
    text += " · " + (versionNumber ? "v" + QString::number(*versionNumber) : QString("a deleted version"));
  return text;
}

QString commentCardTitle(const QString& anchor, std::size_t count) {
  if (count < 2) return anchor;
  return anchor + "  ·  " + QString::number(count) + " comments";
}

QString commentStatusText(const Comment& comment, Date now) {
  // `readAt` alone decides whether the comment counts as read; `readBy` only supplies the name.
  if (!comment.readAt) return "Posted · waiting for your agent";
  const QString reader = comment.readBy ? qtext(AgentNames::friendly(*comment.readBy)) : QString("your agent");
  return "Read by " + reader + " · " + relativeTimePhrase(*comment.readAt, now);
}

QString composerAnchorText(const std::optional<QString>& nodeTitle) {
  return nodeTitle ? "on " + *nodeTitle : QString("on the whole canvas");
}

PostButtonState postButtonState(std::size_t ticked, std::size_t listedDrafts, bool hasAssistant) {
  PostButtonState state;
  if (ticked > 0)
    state.title = "Post Selected (" + QString::number(ticked) + ")";
  else if (listedDrafts > 0)
    state.title = "Post All (" + QString::number(listedDrafts) + ")";
  else
    state.title = "Post All";
  // Enabling depends on the listed drafts alone, not on the ticks. 2 ticked of 5 gives "Post
  // Selected (2)", none of 5 "Post All (5)", and no drafts a disabled "Post All".
  state.enabled = listedDrafts > 0;
  state.hidden = !hasAssistant;
  state.tooltip = ticked == 0 ? "Send the drafts listed here to your assistant" : "Send the ticked drafts to your assistant";
  return state;
}

QString postedNoteText(const std::vector<QString>& connectedAgents) {
  QString name = "your assistant";
  // An agent with this prefix wins wherever it stands in the list and is shown by the prefix
  // alone; otherwise the first connected agent is named.
  if (std::any_of(connectedAgents.begin(), connectedAgents.end(),
                  [](const QString& agent) { return agent.startsWith("Claude", Qt::CaseSensitive); }))
    name = "Claude";
  else if (!connectedAgents.empty())
    name = connectedAgents.front();
  return "Posted. Tell " + name + " to check your comments.";
}

QString commentsEmptyText(const QString& search, bool projectHasComments, bool hasScopeNode) {
  // The order of the tests matters: a search explains an empty list before anything else, and the
  // node wording is reached only with a scope node.
  if (!search.isEmpty()) return "No comments match “" + search + "”.";
  if (projectHasComments && !hasScopeNode) return "Everything has been posted. Turn on Show posted to see it.";
  if (projectHasComments) return "No comments on this node yet.";
  return "Nothing to tell your assistant yet. Write something above, on the selected node or the whole canvas, "
         "and post it when you want your assistant to see it.";
}

std::set<std::string> prunedTicks(const std::set<std::string>& ticks, const std::vector<std::string>& shownDrafts) {
  std::set<std::string> kept;
  // Starts from the shown drafts, so a tick whose draft was posted, deleted or filtered out
  // disappears.
  for (const std::string& id : shownDrafts)
    if (ticks.contains(id)) kept.insert(id);
  return kept;
}

std::vector<std::string> draftsToPost(const std::vector<std::string>& shownDrafts,
                                      const std::set<std::string>& ticks) {
  std::vector<std::string> chosen;
  // Follows the order shown, not the set's sorted order. With b, a, c shown, ticks {a, c} give a,
  // c; ticks that match nothing shown give all three, just as no ticks do.
  for (const std::string& id : shownDrafts)
    if (ticks.contains(id)) chosen.push_back(id);
  return chosen.empty() ? shownDrafts : chosen;
}

}  // namespace quillmere
