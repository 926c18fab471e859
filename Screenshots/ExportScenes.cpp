// Off-screen pictures of a sample canvas: the exported PNG on each background in light and dark,
// and a canvas frame with every connection look (plain, selected, about to be deleted, relates-to,
// labels and a connection being dragged out to empty canvas and onto a node).
#include <QImage>
#include <QPainter>

#include "Export/PNGExporter.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "Shooter.hpp"

namespace quillmere::screenshots {

namespace {

Node sampleNode(std::int64_t handle, NodeShape shape, Point position, std::string title) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, {position, 1}, std::move(title), "", {}, {}, {},
                    {}, {}, false, {}, ChangeOrigin::user, {});
}

Edge sampleEdge(const Node& source, const Node& target, EdgeKind kind, std::string label = "") {
  return Edge{EdgeID::random(), source.id, target.id, kind, std::move(label), ChangeOrigin::user, {}};
}

struct Sample {
  Node root = sampleNode(1, NodeShape::roundedRect, {0, 0}, "Quillmere");
  Node left = sampleNode(2, NodeShape::circle, {-320, 240}, "Canvas");
  Node middle = sampleNode(3, NodeShape::roundedRect, {0, 240}, "Server");
  Node right = sampleNode(4, NodeShape::diamond, {320, 240}, "Store");
  Node loose = sampleNode(5, NodeShape::roundedRect, {-320, 480}, "Loose end");
  Edge leftUp = sampleEdge(left, root, EdgeKind::childOf, "part of");
  Edge middleUp = sampleEdge(middle, root, EdgeKind::childOf);
  Edge rightUp = sampleEdge(right, root, EdgeKind::childOf);
  Edge across = sampleEdge(middle, right, EdgeKind::relatesTo, "writes through the store, one transaction each");
  Edge sideways = sampleEdge(left, middle, EdgeKind::relatesTo);
  SceneGraph graph{{root, left, middle, right, loose}, {leftUp, middleUp, rightUp, across, sideways}};
};

Theme themeOf(Appearance appearance) { return Theme::make(Theme::standardPalette(appearance)); }

// A 1000 × 760 point canvas frame at scale 2 with every look at once.
QImage looks(const Sample& sample, Appearance appearance, bool ontoNode) {
  QImage image(2000, 1520, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  RenderFrame frame;
  frame.bounds = Rect(0, 0, 1000, 760);
  frame.backingScale = 2;
  frame.camera = Camera(Point{0, 240}, 1);
  frame.scene = &sample.graph;
  frame.theme = themeOf(appearance);
  frame.selectedEdges = {sample.middleUp.id, sample.across.id};
  frame.pendingDeletion = PendingDeletion{{sample.right.id}, {}};
  frame.connectPreview = ontoNode ? ConnectPreview{sample.loose.id, Point{0, 240}, sample.middle.id, EdgeKind::relatesTo}
                                  : ConnectPreview{sample.loose.id, Point{80, 520}, std::nullopt, EdgeKind::childOf};
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  painter.scale(2, 2);
  PainterRenderer().render(frame, painter);
  return image;
}

}  // namespace

QUILLMERE_SCREENSHOT("export-sample", [](Shooter& shooter) {
  const Sample sample;
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const std::string mode = appearance == Appearance::dark ? "-dark" : "";
    for (const auto background : PNGExporter::allBackgrounds) {
      const auto image = PNGExporter::image(sample.graph, 2, background, ColourSettings{}, themeOf(appearance));
      if (const auto png = image ? PNGExporter::png(*image, 2) : std::nullopt)
        shooter.save(*png, "export-sample-" + PNGExporter::rawValue(background) + mode);
    }
    for (const bool ontoNode : {false, true}) {
      if (const auto png = PNGExporter::png(looks(sample, appearance, ontoNode), 2))
        shooter.save(*png, std::string("edge-looks") + (ontoNode ? "-onto-node" : "") + mode);
    }
  }
});

}  // namespace quillmere::screenshots
