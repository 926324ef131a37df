// The start-up floor: an empty Qt Widgets window of the main window's size,
// ended at its first paint.
#include <QApplication>
#include <QWidget>

#include "FirstPaint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(547, 337);
  window.show();
  new velmora::bench::QuitAfterFirstPaint(window);
  return QApplication::exec();
}
