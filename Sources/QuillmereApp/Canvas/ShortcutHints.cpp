/*
 * Turns what the user is doing on the canvas into a two-column grid of keys and actions.
 * hintContext picks the context, show() compares it with the last one and fetches its table from
 * rows(), and the existing labels are trimmed or extended to fit before they get their texts. The
 * tables hold keys as glyphs; nativeKey translates them only when they are shown or put into the
 * accessible name. A pair's index in labels_ is also its row in the grid, so the two have to
 * change together.
 */
#include "Canvas/ShortcutHints.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include "System/KeyTexts.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

using Row = ShortcutHints::Row;

// The constant tables; only confirmingDelete's count and editing's tab row vary.
const std::vector<Row>& idleRows() {
  // Built on the first call and shared afterwards; rows() hands its caller a copy.
  static const std::vector<Row> rows = {
      {"Double-click", "Rectangle"}, {"⌥ Double-click", "Circle"}, {"R  /  O  /  D", "Place at pointer"},
      {"Drag", "Select area"},       {"Scroll", "Pan"},            {"Space Drag", "Pan"},
      {"Pinch", "Zoom"},             {"⌥ Drag ↑ / ↓", "Zoom"},     {"⇧⌘D", "Copy version"},
      {"⌥⌘L", "Side bar"},           {"⌘Z", "Undo"}};
  return rows;
}

const std::vector<Row>& selectionRows() {
  static const std::vector<Row> rows = {
      {"⇥", "Add child"},   {"Double-click", "Edit text"}, {"Drag", "Move"},       {"Drag a dot", "Connect"},
      {"Scroll (hover)", "Resize"}, {"I", "Icon"},         {"Right-click", "More"}, {"⌫", "Delete"},
      {"Esc", "Deselect"}};
  return rows;
}

const std::vector<Row>& multipleRows() {
  static const std::vector<Row> rows = {{"Drag", "Move"},          {"Scroll (hover)", "Resize"}, {"I", "Icon"},
                                        {"Right-click", "Arrange"}, {"⌫", "Delete"},             {"Esc", "Deselect"}};
  return rows;
}

const std::vector<Row>& edgeRows() {
  static const std::vector<Row> rows = {{"Double-click", "Edit text"}, {"Right-click", "Reverse"},
                                        {"T", "Switch type"},          {"⌫", "Delete"},
                                        {"Esc", "Deselect"}};
  return rows;
}

const std::vector<Row>& connectingRows() {
  static const std::vector<Row> rows = {
      {"Release on a node", "Connect"}, {"Release on canvas", "New node"}, {"⌥", "Relates-to"}, {"Esc", "Cancel"}};
  return rows;
}

const std::vector<Row>& placingRows() {
  static const std::vector<Row> rows = {{"Click", "Place"}, {"Esc", "Cancel"}};
  return rows;
}

const std::vector<Row>& commentingRows() {
  static const std::vector<Row> rows = {{"Click a node", "Comment on it"},
                                        {"Click the canvas", "Comment on all of it"},
                                        {"Scroll", "Pan"},
                                        {"Esc", "Stop commenting"}};
  return rows;
}

struct Modifier {
  QString glyph;
  Qt::KeyboardModifier modifier;
};
// Qt by default reports the Command key as ControlModifier on macOS and the Control key as
// MetaModifier, hence these pairs. On other desktops ⌘ therefore comes out as Ctrl.
const Modifier modifiers[] = {
    {"⌘", Qt::ControlModifier}, {"⌥", Qt::AltModifier}, {"⇧", Qt::ShiftModifier}, {"⌃", Qt::MetaModifier}};

struct KeyGlyph {
  QString glyph;
  Qt::Key key;
};
// A glyph counts as one of these keys only when it is all that remains of a token once its
// modifiers are stripped.
const KeyGlyph keyGlyphs[] = {{"⌫", Qt::Key_Backspace}, {"⇥", Qt::Key_Tab}, {"↩", Qt::Key_Return}};

// The desktop's name of a modifier held alone: the native text of modifier + A without the key and
// its separator ("Alt+A" gives "Alt"; macOS's "⌥A" gives "⌥").
QString modifierText(Qt::KeyboardModifier modifier) {
  QString text = keyText(QKeySequence(QKeyCombination(modifier, Qt::Key_A)));
  text.chop(1);
  if (text.endsWith('+')) text.chop(1);
  return text;
}

