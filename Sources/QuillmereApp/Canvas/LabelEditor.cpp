// The in-place label editor: a frameless, transparent plain-text view without margins whose keys
// Return, Tab and Escape become the host's callbacks. The toolkit draws its insertion point in the
// text's colour, so the editor hides that one and blinks its own in the accent.
#include "Canvas/LabelEditor.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextDocument>

#include "System/Theme.hpp"

namespace quillmere {

QString labelEditorText(QString text) {
  for (QChar& c : text)
    if (c == u'\v' || c == u'\f' || c == QChar(0x85)) c = u'\n';
  return text;
}

LabelEditor::LabelEditor(QWidget* parent) : TextEdit(parent) {
  setAcceptRichText(false);
  setUndoRedoEnabled(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(false);
  document()->setDocumentMargin(0);
  setAlignment(Qt::AlignHCenter);
  setAutoFillBackground(false);
  setColours(palette().color(QPalette::Text), std::nullopt);
  setCursorWidth(0);  // the editor draws its own
  connect(this, &QTextEdit::cursorPositionChanged, this, &LabelEditor::restartCaret);
  // Fonts, alignment and colours live on the document and the palette, never in the text, so that
  // the typing history holds typing only; a relayout changes no text and reports nothing.
  connect(this, &QTextEdit::textChanged, this, [this] {
    const QString text = toPlainText();
    if (text == lastText_) return;
    lastText_ = text;
    if (onTextChange) onTextChange();
  });
}

void LabelEditor::setColours(const QColor& text, const std::optional<QColor>& background) {
  QPalette colours = palette();
  colours.setColor(QPalette::Text, text);
  colours.setColor(QPalette::Base, background.value_or(Qt::transparent));
  setPalette(colours);
  viewport()->setAutoFillBackground(background.has_value());
}

void LabelEditor::clearTypingHistory() { document()->clearUndoRedoStacks(); }

void LabelEditor::setLabelText(const QString& text) {
  given_ = text;
  setPlainText(labelEditorText(text));
  shown_ = toPlainText();
}

QString LabelEditor::labelText() const {
  const QString held = toPlainText();
  // Left as it was shown, it is the text it was given: nothing to store.
  return held == shown_ ? given_ : held;
}

void LabelEditor::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return TextEdit::insertFromMimeData(source);
  QMimeData shown;
  shown.setText(labelEditorText(source->text()));
  TextEdit::insertFromMimeData(&shown);
}

QColor LabelEditor::caretColour() const { return Theme::current().accent; }

QRect LabelEditor::caretRect() const {
  QRect rect = cursorRect();
  rect.setWidth(1);
  return rect;
}

void LabelEditor::restartCaret() {
  const QRect before = caretRect();
  caretOn_ = hasFocus();
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (caretOn_ && flash > 0) caretBlink_.start(flash / 2, this);
  else caretBlink_.stop();
  viewport()->update(before.adjusted(-1, -1, 1, 1));
  viewport()->update(caretRect().adjusted(-1, -1, 1, 1));
}

void LabelEditor::paintEvent(QPaintEvent* event) {
  QTextEdit::paintEvent(event);
  if (!caretOn_ || !hasFocus() || textCursor().hasSelection()) return;
  QPainter painter(viewport());
  painter.fillRect(caretRect(), caretColour());
}

void LabelEditor::timerEvent(QTimerEvent* event) {
  if (event->timerId() != caretBlink_.timerId()) return QTextEdit::timerEvent(event);
  caretOn_ = !caretOn_;
  viewport()->update(caretRect().adjusted(-1, -1, 1, 1));
}

void LabelEditor::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  restartCaret();
}

void LabelEditor::focusOutEvent(QFocusEvent* event) {
  QTextEdit::focusOutEvent(event);
  restartCaret();
}

// Tab reaches the editor before focus traversal can take it, whatever the modifiers (Shift-Tab
// arrives as Backtab).
bool LabelEditor::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress && !composing_) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      event->accept();
      if (onSwitchField) onSwitchField();
      return true;
    }
  }
  return TextEdit::event(event);
}

void LabelEditor::keyPressEvent(QKeyEvent* event) {
  // A composition in progress gets every key: Return confirms it rather than finishing the edit.
  if (composing_) return TextEdit::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      if (event->modifiers() & Qt::ShiftModifier) {
        textCursor().insertText(QStringLiteral("\n"));
      } else if (onFinish) {
        onFinish();
      }
      return;
    case Qt::Key_Escape:
      event->accept();
      if (onCancel) onCancel();
      return;
    default: TextEdit::keyPressEvent(event);
  }
}

void LabelEditor::inputMethodEvent(QInputMethodEvent* event) {
  composing_ = !event->preeditString().isEmpty();
  TextEdit::inputMethodEvent(event);
}

}  // namespace quillmere
