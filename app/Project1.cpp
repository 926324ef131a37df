// The program: one window; the event loop runs until it closes.
#include "Startup.h"

int main(int argc, char** argv) { return velmora::RunVelmora(argc, argv); }
