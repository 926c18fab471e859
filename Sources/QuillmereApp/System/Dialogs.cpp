#include "System/Dialogs.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>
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

}  // namespace

bool alertTakesKey(std::chrono::steady_clock::time_point shown,
                   std::optional<std::chrono::steady_clock::time_point> lastRefused,
                   std::chrono::steady_clock::time_point now, std::chrono::milliseconds moment) {
  if (now - shown < moment) return false;
  return !lastRefused || now - *lastRefused >= moment;
}

void QtDialogs::alert(QWidget* window, const Alert& alert, std::function<void(int)> done) {
  auto* box = new QMessageBox(window);
  box->setTextFormat(Qt::PlainText);
  box->setText(alert.message);
  box->setInformativeText(alert.informativeText);
  // The informative text follows its own format; it may name folders, so it is plain too.
  if (auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
    informative->setTextFormat(Qt::PlainText);
  box->setIcon(alert.icon == Alert::Icon::information ? QMessageBox::Information : QMessageBox::Warning);
  const QStringList titles = alert.buttons.isEmpty() ? QStringList{"OK"} : alert.buttons;
  auto buttons = std::make_shared<std::vector<QAbstractButton*>>();
  for (int i = 0; i < titles.size(); ++i) {
    // The first button is the default one; a later one answers Escape when it is the last.
    const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    const bool destroys = alert.destructiveButton == i;
    QPushButton* button =
        box->addButton(plainActionText(titles[i]), destroys ? QMessageBox::DestructiveRole : role);
    if (destroys) button->setProperty("destructive", true);
    if (i == 0) box->setDefaultButton(button);
    buttons->push_back(button);
  }
  if (titles.size() > 1) box->setEscapeButton(buttons->back());
  if (guard_.moment.count() > 0) new KeyGate(box, guard_);
  track(alert.belongsTo, box);
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done = std::move(done)](int) {
    int chosen = -1;
    for (std::size_t i = 0; i < buttons->size() && !box->property(closedUnanswered).toBool(); ++i) {
      if ((*buttons)[i] == box->clickedButton()) chosen = static_cast<int>(i);
    }
    if (done) answerLater([done, chosen] { done(chosen); });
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
