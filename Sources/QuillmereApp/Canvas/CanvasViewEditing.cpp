// In-place editing of titles, details and connection texts on the canvas. The interaction holds
// what is edited; the view mirrors it with one LabelEditor laid over the text, sized and placed as
// the drawn label would be at the current camera, and commits through the common edit road. A
// commit starts from the text the field held when the editor took it up, so someone else's text
// stored meanwhile is never overwritten unseen: the file refuses the commit, an alert names the
// new text and the editor opens again on it, holding what was typed, for Return to store it over.
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QTextDocument>
#include <QTextOption>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "Canvas/CanvasEditing.hpp"
#include "Canvas/CanvasView.hpp"
#include "Canvas/LabelEditor.hpp"
#include "Canvas/ShapeToolbar.hpp"
#include "Labels/LabelLayout.hpp"
#include "QtTextEngine.hpp"
#include "Rendering/Palette.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

/// The label font at `points` view points (one point is one logical pixel on the canvas), unhinted
/// as the label layout's, so that widths scale with the zoom and the editor breaks where the label does.
QFont editorFont(double points, const QWidget& widget) {
  const auto* engine = dynamic_cast<const QtTextEngine*>(TextEngine::shared().get());
  QFont font = engine ? QFont(engine->family()) : QApplication::font();
  font.setPointSizeF(points * 72.0 / std::max(1, widget.logicalDpiY()));
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

/// The size the toolkit sets `font` in on the widget: whole pixels.
double shownPixels(const QFont& font, const QWidget& widget) {
  return std::max(1, QFontInfo(QFont(font, &widget)).pixelSize());
}

/// Gives the editor its font, alignment and colours and returns the height its text needs at
/// `width` and the height of one line. The style lives on the document and the palette, never in
/// the text, so that undo steps stay typing steps.
std::pair<double, double> styleEditor(LabelEditor& editor, const QFont& font, Qt::Alignment alignment,
                                      const QColor& text, const std::optional<QColor>& background, double width) {
  QTextDocument& document = *editor.document();
  if (editor.font() != font) editor.setFont(font);
  if (document.defaultFont() != font) document.setDefaultFont(font);
  QTextOption option = document.defaultTextOption();
  if (option.alignment() != alignment) {
    option.setAlignment(alignment);
    document.setDefaultTextOption(option);
  }
  // Design metrics, as the label layout uses: advances that do not round at each size.
  if (!document.useDesignMetrics()) document.setUseDesignMetrics(true);
  editor.setColours(text, background);
  document.setTextWidth(std::ceil(width));
  const QFontMetricsF metrics(font, &editor);
  return {document.size().height(), metrics.ascent() + metrics.descent() + metrics.leading()};
}

QRect widgetRect(const Rect& frame) {
  return QRect(int(std::lround(frame.minX())), int(std::lround(frame.minY())), int(std::ceil(frame.width())),
               int(std::ceil(frame.height())));
}

}  // namespace

// ---- Opening, placing and closing ----

void CanvasView::syncEditor() {
  const std::optional<EditTarget> target = editTarget(interaction_);
  const bool present = target && exists(*target, shownGraph());
  if (present && !editor_) openEditor();
  else if (!present && editor_) closeEditor();
}

void CanvasView::openEditor() {
  const std::optional<EditTarget> target = editTarget(interaction_);
  if (!target) return;
  auto* editor = new LabelEditor(this);
  // Each callback holds the view weakly and answers only while its editor is the open one.
  const QPointer<CanvasView> self(this);
  const auto current = [self, editor] { return self && self->editor_ == editor; };
  editor->onSwitchField = [self, current] {
    if (current()) self->switchEditingField();
  };
  editor->onFinish = [self, current] {
    if (current()) self->finishEditing();
  };
  editor->onCancel = [self, current] {
    if (current()) self->cancelEditing();
  };
  editor->onTextChange = [self, current] {
    if (current()) self->layoutEditor();
  };
  // A commit starts from this text: if someone else stores another meanwhile, it is refused.
  editorStartText_ = editedText(*target, shownGraph());
  storesOverCurrent_ = false;
  editor->setLabelText(QString::fromStdString(editorStartText_));
  editor->clearTypingHistory();
  editor->stackUnder(toolbar_);
  editor_ = editor;
  editor->show();
  layoutEditor();
  editor->setFocus(Qt::OtherFocusReason);
  editor->selectAll();
}

