/*
 * Builds the sidebar's rows, a tree of versions or of the project's files, and turns clicks, menus
 * and the bottom button into calls on the versions controller or the files source. Free functions
 * decide trees and texts; the Qt model and its delegate read the results, and the controller owns
 * the rows. reload() takes the stored tab, replaces the rows, resets the model and selects the row
 * of what is open. The model and the delegate keep references to the controllers' lists, not
 * copies, so those lists must outlive them. A reload discards the row objects, so handlers copy an
 * ID or path out first.
 */
#include "Window/SidebarViewController.hpp"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <map>

#include "Agent/Assistants/AgentNames.hpp"
#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Files.hpp"
#include "Platform/PreferencesFile.hpp"
#include "Session/ProjectSession.hpp"
#include "System/DateTexts.hpp"
#include "System/KeyTexts.hpp"
#include "System/Symbols.hpp"
#include "Versions/VersionsController.hpp"

namespace fs = std::filesystem;

namespace quillmere {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }
QString number(const Version& version) { return "v" + QString::number(version.number); }

}  // namespace

// MARK: - Decisions

SidebarItems versionTree(const std::vector<Version>& versions, const std::set<VersionID>& seen) {
  // The IDs are gathered before any linking, so that a version whose parent is not in the list can
  // be told apart and put at the top level.
  std::set<VersionID> listed;
  for (const Version& version : versions) listed.insert(version.id);
  // One pass makes the items and a second links them, so a child may stand before its parent in
  // the list. IDs must be unique: a repeated one would replace the earlier item and then be listed
  // twice.
  std::map<VersionID, std::shared_ptr<SidebarItem>> byID;
  for (const Version& version : versions) {
    auto item = std::make_shared<SidebarItem>();
    item->kind = SidebarItem::Kind::version;
    item->version = version;
    item->unseen = !seen.contains(version.id);
    byID[version.id] = item;
  }
  SidebarItems roots;
  for (const Version& version : versions) {
    const auto& item = byID[version.id];
    // With v1, v2 copied from v1, and v3 whose parent is not listed, the roots are v1 and v3, and
    // v2 hangs under v1. Siblings keep the order of the list.
    if (!version.parentID || !listed.contains(*version.parentID)) {
      roots.push_back(item);
    } else {
      SidebarItem& parent = *byID[*version.parentID];
      // The link upwards is a raw pointer while children are held by shared pointers, so there is
      // no ownership cycle; it is valid only as long as the tree holds the parent.
      item->parent = &parent;
      parent.children.push_back(item);
    }
  }
  return roots;
}

SidebarItems fileTree(const FilesListing* listing) {
  if (!listing) return {};
  // Without a root the prefix tested below is just "/", so an absolute path such as /a/b/c.x is
  // grouped under the folder "a/b".
  const std::string root = listing->root ? standardizedPath(*listing->root).string() : std::string();
  SidebarItems files, folders;
  std::map<std::string, std::shared_ptr<SidebarItem>> byFolder;
  for (const fs::path& url : listing->files) {
    const std::string path = standardizedPath(url).string();
    // With root /p, the file /p/a/b/c.x gives a/b/c.x. The added slash keeps /p2/c.x from counting
    // as inside /p; a file outside the root is cut to its file name and so lands at the top level.
    const fs::path relative =
        path.starts_with(root + "/") ? fs::path(path.substr(root.size() + 1)) : fs::path(path).filename();
    auto item = std::make_shared<SidebarItem>();
    item->kind = SidebarItem::Kind::file;
    item->url = url;
    // Drops only the last extension: "a.b.x" is listed as "a.b".
    item->name = fs::path(path).filename().replace_extension().string();
    // The changed set holds standardized paths, so the lookup needs the standardized form, while
    // the item keeps the URL as it was listed for opening.
    item->changed = listing->changed.contains(path);
    // Folders are not nested in one another: a file in a/b goes under a single row titled "a/b",
    // with no row for "a" unless a file lies directly in it.
    const std::string folder = relative.parent_path().string();
    if (folder.empty()) {
      files.push_back(item);
      continue;
    }
    // The map only finds a folder's item again; the order on screen is that of the folders vector,
    // by the first file met in each.
    auto& folderItem = byFolder[folder];
    if (!folderItem) {
      folderItem = std::make_shared<SidebarItem>();
      folderItem->kind = SidebarItem::Kind::folder;
      folderItem->folder = folder;
      folders.push_back(folderItem);
    }
    item->parent = folderItem.get();
    folderItem->children.push_back(item);
  }
  // Files of the top level come first, then the folders, whatever order the listing mixed them in.
  files.insert(files.end(), folders.begin(), folders.end());
  return files;
}

