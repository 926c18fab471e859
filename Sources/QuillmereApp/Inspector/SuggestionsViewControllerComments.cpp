// The inspector's comments tab: the composer and the search row above the shared list, and the
// list itself, rebuilt from the versions controller's comments on every reload: a scope note when
// it is narrowed to a node or a comment, the notices, one page of cards, the count of cards left
// out and the empty text. The cards' actions select, post, delete and edit drafts through the
// versions controller and the comments database.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Inspector/CommentList.hpp"
#include "Inspector/CommentViews.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Session/ProjectSession.hpp"
#include "Shared/TextEdits.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"

namespace quillmere {

namespace {

// Works in passes. buildCommentControls sets up the composer, search field and shortcuts once and
// must run first, because reloadComments uses them without checks. Each pass of reloadComments
// works out the filter, the drafts and the page from the versions controller, the selection and
// the search text, then appends fresh widgets. Scrolling, ticking and searching change a field and
// ask for another pass, while posting and deleting write to the store, read the comments back and
// announce the change. Callbacks handed to cards and the composer hold a QPointer, so they do
// nothing once the view is gone.
QLabel* listText(const QString& text, qreal size, ColourRole colour, bool wraps) {
  auto* made = new QLabel(text);
  made->setTextFormat(Qt::PlainText);
  made->setWordWrap(wraps);
  made->setFont(systemFont(size));
  QPalette palette = made->palette();
  palette.setColor(QPalette::WindowText, Theme::current().colour(colour));
  made->setPalette(palette);
  return made;
}

/// Return in the message ends editing and saves; Shift+Return adds a line.
class ReturnSaves : public QObject {
 public:
  // Parented to the field, so the filter lives exactly as long as the text it watches and needs no
  // other owner.
  ReturnSaves(QPlainTextEdit* field, QDialog* dialog) : QObject(field), field_(field), dialog_(dialog) {
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != field_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & Qt::ShiftModifier)
      field_->insertPlainText("\n");
    else
      dialog_->accept();
    // Reporting the key as handled keeps the field from acting on it too, which would add a second
    // line break after Shift+Return.
    return true;
  }

 private:
  QPlainTextEdit* field_;
  QDialog* dialog_;
};

// Read afresh on each reload. Missing preferences and an unset key both count as off.
bool showsPosted() {
  const auto preferences = ProjectDirectory::defaults();
  return preferences && preferences->boolean("commentsShowPosted").value_or(false);
}

}  // namespace

// Expects commentBar_ and scroll_ to exist already: the bar receives its layout here, and the
// list's scroll bar is what asks for further pages.
void SuggestionsViewController::buildCommentControls(QVBoxLayout* box) {
  const QPointer<SuggestionsViewController> self(this);
  composer_ = new CommentComposer;
  composer_->onAdd = [self](const QString& text, std::optional<NodeID> node) {
    return self && self->versions_.addComment(text, node);
  };
  composer_->nodeTitle = [self](const NodeID& node) -> std::optional<QString> {
    return self ? self->describeNode(node) : std::nullopt;
  };
  composer_->onEscape = [self] { return self && self->onEscapeComment && self->onEscapeComment(); };
  box->insertWidget(0, composer_);

  commentSearch_ = new QLineEdit;
  commentSearch_->setPlaceholderText("Search comments");
  commentSearch_->setClearButtonEnabled(true);
  commentSearch_->setFont(systemFont(11));
  connect(commentSearch_, &QLineEdit::textChanged, this, [this] { reload(); });
  postAll_ = new QPushButton("Post All");
  postAll_->setFont(systemFont(11));
  // Clicking the button leaves the keyboard focus where it was, for example in the search field.
  postAll_->setFocusPolicy(Qt::NoFocus);
  postAll_->setAutoDefault(false);
  connect(postAll_, &QAbstractButton::clicked, this, [this] { postAllClicked(); });
  auto* bar = new QHBoxLayout(commentBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(8);
  bar->addWidget(commentSearch_, 1);
  bar->addWidget(postAll_);

  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { commentsScrolled(); });

  // Ctrl+Return adds the comment wherever the focus is in the tab, not only in the composer's text.
  for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
    auto* add = new QShortcut(QKeySequence(keys), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(add, &QShortcut::activated, this, [this] {
      // The shortcut belongs to the whole view, so it also fires on the other tabs and has to be
      // ruled out there. Calling addClicked directly goes round the button, so its enabled state
      // is checked by hand.
      if (tab() == LibraryTab::comments && composer_->addButton()->isEnabled()) composer_->addClicked();
    });
  }
}

