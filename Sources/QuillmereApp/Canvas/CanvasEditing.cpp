// The plain decisions of in-place label editing.
#include "Canvas/CanvasEditing.hpp"

#include <algorithm>

#include "Interaction/CanvasInteraction.hpp"
#include "Labels/EdgeLabelLayout.hpp"
#include "Platform/Unicode.hpp"
#include "Store/FailureText.hpp"

namespace quillmere {

// An edge being edited is looked at first. Its target carries the title role just to fill the
// field, so code that takes a target must test `edge` before it reads `field`.
std::optional<EditTarget> editTarget(const CanvasInteraction& interaction) {
  if (interaction.editingEdge()) return EditTarget{std::nullopt, interaction.editingEdge(), LabelRole::title};
  if (interaction.editing()) return EditTarget{interaction.editing(), std::nullopt, interaction.editingField()};
  return std::nullopt;
}

// False also for a target that names neither an edge nor a node.
bool exists(const EditTarget& target, const SceneGraph& graph) {
  if (target.edge) return graph.edges().contains(*target.edge);
  return target.node && graph.nodes().contains(*target.node);
}

// A deleted item and one with no text both give an empty string; exists() tells them apart.
std::string editedText(const EditTarget& target, const SceneGraph& graph) {
  if (target.edge) {
    const Edge* edge = graph.edges().get(*target.edge);
    return edge ? edge->label : std::string();
  }
  const Node* node = target.node ? graph.nodes().get(*target.node) : nullptr;
  return node ? text(*node, target.field) : std::string();
}

// The reverse of editTarget(): it puts the interaction back into editing the same text, and does
// nothing for a target that names neither an edge nor a node.
void beginEditing(CanvasInteraction& interaction, const EditTarget& target) {
  if (target.edge) interaction.beginEditing(*target.edge);
  else if (target.node) interaction.beginEditing(*target.node, target.field);
}

bool isStaleText(const GraphError& error) {
  using K = GraphError::Kind;
  return error.kind == K::staleLabel || error.kind == K::staleDetail || error.kind == K::staleEdgeLabel;
}

Dialogs::Alert staleEditAlert(const EditTarget& target, const std::string& storedText) {
  // An assistant's text may be long and span lines: the alert shows its start, on one line.
  constexpr std::size_t shownGraphemes = 80;
  std::string shown;
  std::size_t count = 0;
  // Counting graphemes rather than bytes keeps an accented letter or a joined emoji from being cut
  // in half.
  for (const std::string& grapheme : unicode::graphemes(storedText)) {
    // The 81st grapheme ends the loop, so a text of exactly 80 is shown whole, without an
    // ellipsis.
    if (++count > shownGraphemes) {
      shown = unicode::trimmingWide(shown) + "…";
      break;
    }
    // A CR LF pair is a single grapheme, so it becomes one space and not two.
    shown += grapheme.find_first_of("\r\n") != std::string::npos ? std::string(" ") : grapheme;
  }
  const QString field = target.edge                         ? QStringLiteral("This connection’s text")
                        : target.field == LabelRole::detail ? QStringLiteral("This detail")
                                                            : QStringLiteral("This title");
  const QString message = shown.empty()
                              ? field + QStringLiteral(" was cleared while you were editing it.")
                              : field + QStringLiteral(" was changed to “") + QString::fromStdString(shown) +
                                    QStringLiteral("” while you were editing it.");
  return {message, QStringLiteral("Your text is still in the editor: press Return to store it instead, or Escape "
                                  "to keep the new text."),
          {}};
}

// The order here is the order of the alert's buttons, so a button's index is also the index of its
// choice. No typed text gives no choices, but a typed text that is empty still gives them.
std::vector<GoneTextChoice> typedTextGoneChoices(const EditTarget& target, const std::optional<QString>& typed) {
  if (!typed) return {};
  // Placing again is offered for a node's title alone; a detail or a connection's text can just be
  // copied or discarded.
  if (!target.edge && target.field == LabelRole::title)
    return {GoneTextChoice::placeAgain, GoneTextChoice::copy, GoneTextChoice::discard};
  return {GoneTextChoice::copy, GoneTextChoice::discard};
}

Dialogs::Alert typedTextGoneAlert(const EditTarget& target, const std::optional<QString>& typed) {
  const QString whose = target.edge                         ? QStringLiteral("The connection whose text")
                        : target.field == LabelRole::detail ? QStringLiteral("The node whose detail")
                                                            : QStringLiteral("The node whose title");
  if (!typed) return {whose + QStringLiteral(" you were editing was deleted by another program."), {}, {}};
  QStringList buttons;
  // The buttons are built from the same list of choices, which keeps the two in step when a choice
  // is added or moved.
  for (const GoneTextChoice choice : typedTextGoneChoices(target, typed)) {
    switch (choice) {
      case GoneTextChoice::placeAgain: buttons << QStringLiteral("Place as New Node"); break;
      case GoneTextChoice::copy: buttons << QStringLiteral("Copy Text"); break;
      case GoneTextChoice::discard: buttons << QStringLiteral("Discard"); break;
    }
  }
  // The text itself goes whole into the alert: it is what the user would lose.
  Dialogs::Alert alert{whose + QStringLiteral(" you were typing was deleted by another program. What you typed was "
                                              "not stored:"),
                       {}, buttons, int(buttons.size()) - 1};
  alert.typed = *typed;
  return alert;
}

// Tells whether the edited node belongs to the changes that were dropped. When the error does not
// know its own nodes the answer is yes for any node; for a connection it is always no.
bool wentWithDroppedChanges(const EditTarget& target, const CommitsDroppedError& dropped) {
  if (target.edge || !target.node) return false;
  const auto& own = dropped.ownNodes();
  return !own || own->contains(target.node->string());
}

// Adds the typed text to the titles the error reports, so that droppedChangesAlert() lists it too.
// Empty text, or text already among the titles, changes nothing.
void keepTypedText(CommitsDroppedError& dropped, const QString& typed) {
  const std::string text = typed.toStdString();
  if (text.empty() || std::ranges::count(dropped.titles(), text)) return;
  std::vector<std::string> titles = dropped.titles();
  titles.push_back(text);
  dropped.setTitles(std::move(titles));
}

Dialogs::Alert droppedChangesAlert(const CommitsDroppedError& dropped) {
  QStringList titles;
  for (const std::string& title : dropped.titles()) titles.push_back(QString::fromStdString(title));
  Dialogs::Alert alert{QString::fromStdString(failureText(dropped, dropped.file())), {}, {}};
  // Typed by the user: they can be copied, to be typed again less.
  if (!titles.isEmpty()) alert.typed = titles.join("\n");
  return alert;
}

// Makes the edits apply over what the graph holds now: each text or icon change takes the current
// value as its `from` and keeps its `to`. A title change from A to B, when the graph now says C,
// becomes C to B; if the graph already says B, it is left out. Other operations are copied as they
// are, so the result can have fewer operations, or none.
Transaction overCurrentText(const Transaction& transaction, const SceneGraph& graph) {
  Transaction rebased{transaction.label, transaction.origin, {}};
  for (const GraphOperation& operation : transaction.operations) {
    GraphOperation next = operation;
    if (auto* label = std::get_if<GraphOperation::SetLabel>(&next.payload)) {
      // When the node is gone, `from` keeps its old value and the operation stays in, unless it
      // changes nothing.
      if (const Node* node = graph.nodes().get(label->node)) label->from = node->label;
      if (label->from == label->to) continue;
    } else if (auto* detail = std::get_if<GraphOperation::SetDetail>(&next.payload)) {
      if (const Node* node = graph.nodes().get(detail->node)) detail->from = node->detail;
      if (detail->from == detail->to) continue;
    } else if (auto* icon = std::get_if<GraphOperation::SetIcon>(&next.payload)) {
      if (const Node* node = graph.nodes().get(icon->node)) icon->from = node->icon;
      if (icon->from == icon->to) continue;
    } else if (auto* text = std::get_if<GraphOperation::SetEdgeLabel>(&next.payload)) {
      if (const Edge* edge = graph.edges().get(text->edge)) text->from = edge->label;
      if (text->from == text->to) continue;
    }
    rebased.operations.push_back(std::move(next));
  }
  return rebased;
}

// The floor of 1 keeps the font size positive when zoomed far out: 0.05 * 12 * 1 = 0.6 becomes 1.
double editorFontSize(double zoom, double layoutFontSize, double scale) {
  return std::max(1.0, zoom * layoutFontSize * scale);
}

double edgeEditorFontSize(double zoom) { return std::max(1.0, EdgeLabelLayout::fontSize * zoom); }

double edgeEditorWidth(double zoom) { return EdgeLabelLayout::maxWidth * zoom; }

// A field without a box of its own, such as a detail not written yet, is edited in the title's
// box. The title must therefore always have one, as that result is used unchecked.
Rect editorBox(const Node& node, LabelRole field) {
  if (const auto box = textBox(node, field)) return *box;
  return *textBox(node, LabelRole::title);
}

// The editor keeps the box's left edge and width and grows evenly up and down from its middle: a
// text 40 high around y = 100 spans 80 to 120. An empty text still gets one line's height.
Rect nodeEditorFrame(const Rect& viewBox, double textHeight, double lineHeight) {
  const double height = std::max(textHeight, lineHeight);
  return Rect(viewBox.minX(), viewBox.midY() - height / 2, viewBox.width(), height);
}

// Centred on the midpoint both ways: a width of 200 at x = 300 spans 200 to 400.
Rect edgeEditorFrame(Point viewMidpoint, double width, double textHeight, double lineHeight) {
  const double height = std::max(textHeight, lineHeight);
  return Rect(viewMidpoint.x - width / 2, viewMidpoint.y - height / 2, width, height);
}

// While a deletion is pending or a connection is being dragged, the editing state is passed over
// and the call below picks the hints.
ShortcutHints::Context hintContext(const HintState& state) {
  // Editing sits between a connection drag and commenting; the rest is the canvas's plain order.
  if (state.editing && !state.pendingDeletion && !state.connecting)
    return ShortcutHints::Context::editing(state.field, state.hasDetail);
  return hintContext(state.pendingDeletion, state.connecting, state.commenting, state.placing, state.selectedNodes,
                     state.selectedEdges);
}

}  // namespace quillmere
