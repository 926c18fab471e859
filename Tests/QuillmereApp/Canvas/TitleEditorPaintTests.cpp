// Keys in a title editor open over the canvas of the running application (its menu bar and its
// shortcuts in place): a caret move, Select All and Copy draw again only what the editor covers,
// never the whole canvas, whose every connection a whole frame strokes.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QTest>
#include <string>
#include <vector>

#include "RunningAppFixture.hpp"
#include "Session/SessionEdits.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

/// The regions the canvas is asked to paint.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QWidget& widget) { widget.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion painted;
};

class TitleEditorPaintTest : public testing::RunningAppTest {};

TEST_F(TitleEditorPaintTest, KeysInATitleEditorDrawOnlyWhatTheEditorCovers) {
  const fs::path file = project("paint.qmere");
  {
    ProjectSession session = ProjectSession::open(file);
    testing::performAddChain(session, 30);
    session.close();
  }
  launch(file);
  QCursor::setPos(canvas().mapToGlobal(QPoint(600, 400)));
  press(Qt::Key_R);
  ASSERT_NE(editor(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor() && editor()->hasFocus(); }, 10000));
  type("idea");
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {
      {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
      {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
      {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
      {"Left", Qt::Key_Left, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever was asked before the key is drawn first.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    PaintLog log(canvas());
    press(c.key, c.modifiers);
    QCoreApplication::processEvents();
    QTest::qWait(20);
    ASSERT_NE(editor(), nullptr);
    const QRect covered = editor()->geometry().adjusted(-2, -2, 2, 2);
    EXPECT_TRUE((log.painted - QRegion(covered)).isEmpty())
        << "painted " << log.painted.boundingRect().x() << "," << log.painted.boundingRect().y() << " "
        << log.painted.boundingRect().width() << "x" << log.painted.boundingRect().height() << " beyond the editor at "
        << covered.x() << "," << covered.y() << " " << covered.width() << "x" << covered.height();
  }
  press(Qt::Key_Escape);
}

}  // namespace
}  // namespace quillmere