void CanvasView::tellTypedTextGone(const TypedText& typed, const std::string& startText) {
  if (editDropped_) {
    // The user's own change could not be kept: one alert says that, with what was typed.
    CommitsDroppedError dropped = *std::exchange(editDropped_, std::nullopt);
    if (typed.text.toStdString() != startText) keepTypedText(dropped, typed.text);
    dialogs().alert(window(), droppedChangesAlert(dropped), nullptr);
    return;
  }
  const std::optional<QString> text =
      typed.text.toStdString() == startText ? std::nullopt : std::optional<QString>(typed.text);
  const std::vector<GoneTextChoice> choices = typedTextGoneChoices(typed.target, text);
  std::optional<std::pair<NodeShape, Point>> place;
  if (typed.target.node && editedPlace_ && editedPlace_->first == *typed.target.node)
    place = editedPlace_->second;
  const QPointer<CanvasView> self(this);
  const std::uint64_t asked = sessionBindings_;
  const std::optional<VersionID> version = boundVersion_;
  // What the user typed on while the alert was up completes the text it holds: that is what is
  // placed or copied.
  dialogs().alertHoldingText(window(), typedTextGoneAlert(typed.target, text),
                             [self, choices, text, place, asked, version](int button, const QString& completed) {
                               if (!text || button < 0 || std::size_t(button) >= choices.size()) return;
                               const GoneTextChoice choice = choices[std::size_t(button)];
                               // Another canvas shown by now: the text goes where the user can still
                               // paste it.
                               const bool here = self && self->session_ && self->sessionBindings_ == asked &&
                                                 self->boundVersion_ == version;
                               if (choice == GoneTextChoice::copy ||
                                   (choice == GoneTextChoice::placeAgain && (!here || !place)))
                                 QGuiApplication::clipboard()->setText(completed);
                               else if (choice == GoneTextChoice::placeAgain)
                                 self->placeTypedText(place->first, place->second, completed);
                             });
}

void CanvasView::placeTypedText(NodeShape shape, Point at, const QString& text) {
  finishEditing();
  if (!session_) return;
  performBuilt([&](CanvasInteraction& next, const SceneGraph&, const HandleAllocator& allocate) {
    return std::optional(next.place(shape, at, session_->drawOrder().top(), allocate));
  });
  if (!editor_) return;
  holdTypedText(text);
  finishEditing();
}

void CanvasView::closeEditor() {
  if (!editor_) return;
  LabelEditor* editor = std::exchange(editor_, nullptr);
  editor->clearTypingHistory();
  editor->hide();
  // Its own key handler may be running (Return, Escape): it goes once that returns.
  editor->deleteLater();
  setFocus(Qt::OtherFocusReason);
}

void CanvasView::layoutEditor() {
  if (!editor_) return;
  const SceneGraph& graph = shownGraph();
  if (const auto& edgeID = interaction_.editingEdge()) {
    if (const Edge* edge = graph.edges().get(*edgeID)) return layoutEdgeEditor(*edge);
  }
  const Node* node = interaction_.editing() ? graph.nodes().get(*interaction_.editing()) : nullptr;
  if (!node) return;
  // Where it stands, should another program delete it while it is typed into.
  editedPlace_ = {node->id, {node->shape, node->geometry.position}};
  const LabelRole field = interaction_.editingField();
  const double zoom = camera_.zoom();
  const LabelLayout layout(editor_->labelText().toStdString(), node->shape, field);
  const Theme& theme = Theme::current();

  const Rect world = editorBox(*node, field);
  const Point origin = camera_.worldToView(viewBounds()).apply(world.origin);
  const Rect box(origin.x, origin.y, world.width() * zoom, world.height() * zoom);
  // The label is laid out in whole points and drawn scaled; the editor's font comes in whole pixels.
  // Its wrapping width takes the same ratio as its text, so it breaks where the label does.
  const double labelPoints = std::max(1.0, std::round(layout.fontSize()));
  const double scaled = editorFontSize(zoom, labelPoints, node->geometry.scale);
  const QFont font = editorFont(scaled, *editor_);
  const double width = box.width() * shownPixels(font, *editor_) / scaled;
  const Rect wrapped(box.midX() - width / 2, box.minY(), width, box.height());
  const auto [textHeight, lineHeight] =
      styleEditor(*editor_, font, field == LabelRole::title ? Qt::AlignHCenter : Qt::AlignLeft,
                  field == LabelRole::title ? theme.label : theme.secondary, std::nullopt, wrapped.width());
  editor_->setGeometry(widgetRect(nodeEditorFrame(wrapped, textHeight, lineHeight)));
}

