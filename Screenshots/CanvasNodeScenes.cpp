// The node look, light and dark: every shape, each palette colour in both formats, icons, the
// agent mark, a selection, a connection target, a pending deletion, small nodes that drop their
// texts and a large node, all drawn by the canvas renderer into a plain widget.
#include <QApplication>
#include <QPainter>

#include "Rendering/PainterRenderer.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {

namespace {

Node sample(std::int64_t handle, NodeShape shape, Point centre, std::string label, std::string detail = "",
            double scale = 1) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, NodeGeometry{centre, scale}, std::move(label),
                    std::move(detail), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                    Date::now(), ChangeOrigin::user, std::nullopt);
}

struct Sample {
  SceneGraph graph;
  RenderFrame frame;
};

Sample makeSample() {
  std::vector<Node> nodes;
  std::int64_t handle = 0;
  const auto add = [&](Node node) -> Node& { return nodes.emplace_back(std::move(node)); };
  // Row 1: the three shapes, plain, with icons; one made by an assistant.
  add(sample(++handle, NodeShape::circle, {110, 100}, "Circle", "detail text"));
  Node& rect = add(sample(++handle, NodeShape::roundedRect, {290, 100}, "Rounded rectangle", "with a detail"));
  rect.icon = "database";
  Node& diamond = add(sample(++handle, NodeShape::diamond, {500, 100}, "Diamond decides"));
  diamond.icon = "server";
  Node& agent = add(sample(++handle, NodeShape::roundedRect, {720, 100}, "Made by an assistant", "✦ agent"));
  agent.createdBy = ChangeOrigin::agent;
  agent.agentName = "Claude";
  Node& long_ = add(sample(++handle, NodeShape::roundedRect, {910, 100},
                           "A title far too long to fit into the box it has been given", "and a detail"));
  long_.createdBy = ChangeOrigin::agent;
  // Rows 2 and 3: the eight colours, outline then full, alternating shapes, every other with an icon.
  const char* icons[] = {"database", "server", "hard-drive"};
  for (std::size_t i = 0; i < allPaletteColours.size(); ++i) {
    for (const NodeFormat format : allNodeFormats) {
      const double y = format == NodeFormat::outline ? 250 : 370;
      const NodeShape shape = allNodeShapes[i % 2];
      Node& node = add(sample(++handle, shape, {80 + 120.0 * i, y}, std::string(rawValue(allPaletteColours[i])),
                              std::string(rawValue(format)), 0.75));
      node.colour = allPaletteColours[i];
      node.format = format;
      if (i % 2 == 0) node.icon = icons[i / 2 % 3];
    }
  }
  // Row 4: selected, connection target, doomed (also selected), small nodes, a large one.
  Node& selected = add(sample(++handle, NodeShape::roundedRect, {110, 520}, "Selected", "accent ring"));
  Node& target = add(sample(++handle, NodeShape::circle, {290, 520}, "Target", "of a connection"));
  Node& doomed = add(sample(++handle, NodeShape::roundedRect, {470, 520}, "Pending deletion", "red wash and ring"));
  doomed.colour = PaletteColour::teal;
  doomed.icon = "database";
  for (int i = 0; i < 4; ++i) {
    Node& small = add(sample(++handle, allNodeShapes[i % 3], {610 + 55.0 * i, 490 + 50.0 * (i % 2)},
                             "Small " + std::to_string(i), "", 0.25 + 0.06 * i));
    small.icon = "server";
  }
  Node& large = add(sample(++handle, NodeShape::circle, {1130, 560}, "Large", "scale 2.4", 2.4));
  large.colour = PaletteColour::purple;
  large.format = NodeFormat::full;

  Sample result;
  result.graph = SceneGraph(nodes, {});
  RenderFrame& frame = result.frame;
  frame.camera = Camera(Point{620, 330}, 1);
  frame.selection = {selected.id, doomed.id};
  frame.connectPreview = ConnectPreview{selected.id, {290, 520}, target.id, EdgeKind::childOf};
  frame.pendingDeletion = PendingDeletion{{doomed.id}, {}};
  return result;
}

// A plain widget drawing one frame through the canvas renderer at its own device pixel ratio.
class NodeCanvas : public QWidget {
 public:
  explicit NodeCanvas(Appearance appearance) : sample_(makeSample()), appearance_(appearance) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    RenderFrame frame = sample_.frame;
    frame.scene = &sample_.graph;
    frame.bounds = Rect(0, 0, width(), height());
    frame.backingScale = devicePixelRatioF();
    frame.theme = Theme::make(Theme::standardPalette(appearance_));
    QPainter painter(this);
    renderer_.render(frame, painter);
  }

 private:
  Sample sample_;
  Appearance appearance_;
  PainterRenderer renderer_;
};

void nodes(Shooter& shooter, Appearance appearance, const std::string& name) {
  NodeCanvas canvas(appearance);
  canvas.resize(1240, 660);
  shooter.save(canvas, name);
}

}  // namespace

QUILLMERE_SCREENSHOT("canvas-nodes", [](Shooter& shooter) { nodes(shooter, Appearance::light, "canvas-nodes"); });
QUILLMERE_SCREENSHOT("canvas-nodes-dark",
                     [](Shooter& shooter) { nodes(shooter, Appearance::dark, "canvas-nodes-dark"); });

}  // namespace quillmere::screenshots
