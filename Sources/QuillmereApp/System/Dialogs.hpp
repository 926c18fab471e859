// The one seam through which the application asks the user something: alerts, text prompts and file
// panels. The Qt implementation opens window-modal QMessageBox, QDialog and QFileDialog sheets with
// open() (never a
// nested event loop) and answers through a callback; tests inject a scripted implementation that
// records each request and answers it when the test says so.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quillmere {

class Dialogs {
 public:
  struct Alert {
    /// Plain text: it may hold names taken from files.
    QString message;
    QString informativeText;
    /// The buttons from the default one on; none means a single "OK".
    QStringList buttons;
    /// The button that destroys something (drawn as such); none when no button does.
    std::optional<int> destructiveButton = std::nullopt;
    /// A warning (the default: most alerts report a failure or ask before losing something), or
    /// information for alerts that only tell or hand out details.
    enum class Icon { warning, information };
    Icon icon = Icon::warning;
    /// What the answer acts on, when it is one open project (see closeAll); null for the others.
    const void* belongsTo = nullptr;
  };

  /// A question answered with a line of text, such as a name.
  struct TextPrompt {
    /// Plain text, like an alert's.
    QString message;
    QString informativeText;
    /// What the field holds at first, and what it shows while empty.
    QString text;
    QString placeholder;
    /// The default button (Return) and the one that answers Escape.
    QString confirm;
    QString cancel;
    /// As an alert's.
    const void* belongsTo = nullptr;
  };

  struct FilePanel {
    enum class Kind { openFile, chooseFolder, saveFile };
    Kind kind = Kind::openFile;
    /// The panel's window title; empty leaves the toolkit's own.
    QString title;
    /// The accepting button's label; empty leaves the toolkit's own.
    QString prompt;
    std::filesystem::path directory;
    /// The file name proposed by a save panel, without the extension.
    QString proposedName;
  };

  virtual ~Dialogs() = default;
  // The real dialogs call `done` from the event loop once the dialog has finished, never inside
  // its own signal, so an answer may close the window the dialog hangs from.
  /// Shows the alert as a sheet on `window` or, without one, as an application-modal dialog.
  /// `done` receives the index of the chosen button, or -1 when the alert was dismissed otherwise.
  virtual void alert(QWidget* window, const Alert& alert, std::function<void(int)> done) = 0;
  /// Shows the prompt as a sheet on `window` or, without one, as an application-modal dialog, the
  /// field focused. `done` receives the field's text when confirmed, nothing otherwise.
  virtual void textPrompt(QWidget* window, const TextPrompt& prompt, std::function<void(std::optional<QString>)> done) = 0;
  /// Shows a panel for project files (or folders) as a sheet on `window`, or application-modal.
  /// `done` receives the chosen path (a save panel's ends in ".qmere"), or nothing when cancelled.
  virtual void filePanel(QWidget* window, const FilePanel& panel,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  /// Closes every alert and prompt still open whose answer belongs to `owner`, as dismissed (-1,
  /// nothing): the window left what it asked about, and an answer would act on nothing there.
  virtual void closeAll(const void* owner) = 0;
};

/// `path` with the extension ".qmere" added unless it already ends in it.
std::filesystem::path withProjectExtension(const std::filesystem::path& path);

/// How an alert keeps keys that were on their way to something else: a title typed at once after
/// the command that raised it goes on arriving after the alert appeared, and a space in it would
/// press the alert's button. For `moment` after it appears, and for as long as keys keep coming
/// within `moment` of one another, the alert takes no key.
struct KeyGuard {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  std::chrono::milliseconds moment{0};
  Clock now = [] { return std::chrono::steady_clock::now(); };
  /// The desktop's own: half a second on the steady clock.
  static KeyGuard desktop() { return {std::chrono::milliseconds(500)}; }
};

/// Whether an alert that appeared at `shown` takes a key pressed at `now`, the last key it refused
/// (if any) having come at `lastRefused`.
bool alertTakesKey(std::chrono::steady_clock::time_point shown,
                   std::optional<std::chrono::steady_clock::time_point> lastRefused,
                   std::chrono::steady_clock::time_point now, std::chrono::milliseconds moment);

/// Window-modal QMessageBox, QDialog and QFileDialog, opened with open() and deleted when they close.
class QtDialogs : public Dialogs {
 public:
  /// Alerts keep keys out as `guard` says; prompts take keys at once (a name typed right after the
  /// command belongs in their field).
  explicit QtDialogs(KeyGuard guard = {}) : guard_(std::move(guard)) {}
  void alert(QWidget* window, const Alert& alert, std::function<void(int)> done) override;
  void textPrompt(QWidget* window, const TextPrompt& prompt, std::function<void(std::optional<QString>)> done) override;
  void filePanel(QWidget* window, const FilePanel& panel,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  void closeAll(const void* owner) override;

 private:
  struct Asked {
    const void* owner;
    QPointer<QDialog> dialog;
  };
  KeyGuard guard_;
  std::vector<Asked> asked_;  // the open alerts and prompts that belong to something
  void track(const void* owner, QDialog* dialog);
};

}  // namespace quillmere
