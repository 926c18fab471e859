// Export/: the PNG export sheet, its plan and the exporter.
//
// The sheet in which the user exports the selection or the whole canvas as a PNG picture: scope,
// background and size, a preview with the pixel size, and Copy or Save…. The graph, selection,
// colours and base name are copied when the sheet opens, so later edits do not change it. The
// full-size picture is made only when copying or saving; one that cannot be made is said so in an
// alert and the sheet stays, as it does when the file cannot be written.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "Export/PNGExporter.hpp"
#include "Model/Graph.hpp"
#include "Model/Legend.hpp"

class QComboBox;
class QLabel;
class QPushButton;

namespace quillmere {

class Dialogs;

/// The preview: a rounded well with the picture fitted into it, a checkerboard behind a
/// transparent picture and a separator-coloured outline.
class ExportPreview : public QWidget {
  Q_OBJECT
 public:
  explicit ExportPreview(QWidget* parent = nullptr);

  const std::optional<QImage>& image() const { return image_; }
  Size aspect() const { return aspect_; }
  bool isTransparent() const { return isTransparent_; }
  /// Shows a picture of an area of `aspect` points and redraws.
  void setPicture(std::optional<QImage> image, Size aspect, bool transparent);

  /// White 0.94 with squares of white 0.82, 8 points each, every other one along a row and each
  /// odd row shifted by 8, clipped to `rect`.
  static void drawCheckerboard(QPainter& painter, const QRectF& rect);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QImage> image_;
  Size aspect_;
  bool isTransparent_ = false;
};

class ExportSheet : public QDialog {
  Q_OBJECT
 public:
  /// Makes the picture; the real one renders through PNGExporter in the current theme.
  using ImageMaker = std::function<std::optional<QImage>(const SceneGraph& graph, double scale,
                                                         PNGExporter::Background background,
                                                         const ColourSettings& colours)>;
  /// Asks where to save, as a sheet on `sheet` starting in `folder`; answers a path or nothing
  /// when cancelled. The real panel answers from the event loop after it has closed, never from
  /// inside its own signal.
  using SavePanel = std::function<void(QWidget* sheet, const QString& proposedName, const std::filesystem::path& folder,
                                       std::function<void(std::optional<std::filesystem::path>)> done)>;

  /// Keeps of `selection` only nodes present in `graph`; builds the content and updates it.
  /// Alerts go through `dialogs`, which must outlive the sheet.
  ExportSheet(SceneGraph graph, const std::set<NodeID>& selection, QString baseName, ColourSettings colours,
              Dialogs& dialogs, QWidget* window);

  /// Makes the sheet and opens it window-modal on `window`; it deletes itself when it ends.
  static ExportSheet* present(SceneGraph graph, const std::set<NodeID>& selection, QString baseName,
                              ColourSettings colours, Dialogs& dialogs, QWidget* window);

  const std::set<NodeID>& selection() const { return selection_; }
  const QString& baseName() const { return baseName_; }
  /// Whether the selection (rather than the whole canvas) is exported.
  bool exportsSelection() const;
  /// The graph the scope picks: the selection's nodes and the connections among them, without the
  /// legend; or all.
  SceneGraph exportedGraph() const;
  PNGExporter::Background chosenBackground() const;
  int chosenScale() const;
  /// The full-size PNG of the scope, made under the wait cursor; nothing when the picture or its
  /// encoding cannot be made.
  std::optional<QByteArray> pngData() const;

  /// Puts the PNG on the clipboard and ends the sheet; alerts and stays when it cannot be made.
  void copyImage();
  /// Asks for a file, then writes the PNG atomically and ends the sheet; a picture that cannot be
  /// made or a failed write alerts and keeps the sheet.
  void save();
  /// Stores the background as the remembered one and refreshes.
  void changed();

  // The controls, for the window's tests.
  ExportPreview* preview() const { return preview_; }
  QPushButton* selectionButton() const { return selectionButton_; }
  QPushButton* wholeCanvasButton() const { return wholeButton_; }
  QComboBox* backgroundMenu() const { return background_; }
  QComboBox* sizeMenu() const { return size_; }
  QLabel* info() const { return info_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* copyButton() const { return copyButton_; }
  QPushButton* saveButton() const { return saveButton_; }

  /// Replaced by tests: a picture that cannot be made, a scripted save panel.
  ImageMaker makeImage;
  SavePanel savePanel;

 private:
  void build();
  /// Info line and preview for the chosen scope, background and size.
  void refresh();
  /// Writes `data` to `path` atomically; alerts on failure.
  void write(const std::filesystem::path& path, const QByteArray& data);
  void alertImageFailed();

  SceneGraph graph_;
  ColourSettings colours_;
  std::set<NodeID> selection_;
  QString baseName_;
  Dialogs& dialogs_;
  ExportPreview* preview_ = nullptr;
  QPushButton* selectionButton_ = nullptr;
  QPushButton* wholeButton_ = nullptr;
  QComboBox* background_ = nullptr;
  QComboBox* size_ = nullptr;
  QLabel* info_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* saveButton_ = nullptr;
};

}  // namespace quillmere