void CanvasView::layoutEdgeEditor(const Edge& edge) {
  if (!editor_) return;
  const std::optional<Segment> line = segment(shownGraph(), edge);
  if (!line) return;
  const double zoom = camera_.zoom();
  const Theme& theme = Theme::current();
  const QFont font = editorFont(edgeEditorFontSize(zoom), *editor_);
  const double width = edgeEditorWidth(zoom) * shownPixels(font, *editor_) / edgeEditorFontSize(zoom);  // as a node's
  const auto [textHeight, lineHeight] = styleEditor(*editor_, font,
                                                    Qt::AlignHCenter, theme.secondary,
                                                    Palette::canvas(theme.dark), width);
  const Point mid = camera_.worldToView(viewBounds())
                        .apply(Point{(line->from.x + line->to.x) / 2, (line->from.y + line->to.y) / 2});
  editor_->setGeometry(widgetRect(edgeEditorFrame(mid, width, textHeight, lineHeight)));
}

// ---- Committing, cancelling and switching ----

void CanvasView::finishEditing() {
  if (!editor_) return;
  const QString typed = editor_->labelText();
  const std::optional<EditTarget> target = editTarget(interaction_);
  const bool overCurrent = storesOverCurrent_;
  const std::string startText = editorStartText_;
  const std::optional<Transaction> transaction =
      interaction_.finishEditing(typed.toStdString(), shownGraph(), startText);
  closeEditor();
  if (transaction && session_ && !commitEdit(*transaction, target ? &*target : nullptr, overCurrent) && target &&
      exists(*target, session_->graph())) {
    // The file refused the edit: the text stays in an editor on the same field.
    quillmere::beginEditing(interaction_, *target);
    refreshUI();
    holdTypedText(typed);
  } else if (transaction && session_ && target && !exists(*target, session_->graph())) {
    // Deleted by another program before the commit reached the file: the text is told, not lost.
    tellTypedTextGone({*target, typed}, startText);
  }
  refreshUI();
}

std::optional<CanvasView::TypedText> CanvasView::takeTypedText() {
  if (!editor_) return std::nullopt;
  const std::optional<EditTarget> target = editTarget(interaction_);
  const QString typed = editor_->labelText();
  cancelEditing();
  if (!target || typed.toStdString() == editorStartText_) return std::nullopt;
  return TypedText{*target, typed};
}

bool CanvasView::completeTyping(const TypedText& typed, const QString& completed) {
  if (!editor_ || editTarget(interaction_) != typed.target || editor_->labelText() != typed.text) return false;
  if (completed == typed.text) return true;
  editor_->setLabelText(completed);
  layoutEditor();
  editor_->moveCursor(QTextCursor::End);
  return true;
}

bool CanvasView::resumeTyping(const TypedText& typed) {
  if (!session_ || !exists(typed.target, session_->graph())) return false;
  quillmere::beginEditing(interaction_, typed.target);
  refreshUI();
  holdTypedText(typed.text);
  return true;
}

void CanvasView::storeTypedText(const TypedText& typed) {
  if (resumeTyping(typed)) {
    finishEditing();
    return;
  }
  Dialogs::Alert alert{"The text typed could not be kept: what it was typed into is not in this canvas.", {}, {}};
  alert.typed = typed.text;
  dialogs().alert(window(), alert, nullptr);
}

void CanvasView::cancelEditing() {
  interaction_.cancelEditing();
  closeEditor();
  refreshUI();
}

void CanvasView::switchEditingField() {
  if (!editor_ || !interaction_.editing() || interaction_.editingEdge()) return;
  const LabelRole before = interaction_.editingField();
  const QString typed = editor_->labelText();
  const std::optional<EditTarget> target = editTarget(interaction_);
  const bool overCurrent = storesOverCurrent_;
  const std::optional<Transaction> transaction =
      interaction_.switchEditingField(typed.toStdString(), shownGraph(), editorStartText_);
  if (interaction_.editingField() == before) return;
  storesOverCurrent_ = false;  // the editor goes on to the other field
  const std::string startText = editorStartText_;
  if (transaction && session_ && !commitEdit(*transaction, target ? &*target : nullptr, overCurrent)) {
    // Refused: back on the field that was typed in, still holding the text; deleted by another
    // program, the text is told instead.
    if (target && exists(*target, session_->graph())) {
      quillmere::beginEditing(interaction_, *target);
      refreshUI();
      holdTypedText(typed);
    } else if (target) {
      interaction_.prune(session_->graph());
      refreshUI();
      tellTypedTextGone({*target, typed}, startText);
    }
    return;
  }
  if (!editor_) return;  // the node went with the commit's reload
  const std::optional<EditTarget> next = editTarget(interaction_);
  editorStartText_ = next ? editedText(*next, shownGraph()) : std::string();
  editor_->setLabelText(QString::fromStdString(editorStartText_));
  editor_->clearTypingHistory();
  layoutEditor();
  editor_->selectAll();
  refreshUI();
}

