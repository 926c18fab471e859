// The floating panel of keyboard hints at the bottom left of the canvas: one row per key or gesture
// that makes sense in the canvas's situation, the key right-aligned in semibold and what it does in
// the secondary colour. The canvas passes its situation after every change; the rows are rebuilt
// only when it differs. The panel never takes the mouse, so clicks reach the canvas beneath.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "NodeMetrics.hpp"
#include "Shared/FloatingPanel.hpp"

class QGridLayout;
class QLabel;

namespace quillmere {

class ShortcutHints : public FloatingPanel {
  Q_OBJECT
 public:
  /// What the user is doing, which picks the rows shown.
  struct Context {
    enum class Kind { confirmingDelete, editing, idle, selection, multipleSelected, edgeSelected, connecting, placing, commenting };
    Kind kind = Kind::idle;
    int count = 0;                       ///< confirmingDelete: the nodes awaiting confirmation
    LabelRole field = LabelRole::title;  ///< editing: the label being edited
    bool hasDetail = false;              ///< editing: the node exists and is not a diamond
    friend bool operator==(const Context&, const Context&) = default;

    static Context of(Kind kind) { return {kind}; }
    static Context confirmingDelete(int count) { return {Kind::confirmingDelete, count}; }
    static Context editing(LabelRole field, bool hasDetail) { return {Kind::editing, 0, field, hasDetail}; }
  };

  /// A row: the key as the Part's glyphs write it ("⌘Z") and what it does.
  using Row = std::pair<QString, QString>;

  explicit ShortcutHints(QWidget* parent = nullptr);

  /// Rebuilds the rows for `context` unless they were built for it last (the panel's visibility is
  /// the caller's).
  void show(const Context& context);
  /// The context the rows were built for; none before the first show().
  const std::optional<Context>& current() const { return current_; }
  /// How many times the rows were rebuilt.
  int buildCount() const { return buildCount_; }

  /// The rows of a context, keys in glyphs.
  static std::vector<Row> rows(const Context& context);
  /// A key as this desktop writes it: modifier and key glyphs in their native text ("⌘Z" reads
  /// "Ctrl+Z", "⌫" "Backspace", "⌥ Drag ↑ / ↓" "Alt Drag ↑ / ↓"); words stay as they are.
  static QString nativeKey(const QString& glyphs);
  /// "Shortcuts: " and the rows as "key, action" joined with "; ", keys as nativeKey writes them.
  static QString accessibleText(const std::vector<Row>& rows);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  /// Gives the labels the theme's colours: keys in the label colour, actions in the secondary one.
  void colourLabels();

  QGridLayout* grid_ = nullptr;
  /// Each row's key and action labels, top to bottom.
  std::vector<std::pair<QLabel*, QLabel*>> labels_;
  std::optional<Context> current_;
  int buildCount_ = 0;
};

/// The hints' context from the canvas's state, the first that holds winning: a deletion awaiting
/// confirmation, a connection being dragged, commenting, a shape tool armed, then the selection.
/// `pendingDeletion` is the number of nodes awaiting confirmation, absent when none is pending.
/// Editing joins the order after connecting in hintContext(HintState) (CanvasEditing.hpp).
ShortcutHints::Context hintContext(std::optional<int> pendingDeletion, bool connecting, bool commenting,
                                   bool placing, int selectedNodes, int selectedEdges);

}  // namespace quillmere