QString sidebarHeading(SidebarTab tab, const std::optional<fs::path>& root) {
  if (tab == SidebarTab::versions) return "VERSIONS";
  if (!root) return "FILES";
  // Only the last part of the root is shown, in capitals: /work/draft gives "PROJECT · DRAFT".
  return "PROJECT · " + qtext(standardizedPath(*root).filename().string()).toUpper();
}

SidebarButton sidebarButton(SidebarTab tab) {
  if (tab == SidebarTab::files) return {"New File", "doc.badge.plus", "Make a new Quillmere file in this project"};
  return {"New Version", "plus.square.on.square",
          "Copy the version shown (" + keyText("⇧⌘D") + "), or start a blank one"};
}

QString versionDetail(const Version& version) {
  // The singular is for exactly one, so an empty version reads "0 nodes".
  const QString count = QString::number(version.nodeCount) + (version.nodeCount == 1 ? " node" : " nodes");
  if (version.createdBy != ChangeOrigin::agent) return count;
  return "✦ " + (version.agentName ? qtext(AgentNames::friendly(*version.agentName)) : QString("agent")) + " · " + count;
}

QString versionTooltip(const Version& version, const std::vector<Version>& versions, const char* locale) {
  // A version without a parent reads "First version" if its number is 1, else "Started blank"; a
  // parent found in the list replaces either text with its number.
  QString origin = version.number == 1 ? "First version" : "Started blank";
  if (version.parentID) {
    for (const Version& other : versions)
      if (other.id == *version.parentID) origin = "Copied from " + number(other);
  }
  const QString author = version.createdBy == ChangeOrigin::agent
                             ? "by " + (version.agentName ? qtext(AgentNames::friendly(*version.agentName)) : QString("an agent"))
                             : QString("by you");
  return origin + " · " + mediumDateShortTime(version.createdAt, locale) + " · " + author;
}

SidebarRowText sidebarRowText(const SidebarItem& item, const std::vector<Version>& versions) {
  SidebarRowText row;
  switch (item.kind) {
    case SidebarItem::Kind::version:
      row.title.push_back({number(item.version), 13, QFont::DemiBold, ColourRole::label});
      if (!item.version.name.empty()) row.title.push_back({"  " + qtext(item.version.name), 13});
      // The accent colour is more than a tint: fittedTitle takes accent runs for marks and keeps
      // room for them, so ordinary text must not use it. The leading spaces are the gap to the run
      // before.
      if (item.unseen) row.title.push_back({"  ●", 9, QFont::Normal, ColourRole::accent});
      row.detail = versionDetail(item.version);
      row.tooltip = versionTooltip(item.version, versions);
      break;
    case SidebarItem::Kind::folder:
      row.title.push_back({qtext(item.folder), 12, QFont::Medium, ColourRole::secondary});
      break;
    case SidebarItem::Kind::file:
      row.title.push_back({qtext(item.name), 13});
      if (item.changed) row.title.push_back({"  ✦", 10, QFont::Normal, ColourRole::accent});
      row.tooltip = qtext(item.url.string());
      break;
  }
  return row;
}

