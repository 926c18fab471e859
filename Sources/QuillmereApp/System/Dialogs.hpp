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
#include <memory>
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
    /// What the person typed that the alert holds (a title whose node went, say): shown whole below
    /// its texts, and offered by a "Copy Text" button. None when it holds nothing typed.
    std::optional<QString> typed = std::nullopt;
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
  /// An alert that holds typed text always offers "Copy Text": its own button of that name (the
  /// caller copies), else one added before its last button, which copies the text and answers -1.
  virtual void alert(QWidget* window, const Alert& alert, std::function<void(int)> done) = 0;
  /// As alert(), for an alert holding typed text whose answer acts on that text: `done` also
  /// receives the text as it stands when the alert is answered (what the person typed on while it
  /// was up completes it, see KeyGuard).
  virtual void alertHoldingText(QWidget* window, const Alert& alert, std::function<void(int, const QString&)> done);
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

/// How an alert keeps keys that were meant for something else.
///
/// An alert that appears while the person types (a printable key within `typing` before it, a text
/// editor holding the keyboard, or typed text in the alert itself) would otherwise take the rest of
/// what is typed: a space presses its default button and the letters after it act on the window
/// below. Such an alert takes no printable key or space as an answer, however long the person
/// pauses: they go into the typed text it holds (begun afresh when it held none), Backspace takes
/// the last character back, and every other key is held, except commands with Ctrl or Meta. It is
/// answered by a click, or by Return or Escape once no key has come for `typing`.
///
/// Any other alert takes no key for `moment` after it appears, nor while keys keep coming within
/// `moment` of one another: keys already on their way when it appeared were not meant for it.
struct KeyGuard {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  std::chrono::milliseconds moment{0};
  std::chrono::milliseconds typing{0};
  Clock now = [] { return std::chrono::steady_clock::now(); };
  /// The desktop's own: half a second, and a second for typing, on the steady clock.
  static KeyGuard desktop(Clock now = [] { return std::chrono::steady_clock::now(); }) {
    return {std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::move(now)};
  }
};

/// Whether an alert that appeared at `shown` takes a key pressed at `now`, the last key it refused
/// (if any) having come at `lastRefused`: the guard of an alert that did not appear while typing.
bool alertTakesKey(std::chrono::steady_clock::time_point shown,
                   std::optional<std::chrono::steady_clock::time_point> lastRefused,
                   std::chrono::steady_clock::time_point now, std::chrono::milliseconds moment);

/// Whether an alert appears while the person types: a printable key came within `typing` before
/// `now` (`lastTyped`), a text editor has the keyboard, or the alert holds typed text.
bool appearsWhileTyping(std::optional<std::chrono::steady_clock::time_point> lastTyped,
                        std::chrono::steady_clock::time_point now, std::chrono::milliseconds typing,
                        bool editorHasKeyboard, bool holdsTypedText);

/// What a key does to an alert that appeared while the person types.
enum class TypedKey {
  add,     ///< its text goes into the typed text the alert holds
  erase,   ///< the last character of that text goes
  answer,  ///< the alert takes it (Return, Escape after the quiet second)
  hold,    ///< nobody gets it
  pass,    ///< a command (Ctrl or Meta): handled as in any dialog
};
/// The effect of the key `key` with `modifiers` and `text`, `sinceLastKey` after the last key the
/// person typed (anywhere; none when none came).
TypedKey typedKeyEffect(int key, Qt::KeyboardModifiers modifiers, const QString& text,
                        std::optional<std::chrono::milliseconds> sinceLastKey, std::chrono::milliseconds typing);

/// The alert's informative text with the typed text it holds below it. Text it was given follows
/// after a line break; text typed only while it was up follows a line that says so.
QString informativeWithTyped(const QString& informative, bool givenTyped, const QString& typed);

/// Window-modal QMessageBox, QDialog and QFileDialog, opened with open() and deleted when they close.
class QtDialogs : public Dialogs {
 public:
  /// Alerts keep keys out as `guard` says; prompts take keys at once (a name typed right after the
  /// command belongs in their field).
  /// A guard with a typing time watches the keys typed anywhere in the application from now on.
  explicit QtDialogs(KeyGuard guard = {});
  ~QtDialogs() override;
  void alert(QWidget* window, const Alert& alert, std::function<void(int)> done) override;
  void alertHoldingText(QWidget* window, const Alert& alert, std::function<void(int, const QString&)> done) override;
  void textPrompt(QWidget* window, const TextPrompt& prompt, std::function<void(std::optional<QString>)> done) override;
  void filePanel(QWidget* window, const FilePanel& panel,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  void closeAll(const void* owner) override;

 private:
  struct Asked {
    const void* owner;
    QPointer<QDialog> dialog;
  };
  class TypingWatch;
  KeyGuard guard_;
  std::unique_ptr<TypingWatch> typing_;  // when the guard has a typing time
  std::vector<Asked> asked_;  // the open alerts and prompts that belong to something
  void track(const void* owner, QDialog* dialog);
};

}  // namespace quillmere
