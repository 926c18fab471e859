/*
 * Makes the cards for suggested nodes and suggested versions. Plain functions first decide a
 * card's titles, meta line, buttons and drag picture size; the card constructors then lay those
 * out once from the suggestion they are given. Clicks go out through callbacks that the owner
 * sets, and unset ones are skipped. A node card can also be dragged: a press is remembered, a long
 * enough move starts the drag, and the suggestion's id travels with it.
 */
#include "Inspector/SuggestionCard.hpp"

#include <QDrag>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "Agent/Assistants/AgentNames.hpp"
#include "Agent/Document/SceneDocument.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/HoverPill.hpp"
#include "NodeMetrics.hpp"
#include "Rendering/Palette.hpp"
#include "Shared/SymbolButton.hpp"
#include "System/FlowLayout.hpp"
#include "System/QtGeometry.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

QString untitled(const std::string& title) { return title.empty() ? QStringLiteral("(untitled)") : qtext(title); }

QString agentMark(const Suggestion& suggestion) {
  // An agent without a name gives "✦ agent".
  return "✦ " + (suggestion.agentName ? qtext(AgentNames::friendly(*suggestion.agentName)) : QStringLiteral("agent"));
}

}  // namespace

// ---- Decisions ----

QString nodeCardTitle(const Suggestion& suggestion) {
  // A suggestion may hold no nodes, so the list is checked before node() is called; the
  // constructor and ghostImage do the same.
  return suggestion.nodes.empty() ? QStringLiteral("(untitled)") : untitled(suggestion.node().title);
}

// Joins just the parts that apply. For three nodes used in "Plan", with parent n7 titled "Budget",
// made by an unnamed agent: "✓ used in Plan · +2 below · for n7 Budget · ✦ agent". The result is
// empty if no part applies, and the card then adds no meta line.
QString nodeCardMeta(const Suggestion& suggestion, const std::optional<QString>& parentTitle,
                     const std::optional<QString>& usedIn) {
  QStringList parts;
  if (usedIn) parts << "✓ used in " + *usedIn;
  if (suggestion.nodeCount() >= 2) parts << "+" + QString::number(suggestion.nodeCount() - 1) + " below";
  if (suggestion.parent) {
    QString part = "for " + qtext(suggestion.parent->description());
    if (parentTitle) part += " " + *parentTitle;
    parts << part;
  }
  if (suggestion.createdBy == ChangeOrigin::agent) parts << agentMark(suggestion);
  return parts.join(" · ");
}

QString quotedNote(const std::string& note) { return note.empty() ? QString() : "“" + qtext(note) + "”"; }

QString addTitle(const std::optional<QString>& usedIn) { return usedIn ? "Add Again" : "Add"; }

QString addTooltip(const Suggestion& suggestion) {
  return suggestion.parent ? "Place it under " + qtext(suggestion.parent->description())
                           : QStringLiteral("Place it beside your ideas");
}

// The constructors compare this with 1 and add a fade only below it, so a fresh card carries no
// graphics effect.
double cardAlpha(const Suggestion& suggestion) { return suggestion.status == Suggestion::Status::fresh ? 1 : 0.55; }

QString versionCardTitle(const Suggestion& suggestion) {
  return suggestion.name.empty() ? QStringLiteral("Untitled direction") : qtext(suggestion.name);
}

QString versionCardMeta(const Suggestion& suggestion, const std::optional<QString>& basedOn,
                        const std::optional<QString>& acceptedAs) {
  QStringList parts;
  if (acceptedAs) parts << "✓ accepted as " + *acceptedAs;
  if (basedOn) parts << "from " + *basedOn;
  const std::size_t count = suggestion.nodeCount();
  // The count is always part of the line, so unlike nodeCardMeta this is never empty.
  parts << QString::number(count) + (count == 1 ? " node" : " nodes");
  if (suggestion.createdBy == ChangeOrigin::agent) parts << agentMark(suggestion);
  return parts.join(" · ");
}

// Shows two levels: a line for each top node, then one indented line joining its children's
// titles. Deeper nodes are left out.
QString versionOutline(const std::vector<AgentTools::NewNode>& nodes) {
  QStringList lines;
  for (const AgentTools::NewNode& node : nodes) {
    lines << untitled(node.title);
    if (node.children && !node.children->empty()) {
      QStringList children;
      for (const AgentTools::NewNode& child : *node.children) children << untitled(child.title);
      lines << "    " + children.join(" · ");
    }
  }
  // The limit counts lines, not nodes. Four top nodes with children make eight lines; the first
  // six stay and "…" becomes the seventh.
  if (lines.size() > 6) {
    lines = lines.mid(0, 6);
    lines << "…";
  }
  return lines.join('\n');
}

