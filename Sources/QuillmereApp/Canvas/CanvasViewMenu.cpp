// The canvas's context menu and the styling of the selection. A secondary click builds a fresh
// menu for what lies under the pointer (node, connection within five view points, or canvas),
// selecting the clicked thing unless it is part of the selection already; every item carries its
// argument as data and runs its command through the same edit road as the rest of the canvas.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

#include "Canvas/CanvasView.hpp"
#include "Canvas/ContextMenu.hpp"
#include "Labels/EdgeHitTest.hpp"
#include "NodeMetrics.hpp"
#include "Session/ProjectSession.hpp"
#include "System/Theme.hpp"

namespace quillmere {

namespace {

// Reads an id back from an action's data. Anything but a string, such as the invalid variant of an
// item that carries no data, gives nullopt before any parsing, so a command that needs an id then
// does nothing.
template <class ID>
std::optional<ID> identifier(const QVariant& argument) {
  if (argument.typeId() != QMetaType::QString) return std::nullopt;
  return ID::fromString(argument.toString().toStdString());
}

}  // namespace

// ---- Selection-wide styling ----

void CanvasView::restyleSelection(const std::function<std::optional<Transaction>(const SceneGraph&)>& change) {
  if (!session_) return;
  // Nothing to change is no step and no sound.
  if (std::optional<Transaction> transaction = change(session_->graph())) performEdit(std::move(transaction));
}

void CanvasView::setIconOnSelection(const std::optional<std::string>& icon) {
  // restyleSelection calls the change before it returns and doesn't keep it, so capturing the
  // arguments by reference is enough here and in the three setters below.
  restyleSelection([&](const SceneGraph& graph) { return interaction_.setIcon(icon, graph); });
}

void CanvasView::setColourOnSelection(std::optional<PaletteColour> colour) {
  restyleSelection([&](const SceneGraph& graph) { return interaction_.setColour(colour, graph); });
}

void CanvasView::setFormatOnSelection(std::optional<NodeFormat> format) {
  restyleSelection([&](const SceneGraph& graph) { return interaction_.setFormat(format, graph); });
}

void CanvasView::setShapeOnSelection(NodeShape shape) {
  restyleSelection([&](const SceneGraph& graph) { return interaction_.setShape(shape, graph); });
}

void CanvasView::chooseColour(const QVariant& argument) { setColourOnSelection(chosenColour(argument)); }

void CanvasView::chooseNodeFormat(const QVariant& argument) { setFormatOnSelection(chosenNodeFormat(argument)); }

void CanvasView::reverseDirection() {
  // The reversal runs on a copy that setInteraction then installs whole, before the transaction is
  // performed. Unlike restyleSelection, an empty transaction is still passed on, so performOrBeep
  // sees the case where nothing was reversed.
  CanvasInteraction next = interaction_;
  const std::optional<Transaction> transaction = next.reverseSelectedEdges(shownGraph());
  setInteraction(std::move(next));
  performOrBeep(transaction);
}

void CanvasView::placeAtContextPoint(NodeShape shape) {
  // contextPoint_ is set by buildMenu, so nothing can be placed here before a menu has been built.
  if (!session_ || !contextPoint_) return;
  const Point at = *contextPoint_;
  // Built under the write lock, as R places: above every node another connection committed until
  // then, and the title of the new node opened for editing however many commits arrive meanwhile.
  performBuilt([&](CanvasInteraction& next, const SceneGraph&, const HandleAllocator& allocate) {
    return std::optional(next.place(shape, at, session_->drawOrder().top(), allocate));
  });
}

// ---- The menu ----

void CanvasView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  std::unique_ptr<QMenu> menu = buildMenu(Point{double(event->pos().x()), double(event->pos().y())});
  if (!menu) return;
  // Shown without a nested event loop; the menu deletes itself once closed.
  QMenu* shown = menu.release();
  // popup returns at once, so a menu still held by the unique_ptr would be destroyed at the end of
  // this function. After the release, closing is what frees it.
  shown->setAttribute(Qt::WA_DeleteOnClose);
  shown->popup(event->globalPos());
}

