/*
 * Builds the canvas window and ties its parts together: the strip, the sidebar, the canvas with
 * the compare pane beside it, and the inspector. The parts don't call each other; they report
 * through callbacks set in installCallbacks, and this controller passes the news on. Each side
 * pane has a collapsed flag, which changes at once, and a width, which may follow in an animation;
 * layoutPanes turns the widths into split sizes. The constructor restores the saved split and
 * frame, and saveFrame writes them on closing and on destruction.
 */
#include "Window/CanvasWindowController.hpp"

#include <QCloseEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <variant>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Canvas/Breadcrumb.hpp"
#include "Canvas/CanvasView.hpp"
#include "NodeMetrics.hpp"
#include "Platform/PreferencesFile.hpp"
#include "System/KeyTexts.hpp"
#include "System/ReduceMotion.hpp"
#include "System/ShortcutTips.hpp"
#include "System/Symbols.hpp"
#include "System/WindowFrames.hpp"
#include "Versions/ComparePane.hpp"
#include "Versions/VersionsController.hpp"
#include "Window/ActivityStrip.hpp"
#include "Window/SidebarViewController.hpp"
#include "Versions/VersionTitleButton.hpp"

namespace quillmere {

namespace {

// The constructor reads under these two names what saveFrame stores, so changing one drops the
// layout users have saved.
constexpr const char* frameName = "CanvasWindow";
constexpr const char* splitKey = "splitState.MainSplit";

// Fills its whole area with the theme's hairline colour in place of the style's own handle. The
// colour is read at each paint, so it follows the theme.
class HairlineHandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().hairline);
  }
};

}  // namespace

// A collapsed sidebar is stored as no sidebar at all, so its tab is lost: collapsed on Files
// becomes an empty value, which panelStateOf reads back as collapsed on Versions. That is why
// apply selects a sidebar tab only when the sidebar is open.
PanelLayout panelLayoutOf(const PanelState& state) {
  PanelLayout layout;
  if (!state.sidebarCollapsed) layout.sidebar = state.sidebarTab == SidebarTab::files ? "files" : "versions";
  layout.library = !state.inspectorCollapsed;
  layout.libraryTab = rawValue(state.libraryTab);
  return layout;
}

// Accepts whatever was stored: a sidebar name other than "files" opens Versions, and an unknown
// library tab falls back to the style tab.
PanelState panelStateOf(const PanelLayout& layout) {
  PanelState state;
  state.sidebarCollapsed = !layout.sidebar;
  state.sidebarTab = layout.sidebar == "files" ? SidebarTab::files : SidebarTab::versions;
  state.inspectorCollapsed = !layout.library;
  state.libraryTab = libraryTabFromRaw(layout.libraryTab).value_or(LibraryTab::style);
  return state;
}

std::optional<SidebarTab> stripSelection(bool sidebarCollapsed, SidebarTab sidebarTab) {
  if (sidebarCollapsed) return std::nullopt;
  return sidebarTab;
}

// A click on the tab already showing collapses the sidebar; any other click shows the clicked tab.
// Open on Files, a click on Files gives {true, files} and one on Versions {false, versions}.
// Collapsed, a click on Files gives {false, files}, which opens it.
StripClickResult stripClickResult(bool sidebarCollapsed, SidebarTab sidebarTab, SidebarTab clicked) {
  if (!sidebarCollapsed && clicked == sidebarTab) return {true, sidebarTab};
  return {false, clicked};
}

// Suggested versions win when both kinds wait. With neither waiting, showSuggestions leaves the
// inspector's selection alone.
std::optional<SuggestionKind> suggestionsToShow(bool unseenVersions, bool unseenNodes) {
  if (unseenVersions) return SuggestionKind::version;
  if (unseenNodes) return SuggestionKind::nodes;
  return std::nullopt;
}

ColourRole libraryButtonTint(bool inspectorCollapsed) {
  return inspectorCollapsed ? ColourRole::secondary : ColourRole::accent;
}

// Panes can't be collapsed by default, which the compare split keeps; the main split turns
// collapsing back on for its side panes.
HairlineSplitView::HairlineSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
  setHandleWidth(1);
  setChildrenCollapsible(false);
}