// These texts are also the keys by which VersionSuggestionCard picks each button's callback, so a
// changed wording must be changed there too. Once accepted, the version can be opened instead of
// accepted or dismissed.
std::vector<QString> versionCardButtons(const Suggestion& suggestion, const std::optional<QString>& acceptedAs) {
  if (acceptedAs) return {"Side by Side", "Open " + *acceptedAs};
  std::vector<QString> buttons{"Side by Side", "Accept"};
  if (suggestion.status == Suggestion::Status::fresh) buttons.push_back("Dismiss");
  return buttons;
}

GhostMetrics ghostMetrics(const std::optional<std::string>& shapeName) {
  // A missing shape name and one that nodeShape doesn't know both end as a rounded rectangle.
  const NodeShape shape = shapeName ? SceneDocument::nodeShape(*shapeName).value_or(NodeShape::roundedRect)
                                    : NodeShape::roundedRect;
  switch (shape) {
    case NodeShape::circle: return {shape, {72, 72}, 36, {49.5, 25.5}};
    // The title box has to fit inside the slanted sides: 66/144 + 42/96 is about 0.9, and its
    // corners would touch the outline at 1.
    case NodeShape::diamond: return {shape, {144, 96}, 0, {66, 42}};
    case NodeShape::roundedRect: break;
  }
  return {NodeShape::roundedRect, {108, 72}, 12, {90, 33}};
}

namespace {
// Shared by measuring and painting, so lines broken to fit the title box are drawn in the font
// they were measured in.
QFont ghostFont() { return systemFont(11, QFont::Medium); }
}  // namespace

QStringList ghostTitleLines(const QString& title, const GhostMetrics& metrics) {
  if (title.isEmpty()) return {};
  // The box is cut to whole numbers, which never makes it larger: the circle's 49.5 by 25.5 is
  // measured as 49 by 25.
  return hoverPillText(title, ghostFont(), int(metrics.titleBox.width()), int(metrics.titleBox.height())).lines;
}

// Straight-line distance, strictly more than 3: a move by (2, 2) is about 2.8 and stays a press,
// (3, 1) is about 3.2 and starts a drag.
bool startsDrag(QPointF press, QPointF now) { return std::hypot(now.x() - press.x(), now.y() - press.y()) > 3; }

// ---- Views ----

namespace {

// The label is made without a parent. The caller must add it to a layout installed on a widget,
// which then takes ownership; button() and makeDismissButton() rely on the same.
QLabel* label(const QString& text, qreal size, ColourRole colour, QFont::Weight weight = QFont::Normal,
              bool italic = false) {
  auto* made = new QLabel(text);
  // Titles and notes are free text. QLabel's default would guess the format and could render
  // something like "<b>" as markup instead of showing it.
  made->setTextFormat(Qt::PlainText);
  made->setWordWrap(true);
  QFont font = systemFont(size, weight);
  font.setItalic(italic);
  made->setFont(font);
  QPalette palette = made->palette();
  palette.setColor(QPalette::WindowText, Theme::current().colour(colour));
  made->setPalette(palette);
  made->setTextInteractionFlags(Qt::NoTextInteraction);
  // Presses on a label reach the card, so a drag can start anywhere but on the buttons.
  made->setAttribute(Qt::WA_TransparentForMouseEvents);
  return made;
}

QPushButton* button(const QString& title) {
  auto* made = new QPushButton(title);
  made->setFont(systemFont(11));
  // A click must not take the keyboard focus away from where the user is typing.
  made->setFocusPolicy(Qt::NoFocus);
  // Inside a dialog, an auto-default button could be pressed by the Enter key.
  made->setAutoDefault(false);
  return made;
}

QAbstractButton* makeDismissButton() {
  auto* made = new SymbolButton("xmark", 11);
  made->setTint(ColourRole::secondary);
  made->setToolTip("Dismiss");
  made->setAccessibleName("Dismiss");
  made->setFocusPolicy(Qt::NoFocus);
  return made;
}

QVBoxLayout* cardStack(QWidget* card) {
  // Passing the card installs the layout on it, so widgets added later become the card's children
  // and are deleted with it.
  auto* stack = new QVBoxLayout(card);
  stack->setContentsMargins(12, 10, 10, 8);
  stack->setSpacing(4);
  return stack;
}

// The buttons at the card's trailing edge; in a narrow inspector they go on onto further lines
// rather than past the card's edge.
TrailingFlowLayout* buttonRow(QVBoxLayout* stack) {
  auto* row = new TrailingFlowLayout(6);
  row->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(row);
  return row;
}

}  // namespace

QLabel* cardLabel(const QString& text, qreal size, ColourRole colour, QFont::Weight weight, bool italic) {
  return label(text, size, colour, weight, italic);
}

QPushButton* cardButton(const QString& title) { return button(title); }

