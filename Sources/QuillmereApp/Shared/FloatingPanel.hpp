// The look of everything that floats over the canvas: FloatingPanel, a rounded rectangle in the
// window colour at 0.8 with a 1-pt separator border and a soft shadow one point below, and
// PanelButton, its borderless symbol button that lights up while on or under the pointer. The
// breadcrumbs, the canvas controls, the shortcut hints and the shape toolbar are built on them.
#pragma once

#include <QWidget>

#include "Shared/SymbolButton.hpp"
#include "System/KeptPicture.hpp"

namespace quillmere {

class FloatingPanel : public QWidget {
  Q_OBJECT

 public:
  explicit FloatingPanel(qreal cornerRadius, QWidget* parent = nullptr);

  qreal cornerRadius() const { return cornerRadius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  qreal cornerRadius_;
  KeptPicture background_;  // the fill and the border
};

/// The strength of a panel button's highlight: 0.14 while on, else 0.07 while hovered, else 0.
qreal panelButtonHighlight(bool isOn, bool isHovered);

class PanelButton : public SymbolButton {
  Q_OBJECT

 public:
  /// A button showing `symbol` at `pointSize`, with `tip` as its tooltip and accessible name.
  PanelButton(const std::string& symbol, qreal pointSize, const QString& tip, QWidget* parent = nullptr);

  /// Changes the symbol and the tip; a symbol the set lacks leaves the button without an image.
  void setSymbol(const std::string& symbol, const QString& tip);

  bool isOn() const { return isOn_; }
  /// The button stands for an active mode or choice.
  void setOn(bool on);
  bool isHovered() const { return isHovered_; }
  /// The highlight strength now (see panelButtonHighlight).
  qreal highlight() const { return panelButtonHighlight(isOn_, isHovered_); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool isOn_ = false;
  bool isHovered_ = false;
};

}  // namespace quillmere
