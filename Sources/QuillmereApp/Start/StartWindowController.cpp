#include "Start/StartWindowController.hpp"

#include <QAccessibleWidget>
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <set>
#include <sys/stat.h>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Agent/Workspace/Workspace.hpp"
#include "Platform/Files.hpp"
#include "Platform/Process.hpp"
#include "Session/ProjectSession.hpp"
#include "Store/ProjectStore.hpp"
#include "Store/UntitledCanvases.hpp"
#include "System/Dialogs.hpp"
#include "System/KeyTexts.hpp"
#include "System/Layouts.hpp"
#include "System/RelativeTime.hpp"
#include "System/Symbols.hpp"
#include "System/Theme.hpp"
#include "System/WindowFrames.hpp"

namespace quillmere {

namespace fs = std::filesystem;

// MARK: - Decisions

std::vector<fs::path> startRecentFiles(const PreferencesFile& preferences, const fs::path& untitledFolder) {
  const std::vector<std::string> stored =
      preferences.texts(ProjectDirectory::recentProjectsKey).value_or(std::vector<std::string>{});
  std::vector<std::string> kept;
  for (const std::string& path : stored) {
    std::error_code error;
    if (fs::exists(path, error)) kept.push_back(path);
  }
  // Missing files leave the stored list too; an unchanged list is not rewritten.
  if (kept.size() != stored.size()) preferences.set(ProjectDirectory::recentProjectsKey, kept);

  std::vector<fs::path> files;
  std::set<fs::path> shown;
  const fs::path untitled = standardizedPath(untitledFolder);
  for (const std::string& path : kept) {
    if (standardizedPath(path).parent_path() == untitled) continue;
    // One card per file, however it was reached (a linked folder, its real path).
    if (!shown.insert(resolvedPath(path)).second) continue;
    files.emplace_back(path);
    if (files.size() == 6) break;
  }
  return files;
}

std::string placeOf(const fs::path& file) {
  const fs::path folder = standardizedPath(file).parent_path();
  const auto root = Workspace::gitRoot(folder);
  if (!root) return folder.filename().string();
  const Workspace workspace(*root);
  const std::string name = workspace.name();
  const auto relative = workspace.relativePath(folder / "x");
  if (!relative) return name;
  const fs::path below = fs::path(*relative).parent_path();
  return below.empty() ? name : name + " · " + below.generic_string();
}

std::vector<std::pair<std::size_t, std::size_t>> gridRows(std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  for (std::size_t first = 0; first < count; first += cardsPerRow)
    rows.emplace_back(first, std::min(cardsPerRow, count - first));
  return rows;
}

std::vector<StatusButton> statusButtons(const StartStatus& status) {
  std::vector<StatusButton> buttons;
  for (const std::string& name : status.connected) buttons.push_back({StatusButton::Kind::connected, name, false});
  for (std::size_t i = 0; i < status.offers.size(); ++i)
    buttons.push_back({StatusButton::Kind::offer, status.offers[i], i == 0});
  return buttons;
}

namespace {

// Return or the keypad's Enter, with no modifier but the keypad's.
bool isReturn(const QKeyEvent& event) {
  return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
         (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// MARK: - Small views

// A label that shows its plain text elided to its width, with the full text as its tooltip.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const QString& text, Qt::TextElideMode mode) : full_(text), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setToolTip(Qt::convertFromPlainText(text));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setText(text);
  }
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(full_, mode_, width()));
  }

 private:
  QString full_;
  Qt::TextElideMode mode_;
};

// The card's rounded frame: the thumbnail inset 6 points and scaled down only, or the dashed
// placeholder symbol. Its colours follow the theme each time it paints.
class CardFrame : public QWidget {
 public:
  CardFrame(const std::optional<QImage>& image, QWidget* parent) : QWidget(parent), image_(image) {}
  void show(const std::optional<QImage>& image, bool pending) {
    image_ = image;
    pending_ = pending;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(outline, palette().color(QPalette::Base));
    painter.setClipPath(outline);
    if (image_) {
      const QRectF area = QRectF(rect()).adjusted(6, 6, -6, -6);
      QSizeF size = image_->deviceIndependentSize();
      size.scale(size.boundedTo(area.size()), Qt::KeepAspectRatio);
      QRectF target(QPointF(), size);
      target.moveCenter(area.center());
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, *image_);
    } else if (!pending_) {
      const qreal side = Symbols::side(30);
      Symbols::paint(painter, "rectangle.dashed", QRectF(QPointF(), QSizeF(side, side)).translated(
                                                      rect().center().x() - side / 2, rect().center().y() - side / 2),
                     theme.tertiary);
    }
    painter.setClipping(false);
    painter.setPen(QPen(theme.separator, 1));
    painter.drawPath(outline);
    // The focus ring of the card, when Tab brought it there.
    if (parentWidget() && parentWidget()->hasFocus()) {
      QPainterPath ring;
      ring.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
      painter.setPen(QPen(theme.accent, 3));
      painter.drawPath(ring);
    }
  }

 private:
  std::optional<QImage> image_;
  bool pending_ = false;
};

