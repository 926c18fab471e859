// quillmere: the desktop application. A launch while another instance runs hands its files over
// and ends; otherwise this process becomes the instance. Everything but this entry lives in the
// application's library (DesktopApplication).
#include <QApplication>
#include <QDir>

#include "Application/DesktopApplication.hpp"
#include "System/SingleInstance.hpp"

int main(int argc, char** argv) {
  if (auto exitCode = quillmere::handOffToRunningInstance(argc, argv)) return *exitCode;

  QApplication application(argc, argv);
  quillmere::prepareDesktopApplication();
  quillmere::DesktopApplication desktop;
  desktop.launch(QApplication::arguments().mid(1), QDir::currentPath().toStdString());
  return QApplication::exec();
}