std::unique_ptr<QMenu> CanvasView::buildMenu(Point viewPoint) {
  if (!session_) return nullptr;
  // Ends an open edit before the graph is taken below, so that the hit test and the menu see the
  // graph as the edit leaves it.
  finishEditing();
  const Point world = camera_.viewToWorld(viewBounds()).apply(viewPoint);
  // Kept in world coordinates, so an insert command chosen later lands on the same spot of the
  // canvas even if the camera has moved since.
  contextPoint_ = world;
  const SceneGraph& graph = session_->graph();

  ContextTarget target = ContextTarget::canvas;
  // Nodes take precedence: connections are tested only when no node lies under the point, and with
  // neither hit the target stays the canvas and identifierText stays invalid.
  std::optional<Node> node = topmostNode(graph, world);
  std::optional<Edge> edge;
  QVariant identifierText;
  if (node) {
    target = ContextTarget::node;
    identifierText = QString::fromStdString(node->id.string());
    // A node inside a larger selection keeps it, so the commands act on all of it.
    if (!interaction_.selection().contains(node->id)) {
      CanvasInteraction next = interaction_;
      next.selectOnly(node->id);
      setInteraction(std::move(next));
    }
  } else if ((edge = topmostEdge(graph, world, 5 / camera_.zoom()))) {
    // The reach of five view points was divided by the zoom to compare in world units: 2.5 at zoom
    // 2, 10 at zoom 0.5. It therefore feels the same on screen at every zoom.
    target = ContextTarget::connection;
    identifierText = QString::fromStdString(edge->id.string());
    // As with nodes, a connection that is already selected leaves the selection alone, so
    // reversing or switching type can act on several at once.
    if (!interaction_.selectedEdges().contains(edge->id)) {
      CanvasInteraction next = interaction_;
      next.selectOnly(edge->id);
      setInteraction(std::move(next));
    }
  }

  auto menu = std::make_unique<QMenu>();
  const QPointer<CanvasView> self(this);
  // Taken only after the selection was settled above; read earlier, it would enable items for the
  // previous selection.
  const CanvasMenuContext context = menuContext();
  const auto validated = [&context](MenuAction action) { return canvasMenuState(action, context, {}).enabled; };
  // The shape matters only for a node target; for a connection or the canvas the rounded rectangle
  // just fills the parameter.
  for (const ContextMenuItem& item : contextMenuItems(target, node ? node->shape : NodeShape::roundedRect)) {
    using C = ContextCommand;
    // This first switch deals with entries that are not plain actions. Its continue moves on to
    // the next item of the loop, so none of them reaches addAction.
    switch (item.command) {
      case C::separator: menu->addSeparator(); continue;
      case C::colourMenu:
        if (node) addColourMenus(*menu, *node);  // "Colour", then "Style"
        continue;
      // Adds nothing, because addColourMenus has already added this submenu along with the colour
      // one.
      case C::styleMenu: continue;
      default: break;
    }
    QAction* action = menu->addAction(item.title);
    if (item.carriesIdentifier) action->setData(identifierText);
    // Items stay enabled unless a case below says otherwise. Those served by a callback depend on
    // whether one is installed, the validated ones on the same state rules as canvasMenuState.
    bool enabled = true;
    switch (item.command) {
      case C::chooseIcon: enabled = bool(onChooseIcon); break;
      case C::showProperties: enabled = bool(onShowProperties); break;
      case C::commentOnNode:
      case C::commentOnCanvas: enabled = bool(onComment); break;
      case C::addChild: enabled = validated(MenuAction::addChild); break;
      case C::bringToFront: enabled = validated(MenuAction::bringToFront); break;
      case C::bringForward: enabled = validated(MenuAction::bringForward); break;
      case C::sendBackward: enabled = validated(MenuAction::sendBackward); break;
      case C::sendToBack: enabled = validated(MenuAction::sendToBack); break;
      case C::exportPNG: enabled = validated(MenuAction::exportPNG); break;
      case C::deleteSelection: enabled = validated(MenuAction::deleteSelection); break;
      case C::reverseDirection:
      case C::switchConnectionType: enabled = !interaction_.selectedEdges().empty(); break;
      default: break;
    }
    action->setEnabled(enabled);
    // The slot runs after this function has returned, so it captures the command by value instead
    // of the loop's item. The action is the signal's own sender and thus alive when it fires,
    // while self guards against a view that is gone.
    const ContextCommand command = item.command;
    connect(action, &QAction::triggered, this, [self, command, action] {
      if (self) self->runContextCommand(command, action->data());
    });
  }
  // Brings the rest of the interface in line with a selection that may have changed above.
  refreshUI();
  return menu;
}