CardFrame::CardFrame(QWidget* parent) : QWidget(parent) {
  // Leaves the corners outside the rounded outline see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  // Not capped at the size hint: that is measured at the widest width, where texts wrap least.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CardFrame::paintEvent(QPaintEvent*) {
  const bool dark = Theme::current().dark;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor stroke = Palette::nodeStroke(dark);
  // Halves whatever alpha the palette colour already has, rather than setting a fixed one.
  stroke.setAlphaF(stroke.alphaF() * 0.5f);
  painter.setPen(QPen(stroke, 1));
  painter.setBrush(Palette::nodeFill(dark));
  // The pen is 1 wide and centred on the path. Half a unit inwards, a card 200 wide has its path
  // from 0.5 to 199.5, so the line covers whole units and isn't clipped at the edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// Shared by all node cards. When set, it is called in place of QDrag::exec, so a drag can be run
// without the platform's drag loop.
std::function<void(QDrag&)> SuggestionCard::runDrag;

// The suggestion parameter is moved from in the initialiser, so the body must read suggestion_.
SuggestionCard::SuggestionCard(Suggestion suggestion, std::optional<QString> parentTitle,
                               std::optional<QString> usedIn, QWidget* parent)
    : CardFrame(parent), suggestion_(std::move(suggestion)) {
  setToolTip("Drag onto the canvas, or onto a node to put it under that node");
  QVBoxLayout* stack = cardStack(this);
  stack->addWidget(label(nodeCardTitle(suggestion_), 13, ColourRole::label, QFont::DemiBold));
  if (!suggestion_.nodes.empty()) {
    const std::optional<std::string>& detail = suggestion_.node().detail;
    if (detail && !detail->empty()) stack->addWidget(label(qtext(*detail), 12, ColourRole::secondary));
  }
  if (const QString meta = nodeCardMeta(suggestion_, parentTitle, usedIn); !meta.isEmpty())
    stack->addWidget(label(meta, 11, ColourRole::secondary));
  if (const QString note = quotedNote(suggestion_.note); !note.isEmpty())
    stack->addWidget(label(note, 11, ColourRole::secondary, QFont::Normal, true));
  TrailingFlowLayout* row = buttonRow(stack);
  add_ = button(addTitle(usedIn));
  add_->setToolTip(addTooltip(suggestion_));
  connect(add_, &QPushButton::clicked, this, [this] {
    if (onAdd) onAdd();
  });
  row->addWidget(add_);
  // A used card keeps its add button, titled "Add Again" when usedIn is given, but has nothing
  // left to dismiss.
  if (suggestion_.status == Suggestion::Status::fresh) {
    dismiss_ = makeDismissButton();
    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
      if (onDismiss) onDismiss();
    });
    row->addWidget(dismiss_);
  }
  if (cardAlpha(suggestion_) < 1) {
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(cardAlpha(suggestion_));
    // The card takes ownership of the effect, which fades the children along with the frame.
    setGraphicsEffect(fade);
  }
}

