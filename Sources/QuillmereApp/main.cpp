// quillmere: the desktop application. Everything but this entry lives in the app's library.
#include <QApplication>
#include <QMainWindow>

#include "Start/TextEngineSetup.hpp"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Quillmere");
  quillmere::installTextEngine();
  QMainWindow window;
  window.setWindowTitle("Quillmere");
  window.resize(780, 580);
  window.show();
  return QApplication::exec();
}
