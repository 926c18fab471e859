/*
 * Builds and paints the widgets of the comments tab and turns clicks and keys into calls of
 * callbacks the owner sets. A click on a draft's row or its controls goes through the row's
 * callback to the card's, which adds the comment it concerns; a press on a posted or read row
 * falls through to the card itself. The composer hands typed text to onAdd together with a node,
 * but only while nodeTitle still knows that node. Callbacks and the composer's anchor are plain
 * public fields, so they are set after construction, and whoever changes the anchor must call
 * refreshAnchor.
 */
#include "Inspector/CommentViews.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Inspector/CommentList.hpp"
#include "Inspector/SuggestionCard.hpp"
#include "Rendering/Palette.hpp"
#include "Shared/SymbolButton.hpp"
#include "Shared/TextEdits.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

/// A one-line label that cuts its tail with "…" when it gets less than its text's width.
TailCutLabel* label(const QString& text, qreal size, ColourRole colour, QFont::Weight weight = QFont::Normal) {
  auto* made = new TailCutLabel(text);
  made->setFont(systemFont(size, weight));
  // The colour is fixed here from the theme in force when the label is made, whereas TextButton
  // looks its colour up at every paint.
  QPalette palette = made->palette();
  palette.setColor(QPalette::WindowText, Theme::current().colour(colour));
  made->setPalette(palette);
  return made;
}

QLabel* wrappingLabel(const QString& text, qreal size, ColourRole colour, QFont::Weight weight = QFont::Normal) {
  return cardLabel(text, size, colour, weight);
}

/// A borderless button drawing its text in one colour, cut short with an ellipsis when too wide.
class TextButton : public QAbstractButton {
 public:
  TextButton(const QString& text, qreal size, ColourRole colour) : colour_(colour) {
    setText(text);
    setFont(systemFont(size));
    // Without a focus policy a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
  }
  // A minimum width of 0 lets a layout squeeze the button below its text's width; paintEvent then
  // shortens the text to the width it got.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(Theme::current().colour(colour_));
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

 private:
  ColourRole colour_;
};

/// A draft's tick box, drawn here: the style draws its box in shades of the window colour, which
/// on a dark card leaves it almost invisible. Unticked it is outlined in the secondary label
/// colour; ticked it is filled with the accent colour under a white check mark.
class TickBox : public QCheckBox {
 public:
  // Two more than the box's side, so the 14-point box centred in a 16-point widget keeps a margin
  // of 1 all round for its smoothed edges.
  QSize sizeHint() const override { return {side + 2, side + 2}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // The whole widget takes the click. The style's own hit area belongs to the indicator it would
  // draw, which need not match the box painted here.
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(rect()).center());
    if (isChecked()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme.accent);
      painter.drawRoundedRect(box, 3, 3);
      painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // In a 16-point widget the box spans 1 to 15, so the mark runs from (4.5, 8) down to (7,
      // 11.5) and up to (11.5, 5).
      const QPointF mark[] = {{box.left() + 3.5, box.center().y()},
                              {box.left() + 6, box.bottom() - 3.5},
                              {box.right() - 3.5, box.top() + 4}};
      painter.drawPolyline(mark, 3);
      return;
    }
    painter.setPen(QPen(theme.secondary, 1));
    painter.setBrush(theme.dark ? QColor(255, 255, 255, 15) : QColor(Qt::white));
    // A pen 1 wide is centred on its path, so the half-point inset keeps the whole outline inside
    // the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }

 private:
  static constexpr int side = 14;
};

QColor accent(double alpha) {
  QColor colour = Theme::current().accent;
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// The node outline's colour at half its own opacity: an alpha of 0.8 becomes 0.4, so a stroke that
// is already translucent stays in proportion.
QColor halfStroke() {
  QColor stroke = Palette::nodeStroke(Theme::current().dark);
  stroke.setAlphaF(stroke.alphaF() * 0.5f);
  return stroke;
}

// Fills and outlines the widget's whole rectangle. The pen straddles its path, so the path moves
// in by half the border: a border of 2 gives an inset of 1 and the stroke covers 0 to 2. Without
// the inset the outer half would be clipped by the widget's edge.
void paintBox(QWidget* widget, double radius, const QColor& fill, const QColor& border, double borderWidth) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  const double inset = borderWidth / 2;
  // A width of 0 needs Qt::NoPen, because a QPen of width 0 still draws a one-pixel line.
  painter.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

}  // namespace

// ---- One-line labels ----

TailCutLabel::TailCutLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setTextInteractionFlags(Qt::NoTextInteraction);
  // Mouse events pass through to the widget below, so a press on the composer's anchor line
  // reaches the composer and puts the cursor in its text.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setText(text);
}