std::vector<QString> fittedTitle(const std::vector<SidebarRun>& title, qreal width) {
  // Measures with the same font the delegate paints with; if the two differed, the fitted pieces
  // would overlap or be cut.
  const auto advance = [](const SidebarRun& run, const QString& text) {
    return QFontMetricsF(systemFont(run.points, run.weight)).horizontalAdvance(text);
  };
  const auto isMark = [](const SidebarRun& run) { return run.colour == ColourRole::accent; };
  std::vector<QString> shown;
  qreal x = 0;
  for (std::size_t index = 0; index < title.size(); ++index) {
    const SidebarRun& run = title[index];
    // Text gives up room to the marks after it, so a long name is shortened before its mark is
    // lost. In a width of 100 with a number of 20, a name of 120 and a mark of 10, the name gets
    // 100 - 20 - 10 = 70, and the mark still has at least its 10.
    qreal room = width - x;
    if (!isMark(run))
      for (std::size_t later = index + 1; later < title.size(); ++later)
        if (isMark(title[later])) room -= advance(title[later], title[later].text);
    const QString text =
        room > 0 ? QFontMetricsF(systemFont(run.points, run.weight)).elidedText(run.text, Qt::ElideRight, room)
                 : QString();
    // A run without room still adds an empty string, because the delegate pairs the results with
    // the runs by index.
    shown.push_back(text);
    // Advances by the shortened text, not the full one, so the next run follows directly on what
    // is painted.
    x += advance(run, text);
  }
  return shown;
}

// Version rows hold two lines, the title and the detail; file and folder rows have a title only.
int sidebarRowHeight(const SidebarItem& item) { return item.kind == SidebarItem::Kind::version ? 38 : 26; }

std::vector<QString> versionMenuTitles(const Version& version, bool shown) {
  // The order is fixed by contextMenu, which pairs each title with the handler at the same index.
  // A title added or moved here needs the same change there.
  std::vector<QString> titles = {"Copy " + number(version), "Rename " + number(version) + "…",
                                 "Delete " + number(version) + "…"};
  // The empty title stands for a separator and takes up index 3, which puts "Open in Split" at
  // index 4. The version already shown gets neither.
  if (!shown) titles.insert(titles.end(), {QString(), "Open in Split"});
  return titles;
}

QString copyItemTitle(const std::vector<Version>& versions, const std::optional<VersionID>& shown) {
  // Falls back to plain "Copy" when no version is shown or the shown one is not in the list.
  if (shown)
    for (const Version& version : versions)
      if (version.id == *shown) return "Copy of " + number(version);
  return "Copy";
}

// MARK: - The outline's model and rows

class SidebarModel : public QAbstractItemModel {
 public:
  // Both lists are kept by reference, so a change made by their owner is seen here without being
  // passed on, but the views learn of it only through reset().
  SidebarModel(const SidebarItems& roots, const std::vector<Version>& versions, QObject* parent)
      : QAbstractItemModel(parent), roots_(roots), versions_(versions) {}

  // Nothing happens between the two calls because the caller has already changed the rows; the
  // pair makes views drop their old indexes. Selection and expansion go with them, which is why
  // reload() sets both again.
  void reset() {
    beginResetModel();
    endResetModel();
  }

  SidebarItem* item(const QModelIndex& index) const {
    // The pointer is the one createIndex stored, so an index from before a reload must not be
    // passed in. An invalid index gives null, which children() reads as the top level.
    return index.isValid() ? static_cast<SidebarItem*>(index.internalPointer()) : nullptr;
  }

