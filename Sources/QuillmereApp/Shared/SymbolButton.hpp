// A borderless button that shows one symbol of the in-house set, tinted by a theme colour, and
// never takes the keyboard focus. The activity strip's buttons are these; PanelButton adds the
// floating panels' highlight.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <optional>
#include <string>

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
  // The symbol as last drawn, kept while the symbol, size, scale and colour stay: buttons over the
  // canvas are painted again with every canvas frame.
  QPixmap drawn_;
  std::string drawnSymbol_;
  QSize drawnSize_;
  qreal drawnScale_ = 0;
  QRgb drawnColour_ = 0;
};

}  // namespace quillmere
