// The icon grid and its decisions (see IconGrid.hpp).
#include "Pickers/IconGrid.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Icons/IconImage.hpp"
#include "Icons/IconSearch.hpp"
#include "System/Symbols.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

// Shows the icon catalogue as rows of buttons under headers, either by category or as the best
// matches for a search. Free functions decide the sections, texts and button states from plain
// values, and the view turns them into widgets. The buttons are made once and kept by key; each
// new query deletes only headers and rows, while the buttons move between the hidden shelf and the
// new rows. Enabled and checked states come separately, through update(), and a click is only
// reported through onPick.
constexpr qreal nonePoints = 15;
constexpr int perRow = 5;

// Stands for the None button wherever icons are named by key: in the sections, in buttons_ and
// when comparing with the shared icon.
const char* const noneKey = "";

void setTextColour(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget.setPalette(palette);
}

}  // namespace

// Hyphens become spaces before trimming, so a leading or trailing one disappears as well: "
// Arrow-Left-" becomes "arrow left".
std::string normalisedIconQuery(std::string_view text) {
  QString query = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  query.replace(QLatin1Char('-'), QLatin1Char(' '));
  return query.trimmed().toLower().toStdString();
}

std::vector<std::vector<std::string>> iconRows(const std::vector<std::string>& slugs, std::size_t perRowCount) {
  std::vector<std::vector<std::string>> rows;
  // A row size of zero would never advance the loop below.
  if (perRowCount == 0) return rows;
  // The last row takes what is left: 7 slugs at 5 to a row give rows of 5 and 2.
  for (std::size_t i = 0; i < slugs.size(); i += perRowCount)
    rows.emplace_back(slugs.begin() + static_cast<std::ptrdiff_t>(i),
                      slugs.begin() + static_cast<std::ptrdiff_t>(std::min(slugs.size(), i + perRowCount)));
  return rows;
}

// Tells a cut list from a complete one: 60 shown of 200 reads "Best 60 of 200", 12 of 12 reads "12
// matches", and 1 of 1 reads "1 match". Nothing shown is tested first, whatever the total.
std::string iconSearchHeader(std::string_view query, std::size_t shown, int total) {
  if (shown == 0) return "Nothing matches \u201C" + std::string(query) + "\u201D";
  if (static_cast<int>(shown) < total) return "Best " + std::to_string(shown) + " of " + std::to_string(total);
  return std::to_string(total) + (total == 1 ? " match" : " matches");
}

QString iconGridHeaderText(const std::string& header) { return QString::fromStdString(header).toUpper(); }

// An empty query lists the categories in their given order, with the None section on top if
// wanted. Any other query gives a single section of results, without None, whose header still
// shows when nothing matches.
std::vector<IconGridSection> iconGridSections(std::string_view query, const std::vector<IconCatalog::Category>& categories,
                                              const std::vector<IconCatalog::Icon>& icons, bool withNone) {
  std::vector<IconGridSection> sections;
  if (query.empty()) {
    if (withNone) sections.push_back({"On this node", {{noneKey}}});
    for (const IconCatalog::Category& category : categories) {
      std::vector<std::string> slugs;
      slugs.reserve(category.icons.size());
      for (const IconCatalog::Icon& icon : category.icons) slugs.push_back(icon.slug);
      sections.push_back({category.name, iconRows(slugs, perRow)});
    }
    return sections;
  }
  const IconSearch::Results results = IconSearch::search(query, icons, IconGridView::maxResults);
  sections.push_back({iconSearchHeader(query, results.slugs.size(), results.total), iconRows(results.slugs, perRow)});
  return sections;
}

std::string iconGridHint(int selectionCount) {
  if (selectionCount <= 0) return "Select a node to give it an icon.";
  if (selectionCount == 1) return "Click an icon to put it on the selected node.";
  return "Click an icon to put it on all " + std::to_string(selectionCount) + " selected nodes.";
}

// With nothing selected, a button is both disabled and off. Otherwise the one matching the shared
// icon is on, and without a shared icon that is None.
IconButtonState iconButtonState(std::string_view key, int selectionCount, const std::optional<std::string>& shared) {
  const bool any = selectionCount > 0;
  return {any, any && key == shared.value_or(noneKey)};
}

// ---- IconGridView ----

IconGridView::IconGridView(QWidget* parent) : QWidget(parent) {
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Search icons"));
  search_->setClearButtonEnabled(true);
  search_->setFont(systemFont(12));
  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textChanged, this, &IconGridView::searchChanged);

  hint_ = new QLabel(this);
  hint_->setTextFormat(Qt::PlainText);
  hint_->setWordWrap(true);
  hint_->setFont(systemFont(12));
  // Ignoring the label's preferred width lets the hint wrap to the column instead of widening it.
  hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  document_ = new QWidget;
  document_->setAutoFillBackground(false);
  stack_ = new QVBoxLayout(document_);
  stack_->setContentsMargins(12, 2, 12, 12);
  stack_->setSpacing(6);
  stack_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidget(document_);

  // Hidden parent that owns the buttons while they are in no row.
  shelf_ = new QWidget(this);
  shelf_->hide();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(12, 0, 12, 0);
  searchRow->addWidget(search_);
  column->addLayout(searchRow);
  column->addSpacing(8);
  auto* hintRow = new QHBoxLayout;
  hintRow->setContentsMargins(14, 0, 14, 0);
  hintRow->addWidget(hint_);
  column->addLayout(hintRow);
  column->addSpacing(8);
  column->addWidget(scroll_, 1);

  applyColours();
  // The buttons must exist before the first layout, which only places those it finds in buttons_.
  buildButtons();
  layoutGrid();
}