QString TailCutLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// QLabel would ask for the full width of an unwrapped text, and no layout could then make the
// label narrow enough to need the cut.
QSize TailCutLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void TailCutLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An enabled label uses the active colours even while its window is inactive, so it does not
  // change when the window loses focus.
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  // Drawn as plain characters: a title that looks like markup stays text.
  painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

// ---- Composer ----

CommentComposer::CommentComposer(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  target_ = label(QString(), 11, ColourRole::secondary);
  detach_ = new SymbolButton("xmark.circle.fill", 11);
  detach_->setTint(ColourRole::tertiary);
  detach_->setToolTip("About the whole canvas instead");
  detach_->setAccessibleName("On the whole canvas");
  // Clicking it does not take the focus from the text, so the user can go on typing.
  detach_->setFocusPolicy(Qt::NoFocus);
  connect(detach_, &QAbstractButton::clicked, this, [this] { detachClicked(); });

  text_ = new PlainTextEdit;
  text_->setFont(systemFont(12));
  text_->setPlaceholderText("Tell your assistant…");
  text_->setFrameShape(QFrame::NoFrame);
  text_->setFixedHeight(54);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The viewport and the style sheet both give up their background, so the box painted by the
  // composer shows through.
  text_->viewport()->setAutoFillBackground(false);
  text_->setStyleSheet("QPlainTextEdit { background: transparent; }");
  text_->document()->setDocumentMargin(2);
  // The filter sees keys before the text edit does, which lets Ctrl+Return and Escape be taken
  // away from it.
  text_->installEventFilter(this);
  connect(text_, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });

  add_ = cardButton("Add");
  add_->setToolTip("Add it (" + QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText) +
                   "); it stays a draft until you post it");
  add_->setEnabled(false);
  connect(add_, &QAbstractButton::clicked, this, [this] { addClicked(); });

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(10, 8, 8, 8);
  stack->setSpacing(6);
  // The detach button follows the anchor text and is no taller than it, so showing it moves
  // nothing below.
  target_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  target_->setMinimumWidth(1);
  const int line = target_->sizeHint().height();
  detach_->setFixedSize(line, line);
  auto* anchorLine = new QHBoxLayout;
  anchorLine->setSpacing(4);
  anchorLine->addWidget(target_);
  anchorLine->addWidget(detach_, 0, Qt::AlignVCenter);
  // The stretch takes the spare width, which keeps the detach button right beside a short anchor
  // text.
  anchorLine->addStretch(1);
  stack->addLayout(anchorLine);
  stack->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(add_);
  stack->addLayout(buttons);
  // Comes last because it needs both the label and the detach button. No anchor is set yet, so the
  // line starts out naming the whole canvas and the button is hidden.
  refreshAnchor();
}

// An anchor whose node has no title any more reads as the whole canvas, but `anchor` itself is
// kept: if nodeTitle finds the node again, the next refresh names it again.
void CommentComposer::refreshAnchor() {
  std::optional<QString> title;
  if (anchor && nodeTitle) title = nodeTitle(*anchor);
  target_->setText(composerAnchorText(title));
  detach_->setVisible(title.has_value());
}

bool CommentComposer::hasText() const { return !text_->toPlainText().trimmed().isEmpty(); }

// Only the painting changes. The layout's margins are fixed, so the border going from 1 to 2 moves
// nothing inside.
void CommentComposer::setHighlighted(bool on) {
  if (highlighted_ == on) return;
  highlighted_ = on;
  update();
}

void CommentComposer::textChanged() { add_->setEnabled(hasText()); }

void CommentComposer::addClicked() {
  const QString typed = text_->toPlainText();
  // Tested here too, since addClicked is public and can be called while the button is disabled.
  // Trimming serves the test only; onAdd gets the text with its outer whitespace.
  if (typed.trimmed().isEmpty()) return;
  std::optional<NodeID> node;
  // The node is looked up again at this moment, by the same test as in refreshAnchor. If it has
  // gone since the anchor was set, the comment goes to the canvas.
  if (anchor && nodeTitle && nodeTitle(*anchor)) node = anchor;
  // The text goes only once the draft is stored, so a failed add loses nothing.
  if (onAdd && !onAdd(typed, node)) return;
  // Clearing emits textChanged, which disables Add again. The anchor is left alone, so a following
  // comment is about the same node.
  text_->clear();
}

// The anchor must be emptied before the refresh, which reads it. The typed text stays.
void CommentComposer::detachClicked() {
  anchor.reset();
  refreshAnchor();
}

