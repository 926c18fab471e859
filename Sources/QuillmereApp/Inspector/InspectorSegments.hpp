// The inspector's segmented controls: a row of checkable tool buttons in an exclusive group, each
// showing a symbol of the in-house set or a text, with an optional count as text beside it.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QToolButton;

namespace quillmere {

class SegmentedControl : public QWidget {
  Q_OBJECT
 public:
  explicit SegmentedControl(QWidget* parent = nullptr);

  /// Appends a segment showing a symbol (or, without one, only its label).
  void addSegment(const std::optional<std::string>& symbol, const QString& label, const QString& tooltip);
  int count() const { return static_cast<int>(segments_.size()); }
  QToolButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }
  QString label(int index) const;
  void setLabel(int index, const QString& label);
  /// The checked segment; -1 for none.
  int currentIndex() const;
  /// Checks the segment without reporting it; an index outside the segments changes nothing.
  void setCurrentIndex(int index);

  /// A segment clicked by the user, by index.
  std::function<void(int)> onSelect;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  QButtonGroup* group_ = nullptr;
  std::vector<QToolButton*> segments_;
  std::vector<std::optional<std::string>> symbols_;
};

}  // namespace quillmere