// The full-width line between the header and the scrolling part, in the theme's separator colour.
class Separator : public QWidget {
 public:
  Separator() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::current().separator); }
};

// The application's icon: the one set on the application, else the one installed in the icon theme
// under the desktop entry's name; where neither exists, IconView draws a stand-in so the header
// never shows a hole.
QIcon applicationIcon() {
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QIcon::fromTheme("com.morrowvale.quillmere");
  return icon;
}

QColor wordmarkBlue(bool dark) { return dark ? QColor(108, 182, 255) : QColor(46, 102, 218); }

// The icon at 46 × 46 points in a container 46 × 0.8046875 wide, its leading edge half the
// difference to the left of the container's, so the wordmark sits close to the icon's artwork.
class IconView : public QWidget {
 public:
  IconView() { setFixedSize(37, 46); }  // 37.015625 rounded to whole points

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF target(-4.4921875, 0, 46, 46);
    const QIcon icon = applicationIcon();
    if (!icon.isNull()) {
      icon.paint(&painter, target.toAlignedRect());
      return;
    }
    QPainterPath tile;
    tile.addRoundedRect(target.adjusted(4, 4, -4, -4), 9, 9);
    painter.fillPath(tile, wordmarkBlue(Theme::current().dark));
    QFont font = systemFont(24, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(target, Qt::AlignCenter, "Q");
  }
};

// The wordmark font, made once per process: Avenir Next Demi Bold at 29 points where installed,
// else the system font at 28 points, semibold.
const QFont& wordmarkFont() {
  static const QFont font = [] {
    QFont made = QFontDatabase::hasFamily("Avenir Next") && QFontDatabase::styles("Avenir Next").contains("Demi Bold")
                     ? QFontDatabase::font("Avenir Next", "Demi Bold", 29)
                     : systemFont(28, QFont::DemiBold);
    made.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return made;
  }();
  return font;
}

QLabel* wordmark() {
  const Theme& theme = Theme::current();
  auto* label = new QLabel;
  label->setTextFormat(Qt::RichText);
  label->setFont(wordmarkFont());
  label->setText(QString("<span style=\"color:%1\">Quill</span><span style=\"color:%2\">mere</span>")
                     .arg(theme.label.name(QColor::HexArgb), wordmarkBlue(theme.dark).name()));
  label->setAccessibleName("Quillmere");
  return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  // Inside a button a label would take the button's text role and paint in that colour instead.
  label->setForegroundRole(QPalette::WindowText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

QLabel* heading(const QString& text) {
  return plainLabel(text, systemFont(11, QFont::DemiBold), Theme::current().secondary);
}

// Cards in rows of three, each row aligned at its top.
QWidget* grid(const std::vector<FileCard*>& cards) {
  auto* widget = new QWidget;
  auto* rows = new QVBoxLayout(widget);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(18);
  for (const auto& [first, count] : gridRows(cards.size())) {
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    for (std::size_t i = first; i < first + count; ++i) row->addWidget(cards[i], 0, Qt::AlignTop);
    row->addStretch();
    rows->addLayout(row);
  }
  return widget;
}

QPushButton* beginButton(const QString& title, std::string_view symbol) {
  auto* button = new QPushButton(Symbols::icon(symbol, Theme::current().label), title);
  button->setIconSize(QSize(18, 18));
  button->setMinimumHeight(32);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// Two plain labels inside a flat button paint it, so the name is never read as markup.
QPushButton* connectedStatusButton(const std::string& name) {
  const Theme& theme = Theme::current();
  auto* button = new QPushButton;
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  const QString text = QString::fromStdString(name) + " connected";
  button->setAccessibleName("● " + text);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(0);
  for (QLabel* label : {plainLabel("● ", systemFont(10), theme.green), plainLabel(text, systemFont(13), theme.secondary)}) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label);
  }
  button->setMinimumSize(layout->sizeHint());
  return button;
}

namespace {

QPushButton* offerButton(const StatusButton& offer) {
  const Theme& theme = Theme::current();
  auto* button = new QPushButton(plainActionText(QString::fromStdString(offer.text)));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  if (offer.sparkles) button->setIcon(Symbols::icon("sparkles", theme.accent));
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, theme.accent);
  button->setPalette(palette);
  return button;
}

// A card is a button to assistive technology: its press opens the file as a click does.
class FileCardAccessible : public QAccessibleWidget {
 public:
  explicit FileCardAccessible(FileCard* card) : QAccessibleWidget(card, QAccessible::Button) {}
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    auto* card = static_cast<FileCard*>(widget());
    if (name == pressAction() && card->onOpen) card->onOpen();
  }
};

