/*
 * Builds the inspector widget and keeps its current tab in the preferences rather than in a
 * member. A click on the tab bar runs the constructor's lambda, which stores the tab and updates
 * the label. Requests from code go through showTab, which does both itself with the bar's signals
 * blocked. The remaining callbacks record what they were told, for the accessors to return.
 */
#include "SuggestionsViewController.hpp"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <array>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/PreferencesFile.hpp"

namespace quillmere {

namespace {

// The order must match the enum: the click handler indexes this array by tab position, while
// showTab and reload cast the enum value to a position.
constexpr std::array<LibraryTab, 5> allTabs = {LibraryTab::style, LibraryTab::suggestions, LibraryTab::comments,
                                               LibraryTab::icons, LibraryTab::properties};

QString tabTitle(LibraryTab tab) {
  switch (tab) {
    case LibraryTab::style: return "Style";
    case LibraryTab::suggestions: return "Suggestions";
    case LibraryTab::comments: return "Comments";
    case LibraryTab::icons: return "Icons";
    case LibraryTab::properties: return "Properties";
  }
  return {};
}

}  // namespace

std::string rawValue(LibraryTab tab) {
  switch (tab) {
    case LibraryTab::style: return "style";
    case LibraryTab::suggestions: return "suggestions";
    case LibraryTab::comments: return "comments";
    case LibraryTab::icons: return "icons";
    case LibraryTab::properties: return "properties";
  }
  return "style";
}

// Compares exactly, so "Icons" finds nothing although "icons" does.
std::optional<LibraryTab> libraryTabFromRaw(std::string_view raw) {
  for (LibraryTab tab : allTabs) {
    if (rawValue(tab) == raw) return tab;
  }
  return std::nullopt;
}

SuggestionsViewController::SuggestionsViewController(VersionsController&, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabBar(this);
  tabs_->setExpanding(false);
  tabs_->setDrawBase(false);
  tabs_->setUsesScrollButtons(false);
  tabs_->setElideMode(Qt::ElideRight);
  for (LibraryTab tab : allTabs) tabs_->addTab(tabTitle(tab));
  layout->addWidget(tabs_);
  summary_ = new QLabel(this);
  summary_->setAlignment(Qt::AlignCenter);
  summary_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(summary_, 1);
  // Connected after the tabs are added, because QTabBar selects the first added tab and signals
  // it, which would overwrite the stored tab with style.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    // QTabBar reports -1 when no tab is current.
    if (index < 0 || index >= static_cast<int>(allTabs.size())) return;
    setTab(allTabs[static_cast<std::size_t>(index)]);
    summary_->setText(tabTitle(allTabs[static_cast<std::size_t>(index)]));
  });
  reload();
}

LibraryTab SuggestionsViewController::tab() {
  const auto preferences = ProjectDirectory::defaults();
  const auto raw = preferences ? preferences->text("suggestionsTab") : std::nullopt;
  return raw ? libraryTabFromRaw(*raw).value_or(LibraryTab::style) : LibraryTab::style;
}

void SuggestionsViewController::setTab(LibraryTab tab) {
  if (const auto preferences = ProjectDirectory::defaults()) preferences->set("suggestionsTab", rawValue(tab));
}

void SuggestionsViewController::showTab(LibraryTab tab) {
  setTab(tab);
  // Without the blocker, the index change would run the click handler and store the tab a second
  // time.
  const QSignalBlocker blocker(tabs_);
  tabs_->setCurrentIndex(static_cast<int>(tab));
  summary_->setText(tabTitle(tab));
}

// The constructor calls this too, so the count is already 1 on a new inspector.
void SuggestionsViewController::reload() {
  ++reloadCount_;
  const QSignalBlocker blocker(tabs_);
  tabs_->setCurrentIndex(static_cast<int>(tab()));
  summary_->setText(tabTitle(tab()));
}

void SuggestionsViewController::select(SuggestionKind kind) {
  selectedKind_ = kind;
  showTab(LibraryTab::suggestions);
}

void SuggestionsViewController::versionsSeen() { ++seenCount_; }

void SuggestionsViewController::selectionChanged(const std::set<NodeID>& nodes) { selection_ = nodes; }

void SuggestionsViewController::edgeSelectionChanged(const std::set<EdgeID>& edges) { edgeSelection_ = edges; }

void SuggestionsViewController::beginComment(std::optional<NodeID> node) {
  // The outer optional is filled even when node is empty, which keeps "anchored to the canvas"
  // apart from "never asked".
  commentAnchor_ = node;
  showTab(LibraryTab::comments);
}

void SuggestionsViewController::beginIcons() { showTab(LibraryTab::icons); }

void SuggestionsViewController::commentingChanged(bool on) { commenting_ = on; }

}  // namespace quillmere