// Called by QSplitter as panes are added; the splitter is the handle's parent and deletes it.
QSplitterHandle* HairlineSplitView::createHandle() { return new HairlineHandle(orientation(), this); }

// The order matters: the panes are added before the split's state is restored, the widths are set
// from the restored flags before the first layout, and installCallbacks runs once the widgets it
// uses exist.
CanvasWindowController::CanvasWindowController(VersionsController& versions, QObject* parent)
    : QObject(parent), versions_(&versions), window_(std::make_unique<QMainWindow>()) {
  // The panes and the toggle first, then the window around them.
  comparePane_ = new ComparePane;
  compareSplit_ = new HairlineSplitView;
  split_ = new HairlineSplitView;
  strip_ = new ActivityStrip;
  libraryButton_ = new QToolButton;

  window_->setObjectName("CanvasWindow");
  window_->setMinimumSize(848, 320);
  window_->resize(1200, 800);

  canvas_ = new CanvasView;
  canvas_->resize(960, 800);
  auto* container = new QWidget;
  auto* containerLayout = new QHBoxLayout(container);
  containerLayout->setContentsMargins(0, 0, 0, 0);
  containerLayout->addWidget(compareSplit_);
  compareSplit_->addWidget(canvas_);
  compareSplit_->addWidget(comparePane_);
  // Hidden from the start: showComparison and hideComparison take the pane's hidden state as the
  // sign that no comparison is showing.
  comparePane_->hide();

  sidebar_ = new SidebarViewController(versions);
  suggestions_ = new SuggestionsViewController(versions);
  // A minimum of one point lets a pane pass through every width while it collapses; only the
  // split's collapsing takes it to none.
  for (QWidget* pane : {static_cast<QWidget*>(sidebar_), static_cast<QWidget*>(suggestions_)}) {
    pane->setMinimumWidth(1);
    pane->setMaximumWidth(paneWidth);
  }
  // Undoes the default set by HairlineSplitView. Without it, a size of 0 would leave a pane at its
  // minimum of one point instead of closing it.
  split_->setChildrenCollapsible(true);
  split_->addWidget(sidebar_);
  split_->addWidget(container);
  split_->addWidget(suggestions_);
  // The middle pane holds the canvas and must never collapse.
  split_->setCollapsible(1, false);
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setStretchFactor(2, 0);
  // The panes keep their width: only their collapsing changes it.
  for (int index = 1; index < split_->count(); ++index) split_->handle(index)->setEnabled(false);

  auto* root = new QWidget;
  auto* rootLayout = new QHBoxLayout(root);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);
  strip_->setFixedWidth(stripWidth);
  rootLayout->addWidget(strip_);
  rootLayout->addWidget(split_, 1);
  window_->setCentralWidget(root);

  // Only whether a side pane had width is taken from the saved state. Sizes of 0, 900 and 250 mean
  // a collapsed sidebar and an open inspector, which then gets paneWidth and not 250.
  if (const auto state = storedBytes(splitKey); state && split_->restoreState(*state)) {
    const QList<int> sizes = split_->sizes();
    if (sizes.size() == 3) {
      sidebarCollapsed_ = sizes[0] == 0;
      inspectorCollapsed_ = sizes[2] == 0;
    }
  }
  sidebarWidth_ = sidebarCollapsed_ ? 0 : paneWidth;
  inspectorWidth_ = inspectorCollapsed_ ? 0 : paneWidth;

  // A saved frame replaces the centred one.
  const auto frame = storedWindowFrame(frameName);
  // Without a frame that can be restored, the window goes to the middle of the primary screen. On
  // a free area of 1920 by 1080 at the origin, a window of 1200 by 800 gets its corner at 360,
  // 140.
  if (!frame || !window_->restoreGeometry(*frame)) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect centred(QPoint(), window_->size());
      centred.moveCenter(screen->availableGeometry().center());
      window_->move(centred.topLeft());
    }
  }

  sidebarAnimation_ = new QVariantAnimation(this);
  inspectorAnimation_ = new QVariantAnimation(this);
  for (QVariantAnimation* animation : {sidebarAnimation_, inspectorAnimation_}) {
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
  }
  // Each step stores the new width and lays out all three panes. The two animations write separate
  // widths, so both panes can move at the same time.
  connect(sidebarAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    sidebarWidth_ = value.toInt();
    layoutPanes();
  });
  connect(inspectorAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    inspectorWidth_ = value.toInt();
    layoutPanes();
  });

  installCallbacks();
  syncShortcuts();

  // The inspector's toggle, at the right end of the menu bar (the menus keep it when they attach).
  libraryButton_->setAutoRaise(true);
  libraryButton_->setAccessibleName("Right side bar");
  libraryButton_->setToolTip(tipWithKeys("Show or hide the side bar", keySequence("⌥⌘L")));
  libraryButton_->setFixedSize(26, 22);
  libraryButton_->setIconSize(QSize(int(Symbols::side(13)), int(Symbols::side(13))));
  connect(libraryButton_, &QToolButton::clicked, this, [this] { toggleSuggestions(); });
  // addTitleAccessory finds this widget as the toggle's parent and expects its layout to be a
  // QHBoxLayout; with another kind of layout it would add nothing.
  auto* accessory = new QWidget;
  accessory->setFixedSize(40, 28);
  auto* accessoryLayout = new QHBoxLayout(accessory);
  accessoryLayout->setContentsMargins(0, 0, 10, 0);
  accessoryLayout->addStretch();
  accessoryLayout->addWidget(libraryButton_, 0, Qt::AlignVCenter);
  window_->menuBar()->setCornerWidget(accessory, Qt::TopRightCorner);
  tintLibraryButton();

  // The window's palette and close events and the split's resize events arrive in eventFilter.
  window_->installEventFilter(this);
  split_->installEventFilter(this);
  layoutPanes();
  updateStrip();
  canvas_->setFocus();
}