  const SidebarItems& children(const SidebarItem* item) const { return item ? item->children : roots_; }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    const SidebarItems& list = children(item(parent));
    if (column != 0 || row < 0 || row >= int(list.size())) return {};
    return createIndex(row, 0, list[row].get());
  }

  QModelIndex parent(const QModelIndex& child) const override {
    // Qt wants the parent's own row number, so the parent is looked up among its siblings, that
    // is, the grandparent's children or the roots. A top-level item has no parent and gives an
    // invalid index.
    const SidebarItem* node = item(child);
    if (!node || !node->parent) return {};
    const SidebarItem* parent = node->parent;
    const SidebarItems& siblings = children(parent->parent);
    for (int row = 0; row < int(siblings.size()); ++row)
      if (siblings[row].get() == parent) return createIndex(row, 0, const_cast<SidebarItem*>(parent));
    return {};
  }

  int rowCount(const QModelIndex& parent) const override {
    // By Qt's convention only the first column has children.
    if (parent.column() > 0) return 0;
    return int(children(item(parent)).size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }

  QVariant data(const QModelIndex& index, int role) const override {
    const SidebarItem* node = item(index);
    if (!node) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole: {
        // The delegate paints the row itself; this joined text is for assistive tools and other
        // readers of the model. An unseen version named Draft gives "v3  Draft  ●, 4 nodes".
        const SidebarRowText text = sidebarRowText(*node, versions_);
        QString plain;
        for (const SidebarRun& run : text.title) plain += run.text;
        if (!text.detail.isEmpty()) plain += ", " + text.detail;
        return plain;
      }
      case Qt::ToolTipRole: {
        const QString tip = sidebarRowText(*node, versions_).tooltip;
        // The conversion makes names and paths with angle brackets show as typed instead of being
        // read as rich text.
        return tip.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(tip));
      }
      case Qt::SizeHintRole: return QSize(0, sidebarRowHeight(*node));
      default: return {};
    }
  }

 private:
  const SidebarItems& roots_;
  const std::vector<Version>& versions_;
};

namespace {

// Paints a row's title pieces and its detail as plain text, each elided at the tail, so names such
// as "<b>x</b>" show as typed.
class SidebarDelegate : public QStyledItemDelegate {
 public:
  SidebarDelegate(const SidebarModel& model, const std::vector<Version>& versions, QObject* parent)
      : QStyledItemDelegate(parent), model_(model), versions_(versions) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const SidebarItem* item = model_.item(index);
    if (!item) return;
    QStyleOptionViewItem background = option;
    // The style draws only the row's panel, such as the selection; the words are painted below
    // from the row's runs.
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const Theme& theme = Theme::current();
    const SidebarRowText text = sidebarRowText(*item, versions_);
    // 2 pt inside the leading edge, at most 4 pt from the trailing one, centred vertically.
    const QRectF area = QRectF(option.rect).adjusted(2, 0, -4, 0);
    const QFont detailFont = systemFont(11);
    // The title line is as high as its tallest run, and title and detail are centred as one block.
    // With a title of 16 and a detail of 13 plus the gap of 1, a row of 38 leaves 4 above and 4
    // below.
    qreal titleHeight = 0;
    for (const SidebarRun& run : text.title)
      titleHeight = std::max(titleHeight, QFontMetricsF(systemFont(run.points, run.weight)).height());
    const qreal detailHeight = text.detail.isEmpty() ? 0 : QFontMetricsF(detailFont).height() + 1;
    qreal y = area.center().y() - (titleHeight + detailHeight) / 2;

    // The painter is shared with the rows painted after this one, so its font and pen are put back
    // at the end.
    painter->save();
    qreal x = area.left();
    const QFontMetricsF baseline(systemFont(13));
    const std::vector<QString> fitted = fittedTitle(text.title, area.width());
    for (std::size_t index = 0; index < text.title.size(); ++index) {
      const SidebarRun& run = text.title[index];
      const QString& shown = fitted[index];
      if (shown.isEmpty()) continue;
      const QFont font = systemFont(run.points, run.weight);
      const QFontMetricsF metrics(font);
      painter->setFont(font);
      painter->setPen(theme.colour(run.colour));
      // Smaller runs are centred in the title line by their own height. The ascent is added
      // because drawText places the baseline at the point given, not the top.
      painter->drawText(QPointF(x, y + (titleHeight - metrics.height()) / 2 + metrics.ascent()), shown);
      x += metrics.horizontalAdvance(shown);
    }
    if (!text.detail.isEmpty()) {
      const QFontMetricsF metrics(detailFont);
      painter->setFont(detailFont);
      painter->setPen(theme.colour(ColourRole::secondary));
      painter->drawText(QPointF(area.left(), y + titleHeight + 1 + metrics.ascent()),
                        metrics.elidedText(text.detail, Qt::ElideRight, area.width()));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const SidebarItem* item = model_.item(index);
    return QSize(option.rect.width(), item ? sidebarRowHeight(*item) : 38);
  }