// Looks only in the graph of the open session, so a node that exists just in another version gives
// no description.
std::optional<QString> SuggestionsViewController::describeNode(const NodeID& node) const {
  const ProjectSession* session = versions_.session();
  if (!session) return std::nullopt;
  const Node* found = session->graph().nodes().get(node);
  return found ? std::optional(describe(*found)) : std::nullopt;
}

void SuggestionsViewController::buildCommentsTab(int drafts) { reloadComments(drafts); }

// The order matters: the filter decides the listed comments, these decide the drafts and ticks,
// and only then can the button, the page and the cards be worked out.
void SuggestionsViewController::reloadComments(int drafts) {
  const bool showPosted = showsPosted();
  showUsed_->setText("Show posted");
  showUsed_->setChecked(showPosted);
  const std::vector<QString> agents = versions_.connectedAgents();
  const bool canPost = !agents.empty();
  composer_->refreshAnchor();

  const ProjectSession* session = versions_.session();
  const std::optional<VersionID> shownVersion =
      session ? std::optional<VersionID>(session->versionID()) : std::nullopt;

  CommentFilter filter;
  filter.showPosted = showPosted;
  // Only a selection of exactly one node narrows the list; with two or more selected it stays
  // unscoped. The node takes precedence over a focused comment, which counts only when no node
  // scopes the list.
  if (selection_.size() == 1) filter.scopeNode = *selection_.begin();
  if (!filter.scopeNode && versions_.isCommentFocused) filter.focused = versions_.selectedCommentID;
  filter.search = trimmedCommentSearch(commentSearch_->text());
  // A new scope or search starts again at the first page. With the same key the limit is kept, so
  // a reload after a post or a tick doesn't fold up pages already opened by scrolling.
  if (const QString key = commentScopeKey(filter.scopeNode, filter.focused, filter.search); key != commentScope_) {
    commentScope_ = key;
    commentLimit_ = commentPageSize;
  }

  const std::vector<Comment> listed =
      listedComments(versions_.comments, filter, [session](const NodeID& node) -> std::optional<QString> {
        const Node* found = session ? session->graph().nodes().get(node) : nullptr;
        return found ? std::optional(QString::fromStdString(found->label)) : std::nullopt;
      });

  // Collected from every listed comment before paging, so drafts on cards that aren't built yet
  // count for the button as well.
  shownDrafts_.clear();
  for (const Comment& comment : listed)
    if (comment.status() == Comment::Status::draft) shownDrafts_.push_back(comment.id);
  // Ticks are matched against the drafts listed now, before the button's state is worked out from
  // their number.
  checkedComments_ = prunedTicks(checkedComments_, shownDrafts_);

  const PostButtonState post = postButtonState(checkedComments_.size(), shownDrafts_.size(), canPost);
  postAll_->setText(post.title);
  postAll_->setEnabled(post.enabled);
  postAll_->setHidden(post.hidden);
  postAll_->setToolTip(post.tooltip);

  const QPointer<SuggestionsViewController> self(this);
  if (filter.scopeNode || filter.focused) {
    const std::optional<QString> described = filter.scopeNode ? describeNode(*filter.scopeNode) : std::nullopt;
    const QString text = described ? "Comments on " + *described : QString("One comment on the canvas");
    appendToList(new ScopeNote(text, [self] {
      if (self) self->showAllComments();
    }));
  }
  if (!canPost && drafts >= 1) {
    appendToList(listText("No assistant connected. Connect one from Help ▸ Connect AI Assistants to post these; "
                          "they're kept as drafts until then.",
                          11, ColourRole::secondary, true));
  }
  // Looks at all comments, not just the listed ones, so the note also appears when the filter
  // hides the posted comments.
  const bool waiting = std::any_of(versions_.comments.begin(), versions_.comments.end(),
                                   [](const Comment& comment) { return comment.status() == Comment::Status::posted; });
  if (waiting) appendToList(new PostedNote(postedNoteText(agents)));

  const std::vector<std::vector<Comment>> cards = commentCards(listed);
  const CommentPage page = commentPage(commentLimit_, cards, versions_.selectedCommentID);
  // The limit that comes back is stored, so the next reload and the next scroll step continue from
  // it.
  commentLimit_ = page.limit;
  commentsRemaining_ = page.remaining;
  CommentCard* selectedCard = nullptr;
  // The limit can exceed the number of cards: with 3 cards and a limit of 20, 3 are built.
  const int built = std::min(static_cast<int>(cards.size()), commentLimit_);
  for (int index = 0; index < built; ++index) {
    const std::vector<Comment>& comments = cards[index];
    const Comment& first = comments.front();
    std::optional<QString> described;
    // The node is looked up only for a comment on the version being shown, because describeNode
    // searches that version's graph alone.
    if (first.nodeID && shownVersion && first.versionID == *shownVersion) described = describeNode(*first.nodeID);
    std::optional<std::int64_t> number;
    // Stays empty when the comment's version isn't in the list.
    for (const Version& version : versions_.versions)
      if (version.id == first.versionID) number = version.number;
    auto* card = new CommentCard(comments, commentAnchorText(first, shownVersion, described, number), canPost,
                                 checkedComments_);
    const std::optional<QString>& selected = versions_.selectedCommentID;
    card->setSelected(selected && card->holds(selected->toStdString()));
    // The first selected card is remembered, as the one to scroll to once the list is complete.
    if (card->isSelected() && !selectedCard) selectedCard = card;
    card->onSelect = [self](const Comment& comment) {
      if (self) self->selectComment(comment);
    };
    // Captures a copy of the comment, since the cards vector it refers to is gone when this
    // function returns.
    card->onReveal = [self, first] {
      if (self) self->versions_.revealComment(first);
    };
    card->onPost = [self](const Comment& comment) {
      if (self) self->postComments({comment.id});
    };
    card->onDelete = [self](const Comment& comment) {
      if (self) self->deleteComment(comment);
    };
    card->onEdit = [self](const Comment& comment) {
      if (self) self->edit(comment);
    };
    // Ticks are kept in the view and not in the card, because each reload builds new cards and
    // passes them the current set.
    card->onCheck = [self](const Comment& comment, bool on) {
      if (!self) return;
      if (on)
        self->checkedComments_.insert(comment.id);
      else
        self->checkedComments_.erase(comment.id);
      self->reload();
    };
    appendToList(card);
  }
  if (commentsRemaining_ > 0)
    appendToList(listText(QString::number(commentsRemaining_) + " more…", 11, ColourRole::tertiary, false));

  if (selectedCard) {
    // New cards get their positions only when the layout runs. Without running it now, the scroll
    // below would work from old geometry.
    list_->layout()->activate();
    scroll_->ensureWidgetVisible(selectedCard, 0, 0);
  }

  // The shared empty label stays hidden on this tab. The empty text goes into the list instead,
  // where it can follow the scope note.
  empty_->hide();
  // With posted comments waiting, the posted note already fills the list, so no empty text is
  // added.
  if (listed.empty() && !waiting) {
    QLabel* text = listText(commentsEmptyText(filter.search, !versions_.comments.empty(), filter.scopeNode.has_value()),
                            12, ColourRole::secondary, true);
    text->setContentsMargins(2, 0, 2, 0);
    appendToList(text);
  }
}