// The window is a member and still exists here. The filters go first, so that events sent while it
// is torn down don't reach a controller that is half destroyed; then the frame is saved while
// there is one to read.
CanvasWindowController::~CanvasWindowController() {
  window_->removeEventFilter(this);
  split_->removeEventFilter(this);
  saveFrame();
}

// The callbacks hold guarded pointers and check them on each call, because their holders can
// outlive this controller or the versions controller. Those that need only the versions controller
// capture it directly and don't depend on this window.
void CanvasWindowController::installCallbacks() {
  const QPointer<CanvasWindowController> self(this);
  const QPointer<VersionsController> versions = versions_;
  CanvasView* canvas = canvas_;
  SuggestionsViewController* suggestions = suggestions_;

  // 1
  sidebar_->files = [self]() -> FilesSource* { return self ? self->filesSource_ : nullptr; };
  if (versions) {
    // VersionsController::reload marks the listed versions as seen when this is true, so a
    // collapsed sidebar must answer false even with its Versions tab chosen.
    versions->isShowingVersions = [self] {
      return self && !self->sidebarCollapsed_ && self->sidebar_->isShowingVersions();
    };
  }
  // 2
  canvas->crumb()->onClick = [self] {
    if (!self) return;
    if (self->sidebarCollapsed_) self->setSidebar(false);
    self->sidebar_->select(SidebarTab::versions);
    self->updateStrip();
  };
  // 3
  if (versions) {
    versions->isShowingSuggestions = [self] {
      // An open inspector in a hidden window shows nobody anything, so it doesn't count.
      return self && !self->inspectorCollapsed_ && self->window_->isVisible();
    };
  }
  // 4
  canvas->suggestionPill()->onClick = [self] {
    if (self) self->showSuggestions();
  };
  // 5
  canvas->onGraphChange = [versions] {
    if (versions) versions->reload();
  };
  // 6
  canvas->exportName = [versions] { return versions ? versions->exportName() : QString("Quillmere"); };
  // 7
  canvas->onDropSuggestion = [versions](const QString& ref, std::optional<NodeID> node, Point point) {
    if (!versions) return;
    // A drop on a node passes the node alone and a drop elsewhere the point alone, so
    // placeSuggestion never gets both.
    versions->placeSuggestion(ref, node, node ? std::nullopt : std::optional<Point>(point));
  };
  // 8
  strip_->onClick = [self](SidebarTab tab) {
    if (self) self->stripClicked(tab);
  };
  // 9
  strip_->onToggleShortcuts = [self] {
    if (!self) return;
    self->canvas_->toggleShortcutHints();
    self->syncShortcuts();
  };
  // 10
  canvas->onShortcutHintsChange = [self] {
    if (self) self->syncShortcuts();
  };
  // 11
  suggestions->onCollapse = [self] {
    if (self) self->setInspector(true);
  };
  // 12
  canvas->onSelectionChange = [self](const std::set<NodeID>& nodes) {
    if (self) self->suggestions_->selectionChanged(nodes);
  };
  // 13
  canvas->onComment = [self](std::optional<NodeID> node) {
    if (!self) return;
    self->openInspector();
    self->suggestions_->beginComment(node);
  };
  // 14
  canvas->onColoursChange = [self](const ColourSettings& settings) {
    if (!self) return;
    // The compare pane takes the same settings, so both sides of a comparison are coloured alike.
    self->comparePane_->setColours(settings);
    self->suggestions_->reload();
  };
  // 15
  suggestions->fileColours = [self] { return self ? self->canvas_->colours() : ColourSettings{}; };
  // 16
  suggestions->onSetShowsColours = [self](bool flag) {
    if (!self) return;
    // The settings are copied whole and one field is changed, so the file's format is kept.
    ColourSettings settings = self->canvas_->colours();
    settings.showsColours = flag;
    self->canvas_->setColours(settings);
  };
  // 17
  suggestions->onSetFileFormat = [self](NodeFormat format) {
    if (!self) return;
    ColourSettings settings = self->canvas_->colours();
    settings.format = format;
    self->canvas_->setColours(settings);
  };
  // 18
  canvas->onShowComment = [self](const QString& id, bool focus) {
    if (!self) return;
    self->openInspector();
    self->selectLibraryTab(LibraryTab::comments);
    self->suggestions_->reload();
    VersionsController* versions = self->versions_;
    // changed runs only when the comment or its focus differs, so showing the same comment again
    // doesn't wake the observers.
    if (versions && (versions->selectedCommentID != id || versions->isCommentFocused != focus)) {
      versions->selectedCommentID = id;
      versions->isCommentFocused = focus;
      versions->changed();
    }
  };
  // 19
  canvas->isWritingComment = [self] { return self && self->suggestions_->composer().hasText(); };
  // 20
  suggestions->onShowAllComments = [self] {
    if (!self) return;
    self->canvas_->clearSelection();
  };
  // 21
  canvas->onCommentingChange = [self](bool on) {
    if (!self) return;
    if (on) self->openInspector();
    self->suggestions_->commentingChanged(on);
  };
  // 22
  suggestions->onEscapeComment = [self] {
    // The result says whether Escape was used up: true once commenting has been ended, false when
    // the canvas wasn't commenting.
    if (!self || !self->canvas_->isCommenting()) return false;
    self->canvas_->setCommenting(false);
    self->canvas_->setFocus();
    return true;
  };
  // 23
  canvas->onDeselectComment = [versions] {
    // With no comment selected or focused there is nothing to clear, and changed is spared.
    if (!versions || (!versions->selectedCommentID && !versions->isCommentFocused)) return;
    versions->selectedCommentID.reset();
    versions->isCommentFocused = false;
    versions->changed();
  };
  // 24
  canvas->onChooseIcon = [self] {
    if (!self) return;
    self->openInspector();
    self->suggestions_->beginIcons();
  };
  // 25
  canvas->onEdgeSelectionChange = [self](const std::set<EdgeID>& edges) {
    if (self) self->suggestions_->edgeSelectionChanged(edges);
  };
  // 26
  canvas->onShowProperties = [self] {
    if (!self) return;
    self->openInspector();
    self->selectLibraryTab(LibraryTab::properties);
    self->suggestions_->reload();
  };
  // 27
  suggestions->onPickIcon = [self](std::optional<std::string> name) {
    if (self) self->canvas_->setIconOnSelection(name);
  };
  // 28
  suggestions->onSetColour = [self](std::optional<PaletteColour> colour) {
    if (self) self->canvas_->setColourOnSelection(colour);
  };
  // 29
  suggestions->onSetFormat = [self](std::optional<NodeFormat> format) {
    if (self) self->canvas_->setFormatOnSelection(format);
  };
  // 30
  suggestions->onSetShape = [self](NodeShape shape) {
    if (self) self->canvas_->setShapeOnSelection(shape);
  };
  // 31
  suggestions->onDismissIconSearch = [self] {
    if (self) self->canvas_->setFocus();
  };
  // 32
  comparePane_->onClose = [versions] {
    if (versions) versions->stopComparing();
  };
  // 33
  comparePane_->onAccept = [versions] {
    // Accepting means something only for a suggested version, so a comparison with an ordinary
    // version is ignored. The ref points into `comparing`, which accepting may replace, so it must
    // not be used after the call.
    if (!versions || !versions->comparing) return;
    if (const auto* ref = std::get_if<QString>(&versions->comparing->target))
      versions->acceptVersionSuggestion(*ref);
  };
}

