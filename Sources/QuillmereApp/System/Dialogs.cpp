#include "System/Dialogs.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "System/KeyTexts.hpp"

namespace quillmere {

namespace fs = std::filesystem;

fs::path withProjectExtension(const fs::path& path) {
  if (path.extension() == ".qmere") return path;
  fs::path result = path;
  result += ".qmere";
  return result;
}

namespace {

// A sheet on a window, or an application-modal dialog without one; either way open() returns at
// once and the answer arrives through `finished`.
/// Hands a dialog's answer on from the event loop. `finished` is emitted inside the dialog's done(),
/// which goes on using the dialog afterwards, and an answer may close the window the dialog hangs
/// from (and with it the dialog). The answer is never dropped; callers guard what they touch.
void answerLater(std::function<void()> answer) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(answer), Qt::QueuedConnection);
}

// Set on a dialog closed for its owner: whatever button the toolkit names, it was not chosen.
constexpr char closedUnanswered[] = "closedUnanswered";

void openModal(QDialog* dialog, QWidget* window) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (window) {
    dialog->open();  // window-modal
    return;
  }
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->show();
}

/// Refuses the keys an alert should not take (alertTakesKey) on the alert and everything in it, where
/// the focus may be.
class KeyGate : public QObject {
 public:
  KeyGate(QWidget* alert, KeyGuard guard) : QObject(alert), guard_(std::move(guard)), shown_(guard_.now()) {
    alert->installEventFilter(this);
    for (QWidget* child : alert->findChildren<QWidget*>()) child->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    const auto now = guard_.now();
    // Both events of one key ask once: the first decides, the second follows it.
    if (type == QEvent::ShortcutOverride || !decided_) {
      taken_ = alertTakesKey(shown_, lastRefused_, now, guard_.moment);
      if (!taken_) lastRefused_ = now;
    }
    decided_ = type == QEvent::ShortcutOverride;
    if (taken_) return QObject::eventFilter(watched, event);
    // Accepted and dropped: no shortcut runs either.
    event->accept();
    return true;
  }

 private:
  KeyGuard guard_;
  std::chrono::steady_clock::time_point shown_;
  std::optional<std::chrono::steady_clock::time_point> lastRefused_;
  bool decided_ = false;
  bool taken_ = true;
};

bool isTextEditor(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return false;
}

