#include "Export/ExportSheet.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cmath>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Export/ExportPlan.hpp"
#include "Labels/ExportBounds.hpp"
#include "Model/SceneGraphExport.hpp"
#include "Operations/GraphOperation.hpp"
#include "System/Dialogs.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

/// The wait cursor over every window while a large picture is drawn and encoded on the main
/// thread, which answers no events meanwhile. It never dispatches events to show itself sooner:
/// a dispatch here could close and delete the sheet or the save panel whose handler is running.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// ---- Preview ----

ExportPreview::ExportPreview(QWidget* parent) : QWidget(parent) {
  setFixedSize(static_cast<int>(ExportPlan::previewWidth), static_cast<int>(ExportPlan::previewHeight));
}

void ExportPreview::setPicture(std::optional<QImage> image, Size aspect, bool transparent) {
  image_ = std::move(image);
  aspect_ = aspect;
  isTransparent_ = transparent;
  update();
}

void ExportPreview::drawCheckerboard(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  painter.fillRect(rect, QColor::fromRgbF(0.94f, 0.94f, 0.94f));
  const QColor square = QColor::fromRgbF(0.82f, 0.82f, 0.82f);
  int row = 0;
  for (double y = rect.top(); y < rect.bottom(); y += 8, ++row) {
    for (double x = rect.left() + (row % 2 ? 8 : 0); x < rect.right(); x += 16)
      painter.fillRect(QRectF(x, y, 8, 8), square);
  }
  painter.restore();
}

void ExportPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = Theme::current();
  QColor well = theme.label;
  well.setAlphaF(0.05f);  // the quaternary fill
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(rounded, well);
  if (!image_ || image_->isNull()) return;
  const QRectF target = ExportPlan::previewTarget(QRectF(rect()), aspect_);
  if (target.isEmpty()) return;
  if (isTransparent_) drawCheckerboard(painter, target);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, *image_);
  painter.setPen(QPen(theme.separator, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
}

// ---- Sheet ----

namespace {

std::optional<QImage> renderedImage(const SceneGraph& graph, double scale, PNGExporter::Background background,
                                    const ColourSettings& colours) {
  return PNGExporter::image(graph, scale, background, colours, Theme::current());
}

// The folder of the last file exported in this run of the application.
std::optional<fs::path> lastExportFolder;

/// The projects folder, made when missing: a panel asked to start in a folder that does not exist
/// starts in the program's working folder instead.
fs::path projectsFolder() {
  const fs::path folder = ProjectDirectory::standard();
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

void defaultSavePanel(QWidget* sheet, const QString& proposedName, const fs::path& folder,
                      std::function<void(std::optional<fs::path>)> done) {
  auto* panel = new QFileDialog(sheet);
  panel->setDirectory(QString::fromStdString(folder.string()));
  panel->setAttribute(Qt::WA_DeleteOnClose);
  panel->setAcceptMode(QFileDialog::AcceptSave);
  panel->setFileMode(QFileDialog::AnyFile);
  panel->setNameFilter(QObject::tr("PNG images (*.png)"));
  panel->setDefaultSuffix("png");
  panel->selectFile(proposedName);
  // `finished` runs inside the panel's done(), which goes on using the panel after it: the
  // answer is handed on from the event loop, where writing and ending the sheet (the panel's
  // parent) deletes nothing still on the stack. A sheet gone by then gets no answer.
  const QPointer<QWidget> owner(sheet);
  QObject::connect(panel, &QFileDialog::finished, panel, [panel, owner, done = std::move(done)](int result) {
    const QStringList files = panel->selectedFiles();
    std::optional<fs::path> chosen;
    if (result == QDialog::Accepted && !files.isEmpty()) chosen = fs::path(files.front().toStdString());
    if (!owner) return;
    QMetaObject::invokeMethod(
        owner.data(),
        [owner, done, chosen] {
          if (owner) done(chosen);
        },
        Qt::QueuedConnection);
  });
  panel->open();  // window-modal on the export sheet
}

QHBoxLayout* labelled(const QString& title, QWidget* control) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->addWidget(new QLabel(title));
  row->addWidget(control);
  return row;
}

}  // namespace

ExportSheet::ExportSheet(SceneGraph graph, const std::set<NodeID>& selection, QString baseName,
                         ColourSettings colours, Dialogs& dialogs, QWidget* window)
    : QDialog(window),
      makeImage(renderedImage),
      savePanel(defaultSavePanel),
      graph_(std::move(graph)),
      colours_(colours),
      baseName_(std::move(baseName)),
      dialogs_(dialogs) {
  for (const NodeID& id : selection)
    if (graph_.nodes().contains(id)) selection_.insert(id);
  setWindowTitle("Export PNG");
  build();
  refresh();
}

ExportSheet* ExportSheet::present(SceneGraph graph, const std::set<NodeID>& selection, QString baseName,
                                  ColourSettings colours, Dialogs& dialogs, QWidget* window) {
  auto* sheet = new ExportSheet(std::move(graph), selection, std::move(baseName), colours, dialogs, window);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
  return sheet;
}

void ExportSheet::build() {
  // The preview's fixed area and the rows under it need a little more than 500 points; the
  // layout's minimum then sets the height, so nothing is cut.
  resize(560, 500);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 16, 20, 16);
  stack->setSpacing(0);

  auto* title = new QLabel("Export PNG");
  title->setFont(systemFont(13, QFont::DemiBold));
  stack->addWidget(title, 0, Qt::AlignLeft);
  stack->addSpacing(12);

  preview_ = new ExportPreview;
  stack->addWidget(preview_, 0, Qt::AlignLeft);
  stack->addSpacing(12);

  // The scope: two exclusive checkable buttons standing in for a segmented control.
  selectionButton_ = new QPushButton(ExportPlan::selectionTitle(static_cast<int>(selection_.size())));
  wholeButton_ = new QPushButton("Whole Canvas");
  auto* scope = new QButtonGroup(this);
  auto* scopeRow = new QHBoxLayout;
  scopeRow->setSpacing(0);
  for (QPushButton* button : {selectionButton_, wholeButton_}) {
    button->setCheckable(true);
    button->setAutoDefault(false);
    scope->addButton(button);
    scopeRow->addWidget(button);
  }
  scopeRow->addStretch(1);
  selectionButton_->setEnabled(!selection_.empty());
  (selection_.empty() ? wholeButton_ : selectionButton_)->setChecked(true);
  stack->addLayout(scopeRow);
  stack->addSpacing(12);

  background_ = new QComboBox;
  for (const auto background : PNGExporter::allBackgrounds)
    background_->addItem(PNGExporter::title(background), QString::fromStdString(PNGExporter::rawValue(background)));
  const int remembered =
      background_->findData(QString::fromStdString(PNGExporter::rawValue(PNGExporter::remembered())));
  background_->setCurrentIndex(std::max(remembered, 0));
  size_ = new QComboBox;
  for (const int scale : ExportPlan::scales) size_->addItem(QString::number(scale) + "×", scale);
  size_->setCurrentIndex(size_->findData(ExportPlan::initialScale));
  auto* options = new QHBoxLayout;
  options->setSpacing(20);
  options->addLayout(labelled("Background", background_));
  options->addLayout(labelled("Size", size_));
  options->addStretch(1);
  stack->addLayout(options);
  stack->addSpacing(6);

  info_ = new QLabel;
  info_->setTextFormat(Qt::PlainText);
  info_->setFont(systemFont(11));
  QPalette infoPalette = info_->palette();
  infoPalette.setColor(QPalette::WindowText, Theme::current().secondary);
  info_->setPalette(infoPalette);
  stack->addWidget(info_);
  stack->addSpacing(16);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancelButton_ = new QPushButton("Cancel");
  copyButton_ = new QPushButton("Copy");
  saveButton_ = new QPushButton("Save…");
  for (QPushButton* button : {cancelButton_, copyButton_, saveButton_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  saveButton_->setDefault(true);  // Return; Escape rejects the dialog, as Cancel does
  stack->addLayout(buttons);
  stack->addStretch(1);

  connect(scope, &QButtonGroup::buttonClicked, this, [this] { changed(); });
  connect(background_, &QComboBox::currentIndexChanged, this, [this] { changed(); });
  connect(size_, &QComboBox::currentIndexChanged, this, [this] { changed(); });
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(copyButton_, &QPushButton::clicked, this, &ExportSheet::copyImage);
  connect(saveButton_, &QPushButton::clicked, this, &ExportSheet::save);
}

bool ExportSheet::exportsSelection() const { return selectionButton_->isChecked() && !selection_.empty(); }

SceneGraph ExportSheet::exportedGraph() const {
  if (!exportsSelection()) return graph_;
  // The selection goes without the legend: a node coloured only through its category comes out
  // uncoloured, as one without a category would.
  SceneGraph selected = keeping(graph_, selection_);
  if (!selected.categories().empty()) selected.apply(GraphOperation::setCategories(selected.categories(), {}));
  return selected;
}

PNGExporter::Background ExportSheet::chosenBackground() const {
  return ExportPlan::background(background_->currentData());
}

int ExportSheet::chosenScale() const {
  const QVariant data = size_->currentData();
  return data.isValid() ? data.toInt() : ExportPlan::initialScale;
}

void ExportSheet::changed() {
  PNGExporter::setRemembered(chosenBackground());
  refresh();
}

void ExportSheet::refresh() {
  const SceneGraph graph = exportedGraph();
  const Rect bounds = exportBounds(graph);
  if (bounds.isEmpty()) return;  // the info line and the preview keep what they show
  const int chosen = chosenScale();
  info_->setText(ExportPlan::info(bounds.size, chosen));
  const double scale = ExportPlan::previewScale(bounds.size, devicePixelRatioF(), ExportPlan::scale(bounds.size, chosen));
  const auto background = chosenBackground();
  preview_->setPicture(makeImage(graph, scale, background, colours_), bounds.size,
                       background == PNGExporter::Background::transparent);
}

std::optional<QByteArray> ExportSheet::pngData() const {
  const SceneGraph graph = exportedGraph();
  const Rect bounds = exportBounds(graph);
  if (bounds.isEmpty()) return std::nullopt;
  const double scale = ExportPlan::scale(bounds.size, chosenScale());
  const WaitCursor waiting;
  const auto image = makeImage(graph, scale, chosenBackground(), colours_);
  return image ? PNGExporter::png(*image, scale) : std::nullopt;
}

void ExportSheet::alertImageFailed() {
  dialogs_.alert(this,
                 {"The image could not be made.",
                  "It may be too large, or there is not enough memory. Try a smaller size or the selection.", {}},
                 nullptr);
}

void ExportSheet::copyImage() {
  const auto data = pngData();
  if (!data) {
    alertImageFailed();
    return;
  }
  auto* mime = new QMimeData;
  mime->setData("image/png", *data);
  QApplication::clipboard()->setMimeData(mime);  // replaces whatever was there
  accept();
}

void ExportSheet::save() {
  const QString proposed = ExportPlan::proposedName(baseName_, exportsSelection());
  const fs::path folder = ExportPlan::saveFolder(lastExportFolder, projectsFolder());
  savePanel(this, proposed, folder, [self = QPointer(this)](std::optional<fs::path> chosen) {
    if (!self || !chosen) return;  // a cancelled panel leaves the sheet open
    const auto data = self->pngData();
    if (!data) {
      self->alertImageFailed();
      return;
    }
    self->write(*chosen, *data);
  });
}

void ExportSheet::write(const fs::path& path, const QByteArray& data) {
  const QString name = QString::fromStdString(path.string());
  QSaveFile file(name);
  const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
  if (!written) {
    const QString shown = QString::fromStdString(path.filename().string());
    dialogs_.alert(this, {"The file “" + shown + "” couldn’t be saved.", file.errorString(), {}}, nullptr);
    return;
  }
  lastExportFolder = path.parent_path();
  accept();
}

}  // namespace quillmere
