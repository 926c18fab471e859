// The inspector's pickers on their own, light and dark: the style picker (the default tile marked)
// over the shape picker in a colour, an uncoloured shape picker, and the icon grid browsing with a
// shared icon and searching.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Pickers/IconGrid.hpp"
#include "Pickers/ShapePicker.hpp"
#include "Pickers/StylePicker.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {

namespace {

// Swaps the application's palette for the length of a scope: the constructor copies the current
// one before replacing it, and the destructor puts that copy back, so the next scene starts from
// the palette this one found.
class PaletteOverride {
 public:
  explicit PaletteOverride(Appearance appearance) : saved_(QApplication::palette()) {
    QApplication::setPalette(Theme::standardPalette(appearance));
  }
  ~PaletteOverride() { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

void pickers(Shooter& shooter, Appearance appearance, const std::string& name) {
  // Declared before the window and so destroyed after it: the widgets are built, shown and grabbed
  // under this palette, which is withdrawn only once they are gone.
  PaletteOverride scope(appearance);
  QWidget window;
  window.resize(300, 330);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  // The labels and pickers are made without a parent. Adding them to a layout installed on the
  // window makes them its children, and the window on the stack deletes them with itself.
  const auto caption = [&](const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setFont(systemFont(11, QFont::DemiBold));
    column->addWidget(label);
  };
  caption("Style");
  // The selection wraps an empty format instead of being empty itself. It matches the first entry,
  // whose own value is also nullopt, so the default tile is the marked one.
  column->addWidget(new StylePicker({{"Default: Full", std::nullopt, NodeFormat::full},
                                     {"Outline", NodeFormat::outline, NodeFormat::outline},
                                     {"Full", NodeFormat::full, NodeFormat::full}},
                                    PaletteColour::blue, StyleSelection(std::optional<NodeFormat>())));
  caption("Shape");
  column->addWidget(new ShapePicker(NodeShape::diamond, PaletteColour::orange, NodeFormat::full));
  caption("Shape, colours hidden, a long title cut");
  auto* plain = new QWidget;
  auto* plainRow = new QHBoxLayout(plain);
  plainRow->setContentsMargins(0, 0, 0, 0);
  // Stretch 3 against 1 shares out the row: of 300 - 14 - 14 = 272 pixels, less the spacing, the
  // style picker gets roughly a quarter as far as minimum widths allow, which is what cuts its
  // long title.
  plainRow->addWidget(new ShapePicker(std::nullopt, std::nullopt, NodeFormat::outline), 3);
  plainRow->addWidget(new StylePicker({{"Default: Outline with a long name", std::nullopt, std::nullopt}},
                                      PaletteColour::red, std::nullopt), 1);
  column->addWidget(plain);
  column->addStretch(1);
  shooter.save(window, name);
}

void iconGrid(Shooter& shooter, Appearance appearance, const std::string& name, const char* query) {
  PaletteOverride scope(appearance);
  IconGridView grid;
  grid.resize(260, 520);
  // A null query stands for browsing, with "database" passed as the shared icon; with a query no
  // icon is passed.
  grid.update(2, query ? std::optional<std::string>() : std::optional<std::string>("database"));
  if (query) grid.searchField()->setText(QString::fromUtf8(query));
  shooter.save(grid, name);
}

}  // namespace

// The first string is the name a scene is selected by on the command line, the second names the
// PNG. The macro builds its variable's name from the line number, so each registration needs a
// line of its own.
QUILLMERE_SCREENSHOT("pickers-light", [](Shooter& s) { pickers(s, Appearance::light, "pickers-light"); });
QUILLMERE_SCREENSHOT("pickers-dark", [](Shooter& s) { pickers(s, Appearance::dark, "pickers-dark"); });
QUILLMERE_SCREENSHOT("icon-grid-light", [](Shooter& s) { iconGrid(s, Appearance::light, "icon-grid-light", nullptr); });
QUILLMERE_SCREENSHOT("icon-grid-dark", [](Shooter& s) { iconGrid(s, Appearance::dark, "icon-grid-dark", nullptr); });
QUILLMERE_SCREENSHOT("icon-grid-search-light",
                     [](Shooter& s) { iconGrid(s, Appearance::light, "icon-grid-search-light", "cloud"); });
QUILLMERE_SCREENSHOT("icon-grid-search-dark",
                     [](Shooter& s) { iconGrid(s, Appearance::dark, "icon-grid-search-dark", "cloud"); });

}  // namespace quillmere::screenshots