 private:
  const SidebarModel& model_;
  const std::vector<Version>& versions_;
};

}  // namespace

// MARK: - The controller

SidebarViewController::SidebarViewController(VersionsController& versions, QWidget* parent)
    : QWidget(parent), versions_(versions) {
  resize(240, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 10);
  layout->setSpacing(0);

  heading_ = new QLabel(this);
  heading_->setTextFormat(Qt::PlainText);
  heading_->setFont(systemFont(11, QFont::DemiBold));
  auto* headingRow = new QHBoxLayout;
  headingRow->setContentsMargins(14, 0, 10, 0);
  headingRow->addWidget(heading_);
  layout->addLayout(headingRow);
  layout->addSpacing(8);

  outline_ = new QTreeView(this);
  model_ = new SidebarModel(roots_, versions_.versions, this);
  outline_->setModel(model_);
  outline_->setItemDelegate(new SidebarDelegate(*model_, versions_.versions, outline_));
  outline_->setHeaderHidden(true);
  outline_->setIndentation(14);
  outline_->setFrameShape(QFrame::NoFrame);
  // Neither the tree nor the button takes the keyboard, so a click in the sidebar leaves the focus
  // where it was.
  outline_->setFocusPolicy(Qt::NoFocus);
  // A double click means rename here, so it must not also fold the row.
  outline_->setExpandsOnDoubleClick(false);
  outline_->setSelectionMode(QAbstractItemView::SingleSelection);
  outline_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outline_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  outline_->setContextMenuPolicy(Qt::CustomContextMenu);
  outline_->setAttribute(Qt::WA_MacShowFocusRect, false);
  outline_->viewport()->setAutoFillBackground(false);
  outline_->setStyleSheet("QTreeView { background: transparent; }");
  layout->addWidget(outline_, 1);
  layout->addSpacing(6);

  forkButton_ = new QPushButton(this);
  forkButton_->setFocusPolicy(Qt::NoFocus);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(10, 0, 10, 0);
  buttonRow->addWidget(forkButton_);
  buttonRow->addStretch();
  layout->addLayout(buttonRow);

  // Has to come after setModel, which gives the view a new selection model; a connection made
  // earlier would listen to the old one.
  connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &SidebarViewController::selectionChanged);
  // An item view gets its mouse events on its viewport, so a filter on the tree itself would miss
  // them.
  outline_->viewport()->installEventFilter(this);
  connect(outline_, &QWidget::customContextMenuRequested, this, &SidebarViewController::showContextMenu);
  connect(forkButton_, &QPushButton::clicked, this, &SidebarViewController::buttonClicked);

  // The callbacks stay in the controller's lists after this widget is gone, since nothing here
  // removes them; the guarded pointer then makes them do nothing.
  const QPointer<SidebarViewController> self(this);
  versions_.observers.push_back([self] {
    if (self) self->reload();
  });
  // A menu opened on a row acts on that project's versions: it goes with the project.
  versions_.onLeave.push_back([self] {
    if (self && self->openMenu_) self->openMenu_->close();
  });
  reload();
}

SidebarViewController::~SidebarViewController() = default;

SidebarTab SidebarViewController::storedTab() {
  // The tab is read from the preferences each time and not held in a member, so there is no second
  // copy to keep in step. Without preferences it is versions.
  const auto preferences = ProjectDirectory::defaults();
  return sidebarTabFromPreference(preferences ? preferences->integer("sidebarTab") : std::nullopt);
}

void SidebarViewController::select(SidebarTab tab) {
  // Stored before the reload, which reads the tab back from the preferences.
  if (const auto preferences = ProjectDirectory::defaults())
    preferences->set("sidebarTab", static_cast<std::int64_t>(tab));
  reload();
  // Marked after the rows are built, so this reload still gives the unseen versions their dots.
  if (tab == SidebarTab::versions) versions_.markSeen();
}

bool SidebarViewController::isShowingVersions() const {
  if (storedTab() == SidebarTab::files) return false;
  // A pane squeezed to no width by its split can still count as visible in Qt, so some of its
  // width must really show.
  return window() && window()->isVisible() && isVisible() && visibleRegion().boundingRect().width() > 0;
}