void CanvasView::addColourMenus(QMenu& menu, const Node& node) {
  const bool dark = Theme::current().dark;
  const QPointer<CanvasView> self(this);
  // Builds one submenu, owned by the parent menu. The flag picks the command its actions run, and
  // is captured by value because the slots outlive this call.
  const auto addChoices = [&](const QString& title, const std::vector<ChoiceItem>& items, bool isColour) {
    QMenu* submenu = menu.addMenu(title);
    for (const ChoiceItem& item : items) {
      if (item.isSeparator) {
        submenu->addSeparator();
        continue;
      }
      QAction* action = submenu->addAction(item.title);
      // A choice without an argument leaves the data invalid, and that invalid variant is what
      // chooseColour or chooseNodeFormat then receives.
      if (item.argument) action->setData(*item.argument);
      action->setCheckable(true);
      action->setChecked(item.checked);
      if (item.swatch) action->setIcon(swatch(*item.swatch, dark, 12));
      connect(action, &QAction::triggered, this, [self, action, isColour] {
        if (!self) return;
        if (isColour) self->chooseColour(action->data());
        else self->chooseNodeFormat(action->data());
      });
    }
  };
  addChoices(QStringLiteral("Colour"), colourItems(node), true);
  addChoices(QStringLiteral("Style"), styleItems(node), false);
}

// Runs once the item is triggered. Commands that take no argument work on the current selection,
// which buildMenu has already moved to the clicked thing; the edit commands name their target by
// id instead.
void CanvasView::runContextCommand(ContextCommand command, const QVariant& argument) {
  using C = ContextCommand;
  switch (command) {
    case C::editTitle:
      if (const auto node = identifier<NodeID>(argument)) editTitle(*node);
      break;
    case C::editDetail:
      if (const auto node = identifier<NodeID>(argument)) editDetail(*node);
      break;
    case C::editConnectionText:
      if (const auto edge = identifier<EdgeID>(argument)) editConnectionText(*edge);
      break;
    case C::commentOnNode: commentOnNode(argument); break;
    case C::commentOnCanvas: commentOnCanvas(); break;
    case C::chooseIcon:
      // Tested again although the item was enabled by the same check, since the callback may have
      // been cleared while the menu was open and calling an empty std::function throws.
      if (onChooseIcon) onChooseIcon();
      break;
    case C::showProperties:
      if (onShowProperties) onShowProperties();
      break;
    case C::addChild: addChild(); break;
    case C::bringToFront: arrange(ArrangeAction::bringToFront); break;
    case C::bringForward: arrange(ArrangeAction::bringForward); break;
    case C::sendBackward: arrange(ArrangeAction::sendBackward); break;
    case C::sendToBack: arrange(ArrangeAction::sendToBack); break;
    case C::exportPNG: exportPNG(); break;
    case C::deleteSelection: deleteSelection(); break;
    case C::reverseDirection: reverseDirection(); break;
    case C::switchConnectionType: switchConnectionType(); break;
    case C::insertRectangleHere: placeAtContextPoint(NodeShape::roundedRect); break;
    case C::insertCircleHere: placeAtContextPoint(NodeShape::circle); break;
    case C::insertDiamondHere: placeAtContextPoint(NodeShape::diamond); break;
    // buildMenu never turns these into actions; they are listed so that the switch names them
    // explicitly.
    case C::separator:
    case C::colourMenu:
    case C::styleMenu: break;
  }
}

}  // namespace quillmere