// Paints the picture that follows the pointer: the outline of the first node's shape with its
// title centred inside, in the current theme's colours.
QImage SuggestionCard::ghostImage() const {
  const GhostMetrics metrics = ghostMetrics(suggestion_.nodes.empty() ? std::nullopt : suggestion_.node().shape);
  const qreal scale = devicePixelRatioF();
  // Sized in device pixels: at a ratio of 2 a 108 by 72 shape gets 216 by 144 pixels. Once the
  // ratio is set on the image, all painting below uses the 108 by 72 units.
  QImage image((metrics.size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;  // nothing to paint into
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = Theme::current().dark;
  // One unit inwards leaves room for the 1.5 wide outline, which reaches 0.75 beyond its path.
  const Rect inset(1, 1, metrics.size.width() - 2, metrics.size.height() - 2);
  const QPainterPath shape = toQt(outline(metrics.shape, inset, metrics.radius, 0));
  QColor fill = Palette::nodeFill(dark);
  fill.setAlphaF(0.92f);
  painter.fillPath(shape, fill);
  painter.setPen(QPen(Theme::current().accent, 1.5));
  painter.drawPath(shape);
  const QString title = suggestion_.nodes.empty() ? QString() : qtext(suggestion_.node().title);
  QRectF box(QPointF(), metrics.titleBox);
  box.moveCenter(QRectF(QPointF(), metrics.size).center());
  const QFont font = ghostFont();
  painter.setFont(font);
  painter.setPen(Theme::current().label);
  const QStringList lines = ghostTitleLines(title, metrics);
  const qreal lineHeight = QFontMetricsF(font).height();
  // Centres the block of lines as a whole. With two lines of height 14 around a centre of 36, the
  // first starts at 22 and the second at 36. Without a title the loop draws nothing.
  qreal top = box.center().y() - lineHeight * lines.size() / 2;
  for (const QString& line : lines) {
    painter.drawText(QRectF(box.left(), top, box.width(), lineHeight), Qt::AlignCenter, line);
    top += lineHeight;
  }
  // Painting has to end before the image is handed out, as the painter still refers to it.
  painter.end();
  return image;
}

void SuggestionCard::mousePressEvent(QMouseEvent* event) {
  pressPoint_ = event->position();
  // Accepting the press keeps it from going on to the parent and makes this card the one that
  // receives the moves that follow.
  event->accept();
}

void SuggestionCard::mouseMoveEvent(QMouseEvent* event) {
  // The press is stored for whichever button went down, so the left button is checked here. After
  // a drag has begun pressPoint_ is empty, and further moves do nothing until the next press.
  if (!pressPoint_ || !(event->buttons() & Qt::LeftButton)) return;
  if (!startsDrag(*pressPoint_, event->position())) return;
  pressPoint_.reset();  // one drag per press
  // The drag runs a nested event loop in which a change cycle or a close may delete this card. The
  // drag is nobody's child, so it outlives the card; after the loop only the guard and the copies
  // below are touched.
  const QPointer<SuggestionCard> self(this);
  const std::unique_ptr<QDrag> drag(new QDrag(this));
  drag->setParent(nullptr);
  auto* data = new QMimeData;
  // Only the id is carried, so whoever accepts the drop must look the suggestion up by it.
  data->setData(CanvasView::suggestionType(), QByteArray::fromStdString(suggestion_.id));
  drag->setMimeData(data);
  const QImage ghost = ghostImage();
  drag->setPixmap(QPixmap::fromImage(ghost));
  // The image is centred on the pointer.
  drag->setHotSpot(QPoint(int(ghost.width() / ghost.devicePixelRatio() / 2),
                          int(ghost.height() / ghost.devicePixelRatio() / 2)));
  // Copied before the loop starts, because the member is gone if the card is deleted meanwhile.
  const std::function<void()> ended = onDragEnded;
  if (onDragStarted) onDragStarted();
  if (runDrag) runDrag(*drag);
  else drag->exec(Qt::CopyAction);
  // Runs however the drag finished, since the result of exec isn't looked at; a refused drop ends
  // here too.
  if (ended) ended();
}

// Reads the suggestion while building and keeps no copy of it, so a changed suggestion needs a new
// card.
VersionSuggestionCard::VersionSuggestionCard(const Suggestion& suggestion, std::optional<QString> basedOn,
                                             std::optional<QString> acceptedAs, QWidget* parent)
    : CardFrame(parent) {
  setToolTip("Accept to make this the next version");
  QVBoxLayout* stack = cardStack(this);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(6);
  auto* branch = new SymbolButton("arrow.triangle.branch", 12);
  branch->setTint(ColourRole::secondary);
  branch->setAccessibleName("Version");
  // The symbol is a button by type but serves as a picture here, so the mouse passes through it to
  // the card.
  branch->setAttribute(Qt::WA_TransparentForMouseEvents);
  header->addWidget(branch, 0, Qt::AlignTop);
  header->addWidget(label(versionCardTitle(suggestion), 13, ColourRole::label, QFont::DemiBold), 1);
  stack->addLayout(header);
  stack->addWidget(label(versionCardMeta(suggestion, basedOn, acceptedAs), 11, ColourRole::secondary));
  if (const QString note = quotedNote(suggestion.note); !note.isEmpty())
    stack->addWidget(label(note, 11, ColourRole::secondary, QFont::Normal, true));
  stack->addWidget(label(versionOutline(suggestion.nodes), 11, ColourRole::label));
  TrailingFlowLayout* row = buttonRow(stack);
  for (const QString& title : versionCardButtons(suggestion, acceptedAs)) {
    QAbstractButton* made = title == "Dismiss" ? makeDismissButton() : button(title);
    // Picks which callback member the button uses. Anything not matched by title is the "Open ..."
    // button, whose text varies with the version's name.
    std::function<void()> VersionSuggestionCard::*callback = title == "Side by Side" ? &VersionSuggestionCard::onCompare
                                                           : title == "Accept"       ? &VersionSuggestionCard::onAccept
                                                           : title == "Dismiss"      ? &VersionSuggestionCard::onDismiss
                                                                                     : &VersionSuggestionCard::onOpen;
    // Captures which member to call, not its present value, so the owner can set or replace the
    // callbacks after the card is built.
    connect(made, &QAbstractButton::clicked, this, [this, callback] {
      if (this->*callback) (this->*callback)();
    });
    row->addWidget(made);
    // Kept in the order of versionCardButtons, the same order as on screen.
    buttons_.push_back(made);
  }
  if (cardAlpha(suggestion) < 1) {
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(cardAlpha(suggestion));
    setGraphicsEffect(fade);
  }
}

}  // namespace quillmere
