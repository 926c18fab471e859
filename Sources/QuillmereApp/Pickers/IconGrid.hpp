// The icon grid: a search field, a hint line and a scrolling grid of checkable icon buttons by
// category, with a "None" button that takes the icon off. It shows which icon the selected nodes
// share, searches the catalogue as the user types, and reports a pick through `onPick`; it never
// changes nodes itself. Escape in the search field clears the query, then hands the keyboard back
// through `onDismissSearch`. The buttons are built once; a new query only rearranges them. What the
// grid shows (sections, rows, headers, hint, button states) is decided by plain functions.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Icons/IconCatalog.hpp"

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quillmere {

/// The search text as the grid searches it: "-" read as a space, trimmed, lower-cased.
std::string normalisedIconQuery(std::string_view text);

/// The slugs cut into rows of `perRow` (the last may be shorter).
std::vector<std::vector<std::string>> iconRows(const std::vector<std::string>& slugs, std::size_t perRow = 5);

/// The header over search results: "Nothing matches “q”", "Best 60 of 75", "1 match", "3 matches".
std::string iconSearchHeader(std::string_view query, std::size_t shown, int total);

/// A header as shown: upper case.
QString iconGridHeaderText(const std::string& header);

/// One header and the button keys under it, in rows ("" is the "None" button).
struct IconGridSection {
  std::string header;
  std::vector<std::vector<std::string>> rows;
  friend bool operator==(const IconGridSection&, const IconGridSection&) = default;
};

/// What the grid shows for a normalised query: with none, "On this node" over the "None" button
/// (when `withNone`) and every category over its icons; with one, the header of the search over
/// at most 60 results, or only the header when nothing matches.
std::vector<IconGridSection> iconGridSections(std::string_view query, const std::vector<IconCatalog::Category>& categories,
                                              const std::vector<IconCatalog::Icon>& icons, bool withNone = true);

/// The line over the grid for a selection of `selectionCount` nodes.
std::string iconGridHint(int selectionCount);

struct IconButtonState {
  bool enabled = false;
  bool on = false;
  friend bool operator==(const IconButtonState&, const IconButtonState&) = default;
};
/// The button of `key` ("" for "None"): enabled with anything selected, on when the selection shares
/// that icon (with no shared icon, "None" is on).
IconButtonState iconButtonState(std::string_view key, int selectionCount, const std::optional<std::string>& shared);

class IconGridView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxResults = 60;
  static constexpr int buttonSide = 38;
  static constexpr int pictureSide = 20;

  explicit IconGridView(QWidget* parent = nullptr);

  /// Called with the clicked button's slug, or none for "None".
  std::function<void(std::optional<std::string>)> onPick;
  /// Called when Escape is pressed in the search field.
  std::function<void()> onDismissSearch;

  /// Sets the hint and the buttons' enabled and on states for the selection.
  void update(int selectionCount, const std::optional<std::string>& shared);
  using QWidget::update;

  QLineEdit* searchField() const { return search_; }
  QLabel* hint() const { return hint_; }
  QScrollArea* scroll() const { return scroll_; }
  /// The buttons by slug, "None" under "".
  const std::map<std::string, QToolButton*>& buttons() const { return buttons_; }
  const std::string& query() const { return query_; }
  /// The header labels and rows now in the grid, top to bottom.
  const std::vector<QWidget*>& gridItems() const { return items_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildButtons();
  QToolButton* makeButton(const std::string& key, const QIcon& icon, const QString& title);
  void layoutGrid();
  void searchChanged(const QString& text);
  void cancelSearch();
  void applyColours();

  QLineEdit* search_ = nullptr;
  QLabel* hint_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* document_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
  QWidget* shelf_ = nullptr;  // the hidden parent of buttons not in the grid
  std::map<std::string, QToolButton*> buttons_;
  std::vector<QWidget*> items_;
  std::vector<QLabel*> headers_;
  std::string query_;
};

}  // namespace quillmere