/// A key the person types into the text they write: printable, no command held.
bool isTypedText(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString text = key.text();
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

QString withoutLastCharacter(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toEnd();
  const qsizetype last = finder.toPreviousBoundary();
  return last > 0 ? text.left(last) : QString();
}

/// The informative text as a label of the box shows it: plain, since it may hold names and typed text.
void setPlainInformativeText(QMessageBox& box, const QString& text) {
  box.setInformativeText(text);
  if (auto* informative = box.findChild<QLabel*>("qt_msgbox_informativelabel"))
    informative->setTextFormat(Qt::PlainText);
}

const QString copyTextTitle = QStringLiteral("Copy Text");

/// What an alert shown while the person types holds and offers: the typed text, as keys complete it,
/// and whether its Copy Text is the dialogs' own.
struct Held {
  QString informative;   // the caller's informative text
  bool given = false;    // the alert came with typed text
  QString typed;         // as it stands
  QPointer<QAbstractButton> ownCopy;  // the Copy Text the dialogs added, if any
};

/// Takes the keys of an alert that appeared while the person types (typedKeyEffect): everything
/// shown in the alert's window, wherever the focus is, including buttons added later.
class TypingGate : public QObject {
 public:
  TypingGate(QMessageBox* box, KeyGuard guard, std::optional<std::chrono::steady_clock::time_point> lastTyped,
             std::shared_ptr<Held> held)
      : QObject(box), box_(box), guard_(std::move(guard)), lastKey_(lastTyped), held_(std::move(held)) {
    qApp->installEventFilter(this);
  }
  ~TypingGate() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !box_ || widget->window() != box_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
      // A button pressed by the space clicks on its release: held keys are not released on it either.
      if (key->key() != Qt::Key_Space || key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
      event->accept();
      return true;
    }
    const auto now = guard_.now();
    // Both events of one key ask once: the first decides, the second follows it. A decision left
    // by a key whose press never came (a shortcut took it) is not another key's.
    const std::pair<int, Qt::KeyboardModifiers> pressed{key->key(), key->modifiers()};
    if (type == QEvent::ShortcutOverride || decided_ != pressed) {
      std::optional<std::chrono::milliseconds> since;
      if (lastKey_) since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastKey_);
      effect_ = typedKeyEffect(key->key(), key->modifiers(), key->text(), since, guard_.typing);
      if (effect_ != TypedKey::pass && effect_ != TypedKey::answer) lastKey_ = now;
    }
    decided_.reset();
    if (type == QEvent::ShortcutOverride) decided_ = pressed;
    if (effect_ == TypedKey::pass || effect_ == TypedKey::answer) return false;
    event->accept();
    if (type == QEvent::KeyPress) {
      if (effect_ == TypedKey::add) change(held_->typed + key->text());
      if (effect_ == TypedKey::erase) change(withoutLastCharacter(held_->typed));
    }
    return true;
  }

 private:
  void change(const QString& typed) {
    if (typed == held_->typed) return;
    held_->typed = typed;
    setPlainInformativeText(*box_, informativeWithTyped(held_->informative, held_->given, typed));
    // Text to lose now: it can be copied, whatever the alert asked.
    const QList<QAbstractButton*> buttons = box_->buttons();
    const bool offers = std::any_of(buttons.begin(), buttons.end(),
                                    [](QAbstractButton* button) { return button->text() == copyTextTitle; });
    if (!offers) held_->ownCopy = box_->addButton(copyTextTitle, QMessageBox::ActionRole);
  }

  QPointer<QMessageBox> box_;
  KeyGuard guard_;
  std::optional<std::chrono::steady_clock::time_point> lastKey_;
  std::shared_ptr<Held> held_;
  std::optional<std::pair<int, Qt::KeyboardModifiers>> decided_;  // the key a ShortcutOverride decided
  TypedKey effect_ = TypedKey::pass;
};

}  // namespace

bool alertTakesKey(std::chrono::steady_clock::time_point shown,
                   std::optional<std::chrono::steady_clock::time_point> lastRefused,
                   std::chrono::steady_clock::time_point now, std::chrono::milliseconds moment) {
  if (now - shown < moment) return false;
  return !lastRefused || now - *lastRefused >= moment;
}

bool appearsWhileTyping(std::optional<std::chrono::steady_clock::time_point> lastTyped,
                        std::chrono::steady_clock::time_point now, std::chrono::milliseconds typing,
                        bool editorHasKeyboard, bool holdsTypedText) {
  if (typing.count() <= 0) return false;
  return holdsTypedText || editorHasKeyboard || (lastTyped && now - *lastTyped < typing);
}

TypedKey typedKeyEffect(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                        std::optional<std::chrono::milliseconds> sinceLastKey, std::chrono::milliseconds typing) {
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) return TypedKey::pass;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return !sinceLastKey || *sinceLastKey >= typing ? TypedKey::answer : TypedKey::hold;
    case Qt::Key_Backspace: return TypedKey::erase;
    default: break;
  }
  const bool printable =
      !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
  return printable ? TypedKey::add : TypedKey::hold;
}

QString informativeWithTyped(const QString& informative, bool givenTyped, const QString& typed) {
  if (!givenTyped && typed.isEmpty()) return informative;
  QString shown = informative;
  if (!shown.isEmpty()) shown += QStringLiteral("\n");
  if (!givenTyped) shown += QStringLiteral("Typed while this alert was open, and not stored:\n");
  return shown + typed;
}

