/*
 * Keeps the inspector's column in step with the project. The controls above and below the list are
 * made once by the constructor, while the rows between them are made by reload() from the stored
 * preferences and the versions controller. A choice is written to the preferences first and read
 * back by reload(), so storing has to come before rebuilding. Controller reports, tab clicks,
 * selection changes and new palettes lead to reload(), which puts itself off while a drag or an
 * open pop-up depends on widgets it would delete. Callbacks handed to the controller and the cards
 * hold a QPointer and do nothing once the inspector is gone.
 */
#include "Inspector/SuggestionsViewController.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <iterator>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Inspector/SuggestionCard.hpp"
#include "Pickers/IconGrid.hpp"  // the icons tab's grid
#include "Platform/PreferencesFile.hpp"
#include "Session/ProjectSession.hpp"
#include "Shared/SymbolButton.hpp"
#include "System/KeyTexts.hpp"
#include "System/ShortcutTips.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"

namespace quillmere {

namespace {

/// A row of the inspector's column with its own side and top margins.
QWidget* inset(QWidget* content, int left, int top, int right) {
  // Adding the content to the layout makes it a child of the box. Hiding the box therefore removes
  // the margins along with the content, which is why reload() hides kindsBox_ and not kinds_.
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(left, top, right, 0);
  layout->addWidget(content);
  return box;
}

// Asks the theme on each call. A palette filled from it keeps the old colour after a theme change
// until someone fills it again, as changeEvent() does for the empty text.
QColor roleColour(ColourRole role) { return Theme::current().colour(role); }

}  // namespace

// The controller is kept by reference and must outlive this widget. The closing reload() touches
// nearly every control, so they all have to be made before it.
SuggestionsViewController::SuggestionsViewController(VersionsController& versions, QWidget* parent)
    : QWidget(parent), versions_(versions) {
  resize(280, 600);
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  root_->setSpacing(0);

  heading_ = new QLabel("Library");
  heading_->setTextFormat(Qt::PlainText);
  heading_->setFont(systemFont(13, QFont::DemiBold));
  // Ignoring the width hint keeps a long heading from widening the inspector.
  heading_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  root_->addWidget(inset(heading_, 14, 12, 14));

  tabs_ = new SegmentedControl;
  // Segments are numbered by their place in allLibraryTabs, yet other code finds them by casting a
  // LibraryTab to int. The array therefore has to follow the enum's order.
  for (LibraryTab each : allLibraryTabs) tabs_->addSegment(tabSymbol(each), QString(), tabTitle(each));
  root_->addWidget(inset(tabs_, 12, 10, 12));
  tabs_->onSelect = [this](int index) {
    if (index < 0 || index >= static_cast<int>(std::size(allLibraryTabs))) return;
    const LibraryTab chosen = allLibraryTabs[index];
    // Stored first, because reload() takes the tab from the preferences. The segment is set here
    // too, so the pick shows even when the reload is put off.
    setTab(chosen);
    tabs_->setCurrentIndex(static_cast<int>(chosen));
    reload();
  };

  kinds_ = new SegmentedControl;
  kinds_->addSegment(std::nullopt, "Nodes", "Nodes");
  kinds_->addSegment(std::nullopt, "Versions", "Versions");
  // Segment 1 is Versions and any other index counts as Nodes; reload() and select() apply the
  // same mapping in reverse.
  kinds_->onSelect = [this](int index) { select(index == 1 ? SuggestionKind::version : SuggestionKind::nodes); };
  kindsBox_ = inset(kinds_, 12, 10, 12);
  root_->addWidget(kindsBox_);

  // The comments tab's composer and search row go here when comments exist.
  commentBox_ = new QWidget;
  auto* commentLayout = new QVBoxLayout(commentBox_);
  commentLayout->setContentsMargins(12, 10, 12, 0);
  commentLayout->setSpacing(8);
  commentBar_ = new QWidget;
  commentLayout->addWidget(commentBar_);
  root_->addWidget(commentBox_);

  // Kept as a member so that hangList() can change its height for each tab; the layout owns it.
  listGap_ = new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
  root_->addSpacerItem(listGap_);

  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(12, 4, 12, 12);
  listLayout_->setSpacing(10);
  // The stretch pushes short lists to the top. It must stay the last item: clearList() spares it
  // and appendToList() inserts in front of it.
  listLayout_->addStretch(1);
  scroll_ = new QScrollArea;
  scroll_->setWidget(list_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Lets the inspector's own background show through. QScrollArea::setWidget() turns on the list's
  // background filling, so this has to come after it.
  scroll_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  buildCommentControls(commentLayout);  // comments tab
  empty_ = new QLabel("Nothing suggested yet. When your agent suggests ideas, they wait here for you to place.");
  empty_->setTextFormat(Qt::PlainText);
  empty_->setWordWrap(true);
  empty_->setFont(systemFont(12));
  QPalette emptyPalette = empty_->palette();
  emptyPalette.setColor(QPalette::WindowText, roleColour(ColourRole::secondary));
  empty_->setPalette(emptyPalette);
  empty_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* body = new QWidget;
  auto* bodyLayout = new QGridLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  // The list and the empty text share one grid cell, so the text lies over the list and showing it
  // moves nothing.
  bodyLayout->addWidget(scroll_, 0, 0);
  auto* emptyBox = inset(empty_, 14, 6, 14);
  // Clicks and wheel turns on the overlaid text go through to the list beneath.
  emptyBox->setAttribute(Qt::WA_TransparentForMouseEvents);
  bodyLayout->addWidget(emptyBox, 0, 0, Qt::AlignTop);
  root_->addWidget(body, 1);

  showUsed_ = new QCheckBox("Show used");
  showUsed_->setFocusPolicy(Qt::NoFocus);
  showUsed_->setFont(systemFont(11));
  showUsed_->setChecked(showsUsed());
  // Listens to clicked, not toggled: setChecked() during a rebuild then neither writes the
  // preference back nor starts another reload. One box serves two tabs, so the shown tab decides
  // which preference it sets.
  connect(showUsed_, &QCheckBox::clicked, this, [this](bool on) {
    const auto preferences = ProjectDirectory::defaults();
    if (tab() == LibraryTab::comments) {
      if (preferences) preferences->set("commentsShowPosted", on);
      versions_.changed();
    } else if (preferences) {
      preferences->set("suggestionsShowUsed", on);
    }
    reload();
  });
  collapse_ = new SymbolButton("sidebar.right", 12);
  collapse_->setTint(ColourRole::secondary);
  collapse_->setToolTip(tipWithKeys("Hide side bar", keySequence("⌥⌘L")));
  collapse_->setAccessibleName("Hide side bar");
  collapse_->setFocusPolicy(Qt::NoFocus);
  collapse_->setFixedSize(22, 22);
  connect(collapse_, &QAbstractButton::clicked, this, [this] {
    if (onCollapse) onCollapse();
  });
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(14, 8, 12, 12);
  bottom->addWidget(showUsed_);
  bottom->addStretch(1);
  bottom->addWidget(collapse_);
  root_->addLayout(bottom);

  const QPointer<SuggestionsViewController> self(this);
  // Nothing here takes the observer out again when the inspector is deleted; the QPointer turns a
  // leftover one into a no-op.
  versions_.observers.push_back([self] {
    if (self) self->reload();
  });
  // A choice made in a list or dialog opened on one project would act on the next one's selection,
  // or on nothing: they close with the project.
  versions_.onLeave.push_back([self] {
    if (!self) return;
    if (QWidget* popUp = self->openPopUp()) {
      // A combo box's list is closed through the box itself so that the box's own state follows;
      // other pop-ups are simply closed.
      if (auto* list = qobject_cast<QComboBox*>(popUp->parentWidget())) list->hidePopup();
      else popUp->close();
    }
    if (self->editDialog_) self->editDialog_->reject();
  });
  reload();
}

// ---- Stored choices ----

LibraryTab SuggestionsViewController::tab() {
  const auto preferences = ProjectDirectory::defaults();
  const auto raw = preferences ? preferences->text("suggestionsTab") : std::nullopt;
  return raw ? libraryTabFromRaw(*raw).value_or(LibraryTab::style) : LibraryTab::style;
}

void SuggestionsViewController::setTab(LibraryTab tab) {
  // Without preferences nothing is stored and tab() keeps answering style, so the next reload()
  // shows the style tab.
  if (const auto preferences = ProjectDirectory::defaults()) preferences->set("suggestionsTab", rawValue(tab));
}

SuggestionKind SuggestionsViewController::kind() {
  const auto preferences = ProjectDirectory::defaults();
  return suggestionKindFromRaw(preferences ? preferences->text("suggestionsKind") : std::nullopt);
}

void SuggestionsViewController::setKind(SuggestionKind kind) {
  if (const auto preferences = ProjectDirectory::defaults())
    preferences->set("suggestionsKind", std::string(rawValue(kind)));
}

bool SuggestionsViewController::showsUsed() {
  const auto preferences = ProjectDirectory::defaults();
  return preferences && preferences->boolean("suggestionsShowUsed").value_or(false);
}

// ---- Rebuilding ----

void SuggestionsViewController::showTab(LibraryTab tab) {
  setTab(tab);
  tabs_->setCurrentIndex(static_cast<int>(tab));
  reload();
}

void SuggestionsViewController::hangList(QWidget* below, int gap) {
  // The controls between the tab row and the list that are hidden take no room, so the gap below
  // the last shown one is the spacer's.
  listAnchor_ = below;
  listGap_->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
  // A spacer already in a layout changes size only once the layout is invalidated.
  root_->invalidate();
}

void SuggestionsViewController::clearList() {
  // The style controls are about to go. Left set, this would let reload() take an emptied list for
  // a finished style tab.
  builtStyle_.reset();
  // Everything but the closing stretch.
  while (listLayout_->count() > 1) {
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. With three cards the count starts at 4 and the loop ends at 1, the stretch.
    QLayoutItem* item = listLayout_->takeAt(0);
    if (QWidget* widget = item->widget()) {
      // Hidden at once because deletion waits for the event loop, and the old row would otherwise
      // be painted among the new ones. The wait is needed as well: the rebuild may have been
      // started from a handler of this very row.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

// With two rows and the stretch the count is 3, so the new row goes in at index 2, just before the
// stretch.
void SuggestionsViewController::appendToList(QWidget* row) { listLayout_->insertWidget(listLayout_->count() - 1, row); }

bool SuggestionsViewController::deferWhileHeld() {
  // A running drag is reason enough to wait, and dragEnded() will release it; only without one
  // does a pop-up have to be watched.
  if (dragging_ == 0) {
    QWidget* popUp = openPopUp();
    if (!popUp) return false;
    // reload() may be asked for many times while one pop-up is open; the filter and the connection
    // are made only the first time.
    if (heldByPopUp_ != popUp) {
      if (heldByPopUp_) heldByPopUp_->removeEventFilter(this);
      heldByPopUp_ = popUp;
      popUp->installEventFilter(this);
      // A pop-up deleted while open (its control went) never hides first.
      connect(popUp, &QObject::destroyed, this, [this] { rebuildIfReleased(); });
    }
  }
  // A flag, not a count: however many reloads are refused during the hold, one rebuild makes up
  // for them.
  reloadPending_ = true;
  return true;
}

QWidget* SuggestionsViewController::openPopUp() const {
  // A combo box's list or a menu is a window of its own whose parent is the control that opened it.
  QWidget* popUp = QApplication::activePopupWidget();
  // A pop-up opened from another part of the window never reaches this widget through its parents,
  // so it holds nothing up.
  for (QWidget* widget = popUp ? popUp->parentWidget() : nullptr; widget; widget = widget->parentWidget())
    if (widget == this) return popUp;
  return nullptr;
}

bool SuggestionsViewController::eventFilter(QObject* watched, QEvent* event) {
  if (heldByPopUp_ && watched == heldByPopUp_.data() && event->type() == QEvent::Hide) {
    // Let go before asking for the rebuild, since rebuildIfReleased() refuses while a pop-up is
    // still held. The event itself is passed on, so the pop-up closes as usual.
    heldByPopUp_->removeEventFilter(this);
    heldByPopUp_ = nullptr;
    rebuildIfReleased();
  }
  return QWidget::eventFilter(watched, event);
}

void SuggestionsViewController::dragEnded() {
  if (dragging_ > 0) --dragging_;
  rebuildIfReleased();
}

void SuggestionsViewController::rebuildIfReleased() {
  if (dragging_ > 0 || heldByPopUp_ || !reloadPending_) return;
  // Cleared before queuing, so a second release in the same turn posts no second rebuild. The
  // queued reload() checks again and waits anew if another drag or pop-up has begun by then.
  reloadPending_ = false;
  // The dragged card's mouse handler, or the closing list's, is still on the stack: rebuild from the
  // event loop.
  const QPointer<SuggestionsViewController> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->reload();
      },
      Qt::QueuedConnection);
}

void SuggestionsViewController::reload() {
  // Has to stand before any widget is touched; a refused call leaves the tab as it was and is not
  // counted in reloadCount_.
  if (deferWhileHeld()) return;
  ++reloadCount_;
  const LibraryTab shown = tab();
  heading_->setText(tabTitle(shown));
  const std::vector<Suggestion> suggestions = versions_.readSuggestions();
  const int drafts = static_cast<int>(versions_.draftComments().size());  // comments tab
  const SegmentLabels labels = segmentLabels(suggestions, drafts);
  kinds_->setLabel(0, labels.nodes);
  kinds_->setLabel(1, labels.versions);
  tabs_->setLabel(static_cast<int>(LibraryTab::suggestions), labels.suggestions);
  tabs_->setLabel(static_cast<int>(LibraryTab::comments), labels.comments);
  tabs_->setCurrentIndex(static_cast<int>(shown));
  kinds_->setCurrentIndex(kind() == SuggestionKind::version ? 1 : 0);

  kindsBox_->setVisible(shown == LibraryTab::suggestions);
  // The style tab's controls stay while they show what they were built for (a title typed, a node
  // placed with the look of the one selected before): building them costs milliseconds.
  const bool keepsStyle = shown == LibraryTab::style && builtStyle_ && builtStyle_ == styleContent();
  if (!keepsStyle) clearList();
  empty_->hide();
  // Icons tab: the grid stands where the list is, only while its tab is shown.
  if (icons_) icons_->setVisible(shown == LibraryTab::icons);
  if (shown == LibraryTab::icons) {
    commentBox_->hide();
    scroll_->hide();
    showUsed_->hide();
    hangList(tabs_, 10);
    buildIconsTab();
    return;
  }
  scroll_->show();
  // Shown for the suggestions and comments tabs; the style and properties cases below hide it
  // again.
  showUsed_->show();
  commentBox_->setVisible(shown == LibraryTab::comments);
  if (shown == LibraryTab::comments) {
    hangList(commentBar_, 8);
    buildCommentsTab(drafts);
    return;
  }
  hangList(shown == LibraryTab::suggestions ? static_cast<QWidget*>(kinds_) : tabs_, 10);
  switch (shown) {
    case LibraryTab::suggestions: buildSuggestionsTab(suggestions); break;
    case LibraryTab::style:
      showUsed_->hide();
      if (!keepsStyle) buildStyleTab();
      break;
    case LibraryTab::properties:
      showUsed_->hide();
      buildPropertiesTab();
      break;
    // Both have returned above; they are listed so that the switch names every tab.
    case LibraryTab::comments:
    case LibraryTab::icons: break;
  }
}

std::optional<QString> SuggestionsViewController::versionText(const std::optional<VersionID>& version) const {
  // A version numbered 4 gives "v4". An id no longer in the list gives none, just like no id, so
  // callers can't tell the two apart.
  if (!version) return std::nullopt;
  for (const Version& listed : versions_.versions)
    if (listed.id == *version) return "v" + QString::number(listed.number);
  return std::nullopt;
}

void SuggestionsViewController::buildSuggestionsTab(const std::vector<Suggestion>& suggestions) {
  showUsed_->setText("Show used");
  const bool showUsed = showsUsed();
  showUsed_->setChecked(showUsed);
  const SuggestionKind shownKind = kind();
  const ProjectSession* session = versions_.session();
  const QPointer<SuggestionsViewController> self(this);
  for (const Suggestion& suggestion : listedSuggestions(suggestions, shownKind, showUsed)) {
    // The callbacks run after the list passed in is gone, so they capture the id, or for comparing
    // the whole suggestion, by value.
    const QString id = QString::fromStdString(suggestion.id);
    const bool used = suggestion.status == Suggestion::Status::used;
    const auto dismiss = [self, id] {
      if (self) self->versions_.dismissSuggestion(id);
    };
    if (shownKind == SuggestionKind::version) {
      // None as well when the accepted version is no longer listed; the card is then built as not
      // accepted.
      const std::optional<QString> acceptedAs = used ? versionText(suggestion.usedVersionID) : std::nullopt;
      auto* card = new VersionSuggestionCard(suggestion, versionText(suggestion.baseVersionID), acceptedAs);
      card->onAccept = [self, id] {
        if (self) self->versions_.acceptVersionSuggestion(id);
      };
      card->onCompare = [self, suggestion] {
        if (self) self->compareSuggestion(suggestion);
      };
      if (const std::optional<VersionID> usedIn = suggestion.usedVersionID) {
        card->onOpen = [self, usedIn] {
          if (self) self->versions_.show(*usedIn);
        };
      }
      card->onDismiss = dismiss;
      appendToList(card);
    } else {
      std::optional<QString> parentTitle;
      // The parent is given by its handle, not its node id, so the graph's nodes are searched for
      // it. Without a session, a match or a label the title stays none.
      if (suggestion.parent && session) {
        for (const auto& [nodeID, node] : session->graph().nodes()) {
          if (node.handle == *suggestion.parent && !node.label.empty()) parentTitle = QString::fromStdString(node.label);
        }
      }
      std::optional<QString> usedIn;
      // Unlike on a version card, a used suggestion whose version is no longer listed still counts
      // as used, under a general name.
      if (used) usedIn = versionText(suggestion.usedVersionID).value_or("another version");
      auto* card = new SuggestionCard(suggestion, parentTitle, usedIn);
      card->onAdd = [self, id] {
        if (self) self->versions_.placeSuggestion(id, std::nullopt, std::nullopt);
      };
      card->onDismiss = dismiss;
      card->onDragStarted = [self] {
        // From here until onDragEnded, reload() is put off, so the card whose handler is running
        // is not deleted by it.
        if (self) ++self->dragging_;
      };
      card->onDragEnded = [self] {
        if (self) self->dragEnded();
      };
      appendToList(card);
    }
  }
  // Chosen from the unfiltered suggestions and the same kind and check box as the cards; with
  // none, the label stays hidden as reload() left it.
  if (const std::optional<QString> text = emptyText(suggestions, shownKind, showUsed)) {
    empty_->setText(*text);
    empty_->show();
  }
}

void SuggestionsViewController::compareSuggestion(const Suggestion& suggestion) {
  // An accepted suggestion is compared through its version only while that version is still
  // listed; otherwise the suggestion itself is compared.
  if (suggestion.usedVersionID && versionText(suggestion.usedVersionID)) {
    versions_.compare(*suggestion.usedVersionID);
    return;
  }
  versions_.compareSuggestion(QString::fromStdString(suggestion.id));
}

// The style, icons and properties tabs are built in SuggestionsViewControllerTabs.cpp, the comments
// tab in SuggestionsViewControllerComments.cpp.

void SuggestionsViewController::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || restylePending_) return;
  // Once the change has settled: the rebuild itself sets palettes below this widget.
  restylePending_ = true;
  const QPointer<SuggestionsViewController> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->restylePending_ = false;
    // The controls take their colours when they are made.
    self->builtStyle_.reset();
    // This label is made once and not by a rebuild, so its colour has to be replaced by hand.
    QPalette palette = self->empty_->palette();
    palette.setColor(QPalette::WindowText, roleColour(ColourRole::secondary));
    self->empty_->setPalette(palette);
    self->reload();
  });
}