// The native text of one token of glyphs ("⇧⌘D", "⌫", "⌥"); empty when it is a word.
QString tokenText(const QString& token) {
  Qt::KeyboardModifiers held;
  QStringList names;
  QString rest = token;
  // Strips modifier glyphs from the front in whatever order they are written, passing over the
  // table until a pass finds none. For "⇧⌘D" the first pass removes ⇧, the second ⌘, and the third
  // finds nothing and leaves "D".
  for (bool found = true; found;) {
    found = false;
    for (const Modifier& m : modifiers) {
      if (rest.startsWith(m.glyph)) {
        held |= m.modifier;
        names << modifierText(m.modifier);
        rest.remove(0, m.glyph.size());
        found = true;
      }
    }
  }
  // Modifiers alone, as the "⌥" of "⌥ Double-click". An empty token also ends here and gives an
  // empty text.
  if (rest.isEmpty()) return names.join('+');
  // The modifiers collected so far are put back on the key: "⇧↩" becomes the sequence Shift and
  // Return.
  for (const KeyGlyph& k : keyGlyphs)
    if (rest == k.glyph) return keyText(QKeySequence(QKeyCombination(held, k.key)));
  // Modifiers with some other key, such as "⌘Z": the whole token is passed on, not just the
  // remainder.
  if (held != Qt::NoModifier) return keyText(token.toStdString());
  // A word or a plain letter, such as "Drag" or "I"; the empty result tells nativeKey to keep the
  // original.
  return {};
}

}  // namespace

ShortcutHints::ShortcutHints(QWidget* parent) : FloatingPanel(10, parent) {
  // Clicks go through to the canvas beneath, the labels' included.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(10, 8, 10, 8);
  grid_->setVerticalSpacing(3);
  grid_->setHorizontalSpacing(10);
  // Ties the panel's size to the layout's size hint, so it grows and shrinks with its rows.
  grid_->setSizeConstraint(QLayout::SetFixedSize);
}

// This overload hides QWidget::show() for callers that hold a ShortcutHints, so they change its
// visibility through setVisible() or the base class.
void ShortcutHints::show(const Context& context) {
  // Before the first call current_ is empty and equals no context, so even a default context gets
  // its rows built.
  if (current_ == context) return;
  current_ = context;
  ++buildCount_;
  const std::vector<Row> table = rows(context);
  // The rows' labels are kept and given the new texts: made anew they cost a good part of the frame
  // of the key that changed the context (R, Return).
  while (labels_.size() > table.size()) {
    // Surplus rows come off the bottom, so the remaining ones keep their grid positions. Going
    // from the idle table's 11 rows to the 2 for placing deletes nine pairs.
    for (QLabel* label : {labels_.back().first, labels_.back().second}) {
      grid_->removeWidget(label);
      delete label;
    }
    labels_.pop_back();
  }
  // Taken after the trimming and before the adding: kept labels already have their colours, so
  // only new ones call for colourLabels below.
  const bool made = labels_.size() < table.size();
  const QFont keyFont = systemFont(11, QFont::DemiBold);
  const QFont actionFont = systemFont(11);
  while (labels_.size() < table.size()) {
    auto* keyLabel = new QLabel(this);
    auto* actionLabel = new QLabel(this);
    for (QLabel* label : {keyLabel, actionLabel}) {
      label->setTextFormat(Qt::PlainText);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Shown now rather than when the layout gets round to it, so the panel's size counts them at once.
      label->setVisible(true);
    }
    keyLabel->setFont(keyFont);
    actionLabel->setFont(actionFont);
    // The size before the pair is appended is the new row's index.
    const int row = static_cast<int>(labels_.size());
    grid_->addWidget(keyLabel, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid_->addWidget(actionLabel, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    labels_.emplace_back(keyLabel, actionLabel);
  }
  // Both loops above end with exactly one label pair per table row, so one index serves both.
  for (std::size_t row = 0; row < table.size(); ++row) {
    labels_[row].first->setText(nativeKey(table[row].first));
    labels_[row].second->setText(table[row].second);
  }
  if (made) colourLabels();
  setAccessibleName(accessibleText(table));
  adjustSize();
}

// Goes through the grid's items and tells keys from actions by their column, 0 or 1, so a label
// has to be in the grid before this can colour it.
void ShortcutHints::colourLabels() {
  const Theme& theme = Theme::current();
  for (int i = 0; i < grid_->count(); ++i) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid_->getItemPosition(i, &row, &column, &rows, &columns);
    QWidget* label = grid_->itemAt(i)->widget();
    if (!label) continue;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, column == 0 ? theme.label : theme.colour(ColourRole::secondary));
    label->setPalette(palette);
  }
}