bool CanvasView::commitEdit(const Transaction& transaction, const EditTarget* target, bool overCurrent) {
  bool committed = true;
  staleRefusal_ = false;
  editDropped_.reset();
  // A deletion the commit's reload brings in is the caller's to tell, with the text it holds.
  committing_ = true;
  const std::unique_ptr<bool, void (*)(bool*)> committingEnds(&committing_, [](bool* flag) { *flag = false; });
  try {
    if (overCurrent) {
      // Rebased under the write lock, on the texts read there: an assistant that keeps changing
      // the text can no longer refuse it.
      session_->perform([&](const SceneGraph& graph, const ProjectSession::HandleAllocator&) {
        return overCurrentText(transaction, graph);
      });
    } else {
      session_->perform(transaction);
    }
  } catch (const CommitsDroppedError& dropped) {
    // The edited node went with the user's own changes that could not be kept: the caller tells
    // that, with the text typed.
    if (target && !exists(*target, session_->graph()) && wentWithDroppedChanges(*target, dropped))
      editDropped_ = dropped;
    else
      presentError(dropped);
    committed = false;
  } catch (const GraphError& error) {
    // The perform reloaded the graph: it holds the text stored meanwhile.
    staleRefusal_ = target && isStaleText(error) && exists(*target, session_->graph());
    if (staleRefusal_)
      alertKeepingText(staleEditAlert(*target, editedText(*target, session_->graph())));
    else if (!target || exists(*target, session_->graph()))
      presentError(error);
    // else: deleted meanwhile; the caller tells that with the text typed.
    committed = false;
  } catch (const std::exception& error) {
    presentError(error);
    committed = false;
  }
  interaction_.prune(session_->graph());
  refreshUI();
  return committed;
}

void CanvasView::alertKeepingText(Dialogs::Alert alert) {
  if (!leavingText_) {
    dialogs().alert(window(), alert, nullptr);
    return;
  }
  // The editor goes with the canvas being left: the alert holds the text instead.
  alert.informativeText = QStringLiteral("What you typed was not stored:");
  alert.typed = *leavingText_;
  alert.buttons = {QStringLiteral("Copy Text"), QStringLiteral("OK")};
  dialogs().alertHoldingText(window(), alert, [](int button, const QString& completed) {
    if (button == 0) QGuiApplication::clipboard()->setText(completed);
  });
}

void CanvasView::holdTypedText(const QString& typed) {
  if (!editor_) return;
  // The next commit starts from the text that refused this one and, the user having been told of
  // it, goes over whatever stands by then.
  if (const std::optional<EditTarget> target = editTarget(interaction_))
    editorStartText_ = editedText(*target, shownGraph());
  storesOverCurrent_ = staleRefusal_;
  editor_->setLabelText(typed);
  editor_->clearTypingHistory();
  layoutEditor();
  editor_->moveCursor(QTextCursor::End);
}

// ---- Starting from commands ----

// The menu that asked may have stayed open while another connection deleted the thing: what is
// gone is neither selected nor edited.
void CanvasView::editTitle(const NodeID& node) {
  interaction_.beginEditing(node, LabelRole::title);
  if (!shownGraph().nodes().contains(node)) interaction_.prune(shownGraph());
  refreshUI();
}

void CanvasView::editDetail(const NodeID& node) {
  interaction_.beginEditing(node, LabelRole::detail);
  if (!shownGraph().nodes().contains(node)) interaction_.prune(shownGraph());
  refreshUI();
}

void CanvasView::editConnectionText(const EdgeID& edge) {
  interaction_.beginEditing(edge);
  if (!shownGraph().edges().contains(edge)) interaction_.prune(shownGraph());
  refreshUI();
}

// ---- Shortcut hints ----

ShortcutHints::Context CanvasView::hintContext() const {
  HintState state;
  if (const auto& pending = interaction_.pendingDeletion()) state.pendingDeletion = int(pending->nodes.size());
  // A connection whose node went meanwhile (deleted elsewhere mid-drag) ends with nothing: the hints
  // leave it at once.
  const std::optional<ConnectPreview> connecting = interaction_.connectPreview();
  state.connecting = connecting && shownGraph().nodes().contains(connecting->source);
  state.editing = editor_ != nullptr;
  state.field = interaction_.editingField();
  if (editor_ && interaction_.editing() && !interaction_.editingEdge()) {
    const Node* node = shownGraph().nodes().get(*interaction_.editing());
    state.hasDetail = node && hasDetail(node->shape);
  }
  state.commenting = isCommenting_;
  state.placing = interaction_.tool().kind == CanvasTool::Kind::place;
  state.selectedNodes = int(interaction_.selection().size());
  state.selectedEdges = int(interaction_.selectedEdges().size());
  return quillmere::hintContext(state);
}

}  // namespace quillmere
