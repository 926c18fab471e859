// The cards of the inspector's suggestions tab. A node suggestion's card shows its node, where it
// would go and who suggested it, offers Add and Dismiss, and starts a drag of the suggestion onto
// the canvas once the pointer moves more than 3 points from the press. A version suggestion's card
// shows its name and an outline of its canvas and offers Side by Side, Accept (or Open once
// accepted) and Dismiss. Both paint a rounded card in the canvas's node colours. Their texts and
// sizes are plain functions beside them.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "Agent/Tools/SuggestionLibrary.hpp"
#include "Model/Graph.hpp"
#include "System/Theme.hpp"

class QAbstractButton;
class QDrag;
class QImage;
class QLabel;
class QPushButton;

namespace quillmere {

// ---- Decisions ----

/// A node card's title: the node's title, or "(untitled)".
QString nodeCardTitle(const Suggestion& suggestion);
/// "✓ used in v2 · +2 below · for n7 Launch plan · ✦ Claude": the parts that apply; empty for none.
QString nodeCardMeta(const Suggestion& suggestion, const std::optional<QString>& parentTitle,
                     const std::optional<QString>& usedIn);
/// "“note”", or empty for no note.
QString quotedNote(const std::string& note);
/// "Add Again" once used somewhere, else "Add".
QString addTitle(const std::optional<QString>& usedIn);
/// "Place it beside your ideas", or "Place it under n7".
QString addTooltip(const Suggestion& suggestion);
/// 0.55 for a used or dismissed suggestion, 1 for a new one.
double cardAlpha(const Suggestion& suggestion);
/// A version card's title: its name, or "Untitled direction".
QString versionCardTitle(const Suggestion& suggestion);
/// "✓ accepted as v4 · from v2 · 5 nodes · ✦ Claude".
QString versionCardMeta(const Suggestion& suggestion, const std::optional<QString>& basedOn,
                        const std::optional<QString>& acceptedAs);
/// The top-level titles, each followed by an indented line of its children's titles; at most six
/// lines, then "…".
QString versionOutline(const std::vector<AgentTools::NewNode>& nodes);
/// The version card's buttons, left to right: "Side by Side", then "Open v4" or "Accept", and
/// "Dismiss" while it is new and not accepted.
std::vector<QString> versionCardButtons(const Suggestion& suggestion, const std::optional<QString>& acceptedAs);

/// The drag image of a node suggestion: three quarters of the canvas node of its shape.
struct GhostMetrics {
  NodeShape shape;
  QSizeF size;
  double radius;
  QSizeF titleBox;
  friend bool operator==(const GhostMetrics&, const GhostMetrics&) = default;
};
/// An unknown or missing shape name gives the rounded rectangle.
GhostMetrics ghostMetrics(const std::optional<std::string>& shape);
/// The title's lines in the ghost: wrapped in the title box in the 11-point medium font, as many as
/// fit its height, the last one cut with "…" when more would follow.
QStringList ghostTitleLines(const QString& title, const GhostMetrics& metrics);
/// Whether the pointer moved far enough from the press to start a drag: more than 3 points.
bool startsDrag(QPointF press, QPointF now);

// ---- Views ----

/// A wrapping plain-text label of the inspector's cards that lets clicks through to the card.
QLabel* cardLabel(const QString& text, qreal size, ColourRole colour, QFont::Weight weight = QFont::Normal,
                  bool italic = false);
/// A small button of the inspector's cards that never takes the keyboard focus.
QPushButton* cardButton(const QString& title);

/// The rounded background and border every card paints.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class SuggestionCard : public CardFrame {
  Q_OBJECT
 public:
  SuggestionCard(Suggestion suggestion, std::optional<QString> parentTitle, std::optional<QString> usedIn,
                 QWidget* parent = nullptr);

  const Suggestion& suggestion() const { return suggestion_; }
  QPushButton* addButton() const { return add_; }
  /// Null once the suggestion is not new.
  QAbstractButton* dismissButton() const { return dismiss_; }
  /// The drag image.
  QImage ghostImage() const;

  std::function<void()> onAdd;
  std::function<void()> onDismiss;
  /// Around the drag's nested event loop: before it starts, and after it ends even when the card
  /// was deleted meanwhile (the callback is kept aside for that).
  std::function<void()> onDragStarted;
  std::function<void()> onDragEnded;
  /// Runs a drag that has been set up; unset, the drag's own exec with copy. Tests stand in here.
  static std::function<void(QDrag&)> runDrag;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  Suggestion suggestion_;
  QPushButton* add_ = nullptr;
  QAbstractButton* dismiss_ = nullptr;
  std::optional<QPointF> pressPoint_;
};

class VersionSuggestionCard : public CardFrame {
  Q_OBJECT
 public:
  VersionSuggestionCard(const Suggestion& suggestion, std::optional<QString> basedOn,
                        std::optional<QString> acceptedAs, QWidget* parent = nullptr);

  /// The buttons in their order (see versionCardButtons).
  const std::vector<QAbstractButton*>& buttons() const { return buttons_; }

  std::function<void()> onAccept;
  std::function<void()> onOpen;
  std::function<void()> onDismiss;
  std::function<void()> onCompare;

 private:
  std::vector<QAbstractButton*> buttons_;
};

}  // namespace quillmere