QAccessibleInterface* fileCardAccessible(const QString&, QObject* object) {
  if (auto* card = qobject_cast<FileCard*>(object)) return new FileCardAccessible(card);
  return nullptr;
}

}  // namespace

// MARK: - FileCard

FileCard::FileCard(std::optional<QImage> image, const QString& name, const QString& detail, QSizeF size,
                   QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
  const Theme& theme = Theme::current();
  setFixedWidth(qRound(size.width()));
  // Before anything asks for the card's interface (naming it does), or a generic one is kept.
  static const bool accessible = (QAccessible::installFactory(fileCardAccessible), true);
  (void)accessible;
  setAccessibleName(name);
  setCursor(Qt::PointingHandCursor);
  // Tab reaches the card as it does the buttons; Return or Space then opens it.
  setFocusPolicy(Qt::StrongFocus);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* frame = new CardFrame(image_, this);
  frame->setFixedSize(qRound(size.width()), qRound(size.height()));
  frame_ = frame;
  layout->addWidget(frame);
  layout->addSpacing(8);
  auto* nameLabel = new ElidedLabel(name, Qt::ElideRight);
  nameLabel->setObjectName("name");
  nameLabel->setFont(systemFont(13, QFont::Medium));
  auto* detailLabel = new ElidedLabel(detail, Qt::ElideMiddle);
  detailLabel->setObjectName("detail");
  detailLabel->setFont(systemFont(11));
  QPalette palette = detailLabel->palette();
  palette.setColor(QPalette::WindowText, theme.secondary);
  detailLabel->setPalette(palette);
  for (QLabel* label : {static_cast<QLabel*>(nameLabel), static_cast<QLabel*>(detailLabel)}) {
    label->setContentsMargins(2, 0, 0, 0);
    label->setFixedHeight(label->fontMetrics().height());
  }
  layout->addWidget(nameLabel);
  layout->addSpacing(2);
  layout->addWidget(detailLabel);

  discard_ = new QToolButton(this);
  discard_->setAutoRaise(true);
  discard_->setIcon(Symbols::icon("xmark.circle.fill", theme.secondary));
  discard_->setIconSize(QSize(16, 16));
  discard_->setFixedSize(20, 20);
  discard_->setAccessibleName("Discard");
  discard_->setToolTip("Discard this unsaved canvas");
  discard_->move(qRound(size.width()) - 6 - discard_->width(), 6);
  discard_->hide();
  connect(discard_, &QToolButton::clicked, this, [this] {
    if (onDiscard) onDiscard();
  });
}

void FileCard::setPending() {
  pending_ = true;
  image_.reset();
  static_cast<CardFrame*>(frame_)->show(image_, true);
}

void FileCard::setImage(std::optional<QImage> image) {
  pending_ = false;
  image_ = std::move(image);
  static_cast<CardFrame*>(frame_)->show(image_, false);
}

void FileCard::setDiscardable(bool discardable) {
  discard_->setVisible(discardable);
  discard_->raise();
}

void FileCard::mousePressEvent(QMouseEvent* event) { event->accept(); }

void FileCard::keyPressEvent(QKeyEvent* event) {
  const bool space = event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
  // A key its discard button passed on is the window's to answer.
  if (!hasFocus() || (!isReturn(*event) && !space)) return QWidget::keyPressEvent(event);
  event->accept();
  if (!event->isAutoRepeat() && onOpen) onOpen();
}

void FileCard::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  frame_->update();
}

void FileCard::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  frame_->update();
}

void FileCard::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // A press released outside the card opens nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen) onOpen();
}

// MARK: - The controller