void SuggestionsViewController::commentsScrolled() {
  // The scroll bar serves the other tabs too, and its value can change with nothing left to load.
  if (tab() != LibraryTab::comments || commentsRemaining_ <= 0) return;
  const QScrollBar* bar = scroll_->verticalScrollBar();
  // The lower edge of what is visible, in list coordinates: scrolled to 400 in a viewport 300
  // high, it is 700, which is compared with the list's full height.
  const double visibleBottom = bar->value() + scroll_->viewport()->height();
  if (!nearCommentsEnd(visibleBottom, list_->height())) return;
  commentLimit_ += commentPageSize;
  reload();
}

void SuggestionsViewController::selectComment(const Comment& comment) {
  // A comment is selected from the list only while it shows the whole project.
  if (!selection_.empty() || versions_.isCommentFocused) return;
  const QString id = QString::fromStdString(comment.id);
  // Clicking the comment that is already selected skips the change cycle and only reveals it
  // again.
  if (versions_.selectedCommentID != id) {
    versions_.selectedCommentID = id;
    versions_.isCommentFocused = false;
    versions_.changed();
  }
  versions_.revealComment(comment);
}

void SuggestionsViewController::postAllClicked() {
  // The ids are taken before the ticks are cleared, and the ticks are cleared before posting, so
  // the rebuild that follows starts with none.
  const std::vector<std::string> ids = draftsToPost(shownDrafts_, checkedComments_);
  checkedComments_.clear();
  postComments(ids);
}