void CanvasWindowController::syncShortcuts() { strip_->setShortcutsShown(canvas_->showsShortcutHints()); }

// The collapsed flags come from this window, while both tabs come from what the sidebar and
// suggestions classes hold statically.
PanelLayout CanvasWindowController::panelLayout() const {
  return panelLayoutOf({sidebarCollapsed_, SidebarViewController::storedTab(), inspectorCollapsed_,
                        SuggestionsViewController::tab()});
}

// Both panes jump to their place without animation. The strip is updated after the sidebar's tab
// is selected, because it reads the stored tab, and an inspector left open counts its versions as
// seen.
void CanvasWindowController::apply(const PanelLayout& layout) {
  const PanelState state = panelStateOf(layout);
  setSidebar(state.sidebarCollapsed, false);
  if (!state.sidebarCollapsed) sidebar_->select(state.sidebarTab);
  selectLibraryTab(state.libraryTab);
  suggestions_->reload();
  setInspector(state.inspectorCollapsed, false);
  updateStrip();
  if (layout.library) suggestions_->versionsSeen();
}

// The enum's value serves as the tab bar's index, so the tabs must stand in the order of
// LibraryTab.
void CanvasWindowController::selectLibraryTab(LibraryTab tab) {
  SuggestionsViewController::setTab(tab);
  suggestions_->tabs()->setCurrentIndex(static_cast<int>(tab));
}