// The callback may be unset or return null; callers treat both as having no files to list or open.
FilesSource* SidebarViewController::filesSource() const { return files ? files() : nullptr; }

SidebarItem* SidebarViewController::item(const QModelIndex& index) const { return model_->item(index); }

void SidebarViewController::reload() {
  ++reloadCount_;
  const SidebarTab tab = storedTab();
  FilesSource* source = filesSource();
  std::optional<FilesListing> listing;
  if (source) listing = source->listing();
  // The old items are released here, so an index or item pointer taken earlier may now dangle. The
  // model's reset below must come before the view next asks for a row.
  roots_ = tab == SidebarTab::files ? fileTree(listing ? &*listing : nullptr)
                                    : versionTree(versions_.versions, versions_.seen);
  heading_->setText(sidebarHeading(tab, listing ? listing->root : std::nullopt));
  const SidebarButton button = sidebarButton(tab);
  forkButton_->setText(plainActionText(button.title));
  forkButton_->setToolTip(Qt::convertFromPlainText(button.tooltip));
  applyColours();

  // The selection made below also arrives in selectionChanged; without this flag each reload would
  // show the version or open the file again.
  isReloading_ = true;
  model_->reset();
  // The reset left the tree folded. It must be open before the search below too, because
  // indexBelow steps only through rows that are not hidden in a folded parent.
  outline_->expandAll();
  // The row of the version the canvas shows (or is about to show), or of the open file.
  const std::optional<VersionID> shown = versions_.shownVersion();
  const std::optional<std::string> current =
      listing && listing->current ? std::optional(standardizedPath(*listing->current).string()) : std::nullopt;
  QModelIndex match;
  // Walks the rows from top to bottom and stops at the first match. With no rows the first index
  // is already invalid, and the selection is then cleared.
  for (QModelIndex index = model_->index(0, 0, {}); index.isValid() && !match.isValid();
       index = outline_->indexBelow(index)) {
    const SidebarItem* row = model_->item(index);
    if ((row->kind == SidebarItem::Kind::version && shown && row->version.id == *shown) ||
        (row->kind == SidebarItem::Kind::file && current && standardizedPath(row->url).string() == *current))
      match = index;
  }
  if (match.isValid()) outline_->selectionModel()->select(match, QItemSelectionModel::ClearAndSelect);
  else outline_->selectionModel()->clearSelection();
  isReloading_ = false;
}

void SidebarViewController::applyColours() {
  const Theme& theme = Theme::current();
  QPalette palette = heading_->palette();
  palette.setColor(QPalette::WindowText, theme.colour(ColourRole::secondary));
  heading_->setPalette(palette);
  // The icon is made in the theme's colour, so it has to be made anew when the colours change as
  // well as when the tab does.
  forkButton_->setIcon(Symbols::icon(sidebarButton(storedTab()).symbol, theme.label));
}

void SidebarViewController::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    applyColours();
    // The delegate reads the theme at each paint, so the rows need a repaint but no reload.
    outline_->viewport()->update();
  }
  QWidget::changeEvent(event);
}

bool SidebarViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != outline_->viewport()) return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // The context menu acts on the row under the pointer; a right press that selected it would
  // switch the canvas first. The menu itself still comes from the context-menu event.
  if (mouse->button() == Qt::RightButton) return true;
  // The first click of a double click may switch versions, which rebuilds the rows under the
  // tree's pressed row, so the tree's own double-click signal would never come: the row is found
  // again under the pointer.
  if (type == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
    // Under an empty part of the tree the index is invalid, and renameClicked ignores it.
    renameClicked(outline_->indexAt(mouse->position().toPoint()));
    return true;
  }
  return false;
}