void ShortcutHints::changeEvent(QEvent* event) {
  // The labels carry an explicit text colour that a new palette would not replace, so it is
  // assigned again here. That changes the labels' palettes and not the panel's own, so it does not
  // set off this event again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) colourLabels();
  FloatingPanel::changeEvent(event);
}

std::vector<ShortcutHints::Row> ShortcutHints::rows(const Context& context) {
  using Kind = Context::Kind;
  switch (context.kind) {
    case Kind::confirmingDelete:
      return {{"⌫", QStringLiteral("Delete %1 nodes").arg(context.count)}, {"Esc", "Cancel"}};
    case Kind::editing: {
      std::vector<Row> rows = {{"↩", "Done"}, {"⇧↩", "New line"}};
      // The Tab row is there only when there is a second label to go to: from the title ⇥ leads to
      // the detail, otherwise ⇧⇥ leads to the title. Without a detail the table has three rows
      // instead of four.
      if (context.hasDetail) rows.push_back(context.field == LabelRole::title ? Row{"⇥", "Detail"} : Row{"⇧⇥", "Title"});
      rows.push_back({"Esc", "Cancel"});
      return rows;
    }
    case Kind::idle: return idleRows();
    case Kind::selection: return selectionRows();
    case Kind::multipleSelected: return multipleRows();
    case Kind::edgeSelected: return edgeRows();
    case Kind::connecting: return connectingRows();
    case Kind::placing: return placingRows();
    case Kind::commenting: return commentingRows();
  }
  // Every kind returns above. The switch has no default, so compilers can warn when a new kind is
  // left out.
  return {};
}

// Translates only what stands before the first space and keeps the rest, space included: "⌥
// Double-click" is split into "⌥" and " Double-click". In "R  /  O  /  D" the token is "R", which
// has no translation, so the whole text is returned unchanged.
QString ShortcutHints::nativeKey(const QString& glyphs) {
  const qsizetype space = glyphs.indexOf(' ');
  const QString token = space < 0 ? glyphs : glyphs.left(space);
  const QString text = tokenText(token);
  if (text.isEmpty()) return glyphs;
  return space < 0 ? text : text + glyphs.mid(space);
}

QString ShortcutHints::accessibleText(const std::vector<Row>& rows) {
  QStringList parts;
  // Keys read as the panel shows them, in the desktop's words.
  for (const auto& [key, action] : rows) parts << nativeKey(key) + ", " + action;
  return "Shortcuts: " + parts.join("; ");
}

ShortcutHints::Context hintContext(std::optional<int> pendingDeletion, bool connecting, bool commenting,
                                   bool placing, int selectedNodes, int selectedEdges) {
  using Kind = ShortcutHints::Context::Kind;
  // Tests whether a number is present, not its value, so a pending count of 0 would still win.
  if (pendingDeletion) return ShortcutHints::Context::confirmingDelete(*pendingDeletion);
  if (connecting) return ShortcutHints::Context::of(Kind::connecting);
  if (commenting) return ShortcutHints::Context::of(Kind::commenting);
  if (placing) return ShortcutHints::Context::of(Kind::placing);
  // Edges matter only when no node is selected: one node and two edges give the hints for a single
  // node.
  if (selectedNodes == 0) return ShortcutHints::Context::of(selectedEdges > 0 ? Kind::edgeSelected : Kind::idle);
  return ShortcutHints::Context::of(selectedNodes == 1 ? Kind::selection : Kind::multipleSelected);
}

}  // namespace quillmere