// Expects the pane's graph to be set already, since the camera is fitted to it here. While the
// pane is showing a call does nothing, so a new comparison keeps the divider and the camera where
// the user left them.
void CanvasWindowController::showComparison() {
  if (!comparePane_->isHidden()) return;
  comparePane_->show();
  const int width = compareSplit_->width();
  const int handle = compareSplit_->handleWidth();
  // The divider at half the width.
  compareSplit_->setSizes({width / 2, std::max(0, width - width / 2 - handle)});
  // Runs the pending layout now, so the pane's width and height read below are the new ones.
  if (QLayout* layout = window_->centralWidget()->layout()) layout->activate();
  // A camera move still running would overwrite the fitted camera.
  comparePane_->cameraAnimator().stop();
  const Rect bounds(0, 0, comparePane_->width(), comparePane_->height());
  const Camera fitted = Camera::fitting(contentBounds(comparePane_->graph), bounds, 48, 1);
  if (fitted != comparePane_->camera) {
    comparePane_->camera = fitted;
    comparePane_->refresh();
  }
}

// The check also keeps the keyboard focus where it is when no comparison was showing.
void CanvasWindowController::hideComparison() {
  if (comparePane_->isHidden()) return;
  comparePane_->hide();
  compareSplit_->setSizes({compareSplit_->width(), 0});
  canvas_->setFocus();
}

