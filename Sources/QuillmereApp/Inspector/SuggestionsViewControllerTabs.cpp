// The inspector's style, icons and properties tabs: the style tab shows and changes the colour,
// style and shape of the selected nodes (or, with none selected, the file's colour settings), the
// icons tab hosts the icon grid, and the properties tab shows the full text and facts of one node
// or connection. The tabs change nothing themselves: every choice goes to a callback the window
// binds to the canvas, whose change comes back as a new selection or a reload.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "Canvas/ContextMenu.hpp"
#include "Inspector/InspectorTabs.hpp"
#include "Inspector/SuggestionsViewController.hpp"
#include "Pickers/IconGrid.hpp"
#include "Pickers/ShapePicker.hpp"
#include "Pickers/StylePicker.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Theme.hpp"
#include "Versions/VersionsController.hpp"

namespace quillmere {

namespace {

QLabel* label(const QString& text, qreal points, ColourRole role, QFont::Weight weight = QFont::Normal) {
  auto* made = new QLabel(text);
  made->setTextFormat(Qt::PlainText);
  made->setFont(systemFont(points, weight));
  QPalette palette = made->palette();
  palette.setColor(QPalette::WindowText, Theme::current().colour(role));
  made->setPalette(palette);
  return made;
}

/// A wrapping label that gives way to the column's width.
QLabel* wrapping(QLabel* made) {
  made->setWordWrap(true);
  made->setMinimumWidth(1);
  return made;
}

/// Selects the item for `value`: absent inserts a disabled "Mixed" first and selects it, present
/// but none selects the first item, a text the first item carrying it (else nothing changes).
void selectIn(QComboBox& popUp, const PopUpSelection& value) {
  if (!value) {
    popUp.insertItem(0, "Mixed");
    if (auto* model = qobject_cast<QStandardItemModel*>(popUp.model())) model->item(0)->setEnabled(false);
    popUp.setCurrentIndex(0);
  } else if (!*value) {
    popUp.setCurrentIndex(0);
  } else if (const int index = popUp.findData(**value); index >= 0) {
    popUp.setCurrentIndex(index);
  }
}

}  // namespace

ColourSettings SuggestionsViewController::currentFileColours() const {
  return fileColours ? fileColours() : ColourSettings{};
}

std::optional<StyleTabContent> SuggestionsViewController::styleContent() const {
  const SceneGraph* shown = versions_.shownGraph();
  if (!shown) return std::nullopt;
  return styleTabContent(*shown, selectedNodes(*shown, selection_), currentFileColours(), Theme::current().dark);
}

// ---- Row builders ----

void SuggestionsViewController::addControl(const QString& title, QWidget* control) {
  auto* stack = new QWidget;
  auto* layout = new QVBoxLayout(stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  layout->addWidget(label(title, 11, ColourRole::secondary, QFont::DemiBold));
  layout->addWidget(control);
  appendToList(stack);
}

void SuggestionsViewController::addNote(const QString& text) {
  appendToList(wrapping(label(text, 11, ColourRole::secondary)));
}

void SuggestionsViewController::addProperty(const QString& name, const QString& value) {
  QLabel* shown = wrapping(value.isEmpty() ? label("None", 13, ColourRole::tertiary) : label(value, 13, ColourRole::label));
  if (!value.isEmpty()) shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  addControl(name, shown);
}

// ---- Style tab ----

void SuggestionsViewController::buildStyleTab() { reloadStyle(); }

void SuggestionsViewController::reloadStyle() {
  if (deferWhileHeld()) return;
  clearList();
  empty_->hide();
  const SceneGraph* shown = versions_.shownGraph();
  if (!shown) return;
  const SceneGraph& graph = *shown;
  const std::vector<const Node*> nodes = selectedNodes(graph, selection_);
  const ColourSettings file = currentFileColours();
  if (nodes.empty()) {
    addFileSettings();
  } else {
    if (nodes.size() > 1) addProperty("Selected", QString::number(nodes.size()) + " nodes");
    addStyle(nodes, graph);
  }
  builtStyle_ = styleTabContent(graph, nodes, file, Theme::current().dark);
}

void SuggestionsViewController::addFileSettings() {
  const ColourSettings file = currentFileColours();
  auto* shows = new QCheckBox("Show colours");
  shows->setFont(systemFont(11));
  shows->setChecked(file.showsColours);
  connect(shows, &QCheckBox::clicked, this, [this](bool on) { showsColoursToggled(on); });
  addControl("This File", shows);

  auto* picker = new StylePicker(fileStyleOptions(), PaletteColour::blue, std::optional<NodeFormat>(file.format));
  const QPointer<SuggestionsViewController> self(this);
  picker->onPick = [self](std::optional<NodeFormat> format) {
    if (!self) return;
    self->builtStyle_.reset();
    if (format && self->onSetFileFormat) self->onSetFileFormat(*format);
  };
  addControl("Default Style", picker);
  addNote("Nodes without a style of their own use this. Select nodes to change their colour, style and shape.");
}

void SuggestionsViewController::addStyle(const std::vector<const Node*>& nodes, const SceneGraph& graph) {
  const bool dark = Theme::current().dark;
  const ColourSettings file = currentFileColours();
  const QPointer<SuggestionsViewController> self(this);

  auto* colours = new QComboBox;
  colours->setFont(systemFont(12));
  colours->addItem(colourFirstItem(nodes));
  colours->insertSeparator(1);
  for (const PaletteColour colour : allPaletteColours) {
    QString title = QString::fromUtf8(rawValue(colour));
    title[0] = title[0].toUpper();
    colours->addItem(swatch(colour, dark, 12), title, QString::fromUtf8(rawValue(colour)));
  }
  selectIn(*colours, colourSelection(nodes));
  connect(colours, &QComboBox::activated, this, [self, colours](int) {
    if (self) self->colourChosen(colours);
  });
  addControl("Colour", colours);

  auto* style = new StylePicker(nodeStyleOptions(file.format), pictureColour(graph, nodes).value_or(PaletteColour::blue),
                                formatSelection(nodes));
  style->onPick = [self](std::optional<NodeFormat> format) {
    if (!self) return;
    self->builtStyle_.reset();
    if (self->onSetFormat) self->onSetFormat(format);
  };
  addControl("Style", style);

  const ShapePickerState state = shapePickerState(graph, nodes, file);
  auto* shape = new ShapePicker(state.selected, state.colour, state.format);
  shape->onPick = [self](NodeShape picked) {
    if (!self) return;
    self->builtStyle_.reset();
    if (self->onSetShape) self->onSetShape(picked);
  };
  addControl("Shape", shape);

  if (showsDiamondNote(nodes))
    addNote("A diamond shows only its title. Its detail text is kept, and shows again in another shape.");
}

void SuggestionsViewController::colourChosen(QComboBox* popUp) {
  // Whatever the file takes of the choice, the pop-up is built again with the next reload.
  builtStyle_.reset();
  if (!onSetColour) return;
  onSetColour(chosenColour(popUp->currentData()));
}

void SuggestionsViewController::showsColoursToggled(bool on) {
  builtStyle_.reset();
  if (onSetShowsColours) onSetShowsColours(on);
}

// ---- Icons tab ----

IconGridView* SuggestionsViewController::iconGrid() {
  if (icons_) return icons_;
  auto* grid = new IconGridView;
  const QPointer<SuggestionsViewController> self(this);
  grid->onPick = [self](std::optional<std::string> slug) {
    if (self && self->onPickIcon) self->onPickIcon(std::move(slug));
  };
  grid->onDismissSearch = [self] {
    if (self && self->onDismissIconSearch) self->onDismissIconSearch();
  };
  // In the list's place: the frame hangs it 10 points below the tab row, and the bottom row keeps
  // it 8 points above the collapse button.
  if (auto* body = qobject_cast<QGridLayout*>(scroll_->parentWidget()->layout())) body->addWidget(grid, 0, 0);
  grid->setVisible(tab() == LibraryTab::icons);
  icons_ = grid;
  return grid;
}

void SuggestionsViewController::buildIconsTab() {
  iconGrid()->show();
  reloadIcons();
}

void SuggestionsViewController::reloadIcons() {
  if (!icons_) return;
  std::optional<std::string> shared;
  if (const SceneGraph* shown = versions_.shownGraph()) shared = sharedIcon(selectedNodes(*shown, selection_));
  icons_->update(static_cast<int>(selection_.size()), shared);
}

// ---- Properties tab ----

void SuggestionsViewController::buildPropertiesTab() { reloadProperties(); }

void SuggestionsViewController::reloadProperties() {
  if (deferWhileHeld()) return;
  clearList();
  empty_->hide();
  const PropertiesContent content = propertiesContent(versions_.shownGraph(), selection_, edgeSelection_);
  for (const PropertyRow& row : content.rows) addProperty(row.name, row.value);
  if (content.emptyText) {
    empty_->setText(*content.emptyText);
    empty_->show();
  }
}

}  // namespace quillmere
