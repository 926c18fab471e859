// The narrow bar at the canvas window's left edge: one symbol button per sidebar tab (Files above
// Versions) with an accent marker beside the tab the sidebar shows, a dot on Files when an assistant
// changed a file the user has not opened, and a keyboard button at the bottom for the shortcut
// hints. The strip decides nothing: it reports clicks, and its owner tells it what to mark.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "Shared/SymbolButton.hpp"
#include "Window/SidebarTab.hpp"

namespace quillmere {

/// How a tab button looks: its symbol's colour and whether its marker shows.
struct StripTabLook {
  ColourRole tint;
  bool marked;
  friend bool operator==(const StripTabLook&, const StripTabLook&) = default;
};

/// The look of `tab`'s button while `selected` is marked (none while the sidebar is collapsed).
StripTabLook stripTabLook(SidebarTab tab, std::optional<SidebarTab> selected);

/// The keyboard button's colour: the label colour while the hints show, else the secondary one.
ColourRole shortcutsTint(bool shown);

class ActivityStrip : public QWidget {
  Q_OBJECT

 public:
  /// One tab button: its tab, symbol and label (tooltip and accessible name).
  struct Item {
    SidebarTab tab;
    const char* symbol;
    const char* label;
  };
  /// The tab buttons, top to bottom.
  static constexpr Item items[] = {
      {SidebarTab::files, "doc.on.doc", "Files"},
      {SidebarTab::versions, "arrow.triangle.branch", "Versions"},
  };

  explicit ActivityStrip(QWidget* parent = nullptr);

  /// Called with the clicked tab's button, whatever is selected.
  std::function<void(SidebarTab)> onClick;
  /// Called when the keyboard button is clicked.
  std::function<void()> onToggleShortcuts;

  std::optional<SidebarTab> selected() const { return selected_; }
  /// Marks the tab's button (none marks no button) and redraws the buttons.
  void setSelected(std::optional<SidebarTab> tab);
  bool shortcutsShown() const { return shortcutsShown_; }
  /// Tints the keyboard button: label colour when shown, secondary when not.
  void setShortcutsShown(bool shown);
  bool filesBadge() const { return !badge_->isHidden(); }
  /// Shows or hides the dot on the Files button.
  void setFilesBadge(bool shown);

  /// The action of every tab button: tag 0 reports versions, tag 2 files, any other tag nothing.
  void clicked(int tag);
  /// The action of the keyboard button.
  void shortcutsClicked();

  SymbolButton* button(SidebarTab tab) const { return buttons_.at(tab); }
  SymbolButton* shortcutsButton() const { return shortcuts_; }
  /// Whether the tab's marker shows.
  bool isMarked(SidebarTab tab) const { return stripTabLook(tab, selected_).marked; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateButtons();
  void layoutChildren();

  std::optional<SidebarTab> selected_;
  bool shortcutsShown_ = true;
  std::map<SidebarTab, SymbolButton*> buttons_;
  SymbolButton* shortcuts_;
  QWidget* badge_;
};

}  // namespace quillmere