// A button already inside the accessory is left alone, so a repeated call doesn't widen the corner
// again.
void CanvasWindowController::addTitleAccessory(QWidget* button) {
  QWidget* accessory = libraryButton_->parentWidget();
  auto* layout = accessory ? qobject_cast<QHBoxLayout*>(accessory->layout()) : nullptr;
  if (!layout || accessory->isAncestorOf(button)) return;
  // A room of 260 points, the button at its right end, so a longer title never moves the toggle.
  auto* room = new QWidget;
  room->setFixedSize(VersionTitleButton::maximumWidth, 28);
  auto* roomLayout = new QHBoxLayout(room);
  roomLayout->setContentsMargins(0, 0, 0, 0);
  roomLayout->addStretch();
  roomLayout->addWidget(button, 0, Qt::AlignVCenter);
  // Inserted at the toggle's own index, which puts the room to its left.
  layout->insertWidget(layout->indexOf(libraryButton_), room, 0, Qt::AlignVCenter);
  // The accessory has a fixed width and must grow by the room: 40 + 260 = 300 for the first
  // button.
  accessory->setFixedWidth(accessory->width() + room->width());
  // The menu bar places its corner widget only when it is set.
  if (auto* bar = qobject_cast<QMenuBar*>(accessory->parentWidget())) bar->setCornerWidget(accessory, Qt::TopRightCorner);
}

// The kind that waits is selected before the pane opens, so it opens on the right list. Without a
// versions controller it just opens.
void CanvasWindowController::showSuggestions() {
  if (versions_) {
    if (const auto kind = suggestionsToShow(versions_->hasUnseenSuggestions(SuggestionKind::version),
                                            versions_->hasUnseenSuggestions(SuggestionKind::nodes)))
      suggestions_->select(*kind);
  }
  setInspector(false);
  suggestions_->versionsSeen();
}

// When open, it acts as a click on the tab that is showing, which stripClickResult turns into a
// collapse. When collapsed, it opens on the stored tab.
void CanvasWindowController::toggleSidebarPanel() {
  if (!sidebarCollapsed_) {
    stripClicked(SidebarViewController::storedTab());
    return;
  }
  setSidebar(false);
  sidebar_->select(SidebarViewController::storedTab());
  updateStrip();
}

void CanvasWindowController::toggleSuggestions() {
  if (inspectorCollapsed_) showSuggestions();
  else setInspector(true);
}

// The stored tab stands for the one showing, and it stays stored while the sidebar is collapsed,
// so the strip is cleared by hand in that case.
void CanvasWindowController::stripClicked(SidebarTab tab) {
  const StripClickResult result = stripClickResult(sidebarCollapsed_, SidebarViewController::storedTab(), tab);
  if (result.collapse) {
    setSidebar(true);
    strip_->setSelected(std::nullopt);
    return;
  }
  if (sidebarCollapsed_) setSidebar(false);
  sidebar_->select(result.select);
  updateStrip();
}

// A caller can pass the collapsed state to show; without it the current flag decides.
void CanvasWindowController::updateStrip(std::optional<bool> collapsed) {
  strip_->setSelected(stripSelection(collapsed.value_or(sidebarCollapsed_), SidebarViewController::storedTab()));
}

void CanvasWindowController::setFilesBadge(bool shown) { strip_->setFilesBadge(shown); }

bool CanvasWindowController::filesBadge() const { return strip_->filesBadge(); }

// The flag changes at once and only the width is animated, so whoever asks during the move already
// gets the final state.
void CanvasWindowController::setSidebar(bool collapsed, bool animated) {
  sidebarCollapsed_ = collapsed;
  movePane(*sidebarAnimation_, sidebarWidth_, collapsed, animated);
}

void CanvasWindowController::setInspector(bool collapsed, bool animated) {
  inspectorCollapsed_ = collapsed;
  movePane(*inspectorAnimation_, inspectorWidth_, collapsed, animated);
  tintLibraryButton();
}

// The check leaves an opening animation alone; calling setInspector again would stop and restart
// it.
void CanvasWindowController::openInspector() {
  if (inspectorCollapsed_) setInspector(false);
}

// Stopping comes first in both cases: a new run starts from the width reached so far, so reversing
// halfway doesn't jump, and a width set directly isn't overwritten by an old run. With reduced
// motion, or when the width is already right, the pane is laid out at once.
void CanvasWindowController::movePane(QVariantAnimation& animation, int& width, bool collapsed, bool animated) {
  animation.stop();
  const int target = collapsed ? 0 : paneWidth;
  if (animated && width != target && !reduceMotion()) {
    animation.setStartValue(width);
    animation.setEndValue(target);
    animation.start();
    return;
  }
  width = target;
  layoutPanes();
}

