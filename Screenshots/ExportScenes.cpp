// Off-screen pictures of a sample canvas: the exported PNG on each background in light and dark,
// a canvas frame with every connection look (plain, selected, about to be deleted, relates-to,
// labels and a connection being dragged out to empty canvas and onto a node), and the export
// sheet over a canvas with a selection, on the canvas and on a transparent background.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include "Canvas/CanvasView.hpp"
#include "Export/ExportSheet.hpp"
#include "Export/PNGExporter.hpp"
#include "Rendering/PainterRenderer.hpp"
#include "Session/ProjectSession.hpp"
#include "Shooter.hpp"
#include "System/Theme.hpp"

namespace quillmere::screenshots {

namespace {

// The caller supplies the handle, so handles must be kept distinct by hand (the sample uses 1 to
// 5), while the ID is random and differs on each run. Code that needs a particular node therefore
// has to take the ID from the Node returned here.
Node sampleNode(std::int64_t handle, NodeShape shape, Point position, std::string title) {
  return Node::make(NodeID::random(), NodeHandle(handle), shape, {position, 1}, std::move(title), "", {}, {}, {},
                    {}, {}, false, {}, ChangeOrigin::user, {});
}

// An edge stores only the IDs of its ends, so both nodes must already exist when it is made, and a
// copy of a node with the same ID serves just as well.
Edge sampleEdge(const Node& source, const Node& target, EdgeKind kind, std::string label = "") {
  return Edge{EdgeID::random(), source.id, target.id, kind, std::move(label), ChangeOrigin::user, {}};
}

// The fields initialise in the order they are declared: nodes, then the edges that read their IDs,
// then the graph that takes them together. Moving an edge above one of its nodes would read a node
// that is not yet built. The named fields stay beside the graph so that scenes can pick out a node
// or edge by its ID, and since those IDs are random, they match only the graph of the same Sample.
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
  // Two pixels for each point: 1000 × 760 points become 2000 × 1520 pixels. The size here,
  // backingScale and the painter's scale have to change together.
  QImage image(2000, 1520, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before anything is drawn over it.
  image.fill(Qt::transparent);
  RenderFrame frame;
  frame.bounds = Rect(0, 0, 1000, 760);
  frame.backingScale = 2;
  // This is the middle node's position, halfway between the root's row at y 0 and the loose node's
  // row at y 480.
  frame.camera = Camera(Point{0, 240}, 1);
  frame.scene = &sample.graph;
  frame.theme = themeOf(appearance);
  // One childOf edge without a label and one relatesTo edge with a long label are selected; leftUp
  // and sideways stay unselected, so both kinds also appear plain.
  frame.selectedEdges = {sample.middleUp.id, sample.across.id};
  // Only the right node is listed. The edges rightUp and across both end at it, and across is
  // selected as well, so the two looks meet on that edge.
  frame.pendingDeletion = PendingDeletion{{sample.right.id}, {}};
  // Dropped onto a node, the preview ends at (0, 240), exactly where the middle node sits, and
  // names that node as its target. Otherwise it ends at (80, 520), where the sample has no node,
  // and the target stays empty. The edge kind differs too, so the two pictures cover both kinds.
  frame.connectPreview = ontoNode ? ConnectPreview{sample.loose.id, Point{0, 240}, sample.middle.id, EdgeKind::relatesTo}
                                  : ConnectPreview{sample.loose.id, Point{80, 520}, std::nullopt, EdgeKind::childOf};
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  painter.scale(2, 2);
  PainterRenderer().render(frame, painter);
  return image;
}

// A single processEvents() handles only what is already waiting. Ten rounds with a 20 ms sleep
// give later timers and window system events at least 200 ms to arrive and be handled.
void settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

// The canvas window with the sheet hanging from the middle of its top edge, as one picture: the
// sheet is a window of its own, so the two grabs are put together here.
void sheetOverCanvas(Shooter& shooter, Appearance appearance, PNGExporter::Background background,
                     const std::string& name) {
  // The palette belongs to the whole application, so it is put back at the end, after the inner
  // block has destroyed the canvas; otherwise the next scene would start in this one's colours.
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(Theme::standardPalette(appearance));
  {
    const Sample sample;
    // The scene's name goes into the file name, so the four calls each work on a project of their
    // own.
    ProjectSession session = ProjectSession::create(shooter.home() / (name + ".qmere"));
    // The nodes go in before the edges that refer to them. They keep the sample's IDs, which the
    // selection further down relies on, and their handles are already set, so the allocator is not
    // used.
    session.perform([&](const SceneGraph&, const ProjectSession::HandleAllocator&) {
      Transaction transaction{"Add", ChangeOrigin::user, {}};
      for (const auto& [id, node] : sample.graph.nodes()) transaction.operations.push_back(GraphOperation::insertNode(node));
      for (const auto& [id, edge] : sample.graph.edges()) transaction.operations.push_back(GraphOperation::insertEdge(edge));
      return transaction;
    });
    PNGExporter::setRemembered(background);
    CanvasView canvas;
    canvas.resize(1100, 720);
    canvas.setSession(&session);
    canvas.setCamera(Camera(Point{0, 260}, 1));
    canvas.interaction().select({sample.root.id, sample.middle.id, sample.right.id});
    canvas.refreshUI();
    canvas.exportName = [] { return QString("Quillmere v3"); };
    canvas.show();
    settle();
    canvas.exportPNG();
    // The sheet is a separate modal window, so it is looked up through the application. The cast
    // gives null when no modal widget is active or it is of another type, and then the canvas is
    // saved alone.
    auto* sheet = qobject_cast<ExportSheet*>(QApplication::activeModalWidget());
    settle();
    QImage picture = canvas.grab().toImage();
    if (sheet) {
      const QImage front = sheet->grab().toImage();
      QPainter painter(&picture);
      // Dividing by 2.0 keeps the half point: a 401 wide sheet on the 1100 wide canvas starts at
      // 349.5.
      const QPointF at((canvas.width() - sheet->width()) / 2.0, 0);
      painter.setPen(QPen(Theme::current().hairline, 1));
      // The shadow starts 4 below the top edge and reaches 6 beyond the sheet at the left, right
      // and bottom, so for a sheet of height 300 it runs from 4 to 310. It is painted first, and
      // the sheet's picture then covers all but the rim.
      painter.fillRect(QRectF(at + QPointF(0, 4), QSizeF(sheet->size())).adjusted(-6, 0, 6, 6), QColor(0, 0, 0, 40));
      painter.drawImage(at, front);
      // Growing the rectangle by half a point puts the 1 wide line just outside the sheet's
      // picture instead of across its outermost pixels.
      painter.drawRect(QRectF(at, QSizeF(sheet->size())).adjusted(-0.5, -0.5, 0.5, 0.5));
      sheet->reject();
    }
    QByteArray png;
    if (const auto data = PNGExporter::png(picture, picture.devicePixelRatio())) png = *data;
    shooter.save(png, name);
    // The canvas holds a pointer to the session, so it lets go before the block ends and both are
    // destroyed.
    canvas.setSession(nullptr);
  }
  QApplication::setPalette(saved);
}

}  // namespace

QUILLMERE_SCREENSHOT("export-sheet", [](Shooter& shooter) {
  using B = PNGExporter::Background;
  sheetOverCanvas(shooter, Appearance::light, B::canvas, "export-sheet-selection");
  sheetOverCanvas(shooter, Appearance::dark, B::canvas, "export-sheet-selection-dark");
  sheetOverCanvas(shooter, Appearance::light, B::transparent, "export-sheet-transparent");
  sheetOverCanvas(shooter, Appearance::dark, B::transparent, "export-sheet-transparent-dark");
});

QUILLMERE_SCREENSHOT("export-sample", [](Shooter& shooter) {
  const Sample sample;
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const std::string mode = appearance == Appearance::dark ? "-dark" : "";
    for (const auto background : PNGExporter::allBackgrounds) {
      const auto image = PNGExporter::image(sample.graph, 2, background, ColourSettings{}, themeOf(appearance));
      // Drawing and encoding can each come back empty. The conditional turns a missing image into
      // an empty PNG result, so one test covers both, and only that picture is skipped.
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
