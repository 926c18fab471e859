// A borderless button that shows one symbol of the in-house set, tinted by a theme colour, and
// never takes the keyboard focus. The activity strip's buttons are these; PanelButton adds the
// floating panels' highlight.
#pragma once

#include <QAbstractButton>
#include <optional>
#include <string>

#include "System/KeptPicture.hpp"
#include "System/Theme.hpp"

namespace quillmere {

class SymbolButton : public QAbstractButton {
  Q_OBJECT

 public:
  /// A symbol the set lacks draws "square".
  SymbolButton(std::string symbol, qreal pointSize, QWidget* parent = nullptr);

  const std::string& symbol() const { return symbol_; }
  void setSymbol(std::string symbol);
  qreal pointSize() const { return pointSize_; }
  /// The colour the symbol is drawn in; none draws it in the label colour, untinted.
  std::optional<ColourRole> tint() const { return tint_; }
  void setTint(std::optional<ColourRole> tint);
  /// Whether the button draws an image at all (false leaves only its tooltip and label).
  bool hasImage() const { return hasImage_; }
  void setHasImage(bool hasImage);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::string symbol_;
  qreal pointSize_;
  std::optional<ColourRole> tint_;
  bool hasImage_ = true;
  KeptPicture drawn_;  // the tinted symbol
};

}  // namespace quillmere