void SidebarViewController::selectionChanged() {
  if (isReloading_) return;
  // A cleared selection ends here, and a folder row falls through both cases below without effect.
  const QModelIndexList selected = outline_->selectionModel()->selectedIndexes();
  const SidebarItem* row = selected.isEmpty() ? nullptr : model_->item(selected.first());
  if (!row) return;
  // Copies: showing or opening reloads, which replaces the items.
  if (row->kind == SidebarItem::Kind::version) {
    const VersionID id = row->version.id;
    versions_.show(id);
  } else if (row->kind == SidebarItem::Kind::file) {
    const fs::path url = row->url;
    if (FilesSource* source = filesSource()) source->open(url, true);
  }
}

void SidebarViewController::renameClicked(const QModelIndex& index) {
  const SidebarItem* row = model_->item(index);
  if (!row || row->kind != SidebarItem::Kind::version) return;
  // Copied because the rename may lead to a reload that frees the row.
  const VersionID id = row->version.id;
  versions_.rename(id);
}

std::unique_ptr<QMenu> SidebarViewController::contextMenu(const QModelIndex& index) {
  const SidebarItem* row = model_->item(index);
  if (!row || row->kind != SidebarItem::Kind::version) return nullptr;
  const VersionID id = row->version.id;
  // Asks the open session, not shownVersion() as reload() does, so a version that is only about to
  // be shown can still be offered for the split. With no session no version counts as shown.
  const bool shown = versions_.session() && versions_.session()->versionID() == id;
  auto menu = std::make_unique<QMenu>();
  // The handlers hold the ID and a guarded pointer, never the row, because the menu can stay open
  // while a reload replaces the rows.
  const QPointer<VersionsController> versions(&versions_);
  // Slots match versionMenuTitles by index: the empty one at 3 belongs to the separator and is
  // never connected, and compare at 4 is reached only for a version that is not shown.
  const std::function<void()> handlers[] = {
      [versions, id] { if (versions) versions->copy(id); },
      [versions, id] { if (versions) versions->rename(id); },
      [versions, id] { if (versions) versions->deleteVersion(id); },
      {},
      [versions, id] { if (versions) versions->compare(id); },
  };
  const std::vector<QString> titles = versionMenuTitles(row->version, shown);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (titles[i].isEmpty()) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(plainActionText(titles[i]));
    connect(action, &QAction::triggered, this, handlers[i]);
  }
  return menu;
}

void SidebarViewController::showContextMenu(const QPoint& position) {
  std::unique_ptr<QMenu> menu = contextMenu(outline_->indexAt(position));
  if (!menu) return;
  // popup() returns while the menu is still open, so the menu can't stay owned by this function;
  // it deletes itself on closing. openMenu_ lets the onLeave callback close it when the project
  // goes.
  QMenu* shown = menu.release();
  shown->setAttribute(Qt::WA_DeleteOnClose);
  openMenu_ = shown;
  shown->popup(outline_->viewport()->mapToGlobal(position));
}

std::unique_ptr<QMenu> SidebarViewController::newVersionMenu() {
  auto menu = std::make_unique<QMenu>();
  // Names the version open as the menu is built; the copy handler passes no ID, so the controller
  // picks the version when the item is chosen.
  const std::optional<VersionID> shown =
      versions_.session() ? std::optional(versions_.session()->versionID()) : std::nullopt;
  const QPointer<VersionsController> versions(&versions_);
  connect(menu->addAction(copyItemTitle(versions_.versions, shown)), &QAction::triggered, this, [versions] {
    if (versions) versions->copyVersion();
  });
  connect(menu->addAction("Blank"), &QAction::triggered, this, [versions] {
    if (versions) versions->newBlankVersion();
  });
  return menu;
}

void SidebarViewController::buttonClicked() {
  // On the files tab without a source the click does nothing.
  if (storedTab() == SidebarTab::files) {
    if (FilesSource* source = filesSource()) source->newFile();
    return;
  }
  // Handed over as in showContextMenu. The height comes from the size hint because the menu has
  // not been laid out yet: one 60 high opens 64 above the button's top and ends 4 above it.
  QMenu* menu = newVersionMenu().release();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  openMenu_ = menu;
  // Above the button: its bottom edge 4 pt over the button's top, its left edge on the button's.
  menu->popup(forkButton_->mapToGlobal(QPoint(0, -4 - menu->sizeHint().height())));
}

}  // namespace quillmere
