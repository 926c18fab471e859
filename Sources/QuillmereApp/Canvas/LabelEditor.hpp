// The borderless text view laid over a node's title or detail, or a connection's text, while it is
// edited in place. It turns Return, Tab and Escape into callbacks and reports every change of its
// text, leaving a composition in progress (an input method's preedit) alone; the canvas hosts it.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "Shared/TextEdits.hpp"

namespace quillmere {

/// A text as the label editor shows it: the characters at which a drawn label ends a line but which
/// the editor would draw as a box or as nothing (vertical tab, form feed, next line) become line
/// feeds, one for one, so that both break there. Other characters stay as they are.
QString labelEditorText(QString text);

class LabelEditor : public TextEdit {
  Q_OBJECT
 public:
  explicit LabelEditor(QWidget* parent = nullptr);

  /// Return or Enter without Shift.
  std::function<void()> onFinish;
  /// Escape.
  std::function<void()> onCancel;
  /// After every change of the text.
  std::function<void()> onTextChange;
  /// Tab, with any modifiers.
  std::function<void()> onSwitchField;

  /// Whether an input method is composing text (a preedit is showing).
  bool isComposing() const { return composing_; }
  /// The text colour; and the background, none leaving the canvas visible through the editor.
  void setColours(const QColor& text, const std::optional<QColor>& background);
  /// The colour the insertion point blinks in: the accent, never the text's colour.
  QColor caretColour() const;
  /// Forgets every typing step, so undo never reaches text from before this point.
  void clearTypingHistory();
  /// Shows `text` as labelEditorText shows it.
  void setLabelText(const QString& text);
  /// The text to commit: what setLabelText was given while the editor still holds it as shown,
  /// else the text it holds.
  QString labelText() const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  /// Pasted and dropped text comes in as labelEditorText shows it.
  void insertFromMimeData(const QMimeData* source) override;

 private:
  /// Shows the insertion point at once and starts its blinking again, as after every keystroke.
  void restartCaret();
  QRect caretRect() const;

  QBasicTimer caretBlink_;
  bool caretOn_ = false;
  bool composing_ = false;
  QString lastText_;  // the text last reported, so that changes of layout alone report nothing
  QString given_;     // the text setLabelText was given
  QString shown_;     // that text as the editor holds it
};

}  // namespace quillmere
