// The program's own start-up, ended at the first paint of its window.
#include "FirstPaint.h"
#include "Startup.h"

int main(int argc, char** argv) {
  return velmora::RunVelmora(argc, argv, [](QWidget& window) { new velmora::bench::QuitAfterFirstPaint(window); });
}