StartWindowController::StartWindowController(StartActions& projects, QObject* parent)
    : QObject(parent), projects_(projects), window_(std::make_unique<QMainWindow>()) {
  window_->setObjectName("StartWindow");
  window_->setWindowTitle("Quillmere");
  window_->resize(780, 580);
  window_->setMinimumSize(640, 420);

  auto* root = new QWidget;
  auto* stack = new QVBoxLayout(root);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* headerView = new QWidget;
  header_ = new QVBoxLayout(headerView);
  header_->setContentsMargins(32, 14, 32, 14);
  header_->setSpacing(14);
  stack->addWidget(headerView);
  stack->addWidget(new Separator);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* page = new QWidget;
  auto* pageStack = new QVBoxLayout(page);
  pageStack->setContentsMargins(0, 0, 0, 0);
  content_ = new QVBoxLayout;
  content_->setContentsMargins(32, 18, 32, 28);
  content_->setSpacing(14);
  pageStack->addLayout(content_);
  pageStack->addStretch();  // the content starts at the top
  scroll->setWidget(page);
  stack->addWidget(scroll, 1);
  window_->setCentralWidget(root);

  // Centred, unless a saved frame wins.
  if (const auto frame = storedWindowFrame(autosaveName); !frame || !window_->restoreGeometry(*frame)) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect centred(QPoint(), window_->size());
      centred.moveCenter(screen->availableGeometry().center());
      window_->move(centred.topLeft());
    }
  }
  window_->installEventFilter(this);
  maker_.onMade = [this](const ThumbnailMaker::Made& made) { thumbnailMade(made); };
}

StartWindowController::~StartWindowController() = default;