/// Records when the person last typed a printable key, anywhere in the application.
class QtDialogs::TypingWatch : public QObject {
 public:
  explicit TypingWatch(KeyGuard::Clock now) : now_(std::move(now)) { qApp->installEventFilter(this); }
  ~TypingWatch() override {
    if (qApp) qApp->removeEventFilter(this);
  }
  std::optional<std::chrono::steady_clock::time_point> lastTyped;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && isTypedText(*static_cast<QKeyEvent*>(event))) lastTyped = now_();
    return false;
  }

 private:
  KeyGuard::Clock now_;
};

void Dialogs::alertHoldingText(QWidget* window, const Alert& alert, std::function<void(int, const QString&)> done) {
  this->alert(window, alert, [done = std::move(done), typed = alert.typed.value_or(QString())](int button) {
    if (done) done(button, typed);
  });
}

QtDialogs::QtDialogs(KeyGuard guard) : guard_(std::move(guard)) {
  if (guard_.typing.count() > 0) typing_ = std::make_unique<TypingWatch>(guard_.now);
}

QtDialogs::~QtDialogs() = default;

void QtDialogs::alert(QWidget* window, const Alert& alert, std::function<void(int)> done) {
  alertHoldingText(window, alert, [done = std::move(done)](int button, const QString&) {
    if (done) done(button);
  });
}

void QtDialogs::alertHoldingText(QWidget* window, const Alert& alert, std::function<void(int, const QString&)> done) {
  auto* box = new QMessageBox(window);
  auto held = std::make_shared<Held>();
  held->informative = alert.informativeText;
  held->given = alert.typed.has_value();
  held->typed = alert.typed.value_or(QString());
  box->setTextFormat(Qt::PlainText);
  box->setText(alert.message);
  // The informative text follows its own format; it may name folders, so it is plain too.
  setPlainInformativeText(*box, informativeWithTyped(held->informative, held->given, held->typed));
  box->setIcon(alert.icon == Alert::Icon::information ? QMessageBox::Information : QMessageBox::Warning);
  QStringList titles = alert.buttons.isEmpty() ? QStringList{"OK"} : alert.buttons;
  // Typed text can always be copied: before the last button, which dismisses.
  std::optional<qsizetype> ownCopy;
  if (held->given && !titles.contains(copyTextTitle)) {
    ownCopy = titles.size() - 1;
    titles.insert(*ownCopy, copyTextTitle);
  }
  std::optional<int> destructive = alert.destructiveButton;
  if (ownCopy && destructive && *destructive >= *ownCopy) ++*destructive;
  auto buttons = std::make_shared<std::vector<QAbstractButton*>>();
  for (int i = 0; i < titles.size(); ++i) {
    // The first button is the default one; a later one answers Escape when it is the last.
    const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    const bool destroys = destructive == i;
    QPushButton* button =
        box->addButton(plainActionText(titles[i]), destroys ? QMessageBox::DestructiveRole : role);
    if (destroys) button->setProperty("destructive", true);
    if (i == 0) box->setDefaultButton(button);
    if (ownCopy == i) held->ownCopy = button;
    buttons->push_back(button);
  }
  if (titles.size() > 1) box->setEscapeButton(buttons->back());
  const auto now = guard_.now();
  const bool typing = typing_ && appearsWhileTyping(typing_->lastTyped, now, guard_.typing,
                                                    isTextEditor(QApplication::focusWidget()), held->given);
  if (typing)
    new TypingGate(box, guard_, typing_->lastTyped, held);
  else if (guard_.moment.count() > 0)
    new KeyGate(box, guard_);
  track(alert.belongsTo, box);
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, held, done = std::move(done)](int) {
    int chosen = -1;
    QAbstractButton* clicked = box->property(closedUnanswered).toBool() ? nullptr : box->clickedButton();
    if (clicked && clicked == held->ownCopy) {
      // The dialogs' own: the text goes where it can be pasted, and the alert was only dismissed.
      QGuiApplication::clipboard()->setText(held->typed);
      clicked = nullptr;
    }
    int index = 0;
    for (QAbstractButton* button : *buttons) {
      if (button == held->ownCopy) continue;
      if (button == clicked) chosen = index;
      ++index;
    }
    if (done) answerLater([done, chosen, typed = held->typed] { done(chosen, typed); });
  });
  openModal(box, window);
}

