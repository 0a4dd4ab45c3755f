// Vexo: workbench for CAN bus and serial devices. Everything lives in the libraries; this is only
// the entry point.
#include "shell/App_main.h"

int main(int argc, char **argv) {
  return VexoMain(argc, argv);
}