// The canvas gets what the side panes and the two handles leave. With a split 1152 wide, handles
// of 1 and both panes collapsed, that is 1152 - 2 = 1150. The floor of 1 keeps the canvas from
// being given no width in a very narrow window.
void CanvasWindowController::layoutPanes() {
  const int handles = 2 * split_->handleWidth();
  const int canvas = std::max(0, split_->width() - handles - sidebarWidth_ - inspectorWidth_);
  split_->setSizes({sidebarWidth_, std::max(canvas, 1), inspectorWidth_});
}

// The colour is drawn into the icon, so the icon is made anew when the inspector opens or closes
// and when the palette changes.
void CanvasWindowController::tintLibraryButton() {
  libraryButton_->setIcon(Symbols::icon("sidebar.right", Theme::current().colour(libraryButtonTint(inspectorCollapsed_))));
}

// The frame and the split are read now and kept in the closure, so writeFrame may run it later,
// even once the window is gone. Without writeFrame it is written on the spot.
void CanvasWindowController::saveFrame() const {
  std::function<void()> write = [frame = window_->saveGeometry(), split = split_->saveState()] {
    storeWindowFrame(frameName, frame);
    storeBytes(splitKey, split);
  };
  if (writeFrame) writeFrame(std::move(write));
  else write();
}

// The menu actions this controller hands to the canvas. respondsTo, validate and perform all ask
// here, so an action added to the list is passed on in all three, and the canvas must then handle
// it.
bool actsOnTheWholeCanvas(MenuAction action) {
  switch (action) {
    case MenuAction::undo:
    case MenuAction::redo:
    case MenuAction::exportPNG:
    case MenuAction::zoomIn:
    case MenuAction::zoomOut:
    case MenuAction::zoomToActualSize:
    case MenuAction::zoomToFit:
    case MenuAction::toggleFrameStats:
    case MenuAction::toggleShortcutHints:
    case MenuAction::toggleAgentBadges:
    case MenuAction::toggleColours:
    case MenuAction::chooseFileFormat: return true;
    default: return false;
  }
}

bool CanvasWindowController::respondsTo(MenuAction action) const {
  return action == MenuAction::toggleSidebarPanel || action == MenuAction::toggleSuggestions ||
         actsOnTheWholeCanvas(action);
}

// The sidebar's item is checked while the sidebar is open; the inspector's item keeps the default
// state.
MenuItemState CanvasWindowController::validate(MenuAction action, const QVariant& representedObject) const {
  if (actsOnTheWholeCanvas(action)) return canvas_->validate(action, representedObject);
  MenuItemState state;
  if (action == MenuAction::toggleSidebarPanel) state.checked = !sidebarCollapsed_;
  return state;
}

void CanvasWindowController::perform(MenuAction action, const QVariant& representedObject) {
  if (action == MenuAction::toggleSidebarPanel) toggleSidebarPanel();
  else if (action == MenuAction::toggleSuggestions) toggleSuggestions();
  else if (actsOnTheWholeCanvas(action)) canvas_->perform(action, representedObject);
}

void CanvasWindowController::beginValidation() { canvas_->beginValidation(); }

void CanvasWindowController::endValidation() { canvas_->endValidation(); }

QWidget* CanvasWindowController::initialFirstResponder() const { return canvas_; }

// Only watches: the base class's result lets the events go on to the window and the split. A
// resize of the split lays the panes out again, so the side panes keep their widths and the canvas
// takes the difference.
bool CanvasWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == split_ && event->type() == QEvent::Resize) layoutPanes();
  if (watched == window_.get()) {
    if (event->type() == QEvent::PaletteChange) tintLibraryButton();
    if (event->type() == QEvent::Close) {
      // Saved before the callback runs, while the window still has the state the user left.
      saveFrame();
      if (onWindowWillClose) {
        // The window is kept for the next project; it only hides.
        auto callback = onWindowWillClose;
        callback();
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quillmere
