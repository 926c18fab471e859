// The small views of the inspector's comments tab: the composer in which the user writes a comment
// to the assistants (about a node or the whole canvas), the cards that gather the comments sharing
// one anchor under a title, the rows inside them with the controls that fit a draft, a posted or a
// read comment, the tinted note that asks the user to tell the assistant, and the header of a
// narrowed list. Which of them the tab makes, and what their callbacks do, is the tab's business.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Model/Identifiers.hpp"
#include "Store/CommentStore.hpp"

class QAbstractButton;
class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace quillmere {

class SymbolButton;

/// A one-line label of plain text that, narrower than its text, cuts its tail with "…" (a plain
/// label would cut it mid-letter); its text stays whole.
class TailCutLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TailCutLabel(const QString& text = QString(), QWidget* parent = nullptr);
  /// The text as painted at the label's width.
  QString shownText() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

/// The box at the top of the comments tab.
class CommentComposer : public QFrame {
  Q_OBJECT
 public:
  explicit CommentComposer(QWidget* parent = nullptr);

  /// Adds a draft with the text as typed on the node (none: the canvas); answers whether it was
  /// added. The text is cleared only then.
  std::function<bool(const QString&, std::optional<NodeID>)> onAdd;
  /// The title of an anchored node, none when the node is gone.
  std::function<std::optional<QString>(const NodeID&)> nodeTitle;
  /// Asked on Escape in the text; answers whether it handled the key.
  std::function<bool()> onEscape;
  /// The node the next comment is about; none for the whole canvas.
  std::optional<NodeID> anchor;

  /// Rewrites the anchor line from `anchor`.
  void refreshAnchor();
  /// Whether the text holds more than whitespace and newlines.
  bool hasText() const;
  /// Comment mode on the canvas: accent colours and a border of 2.
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool on);
  int borderWidth() const { return highlighted_ ? 2 : 1; }

  QPlainTextEdit* text() const { return text_; }
  TailCutLabel* target() const { return target_; }
  SymbolButton* detachButton() const { return detach_; }
  QPushButton* addButton() const { return add_; }

  /// What the Add button does (also Ctrl+Return in the text): nothing for blank text.
  void addClicked();
  void detachClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void textChanged();

  TailCutLabel* target_ = nullptr;
  SymbolButton* detach_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* add_ = nullptr;
  bool highlighted_ = false;
};

/// One comment inside a card.
class CommentRow : public QWidget {
  Q_OBJECT
 public:
  CommentRow(const Comment& comment, bool canPost, bool checked, QWidget* parent = nullptr);

  std::function<void()> onSelect;
  std::function<void()> onPost;
  std::function<void()> onDelete;
  std::function<void()> onEdit;
  std::function<void(bool)> onCheck;

  bool isDraft() const { return isDraft_; }
  /// 1 for a draft, 0.6 for a posted or read comment.
  double opacity() const { return isDraft_ ? 1.0 : 0.6; }
  QLabel* body() const { return body_; }
  /// The status line of a posted or read comment; null for a draft.
  QLabel* status() const { return status_; }
  /// A draft's controls; null for others.
  QCheckBox* tick() const { return tick_; }
  QPushButton* postButton() const { return post_; }
  QAbstractButton* deleteButton() const { return delete_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool isDraft_;
  QLabel* body_ = nullptr;
  QLabel* status_ = nullptr;
  QCheckBox* tick_ = nullptr;
  QPushButton* post_ = nullptr;
  QAbstractButton* delete_ = nullptr;
};

/// The comments sharing one anchor, oldest first, under a title that shows the place.
class CommentCard : public QWidget {
  Q_OBJECT
 public:
  CommentCard(std::vector<Comment> comments, const QString& anchor, bool canPost,
              const std::set<std::string>& checked, QWidget* parent = nullptr);

  std::function<void(const Comment&)> onSelect;
  std::function<void()> onReveal;
  std::function<void(const Comment&)> onPost;
  std::function<void(const Comment&)> onDelete;
  std::function<void(const Comment&)> onEdit;
  std::function<void(const Comment&, bool)> onCheck;

  const std::vector<Comment>& comments() const { return comments_; }
  bool holds(const std::string& id) const { return ids_.contains(id); }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  QAbstractButton* title() const { return title_; }
  const std::vector<CommentRow*>& rows() const { return rows_; }
  /// The title's click: the newest draft is selected; without one the place is shown.
  void revealClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const Comment* newestDraft() const;

  std::vector<Comment> comments_;
  std::set<std::string> ids_;
  QAbstractButton* title_ = nullptr;
  std::vector<CommentRow*> rows_;
  bool selected_ = false;
};

/// The tinted note that asks the user to tell the assistant about posted comments.
class PostedNote : public QWidget {
  Q_OBJECT
 public:
  explicit PostedNote(const QString& text, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_ = nullptr;
};

/// The header of a narrowed list, with "Show all".
class ScopeNote : public QWidget {
  Q_OBJECT
 public:
  ScopeNote(const QString& text, std::function<void()> onShowAll, QWidget* parent = nullptr);
  TailCutLabel* label() const { return label_; }
  QAbstractButton* showAllButton() const { return showAll_; }

 private:
  std::function<void()> onShowAll_;
  TailCutLabel* label_ = nullptr;
  QAbstractButton* showAll_ = nullptr;
};

}  // namespace quillmere
