// The decisions of in-place label editing, apart from any widget: which text an edit starts from,
// where the editor lies and how large its font is, and which situation the shortcut hints show.
// The canvas view applies them; tests read them as tables.
#pragma once

#include <optional>
#include <string>

#include "Canvas/ShortcutHints.hpp"
#include "Model/Graph.hpp"
#include "NodeMetrics.hpp"
#include "Operations/Transaction.hpp"
#include "Platform/Geometry.hpp"
#include "Store/Database.hpp"
#include "System/Dialogs.hpp"

namespace quillmere {

class CanvasInteraction;

/// What an open edit changes: a node's title or detail, or a connection's text (field title).
struct EditTarget {
  std::optional<NodeID> node;
  std::optional<EdgeID> edge;
  LabelRole field = LabelRole::title;
  friend bool operator==(const EditTarget&, const EditTarget&) = default;
};

/// The interaction's editing target; none when nothing is being edited.
std::optional<EditTarget> editTarget(const CanvasInteraction& interaction);
/// Whether the target's node or connection is in the graph.
bool exists(const EditTarget& target, const SceneGraph& graph);
/// The text an edit starts from: the connection's label, else the node's detail or title; empty
/// when the target is not in the graph.
std::string editedText(const EditTarget& target, const SceneGraph& graph);
/// Starts editing the target again (selecting just it).
void beginEditing(CanvasInteraction& interaction, const EditTarget& target);

/// The editor's font over a node, in view points: zoom × the layout's size × the node's scale,
/// at least 1, so that it shrinks and grows as the drawn label would.
double editorFontSize(double zoom, double layoutFontSize, double scale);
/// The connection editor's font: 11 × zoom, at least 1.
double edgeEditorFontSize(double zoom);
/// The connection editor's width: 140 × zoom, the wrapping width of a drawn connection label.
double edgeEditorWidth(double zoom);
/// The world box a node's editor lies over: the field's text box, else (a diamond's detail) the
/// title's.
Rect editorBox(const Node& node, LabelRole field);
/// The node editor's frame in view points: the box's x and width, as tall as the text needs but at
/// least one line, centred vertically on the box.
Rect nodeEditorFrame(const Rect& viewBox, double textHeight, double lineHeight);
/// The connection editor's frame: `width` wide, at least one line tall, centred on the midpoint.
Rect edgeEditorFrame(Point viewMidpoint, double width, double textHeight, double lineHeight);

/// Whether a refused commit was refused because the edited text had changed since editing began.
bool isStaleText(const GraphError& error);
/// The alert when someone else stored `storedText` in the edited field while the user typed: it
/// names that text (on one line, shortened) and tells that Return stores the typed text over it.
Dialogs::Alert staleEditAlert(const EditTarget& target, const std::string& storedText);
/// What an answer to typedTextGoneAlert asks for.
enum class GoneTextChoice { placeAgain, copy, discard };
/// The alert when the node or connection being typed into was deleted by another program: it says
/// so and holds the text typed (`typed`, none when nothing was typed) as its typed text; its buttons
/// place it again as a new node's title (titles only), copy it, or let it go, in the order `choices`
/// gives back.
Dialogs::Alert typedTextGoneAlert(const EditTarget& target, const std::optional<QString>& typed);
/// The choices of that alert's buttons, the default first.
std::vector<GoneTextChoice> typedTextGoneChoices(const EditTarget& target, const std::optional<QString>& typed);
/// Whether the node being typed into went with the user's own changes that could not be kept
/// (`dropped`), rather than with another program's deletion.
bool wentWithDroppedChanges(const EditTarget& target, const CommitsDroppedError& dropped);
/// Adds what was typed into something that went with dropped changes to the titles the error
/// carries (once), so that the one alert telling of the drop holds it.
void keepTypedText(CommitsDroppedError& dropped, const QString& typed);
/// The alert for the user's changes that could not be kept: the error's text, holding as typed text
/// the titles they had set and what was typed into what went with them, one a line, so that they can
/// be copied and typed again.
Dialogs::Alert droppedChangesAlert(const CommitsDroppedError& dropped);
/// The edit rebased on the texts `graph` holds now: each text and icon change starts from the
/// node's or connection's current value, and one that would change nothing is dropped. What the
/// user stores, having been told of someone else's text, goes over whatever stands by then.
Transaction overCurrentText(const Transaction& transaction, const SceneGraph& graph);

/// Everything the shortcut hints' situation depends on.
struct HintState {
  std::optional<int> pendingDeletion;  ///< nodes awaiting a confirmed delete
  bool connecting = false;             ///< a connection is being dragged
  bool editing = false;                ///< the label editor is open
  LabelRole field = LabelRole::title;  ///< the edited field
  bool hasDetail = false;              ///< the edited node exists and is not a diamond
  bool commenting = false;
  bool placing = false;  ///< a place tool is armed
  int selectedNodes = 0;
  int selectedEdges = 0;
};
/// The first that holds: a pending deletion, a connection drag, editing, commenting, placing, one
/// node, several nodes, connections only, idle.
ShortcutHints::Context hintContext(const HintState& state);

}  // namespace quillmere