// Ctrl with Return or the keypad's Enter adds the comment, whatever other modifiers are held; Qt
// reports the Command key as Control on macOS. Escape counts only without modifiers, and when
// onEscape is unset or declines, the key goes on to the text edit.
bool CommentComposer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (isReturn && (key->modifiers() & Qt::ControlModifier)) {
      if (add_->isEnabled()) addClicked();
      // Swallowed even when Add is disabled, so the shortcut never reaches the text edit.
      return true;
    }
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) return onEscape && onEscape();
  }
  return QFrame::eventFilter(watched, event);
}

void CommentComposer::paintEvent(QPaintEvent*) {
  const bool dark = Theme::current().dark;
  paintBox(this, 8, highlighted_ ? accent(0.07) : Palette::nodeFill(dark), highlighted_ ? accent(1) : halfStroke(),
           borderWidth());
}

void CommentComposer::mousePressEvent(QMouseEvent* event) {
  if (window()) text_->setFocus(Qt::MouseFocusReason);
  event->accept();
}

// ---- Row ----

CommentRow::CommentRow(const Comment& comment, bool canPost, bool checked, QWidget* parent)
    : QWidget(parent), isDraft_(comment.status() == Comment::Status::draft) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  body_ = wrappingLabel(QString::fromStdString(comment.body), 13, ColourRole::label);
  stack->addWidget(body_);
  if (isDraft_) {
    setToolTip("Double-click to edit");
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    tick_ = new TickBox;
    tick_->setChecked(checked);
    tick_->setToolTip("Pick this to post with others");
    tick_->setFocusPolicy(Qt::NoFocus);
    // clicked comes from the user's action, not from setChecked, so restoring a tick while the row
    // is built does not call onCheck.
    connect(tick_, &QCheckBox::clicked, this, [this](bool on) {
      if (onCheck) onCheck(on);
    });
    post_ = cardButton("Post");
    post_->setToolTip("Send this to your agent");
    connect(post_, &QAbstractButton::clicked, this, [this] {
      if (onPost) onPost();
    });
    auto* remove = new SymbolButton("xmark", 11);
    remove->setTint(ColourRole::secondary);
    remove->setToolTip("Delete");
    remove->setAccessibleName("Delete");
    remove->setFocusPolicy(Qt::NoFocus);
    connect(remove, &QAbstractButton::clicked, this, [this] {
      if (onDelete) onDelete();
    });
    // Unlike the tick and the Post button, this one does not depend on canPost: a draft can be
    // deleted when posting is not possible.
    delete_ = remove;
    controls->addWidget(tick_);
    controls->addStretch(1);
    controls->addWidget(post_);
    controls->addWidget(remove);
    // The controls get the row as their parent only here, when their layout joins the row's.
    stack->addLayout(controls);
    // Only once they have this row as parent: shown without one, each would become a window of
    // its own for a moment, and a new window closes every open menu.
    tick_->setHidden(!canPost);
    post_->setHidden(!canPost);
  } else {
    // The read time is worded relative to the moment the row is built; the row does not update it
    // afterwards.
    status_ = wrappingLabel(commentStatusText(comment, Date::now()), 11, ColourRole::secondary);
    stack->addWidget(status_);
    // Posted and read comments look faded.
    auto* fade = new QGraphicsOpacityEffect(this);
    // The effect covers the whole row, body and status line together. opacity() depends on
    // isDraft_, which the initialiser list has already set.
    fade->setOpacity(opacity());
    setGraphicsEffect(fade);
  }
}

void CommentRow::mousePressEvent(QMouseEvent* event) {
  if (!isDraft_) {
    event->ignore();  // the card selects its newest draft
    return;
  }
  // Accepting stops the press here. If it went on to the card, the card would select its newest
  // draft instead of this one.
  event->accept();
  if (onSelect) onSelect();
}

// Qt delivers an ordinary press before the double-click, so editing a draft calls onSelect first
// and then onEdit.
void CommentRow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!isDraft_) {
    event->ignore();
    return;
  }
  event->accept();
  if (onEdit) onEdit();
}

// ---- Card ----