QToolButton* IconGridView::makeButton(const std::string& key, const QIcon& icon, const QString& title) {
  auto* button = new QToolButton(shelf_);
  button->setIcon(icon);
  button->setCheckable(true);  // push on, push off: the on state shows the shared icon
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setFixedSize(buttonSide, buttonSide);
  button->setObjectName(QString::fromStdString(key));
  button->setToolTip(title);
  button->setAccessibleName(title);
  // Clicking a checkable button also flips its own state; the next update() sets it again from the
  // shared icon.
  connect(button, &QToolButton::clicked, this, [this, key] {
    if (onPick) onPick(key.empty() ? std::nullopt : std::optional<std::string>(key));
  });
  buttons_.emplace(key, button);
  return button;
}

void IconGridView::buildButtons() {
  QToolButton* none = makeButton(noneKey, Symbols::icon("slash.circle", iconTint(QIcon::Normal)), QStringLiteral("None"));
  none->setAccessibleDescription(QStringLiteral("No icon"));
  const int noneSide = qRound(Symbols::side(nonePoints));
  none->setIconSize(QSize(noneSide, noneSide));
  for (const IconCatalog::Icon& icon : IconCatalog::all()) {
    const QString title = QString::fromStdString(icon.slug);
    // An icon without a picture still gets its button, blank but with its name as the tooltip.
    QToolButton* button = makeButton(icon.slug, iconImage(icon.slug).value_or(QIcon()), title);
    button->setIconSize(QSize(pictureSide, pictureSide));
  }
}

void IconGridView::layoutGrid() {
  // Buttons go back on the shelf before their rows are deleted.
  for (auto& [key, button] : buttons_) {
    button->hide();
    // A row deletes its children, so a button left inside would be destroyed while buttons_ still
    // pointed to it.
    button->setParent(shelf_);
  }
  for (QWidget* item : items_) delete item;
  items_.clear();
  // Holds the same labels as items_, only for recolouring, so the pointers must go as soon as the
  // labels are deleted.
  headers_.clear();
  while (QLayoutItem* item = stack_->takeAt(0)) delete item;

  const bool withNone = buttons_.count(noneKey) != 0;
  for (const IconGridSection& section : iconGridSections(query_, IconCatalog::categories(), IconCatalog::all(), withNone)) {
    auto* header = new QLabel(iconGridHeaderText(section.header), document_);
    header->setTextFormat(Qt::PlainText);
    header->setFont(systemFont(9, QFont::DemiBold));
    setTextColour(*header, Theme::current().tertiary);
    stack_->addWidget(header);
    header->show();  // widgets added to a shown grid start hidden
    items_.push_back(header);
    headers_.push_back(header);
    for (const std::vector<std::string>& keys : section.rows) {
      auto* row = new QWidget(document_);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(4);
      for (const std::string& key : keys) {
        auto found = buttons_.find(key);
        // A slug with no button is passed over, and the rest of the row closes up.
        if (found == buttons_.end()) continue;
        // Adding the button moves it out of the shelf into this row. It can be in one place only,
        // so a slug listed in two sections would end up in the later one.
        line->addWidget(found->second, 0, Qt::AlignVCenter);
        found->second->show();
      }
      // Keeps a short last row to the left instead of spreading its buttons out.
      line->addStretch(1);
      stack_->addWidget(row);
      row->show();
      items_.push_back(row);
    }
  }
  stack_->addStretch(1);
}

void IconGridView::searchChanged(const QString& text) {
  std::string query = normalisedIconQuery(text.toStdString());
  // Typing that leaves the normalised query the same, such as a trailing space, doesn't rebuild
  // the grid.
  if (query == query_) return;
  query_ = std::move(query);
  layoutGrid();
}

void IconGridView::cancelSearch() {
  if (!query_.empty()) search_->clear();  // the text change brings the full grid back
  // Clearing the field has already rebuilt the grid by now, so the callback finds the search
  // ended.
  if (onDismissSearch) onDismissSearch();
}

// Covers the buttons on the shelf too, so those a later search brings back already have the right
// state.
void IconGridView::update(int selectionCount, const std::optional<std::string>& shared) {
  hint_->setText(QString::fromStdString(iconGridHint(selectionCount)));
  for (auto& [key, button] : buttons_) {
    const IconButtonState state = iconButtonState(key, selectionCount, shared);
    button->setEnabled(state.enabled);
    button->setChecked(state.on);
  }
}

bool IconGridView::eventFilter(QObject* watched, QEvent* event) {
  // Escape arrives first as a shortcut override. Accepting it stops a shortcut elsewhere in the
  // window from taking the key, and the ordinary press then follows. Escape with a modifier is
  // passed on.
  if (watched == search_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      event->accept();
      // The override only claims the key for the field; the press itself does the work.
      if (event->type() == QEvent::KeyPress) cancelSearch();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void IconGridView::changeEvent(QEvent* event) {
  // The colours are set on the child labels and not on this widget, so handling the change doesn't
  // set it off again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) applyColours();
  QWidget::changeEvent(event);
}

void IconGridView::applyColours() {
  const Theme& theme = Theme::current();
  if (hint_) setTextColour(*hint_, theme.secondary);
  for (QLabel* header : headers_) setTextColour(*header, theme.tertiary);
  auto none = buttons_.find(noneKey);
  // The symbol is drawn in a theme tint, so it has to be made again; a new palette alone wouldn't
  // recolour it.
  if (none != buttons_.end()) none->second->setIcon(Symbols::icon("slash.circle", iconTint(QIcon::Normal)));
}

}  // namespace quillmere