// Shared by a card's own Post action, with a single id, and by the button. Without a store nothing
// is posted, but the comments are still read back.
void SuggestionsViewController::postComments(const std::vector<std::string>& ids) {
  if (CommentStore* store = versions_.commentStore()) {
    try {
      store->post(ids, Date::now());
    } catch (const std::exception&) {
      // The rebuild below shows what the database holds.
    }
  }
  versions_.reloadComments();
  versions_.changed();
}

void SuggestionsViewController::deleteComment(const Comment& comment) {
  if (CommentStore* store = versions_.commentStore()) {
    try {
      store->remove(comment.id);
    } catch (const std::exception&) {
    }
  }
  // Runs after a failed removal too, so the list follows the store and not the attempted change.
  versions_.reloadComments();
  versions_.changed();
}

// Returns as soon as the dialog is open; the result arrives later through its accepted signal.
// Does nothing while the view is hidden.
void SuggestionsViewController::edit(const Comment& comment) {
  if (!isVisible()) return;
  auto* dialog = new QDialog(window());
  dialog->setObjectName("editMessage");
  dialog->setWindowTitle("Edit Message");
  dialog->setWindowModality(Qt::WindowModal);
  // The dialog frees itself on closing, whether saved or cancelled, and takes the field and its
  // key filter with it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  auto* message = new QLabel("Edit Message");
  message->setFont(systemFont(13, QFont::Bold));
  layout->addWidget(message);
  auto* field = new PlainTextEdit(QString::fromStdString(comment.body));
  field->setObjectName("editMessageText");
  field->setFixedSize(300, 60);
  // Tab reaches Save and Cancel, as in every other field of a dialog; the text is read whole.
  field->setTabChangesFocus(true);
  field->moveCursor(QTextCursor::End);
  layout->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton("Cancel");
  auto* save = new QPushButton("Save");
  save->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
  new ReturnSaves(field, dialog);
  const QPointer<SuggestionsViewController> self(this);
  // The id is copied because the dialog outlasts this call, and the comment passed in may not.
  const QString id = QString::fromStdString(comment.id);
  // The edit's change cycle runs from the event loop, not inside the dialog's done().
  connect(dialog, &QDialog::accepted, this, [self, id, field] {
    // Read while the dialog still exists; the queued call then needs only the copied text.
    const QString text = field->toPlainText();
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, text] {
          if (self) self->versions_.editComment(id, text);
        },
        Qt::QueuedConnection);
  });
  editDialog_ = dialog;
  dialog->open();
  field->setFocus();
}

// Clears the selected and focused comment here; the node selection is not touched, and whatever is
// bound to onShowAllComments runs last. The change is announced only if there was something to
// clear.
void SuggestionsViewController::showAllComments() {
  if (versions_.selectedCommentID || versions_.isCommentFocused) {
    versions_.selectedCommentID.reset();
    versions_.isCommentFocused = false;
    versions_.changed();
  }
  if (onShowAllComments) onShowAllComments();
}

void SuggestionsViewController::beginComment(std::optional<NodeID> node) {
  commentAnchor_ = node;
  setTab(LibraryTab::comments);
  // The tab row is indexed by the enum's value, so its tabs must stand in the order of LibraryTab.
  tabs_->setCurrentIndex(static_cast<int>(LibraryTab::comments));
  reload();
  composer_->anchor = node;
  // Refreshed again because the anchor is set after the reload, whose own refresh could only see
  // the previous one.
  composer_->refreshAnchor();
  if (isVisible()) composer_->text()->setFocus(Qt::OtherFocusReason);
}

}  // namespace quillmere