// ---- Choices ----

void SuggestionsViewController::select(SuggestionKind kind) {
  selectedKind_ = kind;
  // Stored before showTab(), whose reload() reads the kind back from the preferences.
  setKind(kind);
  kinds_->setCurrentIndex(kind == SuggestionKind::version ? 1 : 0);
  showTab(LibraryTab::suggestions);
}

void SuggestionsViewController::versionsSeen() {
  ++seenCount_;
  // After the caller has shown the inspector, so that the reload counts what it shows as seen.
  const QPointer<SuggestionsViewController> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->versions_.reload();
  });
}

void SuggestionsViewController::selectionChanged(const std::set<NodeID>& nodes) {
  selection_ = nodes;
  // The outer optional says that a selection was reported, the inner one which node it means. One
  // selected node gives that node; none or three give an inner none, the canvas. std::in_place is
  // needed so that the inner value, not the outer, ends up empty.
  commentAnchor_ = nodes.size() == 1 ? std::optional<std::optional<NodeID>>(*nodes.begin())
                                     : std::optional<std::optional<NodeID>>(std::in_place, std::nullopt);
  // comments tab: the composer is about the one selected node
  composer_->anchor = *commentAnchor_;
  composer_->refreshAnchor();
  // Icons tab: the grid follows the selection whatever tab is shown.
  reloadIcons();
  const LibraryTab shown = tab();
  // The suggestions tab shows nothing that depends on the selection, and the icon grid was updated
  // just above, so neither needs a rebuild.
  if (shown == LibraryTab::comments || shown == LibraryTab::style || shown == LibraryTab::properties) reload();
}

void SuggestionsViewController::edgeSelectionChanged(const std::set<EdgeID>& edges) {
  edgeSelection_ = edges;
  const LibraryTab shown = tab();
  if (shown == LibraryTab::properties || shown == LibraryTab::style) reload();
}


void SuggestionsViewController::beginIcons() {
  showTab(LibraryTab::icons);
  // The letters typed next search the icons; Escape there hands the keyboard back to the canvas.
  if (icons_) icons_->searchField()->setFocus(Qt::OtherFocusReason);
}

void SuggestionsViewController::commentingChanged(bool on) {
  commenting_ = on;
  composer_->setHighlighted(on);  // comments tab
  // Ending commenting leaves the shown tab alone.
  if (on) showTab(LibraryTab::comments);
}

}  // namespace quillmere