CommentCard::CommentCard(std::vector<Comment> comments, const QString& anchor, bool canPost,
                         const std::set<std::string>& checked, QWidget* parent)
    : QWidget(parent), comments_(std::move(comments)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Not capped at the size hint: that is measured at the widest width, where bodies wrap least.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The parameter `comments` has been moved from, so everything below reads `comments_`. The ids
  // are gathered for holds().
  for (const Comment& comment : comments_) ids_.insert(comment.id);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 8, 10, 8);
  outer->setSpacing(6);
  auto* title = new TextButton(commentCardTitle(anchor, comments_.size()), 11, ColourRole::secondary);
  // The first comment can speak for all, since a card's comments share one anchor.
  title->setToolTip(!comments_.empty() && !comments_.front().nodeID ? "Show the place" : "Show the node");
  connect(title, &QAbstractButton::clicked, this, [this] { revealClicked(); });
  title_ = title;
  outer->addWidget(title_);

  auto* rowsStack = new QVBoxLayout;
  rowsStack->setSpacing(6);
  // Two or more comments are indented under their title; a single one lines up with it.
  rowsStack->setContentsMargins(comments_.size() >= 2 ? 12 : 0, 0, 0, 0);
  // The row callbacks reach the card through this guarded pointer, which turns null when the card
  // is destroyed. Each captures its own copy of the comment, and looks up the card's callback only
  // when it runs, so the owner can set the card's callbacks after construction.
  const QPointer<CommentCard> self(this);
  for (std::size_t index = 0; index < comments_.size(); ++index) {
    const Comment& comment = comments_[index];
    // Lines go between rows only: three comments get two lines, a single one none.
    if (index > 0) {
      auto* line = new QFrame;
      line->setFrameShape(QFrame::NoFrame);
      line->setFixedHeight(1);
      // Without a frame the widget draws nothing itself; filling its background with the palette's
      // Window colour is what makes the line visible.
      line->setAutoFillBackground(true);
      QPalette palette = line->palette();
      palette.setColor(QPalette::Window, Theme::current().separator);
      line->setPalette(palette);
      rowsStack->addWidget(line);
    }
    auto* row = new CommentRow(comment, canPost, checked.contains(comment.id));
    row->onSelect = [self, comment] {
      if (self && self->onSelect) self->onSelect(comment);
    };
    row->onCheck = [self, comment](bool on) {
      if (self && self->onCheck) self->onCheck(comment, on);
    };
    row->onPost = [self, comment] {
      if (self && self->onPost) self->onPost(comment);
    };
    row->onDelete = [self, comment] {
      if (self && self->onDelete) self->onDelete(comment);
    };
    row->onEdit = [self, comment] {
      if (self && self->onEdit) self->onEdit(comment);
    };
    rows_.push_back(row);
    rowsStack->addWidget(row);
  }
  outer->addLayout(rowsStack);
}

void CommentCard::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

// Walks backwards because the comments are ordered oldest first: for draft, posted, draft, read it
// returns the third. The pointer refers into `comments_` and is valid only as long as the card is.
// Null means no draft is left.
const Comment* CommentCard::newestDraft() const {
  for (auto it = comments_.rbegin(); it != comments_.rend(); ++it)
    if (it->status() == Comment::Status::draft) return &*it;
  return nullptr;
}

void CommentCard::revealClicked() {
  if (const Comment* draft = newestDraft()) {
    if (onSelect) onSelect(*draft);
  } else if (onReveal) {
    onReveal();
  }
}

// Gets presses on the card's margins and those that posted or read rows ignore. A card without a
// draft takes the press and does nothing; only its title shows the place.
void CommentCard::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (const Comment* draft = newestDraft(); draft && onSelect) onSelect(*draft);
}

void CommentCard::paintEvent(QPaintEvent*) {
  const bool dark = Theme::current().dark;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 10, 10);
  painter.fillPath(shape, Palette::nodeFill(dark));
  if (selected_) {
    painter.fillPath(shape, accent(0.07));
    // The accent bar down the left edge, cut by the rounded corners.
    painter.save();
    // The clip is undone by restore() below; left in place, it would cut away the outer half of
    // the outline drawn last.
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, 4, height()), Theme::current().accent);
    painter.restore();
  }
  // Drawn after the fill, the tint and the bar, so the outline stays unbroken over them.
  painter.setPen(QPen(halfStroke(), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
}

// ---- Notes ----

PostedNote::PostedNote(const QString& text, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 8);
  label_ = quillmere::wrappingLabel(text, 12, ColourRole::label, QFont::Bold);
  layout->addWidget(label_);
}

// The border width of 0 makes paintBox skip the outline, so only the tint is drawn.
void PostedNote::paintEvent(QPaintEvent*) { paintBox(this, 8, accent(0.18), Qt::transparent, 0); }

ScopeNote::ScopeNote(const QString& text, std::function<void()> onShowAll, QWidget* parent)
    : QWidget(parent), onShowAll_(std::move(onShowAll)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 0, 0, 0);
  // The qualifier is needed because the class's own label() hides the free function of that name.
  label_ = quillmere::label(text, 11, ColourRole::secondary, QFont::DemiBold);
  // Ignoring the size hint lets the label take whatever width the button leaves over, so a long
  // text is cut with "…" instead of pushing "Show all" out.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* button = new TextButton("Show all", 11, ColourRole::accent);
  connect(button, &QAbstractButton::clicked, this, [this] {
    if (onShowAll_) onShowAll_();
  });
  showAll_ = button;
  layout->addWidget(label_, 1);
  layout->addWidget(showAll_);
}

}  // namespace quillmere