bool StartWindowController::eventFilter(QObject* watched, QEvent* event) {
  // Taken here, written on another thread: the preferences' write waits for the disk's flush.
  if (watched == window_.get() && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
    projects_.writeAside([frame = window_->saveGeometry()] { storeWindowFrame(autosaveName, frame); });
  // A Return no control took: a focused button is pressed, as Space presses it; anywhere else it
  // begins a new canvas. Cards open on Return themselves.
  if (watched == window_.get() && event->type() == QEvent::KeyPress && isReturn(*static_cast<QKeyEvent*>(event))) {
    auto* button = qobject_cast<QAbstractButton*>(window_->focusWidget());
    if (button && button->isVisible() && button->isEnabled()) button->click();
    else newCanvas();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void StartWindowController::rebuild() {
  clearLayout(header_);
  clearLayout(content_);
  waiting_.clear();

  // Title row: icon and wordmark.
  auto* title = new QHBoxLayout;
  title->setSpacing(10);
  title->addWidget(new IconView, 0, Qt::AlignVCenter);
  title->addWidget(wordmark(), 0, Qt::AlignVCenter);
  title->addStretch();
  header_->addLayout(title);

  // The buttons that begin.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  QPushButton* newCanvas = beginButton("New Empty Canvas", "plus.rectangle");
  newCanvas->setDefault(true);
  QPushButton* openFile = beginButton("Open…", "folder");
  QPushButton* openFolder = beginButton("Open Folder…", "folder.badge.gearshape");
  connect(newCanvas, &QPushButton::clicked, this, &StartWindowController::newCanvas);
  connect(openFile, &QPushButton::clicked, this, &StartWindowController::openFile);
  connect(openFolder, &QPushButton::clicked, this, &StartWindowController::openFolder);
  for (QPushButton* button : {newCanvas, openFile, openFolder}) buttons->addWidget(button);
  buttons->addStretch();
  header_->addLayout(buttons);

  header_->addWidget(connectionStatus());

  // UNSAVED: the canvases that hold something, newest first. One still being closed may be about to
  // be discarded: it is looked at once its close ended.
  std::vector<FileCard*> unsaved;
  for (const UntitledCanvases::Entry& entry : UntitledCanvases::all(UntitledCanvases::directory())) {
    if (projects_.isClosing(entry.url)) {
      rebuildLater();
      continue;
    }
    if (UntitledCanvases::isEmpty(entry.url)) continue;
    unsaved.push_back(card(entry.url, entry.name, "Not saved · " + editedPhrase(entry.modified), true));
  }
  if (!unsaved.empty()) {
    content_->addWidget(heading("UNSAVED"));
    QWidget* cards = grid(unsaved);
    cards->layout()->setContentsMargins(0, 0, 0, 26 - content_->spacing());
    content_->addWidget(cards);
  }

  // RECENT.
  content_->addWidget(heading("RECENT"));
  std::vector<FileCard*> recent;
  if (const auto preferences = ProjectDirectory::defaults()) {
    for (const fs::path& file : startRecentFiles(*preferences, UntitledCanvases::directory())) {
      const QString detail =
          QString::fromStdString(placeOf(file)) + " · " + editedPhrase(fileModified(file));
      recent.push_back(card(file, file.stem().string(), detail, false));
    }
  }
  if (recent.empty())
    content_->addWidget(plainLabel("Files you open will appear here.", systemFont(13), Theme::current().secondary));
  else
    content_->addWidget(grid(recent));
}

QWidget* StartWindowController::connectionStatus() {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  for (const StatusButton& status : statusButtons(ConnectAssistantsController::startStatus())) {
    QPushButton* button =
        status.kind == StatusButton::Kind::connected ? connectedStatusButton(status.text) : offerButton(status);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &StartWindowController::connectAssistants);
    layout->addWidget(button);
  }
  layout->addStretch();
  return line;
}

FileCard* StartWindowController::card(const fs::path& url, const std::string& name, const QString& detail,
                                      bool discardable) {
  auto* card = new FileCard(std::nullopt, QString::fromStdString(name), detail, QSizeF(thumbnailWidth, thumbnailHeight));
  giveThumbnail(*card, url);
  card->onOpen = [self = QPointer(this), url] {
    if (self) self->projects_.open(url, true);
  };
  if (discardable) {
    card->onDiscard = [self = QPointer(this), url, name] {
      if (self) self->confirmDiscard(url, name);
    };
    card->setDiscardable(true);
  }
  return card;
}

void StartWindowController::rebuildLater() {
  if (std::exchange(rebuildAfterClosing_, true)) return;
  projects_.afterClosing([self = QPointer(this)] {
    if (!self) return;
    self->rebuildAfterClosing_ = false;
    if (self->window_->isVisible()) self->rebuild();
  });
}

void StartWindowController::giveThumbnail(FileCard& card, const fs::path& url) {
  // Read once its connection is gone, by the rebuild that follows the close.
  if (projects_.isClosing(url)) {
    card.setPending();
    rebuildLater();
    return;
  }
  // The picture is drawn in the theme's colours, so each appearance keeps its own.
  const Theme& theme = Theme::current();
  const std::string key = (theme.dark ? "dark:" : "light:") + url.string();
  const auto cached = thumbnails_.find(key);
  if (cached != thumbnails_.end() && cached->second.modified == fileModified(url)) {
    card.setImage(cached->second.image);
    return;
  }
  // A file changed since its picture was made shows that picture until the new one arrives.
  if (cached != thumbnails_.end()) card.setImage(cached->second.image);
  else card.setPending();
  waiting_[key].emplace_back(&card);
  maker_.request(url, key, window_ ? window_->devicePixelRatioF() : 2, theme);
}

void StartWindowController::thumbnailMade(const ThumbnailMaker::Made& made) {
  thumbnails_[made.key] = Thumbnail{made.modified, made.image};
  const auto waiting = waiting_.find(made.key);
  if (waiting == waiting_.end()) return;
  for (const QPointer<FileCard>& card : waiting->second)
    if (card) card->setImage(made.image);
  waiting_.erase(waiting);
}

void StartWindowController::confirmDiscard(const fs::path& url, const std::string& name) {
  if (!window_) return;
  Dialogs::Alert alert{"Discard “" + QString::fromStdString(name) + "”?",
                       "It was never saved, so it can't be brought back.",
                       {"Discard", "Cancel"},
                       0};
  projects_.dialogs().alert(window_.get(), alert, [self = QPointer(this), url](int button) {
    if (!self || button != 0) return;
    // The open canvas goes first, so nothing writes to the file once it is gone; its window closes
    // with it, as when the project is closed, rather than stay on screen empty.
    if (const ProjectSession* session = self->projects_.session();
        session && standardizedPath(session->url()) == standardizedPath(url))
      self->projects_.closeCurrentWithWindow();
    ProjectStore::removeFiles(url);
    self->rebuild();
  });
}

void StartWindowController::newCanvas() { projects_.newCanvas(); }

void StartWindowController::openFile() { projects_.openProject(window_.get()); }

void StartWindowController::openFolder() { projects_.openFolder(window_.get()); }

void StartWindowController::connectAssistants() { projects_.showConnectAssistants(); }

}  // namespace quillmere
