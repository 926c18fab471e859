#include "Start/StartWindowController.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <filesystem>

#include "Agent/Workspace/ProjectDirectory.hpp"
#include "Platform/Files.hpp"
#include "ProjectController.hpp"
#include "Store/UntitledCanvases.hpp"
#include "System/KeyTexts.hpp"

namespace quillmere {

namespace fs = std::filesystem;

namespace {

QLabel* heading(const QString& text) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// The recent named files that still exist, at most six, newest first.
std::vector<fs::path> recentFiles() {
  std::vector<fs::path> files;
  const auto preferences = ProjectDirectory::defaults();
  if (!preferences) return files;
  const fs::path untitled = UntitledCanvases::directory();
  for (const std::string& path : preferences->texts(ProjectDirectory::recentProjectsKey).value_or(std::vector<std::string>{})) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || UntitledCanvases::isUntitled(path, untitled)) continue;
    files.emplace_back(path);
    if (files.size() == 6) break;
  }
  return files;
}

}  // namespace

StartWindowController::StartWindowController(ProjectController& projects, QObject* parent)
    : QObject(parent), projects_(projects), window_(std::make_unique<QMainWindow>()) {
  window_->setObjectName("StartWindow");
  window_->setWindowTitle("Quillmere");
  window_->resize(780, 580);
  window_->setMinimumSize(640, 420);
  auto* scroll = new QScrollArea(window_.get());
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget;
  content_ = new QVBoxLayout(page);
  content_->setContentsMargins(32, 14, 32, 28);
  content_->setSpacing(14);
  scroll->setWidget(page);
  window_->setCentralWidget(scroll);
}

StartWindowController::~StartWindowController() = default;

namespace {

// Removes every item, hiding the widgets at once and deleting them once their events are done (a
// button may be rebuilding the window from its own click).
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

}  // namespace

void StartWindowController::rebuild() {
  clear(content_);

  auto* wordmark = new QLabel("Quillmere");
  wordmark->setTextFormat(Qt::PlainText);
  QFont font = wordmark->font();
  font.setPointSize(28);
  font.setWeight(QFont::DemiBold);
  wordmark->setFont(font);
  content_->addWidget(wordmark);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto* newCanvas = new QPushButton("New Empty Canvas");
  newCanvas->setDefault(true);
  auto* openFile = new QPushButton("Open…");
  auto* openFolder = new QPushButton("Open Folder…");
  ProjectController* projects = &projects_;
  connect(newCanvas, &QPushButton::clicked, this, [projects] { projects->newCanvas(); });
  connect(openFile, &QPushButton::clicked, this, [projects] { projects->openProject(); });
  connect(openFolder, &QPushButton::clicked, this, [projects] { projects->openFolder(); });
  for (QPushButton* button : {newCanvas, openFile, openFolder}) buttons->addWidget(button);
  buttons->addStretch();
  content_->addLayout(buttons);

  const auto fileButton = [this, projects](const QString& title, const fs::path& file) {
    auto* button = new QPushButton(plainActionText(title));
    button->setFlat(true);
    button->setStyleSheet("text-align: left");
    button->setToolTip(Qt::convertFromPlainText(QString::fromStdString(file.string())));
    connect(button, &QPushButton::clicked, this, [projects, file] { projects->open(file, true); });
    content_->addWidget(button);
  };

  bool headed = false;
  for (const UntitledCanvases::Entry& entry : UntitledCanvases::all(UntitledCanvases::directory())) {
    if (UntitledCanvases::isEmpty(entry.url)) continue;
    if (!headed) content_->addWidget(heading("UNSAVED"));
    headed = true;
    fileButton(QString::fromStdString(entry.name + " · Not saved"), entry.url);
  }

  content_->addWidget(heading("RECENT"));
  const std::vector<fs::path> recent = recentFiles();
  if (recent.empty()) {
    auto* none = new QLabel("Files you open will appear here.");
    none->setForegroundRole(QPalette::PlaceholderText);
    content_->addWidget(none);
  }
  for (const fs::path& file : recent)
    fileButton(QString::fromStdString(file.stem().string() + " · " + file.parent_path().filename().string()), file);
  content_->addStretch();
}

}  // namespace quillmere
