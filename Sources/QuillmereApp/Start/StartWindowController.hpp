// Start/: the start window, the connect-assistants window and the text engine's set-up.
//
// The start window, shown while no project is open: the icon and wordmark, the buttons that begin
// (a new unsaved canvas, open a file, open a folder), a line on the connected assistants, the unsaved
// canvases that hold something and up to six recent files, each as a card with a thumbnail. Every
// rebuild starts from nothing and reads the disk and the preferences at that moment; only the
// thumbnails are cached, by path and modification date, and made on a thread of their own: a card
// whose picture is being made shows an empty frame until it arrives. What the window decides lives
// in the plain functions below, tested as tables.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"
#include "Platform/Time.hpp"
#include "Shared/Commands.hpp"
#include "Start/ConnectAssistants.hpp"
#include "Start/Thumbnails.hpp"

class QMainWindow;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quillmere {

class Dialogs;
class PreferencesFile;
class ProjectSession;

/// What the start window asks of the owner of the open project.
class StartActions {
 public:
  virtual ~StartActions() = default;
  virtual Dialogs& dialogs() const = 0;
  virtual ProjectSession* session() const = 0;
  /// Opens the file; true when it is open afterwards.
  virtual bool open(const std::filesystem::path& url, bool reportErrors) = 0;
  virtual void closeCurrent() = 0;
  /// Closes the open project and its canvas window, as closing that window does.
  virtual void closeCurrentWithWindow() = 0;
  virtual void newCanvas() = 0;
  /// Asks for a project file, or a folder, with a panel hanging from `asking` (the start window).
  virtual void openProject(QWidget* asking) = 0;
  virtual void openFolder(QWidget* asking) = 0;
  virtual void showConnectAssistants() = 0;
  /// Whether the file's project is still being closed (its connection ends elsewhere).
  virtual bool isClosing(const std::filesystem::path& file) const = 0;
  /// Runs `action` once no project is being closed any more; at once when none is.
  virtual void afterClosing(std::function<void()> action) = 0;
  /// Runs `write` (of the preferences: it waits for the disk's flush) off the window's thread, after
  /// the writes and closes asked for before it; the application's end waits for it.
  virtual void writeAside(std::function<void()> write) = 0;
};

// MARK: - Decisions, as plain functions

/// Cards per grid row.
inline constexpr std::size_t cardsPerRow = 3;

/// The recent files to show: the stored `recentProjectPaths` whose files exist, in order (the kept
/// list written back only when one was dropped), without the canvases of `untitledFolder`, each file
/// once (the first of the paths that name it, through a linked folder or not), the first six. A
/// missing or non-list value counts as empty.
std::vector<std::filesystem::path> startRecentFiles(const PreferencesFile& preferences,
                                                    const std::filesystem::path& untitledFolder);

/// Where a file lives: its folder's name outside a repository; in one, the repository folder's name,
/// followed by " · " and the folder's path below the repository unless the file lies at its root.
std::string placeOf(const std::filesystem::path& file);

/// The grid's rows as (first index, count) over `count` cards, in rows of three.
std::vector<std::pair<std::size_t, std::size_t>> gridRows(std::size_t count);

/// One button of the status line.
struct StatusButton {
  enum class Kind { connected, offer };
  Kind kind = Kind::offer;
  /// The assistant's name, or the offer's text.
  std::string text;
  /// Only the first offer shows "sparkles".
  bool sparkles = false;
  friend bool operator==(const StatusButton&, const StatusButton&) = default;
};

/// The status line's buttons: one per connected assistant, then one per offer.
std::vector<StatusButton> statusButtons(const StartStatus& status);
/// The button of a connected assistant: "● " in the system green, then "<name> connected" in the
/// secondary colour.
QPushButton* connectedStatusButton(const std::string& name);

// MARK: - Views

/// The clickable card of one file: a rounded frame holding the thumbnail (or a dashed placeholder;
/// nothing while the picture is being made), the name and a one-line detail, elided, and a discard
/// button shown only for unsaved canvases. A press opens the file only when it is released inside
/// the card. The card takes the focus from Tab; Return or Space then opens it.
class FileCard : public QWidget {
  Q_OBJECT
 public:
  FileCard(std::optional<QImage> image, const QString& name, const QString& detail, QSizeF size,
           QWidget* parent = nullptr);

  /// Called when the card is clicked.
  std::function<void()> onOpen;
  /// Called by the discard button.
  std::function<void()> onDiscard;
  /// Shows or hides the discard button.
  void setDiscardable(bool discardable);
  bool hasThumbnail() const { return image_.has_value(); }
  /// Whether the card waits for its picture.
  bool isPending() const { return pending_; }
  /// Marks the picture as being made: the frame stays empty until setImage.
  void setPending();
  /// Shows the picture made, or the placeholder when there is none.
  void setImage(std::optional<QImage> image);
  QToolButton* discardButton() const { return discard_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::optional<QImage> image_;
  bool pending_ = false;
  QWidget* frame_ = nullptr;
  QToolButton* discard_ = nullptr;
};

// MARK: - The controller

class StartWindowController : public QObject, public MenuResponder {
  Q_OBJECT
 public:
  explicit StartWindowController(StartActions& projects, QObject* parent = nullptr);
  ~StartWindowController() override;

  QMainWindow* window() const { return window_.get(); }
  /// Rebuilds the whole header and content from what is on disk and in the preferences now. A file
  /// still being closed is read once its close ended (an unsaved canvas is listed then, when it holds
  /// something), and the window is rebuilt then.
  void rebuild();

  // The actions of the buttons.
  void newCanvas();
  void openFile();
  void openFolder();
  void connectAssistants();

  bool respondsTo(MenuAction) const override { return false; }
  void perform(MenuAction, const QVariant&) override {}

  /// The autosave name of the window's frame.
  static constexpr char autosaveName[] = "StartWindow";

  /// What makes the cards' pictures (tests hold or count its reads).
  ThumbnailMaker& thumbnails() { return maker_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Thumbnail {
    Date modified;
    std::optional<QImage> image;
  };

  QWidget* connectionStatus();
  FileCard* card(const std::filesystem::path& url, const std::string& name, const QString& detail, bool discardable);
  /// Gives the card its picture from the cache, or asks for it and marks the card as waiting.
  void giveThumbnail(FileCard& card, const std::filesystem::path& url);
  void thumbnailMade(const ThumbnailMaker::Made& made);
  /// Rebuilds once no project is being closed any more.
  void rebuildLater();
  void confirmDiscard(const std::filesystem::path& url, const std::string& name);

  StartActions& projects_;
  std::unique_ptr<QMainWindow> window_;
  QVBoxLayout* header_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  /// By appearance and path; replaced when the file's modification date changes.
  std::map<std::string, Thumbnail> thumbnails_;
  /// A rebuild waits for a close to end.
  bool rebuildAfterClosing_ = false;
  /// The cards shown that wait for a picture, by its key.
  std::map<std::string, std::vector<QPointer<FileCard>>> waiting_;
  ThumbnailMaker maker_;
};

}  // namespace quillmere
