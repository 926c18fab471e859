// Multi-line editors that check a paste's data before handing it to Qt's text control.
#include "Shared/TextEdits.hpp"

#include <QMimeData>

namespace quillmere {

bool pasteIsUsable(const QMimeData* data, bool acceptsRichText) {
  // The formats are asked first: a platform's data without any is never read further.
  if (!data || data->formats().isEmpty()) return false;
  if (data->hasText() && !data->text().isEmpty()) return true;
  return acceptsRichText && (data->hasHtml() || data->hasFormat(QStringLiteral("application/x-qrichtext")));
}

PlainTextEdit::PlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

PlainTextEdit::PlainTextEdit(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {}

bool PlainTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return pasteIsUsable(source, false) && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextEdit::insertFromMimeData(const QMimeData* source) {
  if (pasteIsUsable(source, false)) QPlainTextEdit::insertFromMimeData(source);
}

TextEdit::TextEdit(QWidget* parent) : QTextEdit(parent) {}

bool TextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return pasteIsUsable(source, acceptRichText()) && QTextEdit::canInsertFromMimeData(source);
}

void TextEdit::insertFromMimeData(const QMimeData* source) {
  if (pasteIsUsable(source, acceptRichText())) QTextEdit::insertFromMimeData(source);
}

}  // namespace quillmere