void QtDialogs::textPrompt(QWidget* window, const TextPrompt& prompt,
                           std::function<void(std::optional<QString>)> done) {
  auto* dialog = new QDialog(window);
  auto* layout = new QVBoxLayout(dialog);
  auto* message = new QLabel(prompt.message);
  message->setTextFormat(Qt::PlainText);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  auto* informative = new QLabel(prompt.informativeText);
  informative->setTextFormat(Qt::PlainText);
  informative->setWordWrap(true);
  auto* field = new QLineEdit(prompt.text);
  field->setObjectName("promptField");
  field->setPlaceholderText(prompt.placeholder);
  field->setFixedSize(260, 24);
  auto* buttons = new QDialogButtonBox;
  QPushButton* confirm = buttons->addButton(plainActionText(prompt.confirm), QDialogButtonBox::AcceptRole);
  buttons->addButton(plainActionText(prompt.cancel), QDialogButtonBox::RejectRole);
  confirm->setDefault(true);
  layout->addWidget(message);
  layout->addWidget(informative);
  layout->addWidget(field);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(dialog, &QDialog::finished, dialog, [field, done = std::move(done)](int result) {
    std::optional<QString> typed;
    if (result == QDialog::Accepted) typed = field->text();
    if (done) answerLater([done, typed] { done(typed); });
  });
  // The field is the dialog's focus before it shows, and the dialog takes the keyboard from the
  // window it covers, so the name typed right after the command lands in the field.
  field->setFocus();
  track(prompt.belongsTo, dialog);
  openModal(dialog, window);
  dialog->activateWindow();
  field->setFocus(Qt::ActiveWindowFocusReason);
}

void QtDialogs::filePanel(QWidget* window, const FilePanel& panel,
                          std::function<void(std::optional<fs::path>)> done) {
  auto* dialog = new QFileDialog(window);
  if (!panel.title.isEmpty()) dialog->setWindowTitle(panel.title);
  if (!panel.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, panel.prompt);
  if (!panel.directory.empty()) dialog->setDirectory(QString::fromStdString(panel.directory.string()));
  switch (panel.kind) {
    case FilePanel::Kind::openFile:
      dialog->setFileMode(QFileDialog::ExistingFile);
      dialog->setNameFilter(QObject::tr("Quillmere projects (*.qmere)"));
      break;
    case FilePanel::Kind::chooseFolder:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
      break;
    case FilePanel::Kind::saveFile:
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      dialog->setFileMode(QFileDialog::AnyFile);
      dialog->setNameFilter(QObject::tr("Quillmere projects (*.qmere)"));
      dialog->setDefaultSuffix("qmere");
      dialog->selectFile(panel.proposedName);
      break;
  }
  const bool saving = panel.kind == FilePanel::Kind::saveFile;
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, saving, done = std::move(done)](int result) {
    std::optional<fs::path> chosen;
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty()) {
      fs::path path(files.front().toStdString());
      chosen = saving ? withProjectExtension(path) : path;
    }
    if (done) answerLater([done, chosen] { done(chosen); });
  });
  openModal(dialog, window);
}

void QtDialogs::track(const void* owner, QDialog* dialog) {
  std::erase_if(asked_, [](const Asked& asked) { return !asked.dialog; });
  if (owner) asked_.push_back({owner, dialog});
}

void QtDialogs::closeAll(const void* owner) {
  if (!owner) return;
  std::vector<QPointer<QDialog>> closing;
  std::erase_if(asked_, [&](const Asked& asked) {
    if (asked.owner != owner && asked.dialog) return false;
    if (asked.dialog) closing.push_back(asked.dialog);
    return true;
  });
  for (const QPointer<QDialog>& dialog : closing) {
    if (!dialog) continue;
    dialog->setProperty(closedUnanswered, true);
    dialog->reject();
  }
}

}  // namespace quillmere
