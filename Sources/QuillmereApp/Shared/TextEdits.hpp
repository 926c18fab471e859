// The application's multi-line text editors. A paste whose data is missing, or has no format the
// editor can take, is ignored before Qt's text control sees it: some Qt versions dereference the
// clipboard's data when it holds no formats (an empty clipboard after login, or after the program
// that copied has quit), and crash. Every other paste, and every drop, is Qt's own.
#pragma once

#include <QPlainTextEdit>
#include <QTextEdit>

class QMimeData;

namespace quillmere {

/// Whether a paste or drop of `data` gives an editor something to insert: non-empty text, or, when
/// the editor accepts rich text, HTML or Qt's rich text. False for no data or data without formats.
bool pasteIsUsable(const QMimeData* data, bool acceptsRichText);

/// QPlainTextEdit that ignores unusable pastes and drops.
class PlainTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit PlainTextEdit(QWidget* parent = nullptr);
  explicit PlainTextEdit(const QString& text, QWidget* parent = nullptr);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

/// QTextEdit that ignores unusable pastes and drops.
class TextEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit TextEdit(QWidget* parent = nullptr);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace quillmere
