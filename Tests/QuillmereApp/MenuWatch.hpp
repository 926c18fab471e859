// Counts the menus shown, wherever they open: a context menu opened by input held during a write
// shows only once the write is done.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QObject>

namespace quillmere::testing {

class MenuWatch : public QObject {
 public:
  MenuWatch() { qApp->installEventFilter(this); }
  ~MenuWatch() override { qApp->removeEventFilter(this); }
  int shown = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMenu*>(watched)) ++shown;
    return false;
  }
};

}  // namespace quillmere::testing
